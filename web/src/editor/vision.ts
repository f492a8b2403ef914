// Colour-vision preview: the full-severity simulation matrices of Machado,
// Oliveira and Fernandes (2009), applied to linear RGB. The picture itself
// is never changed; the view is filtered.
export type VisionMode = 'off' | 'deuteranopia' | 'protanopia' | 'tritanopia';
export const VISION_MODES: readonly VisionMode[] = ['off', 'deuteranopia', 'protanopia', 'tritanopia'];

type Matrix = readonly [number, number, number, number, number, number, number, number, number];

export const MATRICES: Record<Exclude<VisionMode, 'off'>, Matrix> = {
  protanopia: [0.152286, 1.052583, -0.204868, 0.114503, 0.786281, 0.099216, -0.003882, -0.048116, 1.051998],
  deuteranopia: [0.367322, 0.860646, -0.227968, 0.280085, 0.672501, 0.047413, -0.01182, 0.04294, 0.968881],
  tritanopia: [1.255528, -0.076749, -0.178779, -0.078411, 0.930809, 0.147602, 0.004733, 0.691367, 0.3039],
};

const toLinear = (c: number) => {
  const v = c / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
};
const toSrgb = (v: number) => {
  const c = Math.min(1, Math.max(0, v));
  return Math.round(255 * (c <= 0.0031308 ? c * 12.92 : 1.055 * c ** (1 / 2.4) - 0.055));
};

// One colour as the simulation shows it.
export function simulate(rgb: readonly [number, number, number], mode: VisionMode): [number, number, number] {
  if (mode === 'off') return [rgb[0], rgb[1], rgb[2]];
  const m = MATRICES[mode];
  const [r, g, b] = rgb.map(toLinear);
  return [
    toSrgb(m[0] * r + m[1] * g + m[2] * b),
    toSrgb(m[3] * r + m[4] * g + m[5] * b),
    toSrgb(m[6] * r + m[7] * g + m[8] * b),
  ];
}

// The matrix as the values of an SVG feColorMatrix (4 × 5, alpha kept).
export function filterValues(mode: Exclude<VisionMode, 'off'>): string {
  const m = MATRICES[mode];
  return [m[0], m[1], m[2], 0, 0, m[3], m[4], m[5], 0, 0, m[6], m[7], m[8], 0, 0, 0, 0, 0, 1, 0].join(' ');
}

export const filterId = (mode: VisionMode) => `quillex-vision-${mode}`;
