// The overlay's controls around the canvases: the guide bar, the size badge
// and its form, the dock of output buttons, the loupe, the toast and the
// screen reader's key hints. Their texts come from the catalogue; what
// changes while the overlay runs (texts, positions, hidden) is set on the
// elements by the other overlay modules.
import { render, type ComponentChildren } from 'preact';
import { translate } from '../../bridge';
import { LoupeBox } from '../../editor/loupe-box';
import { VisionFilters } from '../../editor/view-tools';

function Field({ name, label }: { name: string; label: string }) {
  return (
    <label>
      <span>{label}</span>
      <input name={name} inputmode="numeric" autocomplete="off" />
    </label>
  );
}

// The editor's tool and action bars in the dock, and its dialogs, once the
// overlay's state exists to drive them. Made afresh at every relabelling:
// Preact does not render an element it is handed a second time again.
export interface ChromeParts {
  dock: () => ComponentChildren;
  dialogs: () => ComponentChildren;
}

const partsOf = new WeakMap<HTMLElement, ChromeParts>();

export function setChromeParts(root: HTMLElement, parts: ChromeParts): void {
  partsOf.set(root, parts);
  renderChrome(root);
}

export function OverlayChrome({ parts }: { parts: ChromeParts | undefined }) {
  return (
    <div class="editor overlay">
      <canvas class="backdrop" />
      <canvas class="stage" tabIndex={0} />
      <div class="guide-bar">
        <span class="guide-text" />
        <button type="button" class="secondary entire-screen">
          {translate('editor.entireScreen')}
        </button>
      </div>
      <div class="dims" hidden>
        <button type="button" class="typed-size-button" />
      </div>
      <form class="typed-size-form" hidden noValidate>
        <Field name="width" label={translate('editor.sizeWidth')} />
        <Field name="height" label={translate('editor.sizeHeight')} />
        <Field name="x" label="X" />
        <Field name="y" label="Y" />
        <label class="saved-sizes">
          <span>{translate('settings.savedSizes')}</span>
          <select name="saved" />
        </label>
        <p class="form-status" role="status" />
        <button type="submit" class="primary">
          {translate('editor.sizeApply')}
        </button>
      </form>
      <div class="dock editor-dock" hidden>
        {parts?.dock()}
      </div>
      <LoupeBox />
      <div class="editor-width-preview" hidden />
      <VisionFilters />
      <div class="toast" hidden role="status" />
      <div class="overlay-dialogs">{parts?.dialogs()}</div>
      <p class="sr-only keys-status" aria-live="polite" />
    </div>
  );
}

// Draws the controls, or relabels them in the current language.
export function renderChrome(root: HTMLElement): void {
  render(<OverlayChrome parts={partsOf.get(root)} />, root);
}

export function renderDemoEnded(root: HTMLElement): void {
  render(<p class="demo-ended">{translate('editor.demoEnded')}</p>, root);
}
