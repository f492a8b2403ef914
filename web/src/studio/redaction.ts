// Redaction regions as the panel edits them: a dragged rectangle made a
// region, time and pixel edits kept valid, moves kept inside the frame.
import type { Redaction } from './project';
import { ZOOM_LIMIT } from './zoom';

export const REGION_LIMIT = ZOOM_LIMIT;
export const NEW_REGION = 2;
export const SHORTEST_REGION = 0.1;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// The pixelate cell size for a video of this size.
export const pixelCell = (width: number, height: number) => Math.max(12, Math.ceil(Math.min(width, height) / 40));

// Cuts [from, to) into cells of `size` from the start; the last cell takes
// the whole rest when less than two cells remain. Pairs of start and length.
export function pixelRuns(from: number, to: number, size: number): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  for (let at = from; at < to;) {
    const rest = to - at;
    const length = rest < 2 * size ? rest : size;
    out.push([at, length]);
    at += length;
  }
  return out;
}

// A region's pixels in a W x H frame, from the floor of its top-left to the
// ceiling of its bottom-right, inside the frame.
export function regionBounds(
  rect: readonly [number, number, number, number],
  W: number,
  H: number,
): { x0: number; y0: number; x1: number; y1: number } {
  return {
    x0: clamp(Math.floor(rect[0] * W), 0, W),
    y0: clamp(Math.floor(rect[1] * H), 0, H),
    x1: clamp(Math.ceil((rect[0] + rect[2]) * W), 0, W),
    y1: clamp(Math.ceil((rect[1] + rect[3]) * H), 0, H),
  };
}

// The cells a pixelated region is painted in, in source pixels; null when
// the region is narrower or lower than one cell and is blacked out instead.
export function pixelCells(
  rect: readonly [number, number, number, number],
  W: number,
  H: number,
): Array<{ x: number; y: number; width: number; height: number }> | null {
  const size = pixelCell(W, H);
  const b = regionBounds(rect, W, H);
  if (b.x1 - b.x0 < size || b.y1 - b.y0 < size) return null;
  const cells: Array<{ x: number; y: number; width: number; height: number }> = [];
  for (const [y, height] of pixelRuns(b.y0, b.y1, size))
    for (const [x, width] of pixelRuns(b.x0, b.x1, size)) cells.push({ x, y, width, height });
  return cells;
}

// The preview samples every cell as a 4 x 4 grid.
export const CELL_SAMPLES = 4;

// The mean colour of each cell from RGBA samples laid out as `cols` x `rows`
// blocks of 4 x 4, row by row; each channel rounded down.
export function averageCells(data: ArrayLike<number>, cols: number, rows: number): Array<[number, number, number]> {
  const n = CELL_SAMPLES;
  const stride = cols * n * 4;
  const out: Array<[number, number, number]> = [];
  for (let row = 0; row < rows; row++)
    for (let col = 0; col < cols; col++) {
      const sum = [0, 0, 0];
      for (let y = 0; y < n; y++)
        for (let x = 0; x < n; x++) {
          const o = (row * n + y) * stride + (col * n + x) * 4;
          for (let k = 0; k < 3; k++) sum[k] += data[o + k];
        }
      out.push([Math.floor(sum[0] / (n * n)), Math.floor(sum[1] / (n * n)), Math.floor(sum[2] / (n * n))]);
    }
  return out;
}

export const activeRegions = (regions: readonly Redaction[], t: number) =>
  regions.filter((r) => t >= r.start && t < r.end);

// A dragged rectangle (source pixels, any two corners) as a new black-out
// region from t for 2 s, clipped to the duration with at least 0.1 s; null
// under one source pixel either way.
export function regionFromDrag(
  a: readonly [number, number],
  b: readonly [number, number],
  t: number,
  duration: number,
  width: number,
  height: number,
): Redaction | null {
  const x0 = clamp(Math.min(a[0], b[0]), 0, width);
  const x1 = clamp(Math.max(a[0], b[0]), 0, width);
  const y0 = clamp(Math.min(a[1], b[1]), 0, height);
  const y1 = clamp(Math.max(a[1], b[1]), 0, height);
  if (x1 - x0 < 1 || y1 - y0 < 1 || !(duration > 0)) return null;
  const end = Math.min(Math.max(t, 0) + NEW_REGION, duration);
  const start = Math.max(0, Math.min(Math.max(t, 0), end - SHORTEST_REGION));
  return { start, end, rect: [x0 / width, y0 / height, (x1 - x0) / width, (y1 - y0) / height], mode: 'blackout' };
}

// New times when both are valid and start < end, else null (the fields
// show the old values again).
export function retimeRegion(region: Redaction, start: number, end: number): Redaction | null {
  if (!Number.isFinite(start) || !Number.isFinite(end) || !(start >= 0 && start < end && end <= 1_000_000)) return null;
  return { ...region, start, end };
}

export type PixelField = 'left' | 'top' | 'width' | 'height';

// The rectangle in source pixels.
export function regionPixels(region: Redaction, width: number, height: number): Record<PixelField, number> {
  const [x, y, w, h] = region.rect;
  return {
    left: Math.round(x * width),
    top: Math.round(y * height),
    width: Math.round(w * width),
    height: Math.round(h * height),
  };
}

// One pixel value changed, clamped so the region stays inside the frame
// and keeps at least one pixel.
export function setRegionPixels(
  region: Redaction,
  field: PixelField,
  value: number,
  width: number,
  height: number,
): Redaction {
  if (!Number.isFinite(value) || !(width >= 1) || !(height >= 1)) return region;
  const px = regionPixels(region, width, height);
  const left = field === 'left' ? clamp(Math.round(value), 0, width - 1) : px.left;
  const top = field === 'top' ? clamp(Math.round(value), 0, height - 1) : px.top;
  const w = clamp(field === 'width' ? Math.round(value) : px.width, 1, width - left);
  const h = clamp(field === 'height' ? Math.round(value) : px.height, 1, height - top);
  return { ...region, rect: [left / width, top / height, w / width, h / height] };
}

// Moved by (dx, dy) in 0..1 of the frame, kept inside it.
export function moveRegion(region: Redaction, dx: number, dy: number): Redaction {
  const [x, y, w, h] = region.rect;
  return { ...region, rect: [clamp(x + dx, 0, 1 - w), clamp(y + dy, 0, 1 - h), w, h] };
}

// The regions of `regions` painted into a W x H RGBA frame in place, with
// exact cell averages: black-outs, then the pixelated regions sampled from
// the frame with the black-outs in it, then the black-outs again, so a
// pixelated region never shows what a black-out hides.
export function redactFrame(data: Uint8ClampedArray, W: number, H: number, regions: readonly Redaction[]): void {
  const fill = (x0: number, y0: number, x1: number, y1: number, rgb: readonly [number, number, number]) => {
    for (let y = y0; y < y1; y++)
      for (let x = x0; x < x1; x++) {
        const o = (y * W + x) * 4;
        data[o] = rgb[0];
        data[o + 1] = rgb[1];
        data[o + 2] = rgb[2];
        data[o + 3] = 255;
      }
  };
  const black = [0, 0, 0] as const;
  const blackOut = (r: Redaction) => {
    const b = regionBounds(r.rect, W, H);
    fill(b.x0, b.y0, b.x1, b.y1, black);
  };
  const blackouts = regions.filter((r) => r.mode === 'blackout');
  blackouts.forEach(blackOut);
  const painted: Array<() => void> = [];
  for (const r of regions) {
    if (r.mode !== 'pixelate') continue;
    const cells = pixelCells(r.rect, W, H);
    if (!cells) {
      painted.push(() => blackOut(r));
      continue;
    }
    for (const c of cells) {
      const sum = [0, 0, 0];
      for (let y = c.y; y < c.y + c.height; y++)
        for (let x = c.x; x < c.x + c.width; x++) {
          const o = (y * W + x) * 4;
          for (let k = 0; k < 3; k++) sum[k] += data[o + k];
        }
      const n = c.width * c.height;
      const mean = [Math.round(sum[0] / n), Math.round(sum[1] / n), Math.round(sum[2] / n)] as const;
      painted.push(() => fill(c.x, c.y, c.x + c.width, c.y + c.height, mean));
    }
  }
  // Every cell is averaged before any is painted, so overlapping pixelated
  // regions read the same frame.
  for (const paint of painted) paint();
  blackouts.forEach(blackOut);
}
