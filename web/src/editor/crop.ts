// Crop mode of the windowed editor: the area every output exports, moved,
// resized or drawn anew on the picture, and the strokes made relative to it.
import {
  areaHit,
  drawRect,
  handlePoint,
  HANDLES,
  keyboardResize,
  moveRect,
  outwardRect,
  resizeRect,
  type AreaHit,
  type Direction,
  type Point,
  type Rect,
} from '../capture/geometry';
import type { Stroke } from './model';

export interface CropDrag {
  hit: AreaHit;
  from: Point;
  start: Rect;
  // the area the drag gives so far, before it is settled
  area: Rect;
}

export function wholeImage(width: number, height: number): Rect {
  return { x: 0, y: 0, width, height };
}

// A press near a handle resizes, inside moves, outside draws a new area.
// An area that is still the whole picture cannot move, so a press inside it
// draws a new one.
export function beginCrop(area: Rect, at: Point, radius: number, bounds: Rect): CropDrag {
  let hit = areaHit(area, at, radius);
  if (hit.kind === 'move' && sameRect(area, bounds)) hit = { kind: 'select' };
  return { hit, from: at, start: area, area };
}

export function dragCrop(drag: CropDrag, at: Point, bounds: Rect): Rect {
  const { hit, start, from } = drag;
  if (hit.kind === 'resize') return resizeRect(start, hit.handle, at, bounds);
  if (hit.kind === 'move') return moveRect(start, at.x - from.x, at.y - from.y, bounds);
  return drawRect(from, at, bounds);
}

// Whole pixels inside the picture, at least 1 x 1; a smaller result keeps
// the previous area, or the whole picture when there was none.
export function settleCrop(candidate: Rect, previous: Rect | null, bounds: Rect): Rect {
  const area = outwardRect(candidate, bounds);
  if (area.width >= 1 && area.height >= 1) return area;
  return previous ?? bounds;
}

const ARROWS: Record<string, Direction> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };

// Arrow keys move the area a pixel at a time; with Shift they resize it.
export function nudgeCrop(area: Rect, key: string, shift: boolean, bounds: Rect): Rect | null {
  const direction = ARROWS[key];
  if (!direction) return null;
  if (shift) return keyboardResize(area, direction, bounds);
  const dx = direction === 'left' ? -1 : direction === 'right' ? 1 : 0;
  const dy = direction === 'up' ? -1 : direction === 'down' ? 1 : 0;
  return moveRect(area, dx, dy, bounds);
}

export function cropHandles(area: Rect): Point[] {
  return HANDLES.map((h) => handlePoint(area, h));
}

// The strokes in the crop's own pixels, as the editable copy keeps them.
export function strokesInCrop(strokes: readonly Stroke[], crop: Rect): Stroke[] {
  if (crop.x === 0 && crop.y === 0) return [...strokes];
  return strokes.map((s) => ({ ...s, points: s.points.map((p) => ({ x: p.x - crop.x, y: p.y - crop.y })) }));
}

export function sameRect(a: Rect, b: Rect): boolean {
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}
