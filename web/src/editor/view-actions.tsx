// The action bar: the outputs, the "More actions" menu and Cancel.
import { useState } from 'preact/hooks';
import { translate, type TextKey } from '../bridge/i18n';
import { DockMenu } from './menu';
import type { EditorViewProps } from './view-props';

type DirectOutput = 'document' | 'copy' | 'save';

// The output group: "Apply to document" leads it only while the editor
// holds a document page.
export function outputButtons(documentPage: boolean): DirectOutput[] {
  return documentPage ? ['document', 'copy', 'save'] : ['copy', 'save'];
}

const OUTPUT_LABEL: Record<DirectOutput, TextKey> = {
  document: 'editor.applyToDocument',
  copy: 'editor.copyToClipboard',
  save: 'editor.save',
};

// Cancel names the Escape key only when Escape discards; otherwise Escape
// copies or saves, and naming it here would mislead. While the question that
// Cancel opened is up, the button has no tooltip: the pointer still rests on
// it, and the tooltip would come back over the page at the slightest move.
export function cancelTip(escapeAction: string | undefined, questionOpen = false): string | undefined {
  if (questionOpen) return undefined;
  const label = translate('editor.cancel');
  return (escapeAction ?? 'discard') === 'discard' ? `${label} (Esc)` : label;
}

export interface ActionBarProps extends Pick<
  EditorViewProps,
  'busy' | 'primary' | 'onOutput' | 'onCancel' | 'questionOpen' | 'shell' | 'pins' | 'documentPage'
> {
  // the setting `editorEscapeAction`, which Cancel's tooltip follows
  escapeAction: string | undefined;
  onAsk: (() => void) | null;
  onFind: (() => void) | null;
  onBackground: (() => void) | null;
  // A background look is active: the menu button shows a badge.
  framed: boolean;
  // Crop mode is on: the menu button shows a badge.
  cropping: boolean;
  onCrop: (() => void) | null;
  onShare: ((shift?: boolean) => void) | null;
  // The capture has a cursor stroke: it can be hidden or shown again.
  onCursor: (() => void) | null;
  onQuickSettings: () => void;
  onOverview: () => void;
  // The capture overlay: its area item is "Select the area again", and
  // "Choose file location" goes when every save asks anyway.
  overlay?: { saveAs: boolean };
}

export function ActionBar(props: ActionBarProps) {
  const [open, setOpen] = useState(false);
  const button = (action: DirectOutput) => (
    <button
      type="button"
      key={action}
      class={`dock-button${props.primary === action ? ' is-primary' : ''}`}
      disabled={props.busy}
      data-action={action}
      onClick={(e) => props.onOutput(action, e.shiftKey)}
    >
      {translate(OUTPUT_LABEL[action])}
    </button>
  );
  const item = (label: TextKey, run: (shift: boolean) => void, name: string, mark = false, tip?: TextKey) => (
    <button
      type="button"
      role="menuitem"
      class="menu-item"
      data-tip={tip && translate(tip)}
      disabled={props.busy}
      data-action={name}
      onClick={(e) => {
        setOpen(false);
        run(e.shiftKey);
      }}
    >
      {translate(label)}
      {mark && <span class="editor-menu-badge" aria-hidden="true" />}
    </button>
  );
  return (
    <div class="editor-actions">
      <span class="editor-separator" />
      {outputButtons(props.documentPage).map(button)}
      {props.onAsk && (
        <button
          type="button"
          class="dock-button"
          disabled={props.busy}
          data-tip={translate('ai.panelTip')}
          data-action="ask-ai"
          onClick={props.onAsk}
        >
          {translate('ai.panelTitle')}
        </button>
      )}
      <DockMenu
        open={open}
        setOpen={setOpen}
        name="more-actions"
        label={translate('editor.moreActions')}
        title={translate('editor.tip.moreActions')}
        disabled={props.busy}
        buttonText={translate('editor.moreActions')}
        badge={props.framed || props.cropping}
      >
        {(props.overlay?.saveAs ?? true) && item('editor.saveAs', (shift) => props.onOutput('saveAs', shift), 'saveAs')}
        {props.shell && item('editor.savePdf', (shift) => props.onOutput('savePdf', shift), 'savePdf')}
        {props.onShare && item('editor.shareButtonTitle', props.onShare, 'share')}
        {props.pins && item('editor.pin', (shift) => props.onOutput('pin', shift), 'pin')}
        <hr />
        {props.onCrop &&
          (props.overlay
            ? item('editor.newAreaTitle', props.onCrop, 'new-area')
            : item('media.crop', props.onCrop, 'crop', props.cropping))}
        {props.onBackground &&
          item('editor.background', props.onBackground, 'background', props.framed, 'editor.tip.background')}
        {props.onFind && item('editor.autoRedact.find', props.onFind, 'find-sensitive')}
        {props.onCursor && item('editor.cursorTitle', props.onCursor, 'cursor')}
        <hr />
        {item('editor.settings', props.onQuickSettings, 'quick-settings')}
        {item('settings.editorShortcuts', props.onOverview, 'key-overview')}
      </DockMenu>
      <button
        type="button"
        class="dock-button"
        disabled={props.busy}
        data-action="cancel"
        data-tip={cancelTip(props.escapeAction, props.questionOpen)}
        onClick={props.onCancel}
      >
        {translate('editor.cancel')}
      </button>
    </div>
  );
}
