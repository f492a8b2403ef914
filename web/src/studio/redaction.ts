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

export const activeRegions = (regions: readonly Redaction[], t: number) => regions.filter((r) => t >= r.start && t < r.end);

// A dragged rectangle (source pixels, any two corners) as a new black-out
// region from t for 2 s, clipped to the duration with at least 0.1 s; null
// under one source pixel either way.
export function regionFromDrag(
  a: readonly [number, number], b: readonly [number, number], t: number, duration: number, width: number, height: number,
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
  return { left: Math.round(x * width), top: Math.round(y * height), width: Math.round(w * width), height: Math.round(h * height) };
}

// One pixel value changed, clamped so the region stays inside the frame
// and keeps at least one pixel.
export function setRegionPixels(region: Redaction, field: PixelField, value: number, width: number, height: number): Redaction {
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
