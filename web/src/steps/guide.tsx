// The step guide editor in the guide window: the guides in a sidebar, and
// for the chosen one its title, the steps with their pictures and captions,
// moves, deletes and the export.
import { type Drawn, modelView } from '../view/model-view';
import { useLayoutEffect, useRef } from 'preact/hooks';
import {
  confirmQuestion,
  currentLanguage,
  formatLocale,
  failureMessage,
  invoke,
  listen,
  message,
  startInSavedSettings,
  translate,
  type Message,
} from '../bridge';
import { drawStrokes } from '../editor/render';
import type { Stroke } from '../editor/model';
import {
  CAPTION_MAX,
  ChangeBatcher,
  chooseGuide,
  displayTitle,
  EditQueue,
  errorText,
  movedOrder,
  readGuideList,
  readGuideView,
  menuRunsOut,
  runGuideExport,
  shownArea,
  SAVE_DELAY_MILLIS,
  stepImageUrl,
  TITLE_MAX,
  type GuideEdit,
  type GuideExportFormat,
  type GuideListAnswer,
  type GuideView,
} from './guide-model';
import { spansNear, StepThumbnails } from './thumbnails';
import '../styles/steps-guide.css';

const THUMB_WIDTH = 480;
const command = (request: Record<string, unknown>) => invoke('step_guide', { request });
const strokesOf = (items: unknown[]) =>
  items.filter((s): s is Stroke => typeof s === 'object' && s !== null && typeof (s as Stroke).tool === 'string');

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    // The scheme allows any origin; without this the canvas could not be read.
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(`Could not load ${src}`));
    img.src = src;
  });
}

// The step's strokes, and among them the click marker (its last stroke).
function stepStrokes(guide: GuideView, index: number): { rest: Stroke[]; marker: Stroke | null } {
  const all = strokesOf(guide.strokes[index] ?? []);
  const last = all.at(-1) as (Stroke & { guideStep?: unknown }) | undefined;
  return last?.guideStep === true ? { rest: all.slice(0, -1), marker: last } : { rest: all, marker: null };
}

// A canvas of the given size with `source` drawn at its top left corner.
function canvasWith(source: CanvasImageSource, width: number, height: number) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d')!;
  ctx.drawImage(source, 0, 0);
  return { canvas, ctx };
}

// The step picture with its strokes (all, or all but the marker), at
// `width` (never enlarged).
async function renderStep(
  guide: GuideView,
  index: number,
  width?: number,
  withMarker = true,
): Promise<HTMLCanvasElement> {
  const step = guide.steps[index];
  const img = await loadImage(stepImageUrl(guide.id, step.image));
  const { canvas: full, ctx } = canvasWith(img, img.naturalWidth, img.naturalHeight);
  const { rest } = stepStrokes(guide, index);
  drawStrokes(ctx, withMarker ? strokesOf(guide.strokes[index] ?? []) : rest);
  if (width === undefined || full.width <= width) return full;
  const small = document.createElement('canvas');
  small.width = width;
  small.height = Math.max(1, Math.round((full.height * width) / full.width));
  const sctx = small.getContext('2d')!;
  sctx.imageSmoothingQuality = 'high';
  sctx.drawImage(full, 0, 0, small.width, small.height);
  return small;
}

function pngOf(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('Could not encode the step picture.'))), 'image/png'),
  );
}

// The thumbnail: the base picture with the click marker drawn at its scale.
async function thumbnailUrl(guide: GuideView, index: number, base: HTMLCanvasElement): Promise<string> {
  const { canvas: out, ctx } = canvasWith(base, base.width, base.height);
  const { marker } = stepStrokes(guide, index);
  const fullWidth = guide.steps[index].width;
  if (marker) {
    const scale = fullWidth > 0 ? base.width / fullWidth : 1;
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    drawStrokes(ctx, [marker]);
  }
  return URL.createObjectURL(await pngOf(out));
}

export class GuideEditor {
  list: GuideListAnswer = { guides: [], capturing: null, selected: null };
  chosen: string | null = null;
  guide: GuideView | null = null;
  limitFor: string | null = null;
  // The status line and the notice, worded when drawn.
  status: { text: Message; error: boolean } | null = null;
  notice: Message | null = null;
  exporting = false;
  menuOpen = false;
  titleDraft: string | null = null;
  captionDrafts = new Map<string, string>();
  // The move button pressed last, by its step and direction: a move
  // re-orders the list, so the view gives it the focus again once drawn.
  focusMove: { step: string; delta: -1 | 1 } | null = null;
  readonly thumbs = new StepThumbnails<GuideView, HTMLCanvasElement>({
    base: (guide, i) => renderStep(guide, i, THUMB_WIDTH, false),
    finish: thumbnailUrl,
    release: (url) => URL.revokeObjectURL(url),
    changed: () => this.draw(),
    warn: (i, e) => console.warn('Step picture', i + 1, errorText(e)),
  });
  // The guide whose thumbnails are kept.
  private thumbsOf: string | null = null;
  // Raised when the page goes away, which aborts a running export.
  readonly left = new AbortController();
  private timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly queue = new EditQueue(command, (id) => (this.guide?.id === id ? this.guide.revision : null));
  readonly batcher = new ChangeBatcher((ids) => void this.changed(ids));

  constructor(private readonly draw: () => void) {}

  untitled(title: string, createdAt: string): string {
    return displayTitle(title, createdAt, (date) => translate('steps.guide.untitled', { date }), formatLocale());
  }
  capturingShown(): boolean {
    return this.guide !== null && (this.guide.state === 'capturing' || this.list.capturing === this.guide.id);
  }
  fail(e: unknown): void {
    this.status = { text: failureMessage(e, errorText), error: true };
    this.draw();
  }

  async readList(): Promise<void> {
    this.list = readGuideList(await command({ kind: 'list' }));
  }

  async choose(id: string | null): Promise<void> {
    await this.flushDrafts();
    if (id !== this.chosen) {
      this.thumbs.show(null, false);
      // A status line speaks of the guide it came from (a running export's
      // stays until the export ends).
      if (!this.exporting) this.status = null;
    }
    this.chosen = id;
    this.guide = null;
    this.notice = null;
    this.titleDraft = null;
    this.captionDrafts.clear();
    this.draw();
    if (id === null) return;
    try {
      const got = readGuideView(await command({ kind: 'get', id }));
      if (this.chosen !== id) return;
      this.show(got);
    } catch (e) {
      if (this.chosen === id) this.fail(e);
    }
  }

  private show(guide: GuideView | null): void {
    this.thumbs.show(guide, guide !== null && guide.id === this.thumbsOf);
    this.thumbsOf = guide?.id ?? null;
    this.guide = guide;
    this.draw();
  }

  // Asks for the thumbnails of the steps within reach of the visible part
  // of the step list.
  requestVisibleThumbs(root: HTMLElement): void {
    const main = root.querySelector('.step-guide-main');
    const items = root.querySelectorAll('.step-guide-steps > li');
    if (!main || items.length === 0) return;
    const box = main.getBoundingClientRect();
    const view = { top: Math.max(box.top, 0), bottom: Math.min(box.bottom, window.innerHeight) };
    const spans = [...items].map((li) => {
      const r = li.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom };
    });
    this.thumbs.request(spansNear(spans, view));
  }

  private async edit(edit: GuideEdit): Promise<boolean> {
    const guide = this.guide;
    if (!guide) return false;
    const outcome = await this.queue.update(guide.id, edit);
    if (this.guide?.id !== guide.id) return false;
    if (outcome.kind === 'ok') {
      this.show(outcome.guide);
      return true;
    }
    if (outcome.kind === 'conflict') {
      const drafts = new Map(this.captionDrafts);
      await this.choose(guide.id);
      this.captionDrafts = drafts;
      this.notice = message('steps.guide.changed');
      this.draw();
      return false;
    }
    this.fail(outcome.message);
    return false;
  }

  typeTitle(text: string): void {
    this.titleDraft = text;
    this.later('title', () => void this.saveTitle());
  }
  async saveTitle(): Promise<void> {
    this.cancel('title');
    const draft = this.titleDraft;
    if (draft === null || !this.guide || draft === this.guide.title) return;
    if (await this.edit({ title: draft })) {
      if (this.titleDraft === draft) this.titleDraft = null;
      await this.readList().catch((e) => this.fail(e));
      this.draw();
    }
  }

  typeCaption(stepId: string, text: string): void {
    this.captionDrafts.set(stepId, text);
    this.later(stepId, () => void this.saveCaption(stepId));
  }
  async saveCaption(stepId: string): Promise<void> {
    this.cancel(stepId);
    const draft = this.captionDrafts.get(stepId);
    const step = this.guide?.steps.find((s) => s.id === stepId);
    if (draft === undefined || !step) return;
    if (draft === step.caption) {
      this.captionDrafts.delete(stepId);
      return;
    }
    if ((await this.edit({ caption: { step: stepId, text: draft } })) && this.captionDrafts.get(stepId) === draft)
      this.captionDrafts.delete(stepId);
    this.draw();
  }

  async flushDrafts(): Promise<void> {
    const pending = [...this.timers.keys()];
    for (const key of pending) {
      if (key === 'title') await this.saveTitle();
      else await this.saveCaption(key);
    }
  }

  private later(key: string, run: () => void): void {
    this.cancel(key);
    this.timers.set(
      key,
      setTimeout(() => {
        this.timers.delete(key);
        run();
      }, SAVE_DELAY_MILLIS),
    );
  }
  private cancel(key: string): void {
    const t = this.timers.get(key);
    if (t !== undefined) clearTimeout(t);
    this.timers.delete(key);
  }

  async move(index: number, delta: -1 | 1): Promise<void> {
    if (!this.guide) return;
    const step = this.guide.steps[index];
    const order = movedOrder(this.guide.steps, index, delta);
    if (!order) return;
    this.focusMove = { step: step.id, delta };
    if (!(await this.edit({ order }))) this.focusMove = null;
    this.draw();
  }

  async deleteStep(index: number): Promise<void> {
    const step = this.guide?.steps[index];
    if (!step) return;
    const question = translate('steps.guide.deleteStepConfirm', { n: index + 1 });
    if (!(await confirmQuestion(question, translate('steps.guide.deleteStep')))) return;
    await this.edit({ deleteStep: step.id });
  }

  async deleteGuide(): Promise<void> {
    const id = this.chosen;
    if (id === null) return;
    if (!(await confirmQuestion(translate('steps.guide.deleteConfirm'), translate('steps.guide.delete')))) return;
    try {
      await command({ kind: 'delete', id });
      await this.readList();
      await this.choose(chooseGuide(this.list.guides, null));
    } catch (e) {
      this.fail(e);
    }
  }

  async exportAs(format: GuideExportFormat): Promise<void> {
    this.menuOpen = false;
    await this.flushDrafts();
    const guide = this.guide;
    if (!guide || this.exporting) return;
    this.exporting = true;
    this.status = { text: message('steps.guide.exporting'), error: false };
    this.draw();
    const outcome = await runGuideExport(guide, format, this.untitled(guide.title, guide.createdAt), {
      command,
      render: async (i) => (await pngOf(await renderStep(guide, i))).arrayBuffer(),
      handOver: (token, i, png) =>
        invoke('step_guide_export_image', png, {
          headers: { 'quillex-guide-token': token, 'quillex-guide-index': String(i) },
        }),
      labels: { step: 'Step {n}', title: this.untitled(guide.title, guide.createdAt), lang: currentLanguage() },
      left: this.left.signal,
    });
    this.exporting = false;
    if (outcome.kind === 'done' && this.chosen !== guide.id) this.status = null;
    else if (outcome.kind === 'done')
      this.status = { text: message('steps.guide.exported', { path: outcome.path }), error: false };
    else if (outcome.kind === 'failed')
      this.status = { text: message('steps.guide.exportFailed', { error: outcome.message }), error: true };
    else if (outcome.kind === 'conflict') {
      await this.choose(guide.id);
      this.notice = message('steps.guide.changed');
      this.status = null;
    } else if (outcome.kind !== 'busy') this.status = null;
    this.draw();
  }

  async changed(ids: Set<string>): Promise<void> {
    try {
      await this.readList();
      const shown = this.chosen;
      if (shown !== null && !this.list.guides.some((g) => g.id === shown)) {
        await this.choose(chooseGuide(this.list.guides, null));
      } else if (shown !== null && ids.has(shown)) {
        const got = readGuideView(await command({ kind: 'get', id: shown }));
        if (this.chosen === shown && got && got.revision !== this.guide?.revision) this.show(got);
      } else if (shown === null && this.list.guides.length > 0) {
        await this.choose(this.list.guides[0].id);
      }
      this.draw();
    } catch (e) {
      this.fail(e);
    }
  }

  async select(id: string, limitReached: boolean): Promise<void> {
    try {
      await this.readList();
    } catch (e) {
      this.fail(e);
      return;
    }
    this.limitFor = limitReached ? id : null;
    await this.choose(chooseGuide(this.list.guides, id));
  }
}

// `drawn` is the editor's draw number: a component that reads a text skips a
// draw with the same props, and the menu's state lives in the editor.
function ExportMenu({ editor }: Drawn<{ editor: GuideEditor }>) {
  const items: [GuideExportFormat, string][] = [
    ['markdown', translate('steps.guide.exportMarkdown')],
    ['html', translate('steps.guide.exportHtml')],
    ['images', translate('steps.guide.exportImages')],
  ];
  const disabled = editor.exporting || editor.capturingShown() || (editor.guide?.steps.length ?? 0) === 0;
  const menu = useRef<HTMLSpanElement>(null);
  // The menu opens under the button from its start edge, or from its end
  // edge where it would run out of the pane that shows it (a button at the
  // right edge): the pane cuts off what lies under its scroll bar.
  useLayoutEffect(() => {
    const element = menu.current;
    const button = element?.previousElementSibling;
    if (!element || !button) return;
    element.classList.remove('from-end');
    const rtl = getComputedStyle(element).direction === 'rtl';
    const pane = element.closest<HTMLElement>('.step-guide-main');
    const area = shownArea(
      pane && { left: pane.getBoundingClientRect().left, clientLeft: pane.clientLeft, clientWidth: pane.clientWidth },
      document.documentElement.clientWidth,
    );
    if (menuRunsOut(element.getBoundingClientRect(), button.getBoundingClientRect(), area, rtl))
      element.classList.add('from-end');
  });
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      editor.menuOpen = false;
      rerender();
      (event.currentTarget as HTMLElement).querySelector<HTMLButtonElement>('.step-guide-export')?.focus();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const buttons = [...(event.currentTarget as HTMLElement).querySelectorAll<HTMLButtonElement>('[role=menuitem]')];
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const next = (at + (event.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length;
      buttons[next]?.focus();
      event.preventDefault();
    }
  };
  return (
    <span class="step-guide-menu" onKeyDown={onKey}>
      <button
        type="button"
        class="step-guide-export"
        aria-haspopup="menu"
        aria-expanded={editor.menuOpen}
        disabled={disabled}
        onClick={() => {
          editor.menuOpen = !editor.menuOpen;
          rerender();
        }}
      >
        {translate('steps.guide.export')}
      </button>
      {editor.menuOpen && !disabled && (
        <span role="menu" ref={menu}>
          {items.map(([format, label]) => (
            <button
              type="button"
              role="menuitem"
              key={format}
              onClick={(event) => {
                // The chosen item goes with the menu and Export is disabled
                // while the export runs: the focus comes back to Export
                // afterwards, unless the user has put it elsewhere.
                const button = (event.currentTarget as HTMLElement)
                  .closest('.step-guide-menu')
                  ?.querySelector<HTMLButtonElement>('.step-guide-export');
                void editor.exportAs(format).finally(() => {
                  const active = document.activeElement;
                  if (button?.isConnected && (!active || active === document.body)) button.focus();
                });
              }}
            >
              {label}
            </button>
          ))}
        </span>
      )}
    </span>
  );
}

let rerender: () => void = () => {};

function Editor({ editor, drawn }: Drawn<{ editor: GuideEditor }>) {
  const { list, guide } = editor;
  const steps = useRef<HTMLOListElement>(null);
  // Focus back on the pressed move button, or on the step's other one when
  // the move took it to an end.
  useLayoutEffect(() => {
    const wanted = editor.focusMove;
    const item =
      wanted && [...(steps.current?.children ?? [])].find((li) => (li as HTMLElement).dataset.step === wanted.step);
    if (!wanted || !item) return;
    editor.focusMove = null;
    const buttons = [...item.querySelectorAll<HTMLButtonElement>('button[data-move]')];
    const pressed = buttons.find((b) => b.dataset.move === String(wanted.delta));
    (pressed && !pressed.disabled ? pressed : buttons.find((b) => !b.disabled))?.focus();
  });
  const summary = list.guides.find((g) => g.id === editor.chosen) ?? null;
  const locked = editor.capturingShown();
  let main;
  if (list.guides.length === 0) {
    main = <p class="step-guide-empty">{translate('steps.guide.none')}</p>;
  } else if (summary && !summary.readable) {
    main = (
      <>
        <p>{translate('steps.guide.unreadable')}</p>
        <button type="button" onClick={() => void editor.deleteGuide()}>
          {translate('steps.guide.delete')}
        </button>
      </>
    );
  } else if (guide) {
    const untitled = editor.untitled('', guide.createdAt);
    main = (
      <>
        <header class="step-guide-head">
          <input
            aria-label={translate('steps.guide.titleLabel')}
            placeholder={untitled}
            maxLength={TITLE_MAX}
            readOnly={locked}
            value={editor.titleDraft ?? guide.title}
            onInput={(e) => editor.typeTitle((e.currentTarget as HTMLInputElement).value)}
            onBlur={() => void editor.saveTitle()}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void editor.saveTitle();
            }}
          />
          {locked && <span class="step-guide-live">{translate('steps.guide.capturing')}</span>}
          {list.capturing === guide.id && (
            <button
              type="button"
              onClick={() => void invoke('step_capture', { action: 'stop' }).catch((e) => editor.fail(e))}
            >
              {translate('steps.guide.stop')}
            </button>
          )}
          <ExportMenu editor={editor} drawn={drawn} />
          <button type="button" disabled={locked} onClick={() => void editor.deleteGuide()}>
            {translate('steps.guide.delete')}
          </button>
        </header>
        {editor.limitFor === guide.id && <p class="step-guide-notice">{translate('steps.guide.limit')}</p>}
        {editor.notice && <p class="step-guide-notice">{editor.notice()}</p>}
        <ol class="step-guide-steps" ref={steps}>
          {guide.steps.map((step, i) => (
            <li key={step.id} data-step={step.id}>
              {editor.thumbs.url(i) !== undefined ? (
                <img src={editor.thumbs.url(i)} alt="" />
              ) : (
                <span
                  class="step-guide-placeholder"
                  style={{ aspectRatio: `${step.width || 4} / ${step.height || 3}` }}
                />
              )}
              <h2>{translate('steps.guide.step', { n: i + 1 })}</h2>
              <textarea
                rows={3}
                aria-label={translate('steps.guide.caption')}
                maxLength={CAPTION_MAX}
                placeholder={translate('steps.guide.captionPlaceholder')}
                readOnly={locked}
                value={editor.captionDrafts.get(step.id) ?? step.caption}
                onInput={(e) => editor.typeCaption(step.id, (e.currentTarget as HTMLTextAreaElement).value)}
                onBlur={() => void editor.saveCaption(step.id)}
              />
              <span class="step-guide-actions">
                <button
                  type="button"
                  data-move="-1"
                  disabled={locked || i === 0}
                  onClick={() => void editor.move(i, -1)}
                >
                  {translate('steps.guide.moveUp')}
                </button>
                <button
                  type="button"
                  data-move="1"
                  disabled={locked || i === guide.steps.length - 1}
                  onClick={() => void editor.move(i, 1)}
                >
                  {translate('steps.guide.moveDown')}
                </button>
                <button type="button" disabled={locked} onClick={() => void editor.deleteStep(i)}>
                  {translate('steps.guide.deleteStep')}
                </button>
              </span>
            </li>
          ))}
        </ol>
      </>
    );
  }
  return (
    <div class="step-guide">
      <nav class="step-guide-list" aria-label={translate('capture.stepGuides')}>
        <h1>{translate('capture.stepGuides')}</h1>
        <ul>
          {list.guides.map((g) => (
            <li key={g.id}>
              <button type="button" aria-current={g.id === editor.chosen} onClick={() => void editor.choose(g.id)}>
                {list.capturing === g.id && <span class="step-guide-live-dot" aria-hidden="true" />}
                <span>{g.readable ? editor.untitled(g.title, g.createdAt) : translate('steps.guide.unreadable')}</span>
                {g.readable && (
                  <small>{`${new Date(g.createdAt).toLocaleString(formatLocale())} · ${translate('steps.guide.count', { count: g.count })}`}</small>
                )}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <main class="step-guide-main">
        <p class="step-guide-status" role="status" data-error={editor.status?.error ?? false}>
          {editor.status?.text() ?? ''}
        </p>
        {main}
      </main>
    </div>
  );
}

export async function mountStepGuide(root: HTMLElement): Promise<void> {
  await startInSavedSettings(() => rerender());
  const query = new URLSearchParams(location.search);
  const editor = new GuideEditor(() => rerender());
  // Thumbnails are asked for after each drawing and when the list scrolls
  // or the window changes size, once per frame.
  let looking = false;
  const lookSoon = () => {
    if (looking) return;
    looking = true;
    requestAnimationFrame(() => {
      looking = false;
      editor.requestVisibleThumbs(root);
    });
  };
  const draw = modelView(root, Editor, { editor });
  rerender = () => {
    draw();
    lookSoon();
  };
  document.addEventListener('scroll', lookSoon, { capture: true, passive: true });
  window.addEventListener('resize', lookSoon);
  window.addEventListener('pagehide', () => {
    editor.left.abort();
    editor.thumbs.dispose();
  });
  root.textContent = '';
  await listen('step-guide-changed', (e) => editor.batcher.add(e.payload.id));
  await listen('step-guide-select', (e) => void editor.select(e.payload.id, e.payload.limitReached));
  await listen('step-capture-state', (e) => {
    editor.list.capturing = e.payload.active ? e.payload.guideId : null;
    rerender();
  });
  document.addEventListener('pointerdown', (event) => {
    if (editor.menuOpen && !(event.target as HTMLElement).closest('.step-guide-menu')) {
      editor.menuOpen = false;
      rerender();
    }
  });
  try {
    await editor.readList();
  } catch (e) {
    editor.fail(e);
    return;
  }
  const wanted = query.get('id') ?? editor.list.selected?.id ?? null;
  const limit = query.has('limitReached') || editor.list.selected?.limitReached === true;
  editor.limitFor = limit ? wanted : null;
  await editor.choose(chooseGuide(editor.list.guides, wanted));
}
