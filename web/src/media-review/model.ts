// The review's logic without a view: the timeline ranges and their edits,
// the edit every export sends, the time text, the GIF width choices, estimate
// and limits, and what a GIF progress message means.

export interface TimelineRange {
  start: number;
  end: number;
  kept: boolean;
}

export const MAX_RANGES = 64;
export const MIN_PIECE = 0.05;
export const RATES = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2] as const;
export const GIF_FPS = [10, 15, 24] as const;
export const GIF_MAX_SECONDS = 15;

// One kept range over the whole media, or null for a media too short or
// without a finite length.
export function initialRanges(duration: number): TimelineRange[] | null {
  if (!Number.isFinite(duration) || duration < MIN_PIECE) return null;
  return [{ start: 0, end: duration, kept: true }];
}

export function rangeIndexAt(ranges: readonly TimelineRange[], time: number): number {
  const index = ranges.findIndex((r) => time >= r.start && time < r.end);
  if (index >= 0) return index;
  return ranges.length > 0 && time >= ranges[ranges.length - 1].end ? ranges.length - 1 : -1;
}

// A split leaves at least MIN_PIECE on both sides of a kept range, within the
// range limit.
export function canSplit(ranges: readonly TimelineRange[], time: number): boolean {
  if (ranges.length >= MAX_RANGES) return false;
  const range = ranges[rangeIndexAt(ranges, time)];
  return !!range && range.kept && time - range.start >= MIN_PIECE - 1e-9 && range.end - time >= MIN_PIECE - 1e-9;
}

export function splitAt(ranges: readonly TimelineRange[], time: number): TimelineRange[] {
  if (!canSplit(ranges, time)) return [...ranges];
  const index = rangeIndexAt(ranges, time);
  const range = ranges[index];
  return [
    ...ranges.slice(0, index),
    { start: range.start, end: time, kept: true },
    { start: time, end: range.end, kept: true },
    ...ranges.slice(index + 1),
  ];
}

// The last kept range is never deleted.
export function canDelete(ranges: readonly TimelineRange[], time: number): boolean {
  const range = ranges[rangeIndexAt(ranges, time)];
  return !!range && range.kept && ranges.filter((r) => r.kept).length > 1;
}

export function setKept(ranges: readonly TimelineRange[], time: number, kept: boolean): TimelineRange[] {
  if (!kept && !canDelete(ranges, time)) return [...ranges];
  const index = rangeIndexAt(ranges, time);
  return ranges.map((r, i) => (i === index ? { ...r, kept } : r));
}

export function editedLength(ranges: readonly TimelineRange[], rate: number): number {
  return ranges.filter((r) => r.kept).reduce((sum, r) => sum + (r.end - r.start), 0) / rate;
}

// Where playing the selection goes from `time`: the time itself inside a kept
// range, else the next kept start, else the first kept start.
export function playStart(ranges: readonly TimelineRange[], time: number): number {
  const kept = ranges.filter((r) => r.kept);
  if (kept.length === 0) return time;
  const inside = kept.find((r) => time >= r.start && time < r.end);
  if (inside) return time;
  return (kept.find((r) => r.start >= time) ?? kept[0]).start;
}

export interface Crop {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ReviewEdit {
  ranges: { start: number; end: number }[];
  crop: Crop | null;
  volume: number;
  rate: number;
  duration: number;
  dimensions: [number, number];
}

export function buildEdit(
  ranges: readonly TimelineRange[],
  media: { duration: number; width: number; height: number },
  choices: { volume: number; rate: number; crop?: Crop | null },
): ReviewEdit | null {
  const kept = ranges.filter((r) => r.kept).map((r) => ({ start: r.start, end: r.end }));
  if (kept.length === 0) return null;
  return {
    ranges: kept,
    crop: choices.crop ?? null,
    volume: Math.min(1, Math.max(0, choices.volume)),
    rate: choices.rate,
    duration: media.duration,
    dimensions: [media.width, media.height],
  };
}

// Minutes, a colon, two-digit seconds, a point and two-digit hundredths.
export function formatTime(seconds: number): string {
  const hundredths = Math.max(0, Math.round((Number.isFinite(seconds) ? seconds : 0) * 100));
  const minutes = Math.floor(hundredths / 6000);
  const rest = hundredths % 6000;
  const whole = Math.floor(rest / 100);
  return `${minutes}:${String(whole).padStart(2, '0')}.${String(rest % 100).padStart(2, '0')}`;
}

// The distinct widths min(t, source) for t = 1280, 960, 640, 320.
export function gifWidths(sourceWidth: number): number[] {
  const widths: number[] = [];
  for (const t of [1280, 960, 640, 320]) {
    const w = Math.max(1, Math.min(t, sourceWidth));
    if (!widths.includes(w)) widths.push(w);
  }
  return widths;
}

// The previous choice when still offered, else the first width <= 640.
export function gifWidthChoice(widths: readonly number[], previous: number | null): number {
  if (previous !== null && widths.includes(previous)) return previous;
  return widths.find((w) => w <= 640) ?? widths[0];
}

// The first limit a GIF would pass, in the order the back end checks them.
export type GifLimit = 'length' | 'frames' | 'pixels' | 'height';
export const GIF_MAX_FRAMES = 300;
export const GIF_MAX_PIXELS = 32_000_000;
export const GIF_MAX_HEIGHT = 4096;

export interface GifEstimate {
  height: number;
  frames: number;
  bytes: number;
  allowed: boolean;
  limit: GifLimit | null;
}

export function gifEstimate(
  length: number,
  width: number,
  fps: number,
  source: { width: number; height: number },
): GifEstimate {
  const height = Math.max(1, Math.ceil((source.height * width) / Math.max(1, source.width)));
  const frames = Math.ceil(length * fps - 1e-9);
  const bytes = Math.round(width * height * frames * 0.35 + frames * 800);
  const limit: GifLimit | null =
    length > GIF_MAX_SECONDS
      ? 'length'
      : frames > GIF_MAX_FRAMES
        ? 'frames'
        : width * height * frames > GIF_MAX_PIXELS
          ? 'pixels'
          : height > GIF_MAX_HEIGHT
            ? 'height'
            : null;
  return { height, frames, bytes, allowed: limit === null, limit };
}

// Megabytes with at most one decimal, at least 0.1.
export function estimateMegabytes(bytes: number): number {
  return Math.round(Math.max(0.1, bytes / 1_000_000) * 10) / 10;
}

export type GifProgress = { kind: 'cancellable' } | { kind: 'unknown' } | { kind: 'percent'; value: number };

export function gifProgress(message: number): GifProgress {
  if (message === 0) return { kind: 'cancellable' };
  if (message < 0) return { kind: 'unknown' };
  return { kind: 'percent', value: Math.min(100, message) };
}

// Four random 32-bit numbers joined by "-".
export function gifToken(random: () => number = Math.random): string {
  return Array.from({ length: 4 }, () => Math.floor(random() * 2 ** 32) >>> 0).join('-');
}

// The last path component, for titles and "Saved: {path}".
export function fileName(location: string): string {
  const cut = Math.max(location.lastIndexOf('/'), location.lastIndexOf('\\'));
  return cut >= 0 ? location.slice(cut + 1) : location;
}
