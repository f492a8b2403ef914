// Selection geometry shared by the capture overlay and the pickers: handles,
// drawing and resizing with or without an aspect ratio, keyboard moves,
// typed and saved sizes, edge snapping, shrink-wrap and expand.
// All rectangles are in image pixels.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const HANDLES: readonly Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

// A fixed ratio rw:rh, or a plain number (width / height) that Shift keeps.
export type Ratio = { w: number; h: number } | number;

export const RATIO_CYCLE: ReadonlyArray<{ w: number; h: number } | null> = [
  null,
  { w: 1, h: 1 },
  { w: 16, h: 9 },
  { w: 4, h: 3 },
  { w: 3, h: 2 },
  { w: 9, h: 16 },
];

export function ratioLabel(ratio: { w: number; h: number }): string {
  return `${ratio.w}:${ratio.h}`;
}

export function nextRatio(current: { w: number; h: number } | null): { w: number; h: number } | null {
  const index = RATIO_CYCLE.findIndex((r) =>
    r === null ? current === null : current !== null && r.w === current.w && r.h === current.h,
  );
  return RATIO_CYCLE[(index + 1) % RATIO_CYCLE.length];
}

export function matchesRatio(rect: Rect, ratio: { w: number; h: number }): boolean {
  return rect.width * ratio.h === rect.height * ratio.w;
}

const right = (r: Rect) => r.x + r.width;
const bottom = (r: Rect) => r.y + r.height;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function clampPoint(p: Point, bounds: Rect): Point {
  return { x: clamp(p.x, bounds.x, right(bounds)), y: clamp(p.y, bounds.y, bottom(bounds)) };
}

export function rectFromPoints(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

export function handlePoint(rect: Rect, handle: Handle): Point {
  const xs = { w: rect.x, c: rect.x + rect.width / 2, e: right(rect) };
  const ys = { n: rect.y, c: rect.y + rect.height / 2, s: bottom(rect) };
  const hx = handle.includes('w') ? xs.w : handle.includes('e') ? xs.e : xs.c;
  const hy = handle.includes('n') ? ys.n : handle.includes('s') ? ys.s : ys.c;
  return { x: hx, y: hy };
}

// The nearest handle closer than `radius` (image pixels), or null.
export function handleAt(rect: Rect, point: Point, radius: number): Handle | null {
  let best: Handle | null = null;
  let bestDistance = radius;
  for (const handle of HANDLES) {
    const h = handlePoint(rect, handle);
    const distance = Math.hypot(h.x - point.x, h.y - point.y);
    if (distance < bestDistance) {
      best = handle;
      bestDistance = distance;
    }
  }
  return best;
}

export function handleCursor(handle: Handle): string {
  if (handle === 'nw' || handle === 'se') return 'nwse-resize';
  if (handle === 'ne' || handle === 'sw') return 'nesw-resize';
  if (handle === 'n' || handle === 's') return 'ns-resize';
  return 'ew-resize';
}

export function contains(rect: Rect, p: Point): boolean {
  return p.x >= rect.x && p.x <= right(rect) && p.y >= rect.y && p.y <= bottom(rect);
}

export type AreaHit = { kind: 'resize'; handle: Handle } | { kind: 'move' } | { kind: 'select' };

// What a press with the tool `select` does to the area when no stroke can be
// edited: a handle resizes (Shift then keeps the ratio, so it must not start
// a new area), inside moves, outside starts a new area.
export function areaHit(area: Rect, point: Point, radius: number): AreaHit {
  const handle = handleAt(area, point, radius);
  if (handle) return { kind: 'resize', handle };
  return contains(area, point) ? { kind: 'move' } : { kind: 'select' };
}

// x and y rounded; width and height from the rounded right and bottom
// edges, rounded down to `step`.
export function roundRect(rect: Rect, step = 1): Rect {
  const x = Math.round(rect.x);
  const y = Math.round(rect.y);
  const width = Math.floor((Math.round(right(rect)) - x) / step) * step;
  const height = Math.floor((Math.round(bottom(rect)) - y) / step) * step;
  return { x, y, width, height };
}

// Outward to whole pixels and clipped to the image: what exports and drafts use.
export function outwardRect(rect: Rect, bounds: Rect): Rect {
  const x = Math.max(bounds.x, Math.floor(rect.x));
  const y = Math.max(bounds.y, Math.floor(rect.y));
  const r = Math.min(right(bounds), Math.ceil(right(rect)));
  const b = Math.min(bottom(bounds), Math.ceil(bottom(rect)));
  return { x, y, width: Math.max(0, r - x), height: Math.max(0, b - y) };
}

function resizeFree(rect: Rect, handle: Handle, pointer: Point, bounds: Rect): Rect {
  const p = clampPoint(pointer, bounds);
  let x1 = rect.x,
    y1 = rect.y,
    x2 = right(rect),
    y2 = bottom(rect);
  if (handle.includes('w')) x1 = p.x;
  if (handle.includes('e')) x2 = p.x;
  if (handle.includes('n')) y1 = p.y;
  if (handle.includes('s')) y2 = p.y;
  return rectFromPoints({ x: x1, y: y1 }, { x: x2, y: y2 });
}

function resizeWithRatio(rect: Rect, handle: Handle, pointer: Point, bounds: Rect, ratio: Ratio, step: number): Rect {
  const p = clampPoint(pointer, bounds);
  const movesX = handle.includes('w') || handle.includes('e');
  const movesY = handle.includes('n') || handle.includes('s');
  const ax = movesX ? (handle.includes('w') ? right(rect) : rect.x) : rect.x + rect.width / 2;
  const ay = movesY ? (handle.includes('n') ? bottom(rect) : rect.y) : rect.y + rect.height / 2;
  const dirX = p.x >= ax ? 1 : -1;
  const dirY = p.y >= ay ? 1 : -1;
  const roomW = movesX
    ? dirX > 0
      ? right(bounds) - ax
      : ax - bounds.x
    : 2 * Math.min(ax - bounds.x, right(bounds) - ax);
  const roomH = movesY
    ? dirY > 0
      ? bottom(bounds) - ay
      : ay - bounds.y
    : 2 * Math.min(ay - bounds.y, bottom(bounds) - ay);
  const numeric = typeof ratio === 'number' ? ratio : ratio.w / ratio.h;
  const dx = Math.abs(p.x - ax);
  const dy = Math.abs(p.y - ay);
  const wanted = Math.max(dx, dy * numeric);

  let width: number;
  let height: number;
  if (typeof ratio === 'number') {
    width = Math.max(0, Math.min(wanted, roomW, roomH * ratio));
    height = ratio > 0 ? width / ratio : 0;
  } else {
    const fit = Math.max(0, Math.floor(Math.min(roomW / ratio.w, roomH / ratio.h)));
    const k = Math.min(Math.max(1, Math.round(wanted / ratio.w)), fit);
    width = k * ratio.w;
    height = k * ratio.h;
  }
  const x = movesX ? (dirX > 0 ? ax : ax - width) : ax - width / 2;
  const y = movesY ? (dirY > 0 ? ay : ay - height) : ay - height / 2;
  return roundRect({ x, y, width, height }, step);
}

export function resizeRect(
  rect: Rect,
  handle: Handle,
  pointer: Point,
  bounds: Rect,
  ratio: Ratio | null = null,
  step = 1,
): Rect {
  return ratio === null
    ? resizeFree(rect, handle, pointer, bounds)
    : resizeWithRatio(rect, handle, pointer, bounds, ratio, step);
}

// A new area from the press point to the pointer.
export function drawRect(start: Point, pointer: Point, bounds: Rect, ratio: Ratio | null = null, step = 1): Rect {
  const s = clampPoint(start, bounds);
  return resizeRect({ x: s.x, y: s.y, width: 0, height: 0 }, 'se', pointer, bounds, ratio, step);
}

// Shift without a set ratio keeps the rectangle's own proportions.
export function shiftRatio(rect: Rect | null): number {
  return rect && rect.width > 0 && rect.height > 0 ? rect.width / rect.height : 1;
}

export function moveRect(rect: Rect, dx: number, dy: number, bounds: Rect): Rect {
  return {
    ...rect,
    x: clamp(rect.x + dx, bounds.x, right(bounds) - rect.width),
    y: clamp(rect.y + dy, bounds.y, bottom(bounds) - rect.height),
  };
}

export type Direction = 'left' | 'right' | 'up' | 'down';

// Shift with an arrow key: right and down grow, left and up shrink.
export function keyboardResize(
  rect: Rect,
  direction: Direction,
  bounds: Rect,
  ratio: { w: number; h: number } | null = null,
  step = 1,
): Rect {
  const grow = direction === 'right' || direction === 'down';
  if (ratio) {
    const fit = Math.floor(Math.min((right(bounds) - rect.x) / ratio.w, (bottom(bounds) - rect.y) / ratio.h));
    const k0 = Math.max(1, Math.round(rect.width / ratio.w));
    const k = Math.max(1, Math.min(fit, grow ? k0 + 1 : k0 - 1));
    return { ...rect, width: k * ratio.w, height: k * ratio.h };
  }
  const horizontal = direction === 'left' || direction === 'right';
  const size = horizontal ? rect.width : rect.height;
  const limit = horizontal ? right(bounds) - rect.x : bottom(bounds) - rect.y;
  const floor = Math.min(size, Math.max(3, step));
  const next = grow ? Math.min(limit, size + step) : Math.max(floor, size - step);
  return horizontal ? { ...rect, width: next } : { ...rect, height: next };
}

function placeInside(rect: Rect, bounds: Rect): Rect {
  return {
    ...rect,
    x: clamp(rect.x, bounds.x, Math.max(bounds.x, right(bounds) - rect.width)),
    y: clamp(rect.y, bounds.y, Math.max(bounds.y, bottom(bounds) - rect.height)),
  };
}

// Cycling the ratio refits the area around its centre; null when the fit
// does not give that exact ratio.
export function fitToRatio(area: Rect, ratio: { w: number; h: number }, image: Rect): Rect | null {
  const fit = Math.floor(Math.min(image.width / ratio.w, image.height / ratio.h));
  const k = Math.min(Math.max(1, Math.round(area.width / ratio.w)), fit);
  if (k < 1) return null;
  const width = k * ratio.w;
  const height = k * ratio.h;
  const cx = area.x + area.width / 2;
  const cy = area.y + area.height / 2;
  const placed = placeInside(roundRect({ x: cx - width / 2, y: cy - height / 2, width, height }), image);
  return matchesRatio(placed, ratio) ? placed : null;
}

export function overlapArea(a: Rect, b: Rect): number {
  const w = Math.min(right(a), right(b)) - Math.max(a.x, b.x);
  const h = Math.min(bottom(a), bottom(b)) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The monitor that overlaps `area` most; the first one on a tie.
export function monitorOf(area: Rect, monitors: readonly Rect[]): Rect | null {
  let best: Rect | null = null;
  let bestArea = 0;
  for (const m of monitors) {
    const a = overlapArea(area, m);
    if (a > bestArea) {
      best = m;
      bestArea = a;
    }
  }
  return best;
}

// A saved size scaled down (never up) to fit the monitor, centred on the area.
export function fitSavedSize(size: { width: number; height: number }, area: Rect, monitor: Rect): Rect {
  const scale = Math.min(1, monitor.width / size.width, monitor.height / size.height);
  const width = Math.max(1, Math.round(size.width * scale));
  const height = Math.max(1, Math.round(size.height * scale));
  const cx = area.x + area.width / 2;
  const cy = area.y + area.height / 2;
  return placeInside({ x: Math.round(cx - width / 2), y: Math.round(cy - height / 2), width, height }, monitor);
}

// Choosing a saved size in the typed-size form: the new area, the ratio that
// still holds for it, and whether the area differs from the saved size.
export function chooseSavedSize(
  size: { width: number; height: number },
  area: Rect,
  monitors: readonly Rect[],
  image: Rect,
  ratio: { w: number; h: number } | null,
): { rect: Rect; ratio: { w: number; h: number } | null; adjusted: boolean } {
  const rect = fitSavedSize(size, area, monitorOf(area, monitors) ?? image);
  return {
    rect,
    ratio: ratio && matchesRatio(rect, ratio) ? ratio : null,
    adjusted: rect.width !== size.width || rect.height !== size.height,
  };
}

export interface TypedFields {
  width: string;
  height: string;
  x: string;
  y: string;
}

function readField(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text.trim());
  return Number.isFinite(n) ? n : null;
}

// Applying the typed-size form: the new area and whether any value had to
// change from what was typed.
export function applyTypedSize(
  fields: TypedFields,
  current: Rect,
  bounds: Rect,
  step = 1,
): { rect: Rect; adjusted: boolean } {
  const typed = {
    width: readField(fields.width),
    height: readField(fields.height),
    x: readField(fields.x),
    y: readField(fields.y),
  };
  const floorStep = (v: number) => Math.floor(v / step) * step;
  const width = clamp(floorStep(typed.width ?? current.width), step, floorStep(bounds.width));
  const height = clamp(floorStep(typed.height ?? current.height), step, floorStep(bounds.height));
  const x = clamp(Math.round(typed.x ?? current.x), bounds.x, right(bounds) - width);
  const y = clamp(Math.round(typed.y ?? current.y), bounds.y, bottom(bounds) - height);
  const rect = { x, y, width, height };
  const adjusted = (['width', 'height', 'x', 'y'] as const).some((k) => typed[k] === null || typed[k] !== rect[k]);
  return { rect, adjusted };
}

// ---- pixel helpers ----------------------------------------------------------

export interface PixelGrid extends Rect {
  data: Uint8ClampedArray | Uint8Array; // RGBA rows of this rectangle
}

export type ReadPixels = (rect: Rect) => PixelGrid;

type Rgb = [number, number, number];

function pixelAt(grid: PixelGrid, x: number, y: number): Rgb | null {
  const px = x - grid.x;
  const py = y - grid.y;
  if (px < 0 || py < 0 || px >= grid.width || py >= grid.height) return null;
  const i = (py * grid.width + px) * 4;
  return [grid.data[i], grid.data[i + 1], grid.data[i + 2]];
}

const near = (a: Rgb, b: Rgb, tolerance: number) =>
  Math.abs(a[0] - b[0]) <= tolerance && Math.abs(a[1] - b[1]) <= tolerance && Math.abs(a[2] - b[2]) <= tolerance;

export function intersect(a: Rect, b: Rect): Rect | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const w = Math.min(right(a), right(b)) - x;
  const h = Math.min(bottom(a), bottom(b)) - y;
  return w > 0 && h > 0 ? { x, y, width: w, height: h } : null;
}

// ---- edge snapping while drawing -------------------------------------------

export type Side = 'left' | 'right' | 'top' | 'bottom';

export interface SnapInput {
  rect: Rect;
  image: Rect;
  pointer: Point;
  start?: Point; // a new area: its press point
  handle?: Handle; // a resize: the handle being dragged
  windows: readonly Rect[];
  scale: number; // image pixels per CSS pixel
  read: ReadPixels;
}

function sidesToSnap(input: SnapInput): Side[] {
  const { rect, pointer } = input;
  const nearerX = (p: Point): Side => (Math.abs(p.x - rect.x) <= Math.abs(p.x - right(rect)) ? 'left' : 'right');
  const nearerY = (p: Point): Side => (Math.abs(p.y - rect.y) <= Math.abs(p.y - bottom(rect)) ? 'top' : 'bottom');
  if (input.handle) {
    const sides: Side[] = [];
    if (/[we]/.test(input.handle)) sides.push(nearerX(pointer));
    if (/[ns]/.test(input.handle)) sides.push(nearerY(pointer));
    return sides;
  }
  const sides: Side[] = [];
  if (input.start) sides.push(nearerX(input.start), nearerY(input.start));
  for (const s of [nearerX(pointer), nearerY(pointer)]) if (!sides.includes(s)) sides.push(s);
  return sides;
}

// The longest run along the strip where line `c` and line `c - 1` differ
// by at least `contrast` while both stay smooth.
function contentEdgeRun(grid: PixelGrid, vertical: boolean, c: number, from: number, to: number): number {
  const at = (line: number, pos: number) => (vertical ? pixelAt(grid, line, pos) : pixelAt(grid, pos, line));
  let best = 0;
  let run = 0;
  for (let pos = from; pos < to; pos++) {
    const a = at(c, pos);
    const b = at(c - 1, pos);
    const pa = at(c, pos - 1);
    const pb = at(c - 1, pos - 1);
    const differs = a && b && !near(a, b, 23);
    const smooth = a && b && (pos === from || (pa && pb && near(a, pa, 10) && near(b, pb, 10)));
    if (differs && smooth) {
      run += 1;
      best = Math.max(best, run);
    } else {
      run = differs ? 1 : 0;
      best = Math.max(best, run);
    }
  }
  return best;
}

export function snapEdges(input: SnapInput): { rect: Rect; snapped: Side[] } {
  const { image, pointer, windows, scale } = input;
  const radius = Math.max(2, Math.round(6 * scale));
  const minRun = Math.max(12, Math.round(20 * scale));
  const reach = Math.round(384 * scale);
  let rect = { ...input.rect };
  const snapped: Side[] = [];

  for (const side of sidesToSnap(input)) {
    const vertical = side === 'left' || side === 'right'; // the side is a vertical line
    const across = vertical ? rect.width : rect.height;
    if (across < radius) continue;
    const position = side === 'left' ? rect.x : side === 'right' ? right(rect) : side === 'top' ? rect.y : bottom(rect);
    const opposite = side === 'left' ? right(rect) : side === 'right' ? rect.x : side === 'top' ? bottom(rect) : rect.y;
    const alongStart = vertical ? rect.y : rect.x;
    const alongEnd = vertical ? bottom(rect) : right(rect);
    const along = vertical ? pointer.y : pointer.x;
    const from = Math.max(alongStart, Math.round(along - reach));
    const to = Math.min(alongEnd, Math.round(along + reach));
    if (to <= from) continue;

    const candidates: number[] = [];
    for (const w of windows) {
      const wFrom = vertical ? w.y : w.x;
      const wTo = vertical ? bottom(w) : right(w);
      if (wTo <= from || wFrom >= to) continue;
      for (const edge of vertical ? [w.x, right(w)] : [w.y, bottom(w)]) {
        if (Math.abs(edge - position) <= radius) candidates.push(edge);
      }
    }
    const strip: Rect = vertical
      ? { x: position - radius - 1, y: from, width: 2 * radius + 3, height: to - from }
      : { x: from, y: position - radius - 1, width: to - from, height: 2 * radius + 3 };
    const readable = intersect(strip, image);
    if (readable) {
      const grid = input.read(readable);
      for (let c = Math.round(position) - radius; c <= Math.round(position) + radius; c++) {
        if (contentEdgeRun(grid, vertical, c, from, to) >= minRun) candidates.push(c);
      }
    }
    const lo = vertical ? image.x : image.y;
    const hi = vertical ? right(image) : bottom(image);
    const kept = candidates.filter(
      (c) => c >= lo && c <= hi && (side === 'left' || side === 'top' ? c < opposite : c > opposite),
    );
    if (kept.length === 0) continue;
    const best = kept.reduce((a, b) => (Math.abs(b - position) < Math.abs(a - position) ? b : a));
    if (side === 'left') rect = { ...rect, x: best, width: right(rect) - best };
    else if (side === 'right') rect = { ...rect, width: best - rect.x };
    else if (side === 'top') rect = { ...rect, y: best, height: bottom(rect) - best };
    else rect = { ...rect, height: best - rect.y };
    snapped.push(side);
  }
  return { rect, snapped };
}

// ---- shrink-wrap and expand ---------------------------------------------------

const TOLERANCE = 10;

export function shrinkWrap(area: Rect, monitor: Rect, read: ReadPixels): Rect | null {
  const region = intersect({ x: area.x - 1, y: area.y - 1, width: area.width + 2, height: area.height + 2 }, monitor);
  if (!region) return null;
  const grid = read(region);
  let r = { ...area };
  for (let round = 0; round < 8 && r.width > 0 && r.height > 0; round++) {
    const border: Array<{ c: Rgb; out: Rgb | null }> = [];
    const x2 = right(r) - 1;
    const y2 = bottom(r) - 1;
    for (let x = r.x; x <= x2; x++) {
      border.push({ c: pixelAt(grid, x, r.y)!, out: pixelAt(grid, x, r.y - 1) });
      if (y2 !== r.y) border.push({ c: pixelAt(grid, x, y2)!, out: pixelAt(grid, x, y2 + 1) });
    }
    for (let y = r.y + 1; y < y2; y++) {
      border.push({ c: pixelAt(grid, r.x, y)!, out: pixelAt(grid, r.x - 1, y) });
      if (x2 !== r.x) border.push({ c: pixelAt(grid, x2, y)!, out: pixelAt(grid, x2 + 1, y) });
    }
    const counts = new Map<number, { c: Rgb; n: number }>();
    for (const { c, out } of border) {
      if (out && !near(c, out, TOLERANCE)) continue;
      const key = (c[0] << 16) | (c[1] << 8) | c[2];
      const entry = counts.get(key) ?? { c, n: 0 };
      entry.n += 1;
      counts.set(key, entry);
    }
    let background: Rgb | null = null;
    let most = 0;
    for (const { c, n } of counts.values()) if (n > most) [background, most] = [c, n];
    if (!background) break;
    const bg = background;
    if (border.filter(({ c }) => near(c, bg, TOLERANCE)).length * 3 < border.length) break;

    const rowIsBackground = (y: number, a: Rect) => {
      for (let x = a.x; x < right(a); x++) if (!near(pixelAt(grid, x, y)!, bg, TOLERANCE)) return false;
      return true;
    };
    const columnIsBackground = (x: number, a: Rect) => {
      for (let y = a.y; y < bottom(a); y++) if (!near(pixelAt(grid, x, y)!, bg, TOLERANCE)) return false;
      return true;
    };
    const before = { ...r };
    while (r.height > 0 && rowIsBackground(r.y, r)) r = { ...r, y: r.y + 1, height: r.height - 1 };
    while (r.height > 0 && rowIsBackground(bottom(r) - 1, r)) r = { ...r, height: r.height - 1 };
    while (r.width > 0 && columnIsBackground(r.x, r)) r = { ...r, x: r.x + 1, width: r.width - 1 };
    while (r.width > 0 && columnIsBackground(right(r) - 1, r)) r = { ...r, width: r.width - 1 };
    if (r.x === before.x && r.y === before.y && r.width === before.width && r.height === before.height) break;
  }
  const moved = r.x !== area.x || r.y !== area.y || r.width !== area.width || r.height !== area.height;
  return moved && r.width > 0 && r.height > 0 ? r : null;
}

function lineStats(pixels: Rgb[]): { uniform: boolean; mean: Rgb } {
  const mean: Rgb = [0, 0, 0];
  for (const p of pixels) for (let i = 0; i < 3; i++) mean[i] += p[i];
  for (let i = 0; i < 3; i++) mean[i] = mean[i] / Math.max(1, pixels.length);
  return { uniform: pixels.every((p) => near(p, mean, TOLERANCE)), mean };
}

// How many lines one side may grow outward before the growth ends.
function growSide(lines: (index: number) => Rgb[], count: number, gap: number): number {
  let running: Rgb | null = null;
  let grown = 0;
  for (let i = 0; i < count; i++) {
    const line = lines(i);
    const { uniform, mean } = lineStats(line);
    if (running === null) {
      if (uniform) running = mean;
      grown = i + 1;
      continue;
    }
    const base: Rgb = running;
    if (uniform && near(mean, base, TOLERANCE)) {
      running = mean;
      grown = i + 1;
      continue;
    }
    if (!uniform) {
      const share = line.filter((p) => near(p, base, TOLERANCE)).length / Math.max(1, line.length);
      if (share >= 0.25) {
        grown = i + 1;
        continue;
      }
      return grown;
    }
    // A uniform band of another colour: a thin one is a border and is kept.
    let thickness = 1;
    while (i + thickness < count) {
      const next = lineStats(lines(i + thickness));
      if (!next.uniform || !near(next.mean, mean, TOLERANCE)) break;
      thickness += 1;
    }
    return thickness <= gap ? grown + thickness : grown;
  }
  return grown;
}

export function expandSelection(
  area: Rect,
  windows: readonly Rect[],
  monitor: Rect,
  scale: number,
  read: ReadPixels,
): Rect | null {
  const gap = Math.max(2, Math.round(3 * scale));
  const same = (a: Rect, b: Rect) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
  const candidates: Rect[] = [];
  // The first window that holds the area and is not the area itself.
  for (const w of windows) {
    if (!(w.x <= area.x && w.y <= area.y && right(w) >= right(area) && bottom(w) >= bottom(area))) continue;
    const clipped = intersect(w, monitor);
    if (clipped && !same(clipped, area)) {
      candidates.push(clipped);
      break;
    }
  }
  if (!same(monitor, area)) candidates.push(monitor);

  for (const box of candidates) {
    const grid = read(box);
    const column = (x: number) => Array.from({ length: area.height }, (_, k) => pixelAt(grid, x, area.y + k)!);
    const row = (y: number) => Array.from({ length: area.width }, (_, k) => pixelAt(grid, area.x + k, y)!);
    const left = growSide((i) => column(area.x - 1 - i), area.x - box.x, gap);
    const rightGrow = growSide((i) => column(right(area) + i), right(box) - right(area), gap);
    const top = growSide((i) => row(area.y - 1 - i), area.y - box.y, gap);
    const bottomGrow = growSide((i) => row(bottom(area) + i), bottom(box) - bottom(area), gap);
    if (left || rightGrow || top || bottomGrow) {
      return {
        x: area.x - left,
        y: area.y - top,
        width: area.width + left + rightGrow,
        height: area.height + top + bottomGrow,
      };
    }
  }
  return null;
}
