// The windowed editor's viewport: scale (CSS pixels per image pixel),
// offset of the image's top-left corner, and how zooming keeps the point
// under the anchor in place.
export type ZoomMode = 'fit' | 'actual' | 'custom';

export interface Viewport {
  scale: number;
  x: number;
  y: number;
  mode: ZoomMode;
}

export interface Frame {
  imageWidth: number;
  imageHeight: number;
  width: number; // viewport, CSS pixels
  height: number;
  ratio: number; // device pixels per CSS pixel
  // The band at the viewport's top that options wrapped over it cover:
  // fitting, centring and clamping use the height below it, so no part of
  // the picture stays out of reach under them.
  covered?: number;
}

const coveredOf = (f: Frame) => Math.max(0, Math.min(f.covered ?? 0, f.height - 1));
const shownHeight = (f: Frame) => f.height - coveredOf(f);

// Never past one image pixel per device pixel.
export const fitScale = (f: Frame) => Math.min(1 / f.ratio, f.width / f.imageWidth, shownHeight(f) / f.imageHeight);

export function scaleRange(f: Frame): [number, number] {
  return [Math.min(1 / (32 * f.ratio), fitScale(f)), 16 / f.ratio];
}

// Smaller than the viewport along an axis: centred; larger: no gap at either side.
function clampAxis(offset: number, image: number, view: number): number {
  if (image <= view) return (view - image) / 2;
  return Math.min(0, Math.max(view - image, offset));
}

export function clampViewport(v: Viewport, f: Frame): Viewport {
  const [lo, hi] = scaleRange(f);
  const scale = Math.min(hi, Math.max(lo, v.scale));
  return {
    ...v,
    scale,
    x: clampAxis(v.x, f.imageWidth * scale, f.width),
    y: coveredOf(f) + clampAxis(v.y - coveredOf(f), f.imageHeight * scale, shownHeight(f)),
  };
}

export function fitted(f: Frame): Viewport {
  return clampViewport({ scale: fitScale(f), x: 0, y: 0, mode: 'fit' }, f);
}

// One image pixel per device pixel, centred.
export function actualSize(f: Frame): Viewport {
  const scale = 1 / f.ratio;
  return clampViewport(
    { scale, x: (f.width - f.imageWidth * scale) / 2, y: (f.height - f.imageHeight * scale) / 2, mode: 'actual' },
    f,
  );
}

// Zoom to `scale` keeping the image point under `anchor` (viewport CSS pixels) fixed.
export function zoomTo(v: Viewport, f: Frame, scale: number, anchor = { x: f.width / 2, y: f.height / 2 }): Viewport {
  const [lo, hi] = scaleRange(f);
  const next = Math.min(hi, Math.max(lo, scale));
  const ix = (anchor.x - v.x) / v.scale,
    iy = (anchor.y - v.y) / v.scale;
  return clampViewport({ scale: next, x: anchor.x - ix * next, y: anchor.y - iy * next, mode: 'custom' }, f);
}

export const zoomStep = (v: Viewport, f: Frame, direction: 1 | -1) => zoomTo(v, f, v.scale * Math.SQRT2 ** direction);

// A wheel with Control or Command: e^(−deltaY × unit / 350) about the pointer.
export function wheelFactor(deltaY: number, deltaMode: number, viewportHeight: number): number {
  const unit = deltaMode === 1 ? 16 : deltaMode === 2 ? viewportHeight : 1;
  return Math.exp((-deltaY * unit) / 350);
}

export function panBy(v: Viewport, f: Frame, dx: number, dy: number): Viewport {
  return clampViewport({ ...v, x: v.x + dx, y: v.y + dy, mode: v.mode === 'fit' ? 'custom' : v.mode }, f);
}

export interface WheelLike {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

// A wheel over the viewport at `at` (viewport CSS pixels): with Control or
// Command, which is also how a trackpad pinch arrives, it zooms about the
// pointer; without, it pans (Shift turns a purely vertical wheel sideways).
export function wheelStep(v: Viewport, f: Frame, e: WheelLike, at: { x: number; y: number }): Viewport {
  if (e.ctrlKey || e.metaKey) return zoomTo(v, f, v.scale * wheelFactor(e.deltaY, e.deltaMode, f.height), at);
  const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? f.height : 1;
  const horizontal = e.shiftKey && e.deltaX === 0;
  return panBy(v, f, -(horizontal ? e.deltaY : e.deltaX) * unit, horizontal ? 0 : -e.deltaY * unit);
}

// On resize fit refits; other modes keep the zoom and the point at the centre.
// Options that come or go over the top move the picture only when it lies
// under them, so a tool bringing its options in moves no picture aimed at.
export function resized(v: Viewport, before: Frame, after: Frame): Viewport {
  const sameSize = before.width === after.width && before.height === after.height && before.ratio === after.ratio;
  if (sameSize && v.y >= coveredOf(after)) return v;
  if (v.mode === 'fit') return fitted(after);
  const ix = (before.width / 2 - v.x) / v.scale,
    iy = (before.height / 2 - v.y) / v.scale;
  return {
    ...clampViewport({ ...v, x: after.width / 2 - ix * v.scale, y: after.height / 2 - iy * v.scale }, after),
    mode: v.mode,
  };
}

// The read-out: device pixels per image pixel as a percentage, at most one decimal.
export function zoomPercent(v: Viewport, f: Frame, locale: string): string {
  const value = Math.round(v.scale * f.ratio * 1000) / 10;
  return `${value.toLocaleString(locale, { maximumFractionDigits: 1 })}%`;
}
