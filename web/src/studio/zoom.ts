// Zoom segments of a studio project as the zoom lane edits them: adding one
// at the playhead and merging automatic zooms with the user's own.

export interface ZoomSegment {
  start: number;
  end: number;
  scale: number;
  focus: [number, number] | null; // null: follow the pointer
  auto: boolean;
  [extra: string]: unknown; // other members, kept and written back
}

export const MIN_ZOOM = 0.5;
export const NEW_ZOOM = 2;
export const ZOOM_LIMIT = 2048;

export type AddResult = { segment: ZoomSegment } | { refused: 'full' | 'no-room' };

const byStart = (a: ZoomSegment, b: ZoomSegment) => a.start - b.start;

// Zoom times are kept in whole milliseconds.
export const roundMillis = (v: number) => Math.round(v * 1000) / 1000;

// A 2-second zoom from the playhead, inside the free gap around it.
export function addZoomAt(
  segments: readonly ZoomSegment[],
  playhead: number,
  duration: number,
  scale: number,
  focus: [number, number] | null,
): AddResult {
  if (segments.length >= ZOOM_LIMIT) return { refused: 'full' };
  const sorted = [...segments].sort(byStart);
  if (sorted.some((s) => playhead >= s.start && playhead < s.end)) return { refused: 'no-room' };
  const before = sorted.filter((s) => s.end <= playhead).reduce((at, s) => Math.max(at, s.end), 0);
  const after = sorted.filter((s) => s.start > playhead).reduce((at, s) => Math.min(at, s.start), duration);
  // The gap's edges on whole milliseconds inside it, so rounding never
  // overlaps a neighbour or runs past the end.
  const low = Math.ceil(before * 1000 - 1e-6) / 1000;
  const high = Math.floor(after * 1000 + 1e-6) / 1000;
  if (high - low < MIN_ZOOM - 1e-9) return { refused: 'no-room' };
  const end = roundMillis(Math.min(playhead + NEW_ZOOM, high));
  const start = roundMillis(Math.max(low, Math.min(playhead, end - MIN_ZOOM)));
  return { segment: { start, end, scale, focus, auto: false } };
}

const sameAuto = (a: ZoomSegment, b: ZoomSegment) =>
  Math.abs(a.start - b.start) < 1e-6 && Math.abs(a.end - b.end) < 1e-6 && a.scale === b.scale && !a.focus && !b.focus;

export interface AutoMerge {
  segments: ZoomSegment[];
  // Earlier automatic zooms that the merge would remove.
  replaced: number;
}

// The user's zooms stay; each automatic one is cut around them (pieces
// under 0.5 s dropped), the list capped, sorted with the user's first at
// equal starts, and a zoom overlapping its predecessor dropped.
export function mergeAutoZoom(current: readonly ZoomSegment[], made: readonly ZoomSegment[]): AutoMerge {
  const kept = current.filter((s) => !s.auto);
  const pieces: ZoomSegment[] = [];
  for (const segment of made) {
    let parts = [{ start: segment.start, end: segment.end }];
    for (const user of kept)
      parts = parts.flatMap((p) =>
        user.end <= p.start || user.start >= p.end
          ? [p]
          : [
              { start: p.start, end: user.start },
              { start: user.end, end: p.end },
            ],
      );
    for (const p of parts) {
      const start = roundMillis(p.start);
      const end = roundMillis(p.end);
      if (end - start >= MIN_ZOOM) pieces.push({ ...segment, start, end, auto: true });
    }
  }
  const all = [...kept, ...pieces]
    .slice(0, ZOOM_LIMIT)
    .sort((a, b) => byStart(a, b) || Number(a.auto) - Number(b.auto));
  const segments: ZoomSegment[] = [];
  for (const s of all) {
    const previous = segments[segments.length - 1];
    if (previous && s.start < previous.end) continue;
    segments.push(s);
  }
  const replaced = current.filter((s) => s.auto && !segments.some((n) => n.auto && sameAuto(s, n))).length;
  return { segments, replaced };
}

// Moves one edge of segment `index` to `time`, kept between its neighbours
// and the recording's ends, at least 0.5 s long, rounded to milliseconds;
// the moved segment becomes the user's own.
export function moveZoomEdge(
  segments: readonly ZoomSegment[],
  index: number,
  edge: 'start' | 'end',
  time: number,
  duration: number,
): ZoomSegment[] {
  const s = segments[index];
  if (!s || !Number.isFinite(time)) return [...segments];
  const round = roundMillis;
  const lower = index > 0 ? segments[index - 1].end : 0;
  const upper = index < segments.length - 1 ? segments[index + 1].start : duration;
  const moved =
    edge === 'start'
      ? { ...s, start: round(Math.min(Math.max(time, lower), s.end - MIN_ZOOM)), auto: false }
      : { ...s, end: round(Math.max(Math.min(time, upper), s.start + MIN_ZOOM)), auto: false };
  return segments.map((x, i) => (i === index ? moved : x));
}

// Every automatic zoom takes a new strength as its scale; the user's own
// keep theirs.
export function withStrength(segments: readonly ZoomSegment[], strength: number): ZoomSegment[] {
  return segments.map((s) => (s.auto ? { ...s, scale: strength } : s));
}

// The free gap segment `index` may move in: from its predecessor's end (or
// 0) to its successor's start (or the duration).
function gapOf(segments: readonly ZoomSegment[], index: number, duration: number): [number, number] {
  return [index > 0 ? segments[index - 1].end : 0, index < segments.length - 1 ? segments[index + 1].start : duration];
}

// Segment `index` moved by `delta` seconds, kept whole inside its gap,
// rounded to milliseconds; the moved segment becomes the user's own.
export function moveZoom(
  segments: readonly ZoomSegment[],
  index: number,
  delta: number,
  duration: number,
): ZoomSegment[] {
  const s = segments[index];
  if (!s || !Number.isFinite(delta)) return [...segments];
  const [lower, upper] = gapOf(segments, index, duration);
  const length = s.end - s.start;
  const round = roundMillis;
  const start = round(Math.min(Math.max(s.start + delta, lower), Math.max(lower, upper - length)));
  const moved = { ...s, start, end: round(start + length), auto: false };
  return segments.map((x, i) => (i === index ? moved : x));
}

export type LaneKeyResult =
  { kind: 'change'; segments: ZoomSegment[] } | { kind: 'select'; index: number } | { kind: 'delete' };

// What a key on a zoom bar (or on one of its edge handles) does: Left and
// Right step 0.1 s (1 s with Shift), PageUp and PageDown 1 s, Home and End
// go to the gap's edge, Up and Down select the previous or next segment,
// Delete and Backspace remove it; null for any other key.
export function laneKey(
  segments: readonly ZoomSegment[],
  index: number,
  part: 'bar' | 'start' | 'end',
  key: string,
  shift: boolean,
  duration: number,
): LaneKeyResult | null {
  const s = segments[index];
  if (!s) return null;
  if (key === 'Delete' || key === 'Backspace') return { kind: 'delete' };
  if (key === 'ArrowUp' || key === 'ArrowDown') {
    const next = index + (key === 'ArrowUp' ? -1 : 1);
    return next >= 0 && next < segments.length ? { kind: 'select', index: next } : null;
  }
  const step = shift ? 1 : 0.1;
  const deltas: Record<string, number> = { ArrowLeft: -step, ArrowRight: step, PageUp: 1, PageDown: -1 };
  const [lower, upper] = gapOf(segments, index, duration);
  if (part === 'bar') {
    const delta = key === 'Home' ? lower - s.start : key === 'End' ? upper - s.end : key in deltas ? deltas[key] : null;
    return delta === null ? null : { kind: 'change', segments: moveZoom(segments, index, delta, duration) };
  }
  const from = s[part];
  const to = key === 'Home' ? lower : key === 'End' ? upper : key in deltas ? from + deltas[key] : null;
  return to === null ? null : { kind: 'change', segments: moveZoomEdge(segments, index, part, to, duration) };
}
