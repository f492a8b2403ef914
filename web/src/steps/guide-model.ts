// The step guide editor's logic, apart from its view: reading the shell's
// answers, which guide to show, the one-at-a-time queue of edits with the
// guide's current revision, step moves, the three-call export and the
// batching of change events.

import { convertFileSrc } from '../bridge/shell';

export interface GuideSummary {
  id: string;
  title: string;
  createdAt: string;
  count: number;
  readable: boolean;
}

export interface GuideStepView {
  id: string;
  image: string;
  annotations: string | null;
  width: number;
  height: number;
  caption: string;
}

export interface GuideView {
  id: string;
  title: string;
  createdAt: string;
  revision: number;
  state: 'ready' | 'capturing';
  steps: GuideStepView[];
  strokes: unknown[][];
}

export interface GuideListAnswer {
  guides: GuideSummary[];
  capturing: string | null;
  selected: { id: string; limitReached: boolean } | null;
}

export type GuideCommand = (request: Record<string, unknown>) => Promise<unknown>;

export const SAVE_DELAY_MILLIS = 600;
export const CHANGE_BATCH_MILLIS = 150;
export const TITLE_MAX = 200;
export const CAPTION_MAX = 4000;
export const EXPORT_FORMATS = ['markdown', 'html', 'images'] as const;
export type GuideExportFormat = (typeof EXPORT_FORMATS)[number];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : 0);

export function readGuideList(value: unknown): GuideListAnswer {
  const v = isRecord(value) ? value : {};
  const guides = Array.isArray(v.guides)
    ? v.guides.filter(isRecord).map((g) => ({
        id: text(g.id),
        title: text(g.title),
        createdAt: text(g.createdAt),
        count: count(g.count),
        readable: g.readable !== false,
      }))
    : [];
  const s = isRecord(v.selected) && typeof v.selected.id === 'string' ? v.selected : null;
  return {
    guides,
    capturing: typeof v.capturing === 'string' ? v.capturing : null,
    selected: s ? { id: s.id as string, limitReached: s.limitReached === true } : null,
  };
}

// The `guide` and `strokes` of a get or update answer; null when absent.
export function readGuideView(value: unknown): GuideView | null {
  if (!isRecord(value) || !isRecord(value.guide)) return null;
  const g = value.guide;
  const steps = Array.isArray(g.steps)
    ? g.steps.filter(isRecord).map((s) => ({
        id: text(s.id),
        image: text(s.image),
        annotations: typeof s.annotations === 'string' ? s.annotations : null,
        width: count(s.width),
        height: count(s.height),
        caption: text(s.caption),
      }))
    : [];
  const strokes = Array.isArray(value.strokes) ? value.strokes : [];
  return {
    id: text(g.id),
    title: text(g.title),
    createdAt: text(g.createdAt),
    revision: count(g.revision),
    state: g.state === 'capturing' ? 'capturing' : 'ready',
    steps,
    strokes: steps.map((_, i) => (Array.isArray(strokes[i]) ? (strokes[i] as unknown[]) : [])),
  };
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
        if (isRecord(answer) && answer.result === 'conflict') return { kind: 'conflict' };
        const guide = readGuideView(answer);
        return guide ? { kind: 'ok', guide } : { kind: 'error', message: String(answer) };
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
    const result = isRecord(begun) ? begun.result : null;
    if (result === 'busy') return { kind: 'busy' };
    if (result === 'conflict') return { kind: 'conflict' };
    if (result !== 'ok' || !isRecord(begun) || typeof begun.token !== 'string') return { kind: 'ended' };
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
    return { kind: 'done', path: isRecord(finished) ? text(finished.path) : '' };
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

// Whether a menu laid from its button's start edge runs past the window's
// end edge (the right one, or the left one right to left) and should be
// laid from the button's end edge instead. A menu that fits either way, or
// neither, stays where it is.
export function menuRunsOut(
  menu: { left: number; right: number },
  button: { left: number; right: number },
  viewport: number,
  rtl: boolean,
  margin = 4,
): boolean {
  const width = menu.right - menu.left;
  if (rtl) return menu.left < margin && button.left + width <= viewport - margin;
  return menu.right > viewport - margin && button.right - width >= margin;
}
