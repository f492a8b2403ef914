// Shapes, bounds, hit tests and handles of strokes, all in image pixels.
import { contrastCard, contrastCardBox, chipUnit, markScale, pointerBox, sampleRadius } from './marks';
import {
  areaShape,
  lineHeight,
  magnifierZoom,
  markerRadius,
  sizeScale,
  strokeScale,
  textSize,
  type Point,
  type Stroke,
} from './model';

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function spanBox(a: Point, b: Point): Box {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

// The source area and the enlarged view of a magnifier.
export function magnifierBoxes(stroke: Stroke): { source: Box; view: Box | null } {
  const source = spanBox(stroke.points[0], stroke.points[1] ?? stroke.points[0]);
  const centre = stroke.points[2];
  if (!centre) return { source, view: null };
  const zoom = magnifierZoom(stroke);
  const width = source.width * zoom,
    height = source.height * zoom;
  return { source, view: { x: centre.x - width / 2, y: centre.y - height / 2, width, height } };
}

export const first = (s: Stroke) => s.points[0];
export const last = (s: Stroke) => s.points[s.points.length - 1];

// The two lines of an arrow head at `tip`, coming from `from`.
export function arrowHead(from: Point, tip: Point, stroke: Stroke): [Point, Point] | null {
  const dx = tip.x - from.x;
  const dy = tip.y - from.y;
  if (Math.hypot(dx, dy) <= 0.5) return null;
  const length = Math.max(12, stroke.width * 4) * strokeScale(stroke);
  const angle = Math.atan2(dy, dx);
  const side = (turn: number) => ({
    x: tip.x - length * Math.cos(angle + turn),
    y: tip.y - length * Math.sin(angle + turn),
  });
  return [side(0.45), side(-0.45)];
}

// Text lines and their box; `measure` gives a line's width at the font size.
export function textBox(stroke: Stroke, measure: (line: string, size: number) => number): Box {
  const lines = (stroke.text ?? '').split('\n');
  const size = textSize(stroke);
  const width = Math.max(0, ...lines.map((l) => measure(l, size)));
  const p = first(stroke);
  return { x: p.x, y: p.y, width, height: lines.length * lineHeight(stroke) };
}

const roughMeasure = (line: string, size: number) => line.length * size * 0.6;

// A speech bubble's body: the note's lines in a padded, rounded box at its first point.
export function bubbleBody(stroke: Stroke, measure: (line: string) => number) {
  const lh = lineHeight(stroke);
  const lines = (stroke.text ?? '').split('\n');
  const pad = lh / 2;
  const width = Math.max(1.5 * lh, ...lines.map(measure)) + pad;
  const height = lines.length * lh + pad;
  const p = first(stroke);
  return { x: p.x, y: p.y, width, height, radius: Math.min(0.6 * lh, width / 2, height / 2), lines, lh, pad };
}

export function unionBox(a: Box, b: Box): Box {
  const x = Math.min(a.x, b.x),
    y = Math.min(a.y, b.y);
  return {
    x,
    y,
    width: Math.max(a.x + a.width, b.x + b.width) - x,
    height: Math.max(a.y + a.height, b.y + b.height) - y,
  };
}

function contrastBounds(stroke: Stroke, measure: (line: string, size: number) => number): Box {
  const r = sampleRadius(stroke) + 3 * markScale(stroke);
  const a = first(stroke),
    z = last(stroke);
  let box = unionBox(
    { x: a.x - r, y: a.y - r, width: 2 * r, height: 2 * r },
    { x: z.x - r, y: z.y - r, width: 2 * r, height: 2 * r },
  );
  const card = contrastCard(stroke.contrast?.foreground ?? '', stroke.contrast?.background ?? '');
  if (card) {
    const u = chipUnit(stroke);
    box = unionBox(box, contrastCardBox(stroke, measure(card.ratio, u), measure(card.large, 0.85 * u)));
  }
  return box;
}

export function strokeBounds(stroke: Stroke, measure = roughMeasure): Box | null {
  if (stroke.points.length === 0) return null;
  if (stroke.tool === 'text') return textBox(stroke, measure);
  if (stroke.tool === 'pointer') return pointerBox(stroke);
  if (stroke.tool === 'magnifier') {
    const { source, view } = magnifierBoxes(stroke);
    return view ? unionBox(source, view) : source;
  }
  if (stroke.tool === 'contrast') return contrastBounds(stroke, measure);
  if (stroke.tool === 'bubble') {
    // the body and the tail's tip; the points alone miss most of the body
    const body = bubbleBody(stroke, (line) => measure(line, textSize(stroke)));
    const box = { x: body.x, y: body.y, width: body.width, height: body.height };
    const tip = stroke.points[1];
    return tip ? unionBox(box, { x: tip.x, y: tip.y, width: 0, height: 0 }) : box;
  }
  if (stroke.tool === 'marker') {
    const r = markerRadius(stroke);
    const p = first(stroke);
    let right = p.x + r;
    if (stroke.markerLabel) right = p.x + 1.25 * r + measure(stroke.markerLabel, r) + r;
    return { x: p.x - r, y: p.y - r, width: right - (p.x - r), height: 2 * r };
  }
  let minX = Infinity,
    minY = Infinity,
    maxX = -Infinity,
    maxY = -Infinity;
  for (const p of stroke.points) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

export function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length2 = dx * dx + dy * dy;
  const t = length2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

const inside = (p: Point, b: Box, pad = 0) =>
  p.x >= b.x - pad && p.x <= b.x + b.width + pad && p.y >= b.y - pad && p.y <= b.y + b.height + pad;

// Whether `p` touches the stroke within `tolerance` image pixels.
export function hitStroke(stroke: Stroke, p: Point, tolerance: number, measure = roughMeasure): boolean {
  const bounds = strokeBounds(stroke, measure);
  if (!bounds) return false;
  const half = (stroke.width * strokeScale(stroke)) / 2;
  const reach = tolerance + half;
  switch (stroke.tool) {
    case 'line':
    case 'arrow':
    case 'ruler':
      return distanceToSegment(p, first(stroke), last(stroke)) <= reach;
    case 'magnifier': {
      const { source, view } = magnifierBoxes(stroke);
      return inside(p, source, tolerance) || (!!view && inside(p, view, tolerance));
    }
    case 'pen':
    case 'highlight': {
      const extra = stroke.tool === 'highlight' ? half * 4 : 0;
      if (stroke.points.length === 1) return Math.hypot(p.x - first(stroke).x, p.y - first(stroke).y) <= reach + extra;
      return stroke.points.some((a, i) => i > 0 && distanceToSegment(p, stroke.points[i - 1], a) <= reach + extra);
    }
    case 'rectangle':
      if (stroke.fill === 'filled' || stroke.fill === 'translucent') return inside(p, bounds, tolerance);
      return (
        inside(p, bounds, reach) &&
        !inside(
          { x: p.x, y: p.y },
          {
            x: bounds.x + reach,
            y: bounds.y + reach,
            width: bounds.width - 2 * reach,
            height: bounds.height - 2 * reach,
          },
        )
      );
    case 'ellipse': {
      const rx = bounds.width / 2;
      const ry = bounds.height / 2;
      const cx = bounds.x + rx;
      const cy = bounds.y + ry;
      if (rx <= 0 || ry <= 0) return inside(p, bounds, reach);
      const d = Math.hypot((p.x - cx) / rx, (p.y - cy) / ry);
      const band = reach / Math.min(rx, ry);
      if (stroke.fill === 'filled' || stroke.fill === 'translucent') return d <= 1 + band;
      return Math.abs(d - 1) <= band;
    }
    case 'marker': {
      const r = markerRadius(stroke);
      if (Math.hypot(p.x - first(stroke).x, p.y - first(stroke).y) <= r + tolerance) return true;
      return !!stroke.markerLabel && inside(p, bounds, tolerance);
    }
    default:
      return inside(p, bounds, tolerance);
  }
}

// The topmost stroke at `p`, or null.
export function strokeAt(
  strokes: readonly Stroke[],
  p: Point,
  tolerance: number,
  measure = roughMeasure,
): Stroke | null {
  for (let i = strokes.length - 1; i >= 0; i--) if (hitStroke(strokes[i], p, tolerance, measure)) return strokes[i];
  return null;
}

export function boxesMeet(a: Box, b: Box): boolean {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

export type Handle =
  | { kind: 'box'; sx: -1 | 0 | 1; sy: -1 | 0 | 1; at: Point }
  | { kind: 'end'; index: 0 | -1; at: Point }
  | { kind: 'scale'; at: Point }
  // a magnifier's view: its zoom handle and the view itself
  | { kind: 'zoom'; at: Point }
  | { kind: 'view'; at: Point };

const BOX_TOOLS = new Set(['rectangle', 'ellipse', 'block_highlight', 'pixelate', 'spotlight', 'erase']);

function boxHandles(b: Box): Handle[] {
  const out: Handle[] = [];
  for (const sy of [-1, 0, 1] as const) {
    for (const sx of [-1, 0, 1] as const) {
      if (sx === 0 && sy === 0) continue;
      out.push({ kind: 'box', sx, sy, at: { x: b.x + ((sx + 1) / 2) * b.width, y: b.y + ((sy + 1) / 2) * b.height } });
    }
  }
  return out;
}

// The point of a magnifier's view that scales it: the bottom-right corner,
// or the point at 45 degrees on an elliptic view.
export function zoomHandlePoint(stroke: Stroke, view: Box): Point {
  if (areaShape(stroke) === 'rectangle') return { x: view.x + view.width, y: view.y + view.height };
  return {
    x: view.x + view.width / 2 + (view.width / 2) * Math.SQRT1_2,
    y: view.y + view.height / 2 + (view.height / 2) * Math.SQRT1_2,
  };
}

export function handlesOf(stroke: Stroke, measure = roughMeasure): Handle[] {
  const b = strokeBounds(stroke, measure);
  if (!b) return [];
  if (stroke.tool === 'magnifier') {
    const { source, view } = magnifierBoxes(stroke);
    const out = boxHandles(source);
    if (view) {
      out.push({ kind: 'zoom', at: zoomHandlePoint(stroke, view) });
      out.push({ kind: 'view', at: { x: view.x + view.width / 2, y: view.y + view.height / 2 } });
    }
    return out;
  }
  if (BOX_TOOLS.has(stroke.tool)) return boxHandles(b);
  if (['line', 'arrow', 'ruler', 'pen', 'highlight'].includes(stroke.tool)) {
    return [
      { kind: 'end', index: 0, at: first(stroke) },
      { kind: 'end', index: -1, at: last(stroke) },
    ];
  }
  if (stroke.tool === 'bubble') {
    // the body's size, and the tail's tip on its own
    const body = bubbleBody(stroke, (line) => measure(line, textSize(stroke)));
    const out: Handle[] = [{ kind: 'scale', at: { x: body.x + body.width, y: body.y + body.height } }];
    if (stroke.points.length > 1) out.push({ kind: 'end', index: -1, at: last(stroke) });
    return out;
  }
  if (stroke.tool === 'pointer' && stroke.pointer?.fixed) return [];
  if (stroke.tool === 'text' || stroke.tool === 'marker' || stroke.tool === 'pointer') {
    return [{ kind: 'scale', at: { x: b.x + b.width, y: b.y + b.height } }];
  }
  return [];
}

export function handleAt(stroke: Stroke, p: Point, tolerance: number, measure = roughMeasure): Handle | null {
  const handles = handlesOf(stroke, measure);
  const near = handles.find(
    (h) => h.kind !== 'view' && Math.abs(h.at.x - p.x) <= tolerance && Math.abs(h.at.y - p.y) <= tolerance,
  );
  if (near) return near;
  // the whole view of a magnifier moves it
  const view = stroke.tool === 'magnifier' ? magnifierBoxes(stroke).view : null;
  return view && inside(p, view) ? (handles.find((h) => h.kind === 'view') ?? null) : null;
}

// Snap `to` around `from` to a multiple of 15 degrees (180 / `parts`),
// keeping the length.
export function snapAngle(from: Point, to: Point, parts = 12): Point {
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  const step = Math.PI / parts;
  const angle = Math.round(Math.atan2(to.y - from.y, to.x - from.x) / step) * step;
  return { x: from.x + length * Math.cos(angle), y: from.y + length * Math.sin(angle) };
}

// The longer side wins, signs kept.
export function squareUp(from: Point, to: Point): Point {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const side = Math.max(Math.abs(dx), Math.abs(dy));
  return { x: from.x + (dx < 0 ? -side : side), y: from.y + (dy < 0 ? -side : side) };
}

// Drag one handle by (dx, dy), giving the changed stroke.
export function dragHandle(
  stroke: Stroke,
  handle: Handle,
  dx: number,
  dy: number,
  shift: boolean,
  measure = roughMeasure,
): Stroke {
  if (handle.kind === 'end') {
    const points = stroke.points.map((p) => ({ ...p }));
    const index = handle.index === 0 ? 0 : points.length - 1;
    const other = points[index === 0 ? points.length - 1 : 0];
    let moved = { x: handle.at.x + dx, y: handle.at.y + dy };
    if (stroke.tool === 'line' || stroke.tool === 'arrow') {
      if (shift) moved = snapAngle(other, moved);
      const d = Math.hypot(moved.x - other.x, moved.y - other.y);
      if (d < 1) {
        const ux = d === 0 ? 1 : (moved.x - other.x) / d;
        const uy = d === 0 ? 0 : (moved.y - other.y) / d;
        moved = { x: other.x + ux, y: other.y + uy };
      }
    }
    points[index] = moved;
    return { ...stroke, points };
  }
  if (handle.kind === 'view') {
    const points = stroke.points.map((p) => ({ ...p }));
    points[2] = { x: points[2].x + dx, y: points[2].y + dy };
    return { ...stroke, points };
  }
  if (handle.kind === 'zoom' || handle.kind === 'scale') {
    // 1 + the drag projected on the vector from the anchor to the handle,
    // over that vector's squared length
    const anchor = handle.kind === 'zoom' ? stroke.points[2] : first(stroke);
    const vx = handle.at.x - anchor.x;
    const vy = handle.at.y - anchor.y;
    const length2 = vx * vx + vy * vy;
    if (length2 === 0) return stroke;
    const factor = 1 + (dx * vx + dy * vy) / length2;
    if (handle.kind === 'zoom') return { ...stroke, zoom: Math.min(8, Math.max(1.25, magnifierZoom(stroke) * factor)) };
    return { ...stroke, sizeScale: Math.min(8, Math.max(0.25, sizeScale(stroke) * factor)) };
  }
  const b = stroke.tool === 'magnifier' ? magnifierBoxes(stroke).source : strokeBounds(stroke, measure)!;
  const keep = Math.min(3 * strokeScale(stroke), b.width, b.height);
  let left = b.x,
    top = b.y,
    right = b.x + b.width,
    bottom = b.y + b.height;
  if (handle.sx < 0) left = Math.min(left + dx, right - keep);
  if (handle.sx > 0) right = Math.max(right + dx, left + keep);
  if (handle.sy < 0) top = Math.min(top + dy, bottom - keep);
  if (handle.sy > 0) bottom = Math.max(bottom + dy, top + keep);
  if (shift && (stroke.tool === 'rectangle' || stroke.tool === 'ellipse')) {
    if (handle.sx !== 0 && handle.sy !== 0) {
      const side = Math.max(right - left, bottom - top);
      if (handle.sx < 0) left = right - side;
      else right = left + side;
      if (handle.sy < 0) top = bottom - side;
      else bottom = top + side;
    } else if (handle.sx !== 0) {
      const side = right - left;
      const cy = (top + bottom) / 2;
      top = cy - side / 2;
      bottom = cy + side / 2;
    } else {
      const side = bottom - top;
      const cx = (left + right) / 2;
      left = cx - side / 2;
      right = cx + side / 2;
    }
  }
  // Keep the direction the stroke was drawn in.
  const a = first(stroke);
  const z = stroke.tool === 'magnifier' ? (stroke.points[1] ?? a) : last(stroke);
  const ax = a.x <= z.x ? left : right,
    zx = a.x <= z.x ? right : left;
  const ay = a.y <= z.y ? top : bottom,
    zy = a.y <= z.y ? bottom : top;
  const points = [
    { x: ax, y: ay },
    { x: zx, y: zy },
  ];
  // a magnifier keeps its view where it was
  if (stroke.tool === 'magnifier' && stroke.points[2]) points.push({ ...stroke.points[2] });
  return { ...stroke, points };
}

// A finished stroke that is too small to keep.
export function isTooSmall(stroke: Stroke): boolean {
  if (stroke.points.length === 0) return true;
  if (['text', 'marker', 'pen', 'highlight', 'pointer', 'bubble'].includes(stroke.tool)) return false;
  const a = first(stroke);
  const z = last(stroke);
  if (stroke.tool === 'line' || stroke.tool === 'arrow') return Math.hypot(z.x - a.x, z.y - a.y) < 3;
  if (stroke.tool === 'ruler') return Math.hypot(z.x - a.x, z.y - a.y) < 1;
  if (stroke.tool === 'contrast') return stroke.points.length < 2;
  return Math.abs(z.x - a.x) < 3 || Math.abs(z.y - a.y) < 3;
}

// Pen smoothing: the previous last point moves toward its neighbours' midpoint.
export function appendSmoothed(points: readonly Point[], next: Point, scale: number): Point[] {
  const out = points.map((p) => ({ ...p }));
  if (out.length >= 2) {
    const prev = out[out.length - 2];
    const mid = { x: (prev.x + next.x) / 2, y: (prev.y + next.y) / 2 };
    const cur = out[out.length - 1];
    const distance = Math.hypot(mid.x - cur.x, mid.y - cur.y);
    if (distance > 0) {
      const t = Math.min(0.35, (1.25 * scale) / distance);
      out[out.length - 1] = { x: cur.x + (mid.x - cur.x) * t, y: cur.y + (mid.y - cur.y) * t };
    }
  }
  out.push(next);
  return out;
}
