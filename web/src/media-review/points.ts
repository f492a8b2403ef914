// The review's markers, stills and clicks without a view: which of them the
// kept ranges show, where each lands in the copy, stepping between them, and
// which keys step.
import type { CommandAnswer } from '../bridge/shell';
import { rangeIndexAt, type TimelineRange } from './model';

export interface ReviewPoint {
  id: string;
  millis: number;
  isStill: boolean;
}

export interface ListedPoint extends ReviewPoint {
  // Seconds of the source, and of the edited copy (the kept time before its
  // range plus its offset within the range, divided by the rate).
  time: number;
  preview: number;
}

// The points of an answer of `recording_review_points`; anything malformed is
// left out.
export function readPoints(answer: unknown): ReviewPoint[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (p): p is ReviewPoint =>
      !!p &&
      typeof p === 'object' &&
      typeof p.id === 'string' &&
      typeof p.millis === 'number' &&
      Number.isFinite(p.millis) &&
      typeof p.isStill === 'boolean',
  );
}

// The kept range a source time lies in: start <= t < end, or exactly the end
// of the source when a kept range ends there.
function keptRangeOf(ranges: readonly TimelineRange[], time: number): number {
  const index = ranges.findIndex((r) => time >= r.start && time < r.end);
  if (index >= 0) return ranges[index].kept ? index : -1;
  const last = ranges.length - 1;
  return last >= 0 && ranges[last].kept && time === ranges[last].end ? last : -1;
}

export function listedPoints(
  points: readonly ReviewPoint[],
  ranges: readonly TimelineRange[],
  rate: number,
): ListedPoint[] {
  const listed: ListedPoint[] = [];
  for (const point of points) {
    const time = point.millis / 1000;
    const index = keptRangeOf(ranges, time);
    if (index < 0) continue;
    const before = ranges
      .slice(0, index)
      .filter((r) => r.kept)
      .reduce((sum, r) => sum + (r.end - r.start), 0);
    listed.push({ ...point, time, preview: (before + time - ranges[index].start) / rate });
  }
  return listed.sort((a, b) => a.time - b.time);
}

const POINT_SLACK = 0.0005;

function last<T>(items: readonly T[], test: (item: T) => boolean): T | null {
  for (let i = items.length - 1; i >= 0; i--) if (test(items[i])) return items[i];
  return null;
}

// Previous or next point: the neighbour of the selected point when it is
// listed, else the nearest one more than 0.5 ms before or after the playhead.
export function stepPoint(
  listed: readonly ListedPoint[],
  selected: string | null,
  playhead: number,
  direction: -1 | 1,
): ListedPoint | null {
  const at = selected === null ? -1 : listed.findIndex((p) => p.id === selected);
  if (at >= 0) return listed[at + direction] ?? null;
  if (direction > 0) return listed.find((p) => p.time > playhead + POINT_SLACK) ?? null;
  return last(listed, (p) => p.time < playhead - POINT_SLACK);
}

// Where a split cuts: the selected point when the playhead stands on it
// (within 0.01 s), else the playhead.
export function splitPosition(selected: ListedPoint | null, playhead: number): number {
  return selected && Math.abs(selected.time - playhead) <= 0.01 ? selected.time : playhead;
}

// The press times (seconds) of a `recording_pointer_track` answer that lie
// within the duration: the clicks are [milliseconds, x, y, button, state],
// state 1 a press.
export function pressTimes(answer: CommandAnswer['recording_pointer_track'], duration: number): number[] {
  if (!answer) return [];
  return answer.clicks
    .filter((c) => c[4] === 1)
    .map((c) => c[0] / 1000)
    .filter((t) => t >= 0 && t <= duration)
    .sort((a, b) => a - b);
}

export interface ClickMark {
  time: number;
  kept: boolean;
}

// Every press as a mark on the strip, hatched (not kept) in a deleted range.
export function clickMarks(times: readonly number[], ranges: readonly TimelineRange[]): ClickMark[] {
  return times.map((time) => ({ time, kept: ranges[rangeIndexAt(ranges, time)]?.kept ?? false }));
}

const CLICK_GAP = 0.3;
const CLICK_SLACK = 0.005;

// The clicks navigation steps between: kept ones, skipping a click less than
// 0.3 s after the previous kept click.
export function navigableClicks(marks: readonly ClickMark[]): number[] {
  const steps: number[] = [];
  for (const mark of marks) {
    if (!mark.kept) continue;
    if (steps.length > 0 && mark.time - steps[steps.length - 1] < CLICK_GAP) continue;
    steps.push(mark.time);
  }
  return steps;
}

// The previous or next click; positions closer than 5 ms to the playhead do
// not count.
export function stepClick(steps: readonly number[], playhead: number, direction: -1 | 1): number | null {
  if (direction > 0) return steps.find((t) => t > playhead + CLICK_SLACK) ?? null;
  return last(steps, (t) => t < playhead - CLICK_SLACK);
}

export type ReviewKey = 'previousPoint' | 'nextPoint' | 'previousClick' | 'nextClick';

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altGraph: boolean;
}

export interface FocusTarget {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
}

const KEYS: Record<string, ReviewKey> = {
  '[': 'previousPoint',
  ']': 'nextPoint',
  '{': 'previousClick',
  '}': 'nextClick',
};

// The step a key asks for, or null: keys do nothing with a Command key or a
// Ctrl key without AltGr held, or while focus is in a select, text area,
// editable element or any input other than a slider.
export function reviewKey(press: KeyPress, focus: FocusTarget | null): ReviewKey | null {
  if (press.metaKey || (press.ctrlKey && !press.altGraph)) return null;
  if (focus) {
    const tag = (focus.tagName ?? '').toUpperCase();
    if (focus.isContentEditable || tag === 'SELECT' || tag === 'TEXTAREA') return null;
    if (tag === 'INPUT' && (focus.type ?? '').toLowerCase() !== 'range') return null;
  }
  return KEYS[press.key] ?? null;
}

// Drops answers of older reads: each read takes a ticket, and only the
// newest ticket's answer is used.
export function latestReads(): { begin(): number; current(ticket: number): boolean } {
  let newest = 0;
  return { begin: () => ++newest, current: (ticket) => ticket === newest };
}
