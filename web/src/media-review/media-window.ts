// Which fragments of a recording stay in the player's buffer: the one under
// the playhead, then those ahead of it, then a few behind, within a time
// span and a byte cap, so a long recording never sits in memory whole.
import type { Fragment } from './fragments';

export interface WindowLimits {
  behind: number; // seconds kept before the playhead
  ahead: number; // seconds read ahead of it
  maxBytes: number;
}

export const WINDOW_LIMITS: WindowLimits = { behind: 10, ahead: 30, maxBytes: 48 * 1024 * 1024 };

// The fragment holding `time`: the last one starting at or before it (the
// first for a time before the start).
export function fragmentAt(fragments: readonly Fragment[], time: number): number {
  let low = 0;
  let high = fragments.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (fragments[middle].time <= time) low = middle;
    else high = middle - 1;
  }
  return low;
}

// Seconds left at a removed range's side that meets a kept fragment.
export const EDGE = 0.25;

export interface WindowPlan {
  keep: number[]; // in the order they are wanted
  append: number | null; // the first kept one not yet buffered
  remove: { start: number; end: number }[]; // time ranges of buffered ones no longer kept
}

export function planWindow(
  fragments: readonly Fragment[],
  buffered: ReadonlySet<number>,
  time: number,
  limits: WindowLimits = WINDOW_LIMITS,
): WindowPlan {
  if (fragments.length === 0) return { keep: [], append: null, remove: [] };
  const here = fragmentAt(fragments, time);
  const keep = [here];
  let bytes = fragments[here].end - fragments[here].start;
  const take = (i: number) => {
    const size = fragments[i].end - fragments[i].start;
    if (bytes + size > limits.maxBytes) return false;
    bytes += size;
    keep.push(i);
    return true;
  };
  for (let i = here + 1; i < fragments.length && fragments[i].time < time + limits.ahead; i++) if (!take(i)) break;
  for (let i = here - 1; i >= 0 && fragments[i].until > time - limits.behind; i--) if (!take(i)) break;
  const kept = new Set(keep);
  // Neighbours join into one range; a side that meets a kept fragment stops
  // short of it, since the other track's samples there may belong to it.
  const runs: { first: number; last: number }[] = [];
  for (const i of [...buffered].filter((i) => !kept.has(i)).sort((a, b) => a - b)) {
    const run = runs[runs.length - 1];
    if (run && run.last === i - 1) run.last = i;
    else runs.push({ first: i, last: i });
  }
  const trimmed = runs
    .map(({ first, last }) => ({
      start: first === 0 ? 0 : fragments[first].time + (kept.has(first - 1) ? EDGE : 0),
      end:
        last === fragments.length - 1
          ? fragments[last].until + 1
          : fragments[last].until - (kept.has(last + 1) ? EDGE : 0),
    }))
    .filter((r) => r.end > r.start);
  return { keep, append: keep.find((i) => !buffered.has(i)) ?? null, remove: trimmed };
}
