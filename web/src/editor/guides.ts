// Ruler guides: horizontal and vertical lines across the picture that ruler
// points snap to and that an export may include as dashed lines.
import type { Box } from './geometry';
import type { Point, Stroke } from './model';

export interface Guide {
  axis: 'h' | 'v';
  at: number;
}

export const GUIDE_COLOUR = '#ff3ec9';

export function guideColour(): string {
  if (typeof document === 'undefined') return GUIDE_COLOUR;
  const value = getComputedStyle(document.documentElement).getPropertyValue('--capture-guide').trim();
  return value || GUIDE_COLOUR;
}

// The guide within `reach` of the point, the nearest first.
export function guideAt(guides: readonly Guide[], p: Point, reach: number): number {
  let best = -1;
  let distance = Infinity;
  guides.forEach((g, i) => {
    const d = Math.abs((g.axis === 'h' ? p.y : p.x) - g.at);
    if (d <= reach && d < distance) {
      best = i;
      distance = d;
    }
  });
  return best;
}

// A press this close inside an edge of the area makes a guide parallel to
// it; the nearer edge wins, horizontal on a tie.
export function edgeGuide(area: Box, p: Point, inside: number, outside: number): Guide | null {
  const near = (d: number) => d >= -outside && d <= inside;
  const top = p.y - area.y,
    bottom = area.y + area.height - p.y;
  const left = p.x - area.x,
    right = area.x + area.width - p.x;
  const within = (lo: number, hi: number, v: number) => v >= lo - outside && v <= hi + outside;
  const h = [top, bottom].filter((d) => near(d) && within(area.x, area.x + area.width, p.x));
  const v = [left, right].filter((d) => near(d) && within(area.y, area.y + area.height, p.y));
  const hd = h.length ? Math.min(...h.map(Math.abs)) : Infinity;
  const vd = v.length ? Math.min(...v.map(Math.abs)) : Infinity;
  if (hd === Infinity && vd === Infinity) return null;
  return hd <= vd ? { axis: 'h', at: Math.round(p.y) } : { axis: 'v', at: Math.round(p.x) };
}

export function insideArea(g: Guide, area: Box): boolean {
  return g.axis === 'h'
    ? g.at >= area.y && g.at <= area.y + area.height
    : g.at >= area.x && g.at <= area.x + area.width;
}

export function addGuide(guides: readonly Guide[], g: Guide): Guide[] {
  return guides.some((o) => o.axis === g.axis && o.at === g.at) ? [...guides] : [...guides, g];
}

// A point moved onto the nearest guide within `reach` on each axis.
export function snapToGuides(p: Point, guides: readonly Guide[], reach: number): Point {
  let { x, y } = p;
  let dx = Infinity,
    dy = Infinity;
  for (const g of guides) {
    const d = Math.abs((g.axis === 'v' ? p.x : p.y) - g.at);
    if (d > reach) continue;
    if (g.axis === 'v' && d < dx) [x, dx] = [g.at, d];
    if (g.axis === 'h' && d < dy) [y, dy] = [g.at, d];
  }
  return { x, y };
}

// The guides that cross the crop, as dashed lines of width 1 spanning it.
export function guideStrokes(guides: readonly Guide[], crop: Box, colour: string): Stroke[] {
  return guides
    .filter((g) => insideArea(g, crop))
    .map((g) => ({
      tool: 'line',
      dashed: true,
      width: 1,
      scale: 1,
      color: colour,
      points:
        g.axis === 'h'
          ? [
              { x: crop.x, y: g.at },
              { x: crop.x + crop.width, y: g.at },
            ]
          : [
              { x: g.at, y: crop.y },
              { x: g.at, y: crop.y + crop.height },
            ],
    }));
}

// An area moved so that its nearest edge on each axis lies on a guide
// within `reach`, where the area then stays inside `bounds`.
export function snapMovedArea(area: Box, guides: readonly Guide[], reach: number, bounds: Box): Box {
  const shift = (axis: 'h' | 'v', from: number, size: number): number => {
    let best = 0,
      distance = Infinity;
    for (const g of guides) {
      if (g.axis !== axis) continue;
      for (const edge of [from, from + size]) {
        const d = g.at - edge;
        if (Math.abs(d) <= reach && Math.abs(d) < distance) [best, distance] = [d, Math.abs(d)];
      }
    }
    return best;
  };
  const dx = shift('v', area.x, area.width),
    dy = shift('h', area.y, area.height);
  const fits = (lo: number, size: number, min: number, extent: number) => lo >= min && lo + size <= min + extent;
  return {
    ...area,
    x: fits(area.x + dx, area.width, bounds.x, bounds.width) ? area.x + dx : area.x,
    y: fits(area.y + dy, area.height, bounds.y, bounds.height) ? area.y + dy : area.y,
  };
}
