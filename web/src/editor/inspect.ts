// Reading the picture for the ruler and the contrast check.
import type { Measure, Point, Stroke } from './model';
import type { PixelRect, Pixels } from './pixels';

export const INSPECT_KEY = 'quillex.editor.inspect';

export interface InspectPrefs {
  tolerance: number;
  includeGuides: boolean;
}

export function readInspectPrefs(text: string | null): InspectPrefs {
  const prefs: InspectPrefs = { tolerance: 10, includeGuides: false };
  try {
    const raw = text === null ? null : JSON.parse(text);
    if (raw && typeof raw === 'object') {
      if (Number.isInteger(raw.tolerance) && raw.tolerance >= 0 && raw.tolerance <= 64) prefs.tolerance = raw.tolerance;
      if (typeof raw.includeGuides === 'boolean') prefs.includeGuides = raw.includeGuides;
    }
  } catch {
    // defaults
  }
  return prefs;
}

type Rgba = [number, number, number, number];

function at(px: Pixels, x: number, y: number): Rgba {
  const i = (y * px.width + x) * 4;
  return [px.data[i], px.data[i + 1], px.data[i + 2], px.data[i + 3]];
}

const hex2 = (v: number) => v.toString(16).padStart(2, '0');

export function colourAt(px: Pixels, p: Point): string | null {
  const rgb = rgbAt(px, p);
  return rgb && `#${hex2(rgb[0])}${hex2(rgb[1])}${hex2(rgb[2])}`;
}

// The channels of the pixel under `p`, or null off the picture.
export function rgbAt(px: Pixels, p: Point): [number, number, number] | null {
  const x = Math.floor(p.x),
    y = Math.floor(p.y);
  if (x < 0 || y < 0 || x >= px.width || y >= px.height) return null;
  const [r, g, b] = at(px, x, y);
  return [r, g, b];
}

const difference = (a: Rgba, b: Rgba) =>
  Math.max(Math.abs(a[0] - b[0]), Math.abs(a[1] - b[1]), Math.abs(a[2] - b[2]), Math.abs(a[3] - b[3]));

// An anti-aliasing step: `c` lies on the way from `prev` to `next`, less
// than halfway, within `slack` per channel.
export function isEdgeStep(prev: Rgba, c: Rgba, next: Rgba, slack: number): boolean {
  let dot = 0,
    length2 = 0;
  for (let k = 0; k < 4; k++) {
    dot += (c[k] - prev[k]) * (next[k] - prev[k]);
    length2 += (next[k] - prev[k]) ** 2;
  }
  if (length2 === 0) return false;
  const t = dot / length2;
  if (t < 0 || t >= 0.5) return false;
  for (let k = 0; k < 4; k++) if (Math.abs(prev[k] + t * (next[k] - prev[k]) - c[k]) > slack) return false;
  return true;
}

// How far a run of similar pixels reaches from (x, y) along one direction.
function reach(px: Pixels, x: number, y: number, dx: number, dy: number, tolerance: number, bounds: PixelRect): number {
  const start = at(px, x, y);
  const within = (cx: number, cy: number) =>
    cx >= bounds.x && cy >= bounds.y && cx < bounds.x + bounds.width && cy < bounds.y + bounds.height;
  let steps = 0;
  while (
    within(x + (steps + 1) * dx, y + (steps + 1) * dy) &&
    difference(at(px, x + (steps + 1) * dx, y + (steps + 1) * dy), start) <= tolerance
  ) {
    steps++;
  }
  const cx = x + (steps + 1) * dx,
    cy = y + (steps + 1) * dy;
  const nx = x + (steps + 2) * dx,
    ny = y + (steps + 2) * dy;
  if (
    within(cx, cy) &&
    within(nx, ny) &&
    isEdgeStep(at(px, x + steps * dx, y + steps * dy), at(px, cx, cy), at(px, nx, ny), Math.max(tolerance, 2))
  ) {
    steps++;
  }
  return steps;
}

export interface Runs {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// The inclusive pixel runs through (x, y) inside `bounds`.
export function measureRuns(px: Pixels, p: Point, tolerance: number, bounds: PixelRect): Runs | null {
  const x = Math.floor(p.x),
    y = Math.floor(p.y);
  if (x < bounds.x || y < bounds.y || x >= bounds.x + bounds.width || y >= bounds.y + bounds.height) return null;
  return {
    left: x - reach(px, x, y, -1, 0, tolerance, bounds),
    right: x + reach(px, x, y, 1, 0, tolerance, bounds),
    top: y - reach(px, x, y, 0, -1, tolerance, bounds),
    bottom: y + reach(px, x, y, 0, 1, tolerance, bounds),
  };
}

// The hover measurement as ruler strokes: Shift keeps only the width, Alt only the height.
export function runStrokes(
  runs: Runs,
  p: Point,
  base: { color: string; width: number; scale: number },
  shift: boolean,
  alt: boolean,
): Stroke[] {
  const x = Math.floor(p.x) + 0.5,
    y = Math.floor(p.y) + 0.5;
  const out: Stroke[] = [];
  if (!alt)
    out.push({
      ...base,
      tool: 'ruler',
      points: [
        { x: runs.left, y },
        { x: runs.right + 1, y },
      ],
    });
  if (!shift)
    out.push({
      ...base,
      tool: 'ruler',
      points: [
        { x, y: runs.top },
        { x, y: runs.bottom + 1 },
      ],
    });
  return out;
}

// A screen area in image pixels, as the capture lists its monitors.
export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// What a measured distance shows besides pixels: the monitors' scale when
// both ends lie on monitors of one scale, and that the capture was
// resampled, which makes every length approximate.
export function rulerMeasure(
  a: Point,
  b: Point,
  monitors: readonly ScreenRect[],
  pointScales: readonly unknown[],
  resampled: boolean,
  unit: 'dip' | 'pt',
): Measure | undefined {
  const scaleAt = (p: Point): number | undefined => {
    const i = monitors.findIndex((m) => p.x >= m.x && p.x <= m.x + m.width && p.y >= m.y && p.y <= m.y + m.height);
    const scale = i >= 0 ? pointScales[i] : undefined;
    return typeof scale === 'number' && Number.isFinite(scale) && scale > 0 ? scale : undefined;
  };
  const measure: Measure = {};
  const scale = scaleAt(a);
  if (scale !== undefined && scaleAt(b) === scale) {
    measure.scale = scale;
    measure.unit = unit;
  }
  if (resampled) measure.approx = true;
  return Object.keys(measure).length > 0 ? measure : undefined;
}
