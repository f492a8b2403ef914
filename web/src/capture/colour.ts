// A picked colour written in the form the setting `colourFormat` names.
export type Rgb = readonly [number, number, number];

const hex2 = (v: number) => v.toString(16).padStart(2, '0');

function hsl([r, g, b]: Rgb): string {
  const [rn, gn, bn] = [r / 255, g / 255, b / 255];
  const max = Math.max(rn, gn, bn);
  const min = Math.min(rn, gn, bn);
  const l = (max + min) / 2;
  const d = max - min;
  let h = 0;
  let s = 0;
  if (d > 0) {
    s = d / (1 - Math.abs(2 * l - 1));
    if (max === rn) h = ((gn - bn) / d) % 6;
    else if (max === gn) h = (bn - rn) / d + 2;
    else h = (rn - gn) / d + 4;
    h = (((h * 60) % 360) + 360) % 360;
  }
  const hue = h.toFixed(1) === '360.0' ? '0.0' : h.toFixed(1);
  return `hsl(${hue} ${(s * 100).toFixed(1)}% ${(l * 100).toFixed(1)}%)`;
}

function oklch([r, g, b]: Rgb): string {
  const linear = (c: number) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  const [lr, lg, lb] = [linear(r), linear(g), linear(b)];
  const l = Math.cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
  const m = Math.cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
  const s = Math.cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
  const L = 0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s;
  const A = 1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s;
  const B = 0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s;
  const C = Math.hypot(A, B);
  let h = (Math.atan2(B, A) * 180) / Math.PI;
  if (h < 0) h += 360;
  const chroma = Number(C.toFixed(4));
  return `oklch(${(L * 100).toFixed(2)}% ${chroma.toFixed(4)} ${chroma === 0 ? '0' : h.toFixed(1)})`;
}

export function colourText(rgb: Rgb, format: string): string {
  switch (format) {
    case 'rgb':
      return `rgb(${rgb[0]} ${rgb[1]} ${rgb[2]})`;
    case 'hsl':
      return hsl(rgb);
    case 'oklch':
      return oklch(rgb);
    default:
      return `#${hex2(rgb[0])}${hex2(rgb[1])}${hex2(rgb[2])}`;
  }
}

// `#rrggbb` to a triple; anything else is null.
export function parseHex(text: string): Rgb | null {
  const m = /^#([0-9a-f]{6})$/i.exec(text);
  if (!m) return null;
  const v = parseInt(m[1], 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

// WCAG 2 relative luminance, sRGB linearised with the 0.04045 threshold.
export function relativeLuminance([r, g, b]: Rgb): number {
  const lin = (c: number) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// Black or white, whichever reads better on `fill` (black on ties).
export function inkOn(fill: Rgb): '#000000' | '#ffffff' {
  return contrastRatio(fill, [0, 0, 0]) >= contrastRatio(fill, [255, 255, 255]) ? '#000000' : '#ffffff';
}

export interface ContrastVerdicts {
  normalAA: boolean;
  normalAAA: boolean;
  largeAA: boolean;
  largeAAA: boolean;
}

export function contrastVerdicts(ratio: number): ContrastVerdicts {
  return { normalAA: ratio >= 4.5, normalAAA: ratio >= 7, largeAA: ratio >= 3, largeAAA: ratio >= 4.5 };
}

// Truncated to two decimals, trailing zeros dropped, then ":1".
export function ratioText(ratio: number): string {
  const truncated = Math.floor(ratio * 100 + 1e-9) / 100;
  return `${String(Number(truncated.toFixed(2)))}:1`;
}
