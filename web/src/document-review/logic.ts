// The document review view without its markup: the state record the back
// end sends, page selection, moving and deleting pages, the page range of a
// long PDF, the warnings and the page addresses.
import type { CommandAnswer } from '../bridge/commands.generated';
import { convertFileSrc } from '../bridge/shell';

// The answer of `document_state` and of the page commands; `document_state`
// answers null when no document is open.
export type ReviewState = NonNullable<CommandAnswer['document_state']>;
export type ReviewPhase = ReviewState['phase'];

export const KNOWN_WARNINGS = [
  'headerUnsupported',
  'footerUnsupported',
  'watermarkUnsupported',
  'ocrUnavailable',
  'ocrFailed',
  'layerEntriesDropped',
  'seamRealigned',
  'seamMismatch',
  'scaleMismatch',
] as const;
export type WarningCode = (typeof KNOWN_WARNINGS)[number];

// Known warnings once each, in their first order; others are ignored.
export function shownWarnings(warnings: readonly string[]): WarningCode[] {
  const out: WarningCode[] = [];
  for (const w of warnings)
    if ((KNOWN_WARNINGS as readonly string[]).includes(w) && !out.includes(w as WarningCode))
      out.push(w as WarningCode);
  return out;
}

// A page image of the `quillex-doc` scheme; a changed page file gives a new address.
export function pageAddress(documentId: string, index: number, kind: 'thumb' | 'full', file: string): string {
  return `${convertFileSrc(`${documentId}/${index}/${kind}`, 'quillex-doc')}?v=${encodeURIComponent(file)}`;
}

export interface Selection {
  pages: number[]; // sorted, no repeats
  anchor: number | null;
}

export const emptySelection = (): Selection => ({ pages: [], anchor: null });

const sorted = (pages: Iterable<number>): number[] => [...new Set(pages)].sort((a, b) => a - b);

// A click: alone it selects the page; with Shift the range from the anchor;
// with Ctrl (or Command) it toggles the page and makes it the anchor.
export function clickPage(
  selection: Selection,
  index: number,
  modifiers: { shift?: boolean; toggle?: boolean },
): Selection {
  if (modifiers.shift && selection.anchor !== null) {
    const [from, to] = [Math.min(selection.anchor, index), Math.max(selection.anchor, index)];
    const range: number[] = [];
    for (let i = from; i <= to; i += 1) range.push(i);
    return { pages: range, anchor: selection.anchor };
  }
  if (modifiers.toggle) {
    const has = selection.pages.includes(index);
    return {
      pages: sorted(has ? selection.pages.filter((p) => p !== index) : [...selection.pages, index]),
      anchor: index,
    };
  }
  return { pages: [index], anchor: index };
}

export function selectAll(pageCount: number): Selection {
  return { pages: Array.from({ length: pageCount }, (_, i) => i), anchor: pageCount > 0 ? 0 : null };
}

// After a new state: only pages that exist stay; the anchor falls back to
// the first selected page.
export function keepExisting(selection: Selection, pageCount: number): Selection {
  const pages = selection.pages.filter((p) => p < pageCount);
  const anchor = selection.anchor !== null && selection.anchor < pageCount ? selection.anchor : (pages[0] ?? null);
  return { pages, anchor };
}

// What a page action works on: the selection, or the focused page.
export function actionTargets(selection: Selection, focused: number | null, pageCount: number): number[] {
  if (selection.pages.length > 0) return selection.pages.filter((p) => p < pageCount);
  return focused !== null && focused < pageCount ? [focused] : [];
}

// The order (old indexes) with the targets taken out and put back as one
// block before `position`, counted among the remaining pages.
export function moveTargets(pageCount: number, targets: readonly number[], position: number): number[] {
  const moving = sorted(targets).filter((t) => t < pageCount);
  const rest = Array.from({ length: pageCount }, (_, i) => i).filter((i) => !moving.includes(i));
  const at = Math.max(0, Math.min(position, rest.length));
  return [...rest.slice(0, at), ...moving, ...rest.slice(at)];
}

const identity = (order: readonly number[]): boolean => order.every((v, i) => v === i);

// "Move earlier": before the page before the first target; null when the
// first target is the first page or nothing would change.
export function moveEarlier(pageCount: number, targets: readonly number[]): number[] | null {
  const moving = sorted(targets).filter((t) => t < pageCount);
  if (moving.length === 0 || moving[0] === 0) return null;
  const before = moving[0] - 1;
  const position = Array.from({ length: before }, (_, i) => i).filter((i) => !moving.includes(i)).length;
  const order = moveTargets(pageCount, moving, position);
  return identity(order) ? null : order;
}

// "Move later": after the page after the last target.
export function moveLater(pageCount: number, targets: readonly number[]): number[] | null {
  const moving = sorted(targets).filter((t) => t < pageCount);
  if (moving.length === 0 || moving[moving.length - 1] === pageCount - 1) return null;
  const after = moving[moving.length - 1] + 1;
  const position = Array.from({ length: after + 1 }, (_, i) => i).filter((i) => !moving.includes(i)).length;
  const order = moveTargets(pageCount, moving, position);
  return identity(order) ? null : order;
}

// Dropping the dragged pages before or after page `over`.
export function dropOrder(
  pageCount: number,
  dragged: readonly number[],
  over: number,
  after: boolean,
): number[] | null {
  const moving = sorted(dragged).filter((t) => t < pageCount);
  if (moving.length === 0 || moving.includes(over)) return null;
  const limit = after ? over + 1 : over;
  const position = Array.from({ length: limit }, (_, i) => i).filter((i) => !moving.includes(i)).length;
  const order = moveTargets(pageCount, moving, position);
  return identity(order) ? null : order;
}

// Where the moved pages are after a reorder, to keep them selected.
export function movedSelection(order: readonly number[], moved: readonly number[]): Selection {
  const pages = sorted(order.flatMap((old, i) => (moved.includes(old) ? [i] : [])));
  return { pages, anchor: pages[0] ?? null };
}

// Deleting must leave at least one page.
export function mayDelete(pageCount: number, targets: readonly number[]): boolean {
  const valid = sorted(targets).filter((t) => t < pageCount);
  return valid.length > 0 && valid.length < pageCount;
}

// The page to select after a delete: the lowest deleted index, or the new last page.
export function afterDelete(pageCount: number, deleted: readonly number[]): number {
  const remaining = pageCount - sorted(deleted).filter((d) => d < pageCount).length;
  const lowest = Math.min(...deleted);
  return Math.max(0, Math.min(lowest, remaining - 1));
}

export const RANGE_THRESHOLD = 100;

export function proposedRange(pageCount: number): { from: number; to: number } {
  return { from: 1, to: Math.min(pageCount, RANGE_THRESHOLD) };
}

// The 1-based range to open: both integers, 1 <= from <= to, from within
// the document; `to` is cut to the page count. Null when it is not valid.
export function pageRange(fromText: string, toText: string, pageCount: number): { first: number; last: number } | null {
  const from = /^\s*\d+\s*$/.test(fromText) ? Number(fromText) : NaN;
  const to = /^\s*\d+\s*$/.test(toText) ? Number(toText) : NaN;
  if (!Number.isInteger(from) || !Number.isInteger(to) || from < 1 || from > to || from > pageCount) return null;
  return { first: from, last: Math.min(to, pageCount) };
}

// Keyboard moves in the page list.
export function keyTarget(key: string, focused: number, pageCount: number, perRow: number): number | null {
  if (pageCount === 0) return null;
  const clamp = (i: number) => Math.max(0, Math.min(pageCount - 1, i));
  switch (key) {
    case 'ArrowLeft':
      return clamp(focused - 1);
    case 'ArrowRight':
      return clamp(focused + 1);
    case 'ArrowUp':
      return clamp(focused - Math.max(1, perRow));
    case 'ArrowDown':
      return clamp(focused + Math.max(1, perRow));
    case 'Home':
      return 0;
    case 'End':
      return pageCount - 1;
    default:
      return null;
  }
}

// The rendering progress to show: the newest report for this session, else
// the state's own. A report for another session never stands in, and one
// from an earlier rendering is dropped once it ended (keptProgress).
export interface ProgressReport {
  id: string;
  done: number;
  total: number;
}
export function renderProgress(state: ReviewState, report: ProgressReport | null): [number, number] {
  return report && report.id === state.id ? [report.done, report.total] : state.progress;
}
// A report may come before the state that says the rendering began, so it
// is kept through opening and the prompt and let go once the phase ended.
const ENDED: readonly ReviewPhase[] = ['ready', 'failed', 'cancelled'];
export function keptProgress(report: ProgressReport | null, next: ReviewState | null): ProgressReport | null {
  return report && next && report.id === next.id && !ENDED.includes(next.phase) ? report : null;
}

// Closing asks first when a ready document was never exported.
export function closeNeedsConfirm(state: ReviewState | null): boolean {
  return state !== null && state.phase === 'ready' && !state.exported;
}

// What `document-review-changed` for the session `changed` does to the
// window showing `shown`: the shown document reads its state again; another
// one is shown only when the window was raised for it (`raised`, the app's
// current review), and a ready document never exported is let go only after
// the close question. `kept` is a raised session the user already declined,
// `closing` the shown session being closed.
export type ChangedAction = 'show' | 'ignore' | 'ask';
export function changedAction(
  shown: ReviewState | null,
  changed: string,
  raised: string | null,
  kept: string | null,
  closing: string | null,
): ChangedAction {
  if (!shown || shown.id === closing || shown.id === changed) return 'show';
  if (raised !== changed || kept === changed) return 'ignore';
  return closeNeedsConfirm(shown) ? 'ask' : 'show';
}

// The shape of a page's thumbnail box: the page's own, so a landscape page
// is not letter-boxed in a portrait box; very long or very wide pages are
// held between 1:2 and 2:1 (their picture fits inside), and a page whose
// size is unknown gets a portrait box.
export function thumbAspect(width: number, height: number): string {
  if (!(width > 0) || !(height > 0)) return '3 / 4';
  const ratio = Math.min(2, Math.max(0.5, width / height));
  return `${Math.round(ratio * 1000) / 1000}`;
}

export { reviewFailureText } from './failure';
