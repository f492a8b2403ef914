// Smart erase: fill a rectangle from the band of pixels around it, either
// with a fitted colour plane or by blending the four sides.
import type { PixelRect, Pixels } from './pixels';

interface Sample {
  x: number;
  y: number;
  c: [number, number, number, number];
}

type Plane = Array<[number, number, number]>; // per channel: a + b·x + c·y

const CHANNELS = 4;

function bandMean(src: Pixels, x0: number, y0: number, x1: number, y1: number): [number, number, number, number] {
  const out: [number, number, number, number] = [0, 0, 0, 0];
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * src.width + x) * 4;
      for (let c = 0; c < CHANNELS; c++) out[c] += src.data[i + c];
      n++;
    }
  }
  for (let c = 0; c < CHANNELS; c++) out[c] /= Math.max(1, n);
  return out;
}

export type Side = 'left' | 'right' | 'top' | 'bottom';

// One mean colour per row (left, right) or column (top, bottom) of each band
// that exists; a band is clipped to the canvas.
export function sideSamples(src: Pixels, area: PixelRect, band: number): Partial<Record<Side, Sample[]>> {
  const out: Partial<Record<Side, Sample[]>> = {};
  const right = area.x + area.width;
  const bottom = area.y + area.height;
  const l0 = Math.max(0, area.x - band),
    r1 = Math.min(src.width, right + band);
  const t0 = Math.max(0, area.y - band),
    b1 = Math.min(src.height, bottom + band);
  const rows = (x0: number, x1: number) => {
    const list: Sample[] = [];
    for (let y = area.y; y < bottom; y++) list.push({ x: (x0 + x1 - 1) / 2, y, c: bandMean(src, x0, y, x1, y + 1) });
    return list;
  };
  const columns = (y0: number, y1: number) => {
    const list: Sample[] = [];
    for (let x = area.x; x < right; x++) list.push({ x, y: (y0 + y1 - 1) / 2, c: bandMean(src, x, y0, x + 1, y1) });
    return list;
  };
  if (l0 < area.x) out.left = rows(l0, area.x);
  if (r1 > right) out.right = rows(right, r1);
  if (t0 < area.y) out.top = columns(t0, area.y);
  if (b1 > bottom) out.bottom = columns(bottom, b1);
  return out;
}

// Least squares of a + b·x + c·y; a degenerate direction (all samples on
// one line) gets a zero slope.
function fitPlane(samples: readonly Sample[]): Plane {
  const plane: Plane = [];
  const n = samples.length;
  let mx = 0,
    my = 0;
  for (const s of samples) {
    mx += s.x;
    my += s.y;
  }
  mx /= n;
  my /= n;
  let sxx = 0,
    syy = 0,
    sxy = 0;
  for (const s of samples) {
    const dx = s.x - mx,
      dy = s.y - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  const det = sxx * syy - sxy * sxy;
  for (let c = 0; c < CHANNELS; c++) {
    let mc = 0;
    for (const s of samples) mc += s.c[c];
    mc /= n;
    let sxc = 0,
      syc = 0;
    for (const s of samples) {
      sxc += (s.x - mx) * (s.c[c] - mc);
      syc += (s.y - my) * (s.c[c] - mc);
    }
    let b = 0,
      k = 0;
    if (Math.abs(det) > 1e-9 * Math.max(1, sxx * syy)) {
      b = (sxc * syy - syc * sxy) / det;
      k = (syc * sxx - sxc * sxy) / det;
    } else if (sxx > 1e-9) {
      b = sxc / sxx;
    } else if (syy > 1e-9) {
      k = syc / syy;
    }
    plane.push([mc - b * mx - k * my, b, k]);
  }
  return plane;
}

const planeAt = (plane: Plane, c: number, x: number, y: number) => plane[c][0] + plane[c][1] * x + plane[c][2] * y;

function sampleError(plane: Plane, s: Sample): number {
  let worst = 0;
  for (let c = 0; c < CHANNELS; c++) worst = Math.max(worst, Math.abs(planeAt(plane, c, s.x, s.y) - s.c[c]));
  return worst;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export type EraseFill =
  { kind: 'plane'; plane: Plane } | { kind: 'flat'; colour: number[] } | { kind: 'blend' } | { kind: 'mean' };

// How the area will be filled; exposed so tests can see the decision.
export function chooseFill(samples: readonly Sample[], area: PixelRect): EraseFill {
  if (samples.length === 0) return { kind: 'mean' };
  let plane = fitPlane(samples);
  for (let round = 0; round < 2; round++) {
    const errors = samples.map((s) => sampleError(plane, s));
    const limit = Math.max(6, 2.5 * median(errors));
    const kept = samples.filter((_, i) => errors[i] <= limit);
    if (kept.length === 0) break;
    plane = fitPlane(kept);
  }
  const close = samples.filter((s) => sampleError(plane, s) <= 6).length;
  if (close < 0.8 * samples.length) return { kind: 'blend' };
  const change = plane.every(([, b, k]) => Math.abs(b) * area.width + Math.abs(k) * area.height < 1.5);
  if (change) {
    const cx = area.x + (area.width - 1) / 2,
      cy = area.y + (area.height - 1) / 2;
    return { kind: 'flat', colour: plane.map((_, c) => planeAt(plane, c, cx, cy)) };
  }
  return { kind: 'plane', plane };
}

// Each side's sample list smoothed over ±2 neighbours.
function smooth(list: readonly Sample[]): number[][] {
  return list.map((_, i) => {
    const out = [0, 0, 0, 0];
    let n = 0;
    for (let j = Math.max(0, i - 2); j <= Math.min(list.length - 1, i + 2); j++) {
      for (let c = 0; c < CHANNELS; c++) out[c] += list[j].c[c];
      n++;
    }
    return out.map((v) => v / n);
  });
}

function write(dst: Pixels, x: number, y: number, colour: ArrayLike<number>): void {
  const i = (y * dst.width + x) * 4;
  for (let c = 0; c < CHANNELS; c++) dst.data[i + c] = colour[c];
}

// Fills `area` of `pixels` in place; `band` is the sampling band's width.
export function smartErase(pixels: Pixels, area: PixelRect, band: number): void {
  const sides = sideSamples(pixels, area, band);
  const all = Object.values(sides).flat() as Sample[];
  const fill = chooseFill(all, area);
  const right = area.x + area.width,
    bottom = area.y + area.height;
  if (fill.kind === 'mean') {
    const mean = bandMean(pixels, area.x, area.y, right, bottom);
    for (let y = area.y; y < bottom; y++) for (let x = area.x; x < right; x++) write(pixels, x, y, mean);
    return;
  }
  if (fill.kind === 'flat') {
    for (let y = area.y; y < bottom; y++) for (let x = area.x; x < right; x++) write(pixels, x, y, fill.colour);
    return;
  }
  if (fill.kind === 'plane') {
    const colour = [0, 0, 0, 0];
    for (let y = area.y; y < bottom; y++) {
      for (let x = area.x; x < right; x++) {
        for (let c = 0; c < CHANNELS; c++) colour[c] = planeAt(fill.plane, c, x, y);
        write(pixels, x, y, colour);
      }
    }
    return;
  }
  const smoothed: Partial<Record<Side, number[][]>> = {};
  for (const [side, list] of Object.entries(sides) as Array<[Side, Sample[]]>) smoothed[side] = smooth(list);
  const colour = [0, 0, 0, 0];
  for (let y = area.y; y < bottom; y++) {
    for (let x = area.x; x < right; x++) {
      const parts: Array<[number[], number]> = [];
      if (smoothed.left) parts.push([smoothed.left[y - area.y], x - area.x + 0.5]);
      if (smoothed.right) parts.push([smoothed.right[y - area.y], right - x - 0.5]);
      if (smoothed.top) parts.push([smoothed.top[x - area.x], y - area.y + 0.5]);
      if (smoothed.bottom) parts.push([smoothed.bottom[x - area.x], bottom - y - 0.5]);
      let total = 0;
      colour.fill(0);
      for (const [value, distance] of parts) {
        const w = 1 / Math.max(0.5, distance);
        total += w;
        for (let c = 0; c < CHANNELS; c++) colour[c] += value[c] * w;
      }
      for (let c = 0; c < CHANNELS; c++) colour[c] /= total;
      write(pixels, x, y, colour);
    }
  }
}

export const eraseBand = (scale: number) => Math.max(2, Math.round(2 * scale));
