// Redaction pixel work on RGBA buffers: pixelate cells and the reduced box blur.
export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Rounded outward to whole pixels and clipped to the canvas; null when empty.
export function redactionRect(
  a: { x: number; y: number },
  b: { x: number; y: number },
  width: number,
  height: number,
): PixelRect | null {
  const left = Math.max(0, Math.floor(Math.min(a.x, b.x)));
  const top = Math.max(0, Math.floor(Math.min(a.y, b.y)));
  const right = Math.min(width, Math.ceil(Math.max(a.x, b.x)));
  const bottom = Math.min(height, Math.ceil(Math.max(a.y, b.y)));
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export function pixelateCell(width: number, scale: number, shorter: number): number {
  return Math.max(2, Math.max(12 * scale, Math.round(width * 4 * scale)), Math.round(shorter / 16));
}

export function blurRadius(width: number, scale: number, shorter: number): number {
  return Math.max(8, Math.round(width * 12 * scale), Math.round((shorter * width) / 24), Math.round(shorter / 6));
}

// Alpha-weighted mean of a block, written into `out` (premultiplied sums).
function blockMean(src: Pixels, x0: number, y0: number, x1: number, y1: number, out: number[]): void {
  let r = 0,
    g = 0,
    b = 0,
    a = 0,
    n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * src.width + x) * 4;
      const alpha = src.data[i + 3];
      r += src.data[i] * alpha;
      g += src.data[i + 1] * alpha;
      b += src.data[i + 2] * alpha;
      a += alpha;
      n++;
    }
  }
  out[0] = a > 0 ? r / a : 0;
  out[1] = a > 0 ? g / a : 0;
  out[2] = a > 0 ? b / a : 0;
  out[3] = n > 0 ? a / n : 0;
}

// `area` is a region of `pixels`; its pixels become cells of side `cell`,
// taken as whole pixels: a fractional side (12 × a scale of 1.1) would step
// between pixels and leave all but the first cells untouched.
export function pixelate(pixels: Pixels, area: PixelRect, side: number): void {
  const cell = Math.max(1, Math.round(side));
  const mean = [0, 0, 0, 0];
  for (let cy = area.y; cy < area.y + area.height; cy += cell) {
    for (let cx = area.x; cx < area.x + area.width; cx += cell) {
      const x1 = Math.min(cx + cell, area.x + area.width);
      const y1 = Math.min(cy + cell, area.y + area.height);
      blockMean(pixels, cx, cy, x1, y1, mean);
      for (let y = cy; y < y1; y++) {
        for (let x = cx; x < x1; x++) {
          const i = (y * pixels.width + x) * 4;
          pixels.data[i] = mean[0];
          pixels.data[i + 1] = mean[1];
          pixels.data[i + 2] = mean[2];
          pixels.data[i + 3] = mean[3];
        }
      }
    }
  }
}

// One box pass along rows (dx = 1) or columns; windows shorten at the edges.
function boxPass(values: Float64Array, w: number, h: number, radius: number, horizontal: boolean): Float64Array {
  const out = new Float64Array(values.length);
  const lines = horizontal ? h : w;
  const length = horizontal ? w : h;
  for (let line = 0; line < lines; line++) {
    const at = (k: number) => (horizontal ? line * w + k : k * w + line) * 4;
    const sum = [0, 0, 0, 0];
    let count = 0;
    let lo = 0,
      hi = -1;
    for (let k = 0; k < length; k++) {
      const want0 = Math.max(0, k - radius);
      const want1 = Math.min(length - 1, k + radius);
      while (hi < want1) {
        hi++;
        const i = at(hi);
        for (let c = 0; c < 4; c++) sum[c] += values[i + c];
        count++;
      }
      while (lo < want0) {
        const i = at(lo);
        for (let c = 0; c < 4; c++) sum[c] -= values[i + c];
        lo++;
        count--;
      }
      const o = at(k);
      for (let c = 0; c < 4; c++) out[o + c] = sum[c] / count;
    }
  }
  return out;
}

// Reduce by ceil(radius / 8), three horizontal and vertical box passes,
// enlarge back bilinearly with pixel centres aligned.
export function blur(pixels: Pixels, area: PixelRect, radius: number): void {
  const factor = Math.max(1, Math.ceil(radius / 8));
  const w = Math.max(1, Math.ceil(area.width / factor));
  const h = Math.max(1, Math.ceil(area.height / factor));
  let small = new Float64Array(w * h * 4); // premultiplied
  const mean = [0, 0, 0, 0];
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const x0 = area.x + x * factor,
        y0 = area.y + y * factor;
      blockMean(
        pixels,
        x0,
        y0,
        Math.min(x0 + factor, area.x + area.width),
        Math.min(y0 + factor, area.y + area.height),
        mean,
      );
      const i = (y * w + x) * 4;
      const a = mean[3] / 255;
      small[i] = mean[0] * a;
      small[i + 1] = mean[1] * a;
      small[i + 2] = mean[2] * a;
      small[i + 3] = mean[3];
    }
  }
  const r = Math.round(radius / factor);
  for (let pass = 0; pass < 3; pass++) {
    small = boxPass(small, w, h, r, true);
    small = boxPass(small, w, h, r, false);
  }
  for (let y = 0; y < area.height; y++) {
    const sy = Math.min(h - 1, Math.max(0, (y + 0.5) / factor - 0.5));
    const y0 = Math.floor(sy),
      y1 = Math.min(h - 1, y0 + 1),
      fy = sy - y0;
    for (let x = 0; x < area.width; x++) {
      const sx = Math.min(w - 1, Math.max(0, (x + 0.5) / factor - 0.5));
      const x0 = Math.floor(sx),
        x1 = Math.min(w - 1, x0 + 1),
        fx = sx - x0;
      const o = ((area.y + y) * pixels.width + area.x + x) * 4;
      const value = [0, 0, 0, 0];
      for (let c = 0; c < 4; c++) {
        const top = small[(y0 * w + x0) * 4 + c] * (1 - fx) + small[(y0 * w + x1) * 4 + c] * fx;
        const bottom = small[(y1 * w + x0) * 4 + c] * (1 - fx) + small[(y1 * w + x1) * 4 + c] * fx;
        value[c] = top * (1 - fy) + bottom * fy;
      }
      const a = value[3] / 255;
      pixels.data[o] = a > 0 ? value[0] / a : 0;
      pixels.data[o + 1] = a > 0 ? value[1] / a : 0;
      pixels.data[o + 2] = a > 0 ? value[2] / a : 0;
      pixels.data[o + 3] = value[3];
    }
  }
}
