// The step guide editor's logic, apart from its view: reading the shell's
// answers, which guide to show, the one-at-a-time queue of edits with the
// guide's current revision, step moves, the three-call export and the
// batching of change events.

import { convertFileSrc } from '../bridge/shell';
import type { CommandAnswer } from '../bridge/commands.generated';

// The shell's answer to a guide request; the form follows the request.
export type GuideAnswer = CommandAnswer['step_guide'];
type Form<K extends string> = Extract<NonNullable<GuideAnswer>, Record<K, unknown>>;
export type GuideListAnswer = Form<'guides'>;
export type GuideSummary = GuideListAnswer['guides'][number];
// The guide with, per step, its strokes (the user's drawing, as stored).
export type GuideView = Form<'guide'>['guide'] & { strokes: unknown[][] };
export type GuideStepView = GuideView['steps'][number];

export type GuideCommand = (request: Record<string, unknown>) => Promise<GuideAnswer>;

export const SAVE_DELAY_MILLIS = 600;
export const CHANGE_BATCH_MILLIS = 150;
export const TITLE_MAX = 200;
export const CAPTION_MAX = 4000;
export const EXPORT_FORMATS = ['markdown', 'html', 'images'] as const;
export type GuideExportFormat = (typeof EXPORT_FORMATS)[number];

const noGuides: GuideListAnswer = { guides: [], capturing: null, selected: null };

// The listing; none when the answer is another form.
export function readGuideList(answer: GuideAnswer): GuideListAnswer {
  return answer !== null && 'guides' in answer ? answer : noGuides;
}

// The guide and its strokes of a get or update answer; null for another form.
export function readGuideView(answer: GuideAnswer): GuideView | null {
  return answer !== null && 'guide' in answer ? { ...answer.guide, strokes: answer.strokes } : null;
}

// The trimmed title, else the untitled text with the creation time (the raw
// text when it is no date).
export function displayTitle(
  title: string,
  createdAt: string,
  untitled: (date: string) => string,
  locale: string,
): string {
  const trimmed = title.trim();
  if (trimmed !== '') return trimmed;
  const time = new Date(createdAt);
  const date = Number.isNaN(time.getTime())
    ? createdAt
    : new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(time);
  return untitled(date);
}

// The wanted guide when it exists, else the first, else none.
export function chooseGuide(guides: GuideSummary[], wanted: string | null): string | null {
  if (wanted !== null && guides.some((g) => g.id === wanted)) return wanted;
  return guides[0]?.id ?? null;
}

// The step order with step `index` swapped with its neighbour; null at the ends.
export function movedOrder(steps: GuideStepView[], index: number, delta: -1 | 1): string[] | null {
  const other = index + delta;
  if (index < 0 || index >= steps.length || other < 0 || other >= steps.length) return null;
  const order = steps.map((s) => s.id);
  [order[index], order[other]] = [order[other], order[index]];
  return order;
}

// The step picture through the guide scheme: guide id, "_", picture name.
export function stepImageUrl(guideId: string, image: string): string {
  return convertFileSrc(`${guideId}_${image}`, 'quillex-guide');
}

export type EditOutcome = { kind: 'ok'; guide: GuideView } | { kind: 'conflict' } | { kind: 'error'; message: string };

export type GuideEdit =
  { title: string } | { caption: { step: string; text: string } } | { order: string[] } | { deleteStep: string };

// Runs updates one after another, each with the revision the last answer
// left, so quick edits never conflict with each other.
export class EditQueue {
  private tail: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly command: GuideCommand,
    private readonly revision: (id: string) => number | null,
  ) {}

  update(id: string, edit: GuideEdit): Promise<EditOutcome> {
    const run = async (): Promise<EditOutcome> => {
      const base = this.revision(id);
      if (base === null) return { kind: 'error', message: 'gone' };
      try {
        const answer = await this.command({ kind: 'update', id, baseRevision: base, ...edit });
        const guide = readGuideView(answer);
        if (guide) return { kind: 'ok', guide };
        if (answer !== null && 'result' in answer && answer.result === 'conflict') return { kind: 'conflict' };
        return { kind: 'error', message: String(answer) };
      } catch (e) {
        return { kind: 'error', message: errorText(e) };
      }
    };
    const next = this.tail.then(run);
    this.tail = next;
    return next;
  }

  // Resolves once every edit queued so far has been answered.
  settled(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

export interface ExportDeps {
  command: GuideCommand;
  // The full-size picture of step `index` with all its strokes, as PNG.
  render: (index: number) => Promise<ArrayBuffer>;
  handOver: (token: string, index: number, png: ArrayBuffer) => Promise<unknown>;
  labels: { step: string; title: string; lang: string };
  // Raised when the page is left: the export is aborted at once, since the
  // page may not live to see the step in flight finish.
  left?: AbortSignal;
}

export type ExportOutcome =
  | { kind: 'done'; path: string }
  | { kind: 'busy' }
  | { kind: 'conflict' }
  | { kind: 'ended' }
  | { kind: 'failed'; message: string };

// Begin, one hand-over per step, finish; any failure after begin aborts, and
// so does leaving the page.
export async function runGuideExport(
  guide: GuideView,
  format: GuideExportFormat,
  title: string,
  deps: ExportDeps,
): Promise<ExportOutcome> {
  if (guide.steps.length === 0 || deps.left?.aborted) return { kind: 'ended' };
  let token: string | null = null;
  const abort = () => {
    if (token === null) return;
    const sent = token;
    token = null;
    void deps.command({ kind: 'exportAbort', token: sent }).catch(() => undefined);
  };
  const left = () => deps.left?.aborted === true;
  deps.left?.addEventListener('abort', abort);
  try {
    const begun = await deps.command({
      kind: 'exportBegin',
      id: guide.id,
      baseRevision: guide.revision,
      format,
      title,
    });
    const result = begun !== null && 'result' in begun ? begun.result : null;
    if (result === 'busy') return { kind: 'busy' };
    if (result === 'conflict') return { kind: 'conflict' };
    if (begun === null || !('token' in begun)) return { kind: 'ended' };
    token = begun.token;
    for (let i = 0; i < guide.steps.length; i++) {
      if (left()) break;
      const png = await deps.render(i);
      if (left()) break;
      await deps.handOver(begun.token, i, png);
    }
    if (left()) {
      abort();
      return { kind: 'ended' };
    }
    const finished = await deps.command({ kind: 'exportFinish', token: begun.token, labels: deps.labels });
    token = null;
    return { kind: 'done', path: finished !== null && 'path' in finished ? finished.path : '' };
  } catch (e) {
    abort();
    return left() ? { kind: 'ended' } : { kind: 'failed', message: errorText(e) };
  } finally {
    deps.left?.removeEventListener('abort', abort);
  }
}

// Collects `step-guide-changed` ids and hands them over once per quiet
// spell of CHANGE_BATCH_MILLIS.
export class ChangeBatcher {
  private ids = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly flush: (ids: Set<string>) => void) {}

  add(id: string): void {
    this.ids.add(id);
    if (this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      const ids = this.ids;
      this.ids = new Set();
      this.flush(ids);
    }, CHANGE_BATCH_MILLIS);
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

// Whether a menu laid from its button's start edge runs past the end edge
// (the right one, or the left one right to left) of `area`, the part of the
// window that shows it, and should be laid from the button's end edge
// instead. A menu that fits either way, or neither, stays where it is.
export function menuRunsOut(
  menu: { left: number; right: number },
  button: { left: number; right: number },
  area: { left: number; right: number },
  rtl: boolean,
  margin = 4,
): boolean {
  const width = menu.right - menu.left;
  if (rtl) return menu.left < area.left + margin && button.left + width <= area.right - margin;
  return menu.right > area.right - margin && button.right - width >= area.left + margin;
}

// What a scrolling pane at `pane` shows of its content, in window
// coordinates: its box without the borders and the scroll bar, within the
// page's own width (also without a scroll bar). The whole page without a pane.
export function shownArea(
  pane: { left: number; clientLeft: number; clientWidth: number } | null,
  pageWidth: number,
): { left: number; right: number } {
  if (!pane) return { left: 0, right: pageWidth };
  const left = Math.max(0, pane.left + pane.clientLeft);
  return { left, right: Math.min(pageWidth, pane.left + pane.clientLeft + pane.clientWidth) };
}
