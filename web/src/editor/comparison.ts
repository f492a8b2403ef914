// The colour-vision comparison sheet: the flattened crop four times on a
// white sheet, as it is and under each simulation, each with its caption,
// and the note at the bottom.
import { MATRICES, type VisionMode } from './vision';

export const SHEET_SIDE_LIMIT = 16_384;
export const SHEET_AREA_LIMIT = 40_000_000;
export const SHEET_MODES: readonly VisionMode[] = ['off', 'deuteranopia', 'protanopia', 'tritanopia'];

export interface SheetLayout {
  columns: number;
  rows: number;
  panelWidth: number;
  panelHeight: number;
  font: number;
  gap: number;
  band: number;
  width: number;
  height: number;
}

function layoutAt(width: number, height: number, columns: number, scale: number): SheetLayout {
  const rows = 4 / columns;
  const panelWidth = Math.max(1, Math.round(width * scale));
  const panelHeight = Math.max(1, Math.round(height * scale));
  const font = Math.round(Math.min(32, Math.max(14, panelWidth / 40)));
  const gap = Math.round(1.2 * font);
  const band = Math.round(2.2 * font);
  return {
    columns,
    rows,
    panelWidth,
    panelHeight,
    font,
    gap,
    band,
    width: columns * panelWidth + (columns + 1) * gap,
    height: rows * (panelHeight + band) + (rows + 1) * gap + band,
  };
}

const tooLarge = (l: SheetLayout) =>
  l.width > SHEET_SIDE_LIMIT || l.height > SHEET_SIDE_LIMIT || l.width * l.height > SHEET_AREA_LIMIT;

// One column for crops at least twice as wide as high, else two; shrunk
// (at most 8 times) until the sheet fits the canvas limits.
export function sheetLayout(width: number, height: number): SheetLayout {
  const columns = width >= 2 * height ? 1 : 2;
  let scale = 1;
  let layout = layoutAt(width, height, columns, scale);
  for (let i = 0; i < 8 && tooLarge(layout); i++) {
    const fit = Math.min(
      SHEET_SIDE_LIMIT / layout.width,
      SHEET_SIDE_LIMIT / layout.height,
      Math.sqrt(SHEET_AREA_LIMIT / (layout.width * layout.height)),
    );
    scale *= 0.98 * fit;
    layout = layoutAt(width, height, columns, scale);
  }
  return layout;
}

// Where panel `index` (in SHEET_MODES order) sits: its caption's baseline
// band above the image.
export function panelOrigin(layout: SheetLayout, index: number): { x: number; y: number } {
  const column = index % layout.columns;
  const row = Math.floor(index / layout.columns);
  return {
    x: layout.gap + column * (layout.panelWidth + layout.gap),
    y: layout.gap + row * (layout.panelHeight + layout.band + layout.gap) + layout.band,
  };
}

const STEPS = 4096;
const LINEAR = Float64Array.from({ length: 256 }, (_, c) => {
  const v = c / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
});
// linear light in 4,097 steps back to sRGB bytes
const ENCODE = Uint8Array.from({ length: STEPS + 1 }, (_, i) => {
  const c = i / STEPS;
  return Math.round(255 * (c <= 0.0031308 ? c * 12.92 : 1.055 * c ** (1 / 2.4) - 0.055));
});

// The pixels as the simulation shows them, in place; alpha is kept.
export function simulatePixels(rgba: Uint8ClampedArray, mode: VisionMode): void {
  if (mode === 'off') return;
  const m = MATRICES[mode];
  const out = (v: number) => ENCODE[Math.round(Math.min(1, Math.max(0, v)) * STEPS)];
  for (let i = 0; i < rgba.length; i += 4) {
    const r = LINEAR[rgba[i]],
      g = LINEAR[rgba[i + 1]],
      b = LINEAR[rgba[i + 2]];
    rgba[i] = out(m[0] * r + m[1] * g + m[2] * b);
    rgba[i + 1] = out(m[3] * r + m[4] * g + m[5] * b);
    rgba[i + 2] = out(m[6] * r + m[7] * g + m[8] * b);
  }
}

export interface SheetTexts {
  caption: (mode: VisionMode) => string;
  note: string;
}

// Draws the sheet for a flattened crop onto a new canvas of the layout's size.
export function drawSheet(
  crop: CanvasImageSource & { width: number; height: number },
  texts: SheetTexts,
  surface: (w: number, h: number) => HTMLCanvasElement,
): HTMLCanvasElement {
  const layout = sheetLayout(crop.width, crop.height);
  const sheet = surface(layout.width, layout.height);
  const ctx = sheet.getContext('2d', { willReadFrequently: true })!;
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, layout.width, layout.height);
  const panel = surface(layout.panelWidth, layout.panelHeight);
  const pctx = panel.getContext('2d', { willReadFrequently: true })!;
  pctx.drawImage(crop, 0, 0, layout.panelWidth, layout.panelHeight);
  const original = pctx.getImageData(0, 0, layout.panelWidth, layout.panelHeight);
  SHEET_MODES.forEach((mode, index) => {
    const { x, y } = panelOrigin(layout, index);
    const pixels = new ImageData(new Uint8ClampedArray(original.data), original.width, original.height);
    simulatePixels(pixels.data, mode);
    ctx.putImageData(pixels, x, y);
    ctx.strokeStyle = '#d0d5da';
    ctx.lineWidth = 1;
    ctx.strokeRect(x - 0.5, y - 0.5, layout.panelWidth + 1, layout.panelHeight + 1);
    ctx.fillStyle = '#16181a';
    ctx.font = `600 ${layout.font}px "Segoe UI", sans-serif`;
    ctx.textBaseline = 'middle';
    ctx.fillText(texts.caption(mode), x, y - layout.band / 2, layout.panelWidth);
  });
  ctx.fillStyle = '#4b5157';
  ctx.font = `400 ${0.8 * layout.font}px "Segoe UI", sans-serif`;
  ctx.textBaseline = 'middle';
  ctx.fillText(texts.note, layout.gap, layout.height - layout.band / 2, layout.width - 2 * layout.gap);
  panel.width = panel.height = 1;
  return sheet;
}
