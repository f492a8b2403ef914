// The recording region picker's model: the area in physical pixels of the
// picker window, drags, keys and the conversions to and from CSS pixels.
// Sizes stay even because video encoders need even dimensions.
import {
  drawRect,
  fitToRatio,
  handleAt,
  keyboardResize,
  moveRect,
  resizeRect,
  roundRect,
  shiftRatio,
  type Direction,
  type Handle,
  type Point,
  type Rect,
} from '../capture/geometry';

export const STEP = 2;
export const HANDLE_RADIUS_CSS = 7;

export type PickerRatio = { w: number; h: number } | null;

// The smallest size of the ratio whose sides are both even: rounding an odd
// side down to the step would leave the ratio, and the ratio would be dropped.
function evenUnit(ratio: { w: number; h: number }): { w: number; h: number } {
  return ratio.w % STEP === 0 && ratio.h % STEP === 0 ? ratio : { w: ratio.w * STEP, h: ratio.h * STEP };
}

export interface Drag {
  pointerId: number;
  start: Point;
  last: Point;
  current: Rect | null;
  original: Rect | null;
  handle: Handle | 'move' | null; // null: a new area from the press point
  moved: boolean;
}

export interface PickerState {
  bounds: Rect;
  area: Rect | null;
  drag: Drag | null;
  ratio: PickerRatio;
  finishing: boolean;
}

export function isValidArea(area: Rect | null): area is Rect {
  return area !== null && area.width >= 2 && area.height >= 2;
}

export function pickerBounds(cssWidth: number, cssHeight: number, dpr: number): Rect {
  return { x: 0, y: 0, width: Math.floor(cssWidth * dpr), height: Math.floor(cssHeight * dpr) };
}

export function physicalPoint(clientX: number, clientY: number, dpr: number, bounds: Rect): Point {
  const clamp = (v: number, hi: number) => Math.min(hi, Math.max(0, v));
  return { x: clamp(Math.round(clientX * dpr), bounds.width), y: clamp(Math.round(clientY * dpr), bounds.height) };
}

export function recordingRegionToCss(region: Rect, dpr: number): Rect {
  return { x: region.x / dpr, y: region.y / dpr, width: region.width / dpr, height: region.height / dpr };
}

// The even physical size of a CSS region: per axis the distance between
// floor(start × scale) and ceil(end × scale), each clamped to the bounds.
export function regionPixelSize(
  region: Rect,
  scale: number,
  bounds: { width: number; height: number },
): { width: number; height: number } | null {
  const snap = (v: number) => (Math.abs(v - Math.round(v)) <= 1e-8 ? Math.round(v) : v);
  const axis = (start: number, length: number, extent: number) => {
    const clamp = (v: number) => Math.min(extent, Math.max(0, v));
    const from = clamp(Math.floor(snap(start * scale)));
    const to = clamp(Math.ceil(snap((start + length) * scale)));
    return Math.floor((to - from) / 2) * 2;
  };
  const width = axis(region.x, region.width, bounds.width);
  const height = axis(region.y, region.height, bounds.height);
  return width < 2 || height < 2 ? null : { width, height };
}

export function beginDrag(state: PickerState, point: Point, pointerId: number, dpr: number): Drag {
  const area = state.area;
  let handle: Drag['handle'] = null;
  if (isValidArea(area)) {
    handle = handleAt(area, point, HANDLE_RADIUS_CSS * dpr);
    if (
      !handle &&
      point.x >= area.x &&
      point.x <= area.x + area.width &&
      point.y >= area.y &&
      point.y <= area.y + area.height
    ) {
      handle = 'move';
    }
  }
  return { pointerId, start: point, last: point, current: handle ? area : null, original: area, handle, moved: false };
}

// The area the drag gives with the pointer at `point`; Shift without a set
// ratio keeps the original area's ratio (1:1 for a new area).
export function dragArea(drag: Drag, point: Point, bounds: Rect, ratio: PickerRatio, shift: boolean): Rect {
  if (drag.handle === 'move' && drag.original) {
    return moveRect(drag.original, point.x - drag.start.x, point.y - drag.start.y, bounds);
  }
  const handle = drag.handle === 'move' ? null : drag.handle;
  const kept = ratio ? evenUnit(ratio) : shift ? shiftRatio(handle ? drag.original : null) : null;
  const rect =
    handle && drag.original
      ? resizeRect(drag.original, handle, point, bounds, kept, STEP)
      : drawRect(drag.start, point, bounds, kept, STEP);
  return roundRect(rect, STEP);
}

export function updateDrag(state: PickerState, point: Point, shift: boolean): void {
  const drag = state.drag;
  if (!drag) return;
  drag.last = point;
  if (point.x !== drag.start.x || point.y !== drag.start.y) drag.moved = true;
  if (!drag.moved) return;
  drag.current = dragArea(drag, point, state.bounds, state.ratio, shift);
  if (state.ratio && drag.current && drag.current.width * state.ratio.h !== drag.current.height * state.ratio.w) {
    state.ratio = null;
  }
}

// Release: a press that did not move keeps the area; otherwise a valid
// result replaces it.
export function endDrag(state: PickerState): void {
  const drag = state.drag;
  state.drag = null;
  if (!drag || !drag.moved) return;
  if (isValidArea(drag.current)) state.area = drag.current;
}

// The first arrow key without an area starts from the centred half of the
// window, fitted to the ratio when one is set.
export function startingArea(bounds: Rect, ratio: PickerRatio): Rect {
  const qx = Math.floor(bounds.width / 4);
  const qy = Math.floor(bounds.height / 4);
  const half = { x: qx, y: qy, width: 2 * qx, height: 2 * qy };
  return ratio ? (fitToRatio(half, evenUnit(ratio), bounds) ?? half) : half;
}

// Arrows move by round(8 × ratio) pixels; with Shift they resize by
// round(4 × ratio) × 2 pixels, or with a ratio by its smallest size of even
// sides, so that the area stays even as a recording needs it.
export function keyArea(
  area: Rect | null,
  direction: Direction,
  shift: boolean,
  bounds: Rect,
  ratio: PickerRatio,
  dpr: number,
): Rect {
  const base = area ?? startingArea(bounds, ratio);
  if (shift)
    return keyboardResize(base, direction, bounds, ratio && evenUnit(ratio), Math.max(1, Math.round(4 * dpr)) * 2);
  const d = Math.max(1, Math.round(8 * dpr));
  const [dx, dy] = { left: [-d, 0], right: [d, 0], up: [0, -d], down: [0, d] }[direction];
  return moveRect(base, dx, dy, bounds);
}

// The next ratio refits the area around its centre; a fit that does not
// give the ratio leaves the area as it was.
export function cycledArea(area: Rect | null, next: PickerRatio, bounds: Rect): Rect | null {
  if (!next || !isValidArea(area)) return area;
  const fitted = fitToRatio(area, evenUnit(next), bounds);
  return fitted ? roundRect(fitted, STEP) : area;
}

// Where the size badge sits (CSS pixels): 8 px inside the area's
// bottom-right corner when the area has room for it, else 5 px below the
// area at its left edge; always 4 px inside the window.
export function badgePosition(
  area: Rect,
  badge: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const inside = area.width >= badge.width + 16 && area.height >= badge.height + 16;
  const left = inside ? area.x + area.width - 8 - badge.width : area.x;
  const top = inside ? area.y + area.height - 8 - badge.height : area.y + area.height + 5;
  const fit = (v: number, size: number, extent: number) => Math.max(4, Math.min(v, extent - 4 - size));
  return { left: fit(left, badge.width, window.width), top: fit(top, badge.height, window.height) };
}

export function isCompact(cssArea: Rect): boolean {
  return cssArea.width < 110 || cssArea.height < 50;
}
