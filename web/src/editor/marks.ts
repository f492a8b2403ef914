// Vector marks with their own look: the cursor, the ruler and the contrast card.
import { contrastRatio, contrastVerdicts, inkOn, parseHex, ratioText, type Rgb } from '../capture/colour';
import { sizeScale, strokeScale, type Point, type PointerShape, type Stroke } from './model';
import { roundedPath } from './path';

type Context = CanvasRenderingContext2D;

const CHIP_FONT = '"Segoe UI", sans-serif';
const FALLBACK: Rgb = [250, 95, 85];

export const markScale = (s: Stroke) => strokeScale(s) * sizeScale(s);
export const fillInk = (colour: string) => inkOn(parseHex(colour) ?? FALLBACK);

// Vector cursors in their own units, with their hot spots.
interface Cursor {
  path: Array<[number, number]>;
  hot: [number, number];
  fill: string;
  outline: string;
  outlineWidth: number;
}

export const CURSORS: Record<PointerShape, Cursor> = {
  arrow: {
    path: [
      [0, 0],
      [0, 17.5],
      [4.2, 13.6],
      [7.1, 20.3],
      [9.9, 19.1],
      [7, 12.5],
      [12.6, 12.5],
    ],
    hot: [0, 0],
    fill: '#000000',
    outline: '#ffffff',
    outlineWidth: 2.4,
  },
  hand: {
    path: [
      [6, 2],
      [7.5, 0.6],
      [9, 2],
      [9, 9],
      [11, 9.4],
      [12.6, 10],
      [14.2, 11],
      [14.2, 17],
      [12.4, 21.6],
      [4.6, 21.6],
      [0.8, 14.4],
      [1.4, 12.6],
      [3.4, 12.8],
      [6, 15],
    ],
    hot: [7.5, 1],
    fill: '#ffffff',
    outline: '#000000',
    outlineWidth: 1.1,
  },
  ibeam: {
    path: [
      [0.5, 0],
      [7.5, 0],
      [7.5, 1.6],
      [5, 1.6],
      [5, 16.4],
      [7.5, 16.4],
      [7.5, 18],
      [0.5, 18],
      [0.5, 16.4],
      [3, 16.4],
      [3, 1.6],
      [0.5, 1.6],
    ],
    hot: [4, 9],
    fill: '#000000',
    outline: '#ffffff',
    outlineWidth: 1.6,
  },
};

const PNG_URL = /^data:image\/png;base64,/;

// Decoded pointer images by data URL; `onLoad` runs when one arrives.
const pointerImages = new Map<string, HTMLImageElement>();
let pointerLoaded: () => void = () => {};
// Counts arrivals, so painted layers that lacked a picture are painted again.
let arrivals = 0;
export const pointerImageArrivals = () => arrivals;

export function onPointerImageLoad(callback: () => void): void {
  pointerLoaded = callback;
}

function pointerImage(url: string): HTMLImageElement | null {
  let image = pointerImages.get(url);
  if (!image) {
    if (typeof Image === 'undefined') return null;
    image = new Image();
    image.onload = () => {
      arrivals++;
      pointerLoaded();
    };
    image.src = url;
    pointerImages.set(url, image);
  }
  return image.complete && image.naturalWidth > 0 ? image : null;
}

// Load every pointer image of `strokes` and forget those no stroke uses.
export async function loadPointerImages(strokes: readonly Stroke[]): Promise<void> {
  const urls = new Set(
    strokes.map((s) => s.pointer?.image?.dataUrl).filter((u): u is string => !!u && PNG_URL.test(u)),
  );
  for (const url of pointerImages.keys()) if (!urls.has(url)) pointerImages.delete(url);
  await Promise.all(
    [...urls].map((url) => {
      const image = pointerImage(url);
      if (image) return undefined;
      const pending = pointerImages.get(url);
      return pending?.decode().catch(() => undefined);
    }),
  );
}

// The box a vector cursor or an image pointer covers, in image pixels.
export function pointerBox(stroke: Stroke): { x: number; y: number; width: number; height: number } {
  const s = markScale(stroke);
  const p = stroke.points[0];
  const image = stroke.pointer?.image;
  if (stroke.pointer?.shape === 'image' && image && PNG_URL.test(image.dataUrl)) {
    return { x: p.x - image.hotX * s, y: p.y - image.hotY * s, width: image.width * s, height: image.height * s };
  }
  const cursor = CURSORS[vectorShape(stroke)];
  const xs = cursor.path.map(([x]) => x),
    ys = cursor.path.map(([, y]) => y);
  const left = Math.min(...xs),
    top = Math.min(...ys);
  return {
    x: p.x + (left - cursor.hot[0]) * s,
    y: p.y + (top - cursor.hot[1]) * s,
    width: (Math.max(...xs) - left) * s,
    height: (Math.max(...ys) - top) * s,
  };
}

// An image pointer whose picture is not a PNG data URL falls back to the arrow.
export function vectorShape(stroke: Stroke): PointerShape {
  const shape = stroke.pointer?.shape;
  return shape === 'hand' || shape === 'ibeam' || shape === 'arrow' ? shape : 'arrow';
}

export function drawPointer(ctx: Context, stroke: Stroke): void {
  const p = stroke.points[0];
  const s = markScale(stroke);
  const image = stroke.pointer?.image;
  if (stroke.pointer?.shape === 'image' && image && PNG_URL.test(image.dataUrl)) {
    const decoded = pointerImage(image.dataUrl);
    if (!decoded) return; // drawn once it arrives
    ctx.imageSmoothingEnabled = s !== 1;
    ctx.drawImage(decoded, p.x - image.hotX * s, p.y - image.hotY * s, image.width * s, image.height * s);
    return;
  }
  const cursor = CURSORS[vectorShape(stroke)];
  ctx.translate(p.x, p.y);
  ctx.scale(s, s);
  ctx.translate(-cursor.hot[0], -cursor.hot[1]);
  ctx.beginPath();
  cursor.path.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
  ctx.closePath();
  ctx.shadowColor = 'rgba(0, 0, 0, 0.35)';
  ctx.shadowBlur = 1.5 * s;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0.5 * s;
  ctx.lineJoin = 'round';
  ctx.strokeStyle = cursor.outline;
  ctx.lineWidth = cursor.outlineWidth;
  ctx.stroke();
  ctx.shadowColor = 'transparent';
  ctx.fillStyle = cursor.fill;
  ctx.fill();
}

// One decimal, none when whole.
export function lengthText(value: number): string {
  const rounded = Math.round(value * 10) / 10;
  return Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(1);
}

export function rulerLabel(stroke: Stroke): string {
  const a = stroke.points[0],
    b = stroke.points[stroke.points.length - 1];
  const d = Math.hypot(b.x - a.x, b.y - a.y);
  const m = stroke.measure;
  const prefix = m?.approx ? '≈' : '';
  let text = `${prefix}${lengthText(d)} px`;
  if (m && typeof m.scale === 'number' && m.scale > 0 && m.scale !== 1) {
    text += ` · ${prefix}${lengthText(d / m.scale)} ${m.unit === 'pt' ? 'pt' : 'DIP'}`;
  }
  return text;
}

export const chipUnit = (stroke: Stroke) => Math.max(12, stroke.width * 2 + 6) * markScale(stroke);

// Where the ruler's chip sits: on the midpoint, or pushed off a line that
// is shorter than the chip.
export function rulerChip(stroke: Stroke, textWidth: number): { x: number; y: number; width: number; height: number } {
  const a = stroke.points[0],
    b = stroke.points[stroke.points.length - 1];
  const u = chipUnit(stroke);
  const width = textWidth + u,
    height = 1.5 * u;
  let cx = (a.x + b.x) / 2,
    cy = (a.y + b.y) / 2;
  const length = Math.hypot(b.x - a.x, b.y - a.y);
  if (length < width) {
    // the normal pointing up (or right for a vertical line)
    let nx = length > 0 ? -(b.y - a.y) / length : 0,
      ny = length > 0 ? (b.x - a.x) / length : -1;
    if (ny > 0 || (ny === 0 && nx < 0)) {
      nx = -nx;
      ny = -ny;
    }
    const push = height / 2 + (4 + stroke.width) * markScale(stroke) + 2 * markScale(stroke);
    cx += nx * push;
    cy += ny * push;
  }
  return { x: cx - width / 2, y: cy - height / 2, width, height };
}

export function drawRuler(ctx: Context, stroke: Stroke): void {
  const a = stroke.points[0],
    b = stroke.points[stroke.points.length - 1];
  const s = markScale(stroke);
  const ink = fillInk(stroke.color);
  const width = Math.max(1, stroke.width / 2) * s;
  const length = Math.hypot(b.x - a.x, b.y - a.y);
  const nx = length > 0 ? -(b.y - a.y) / length : 0,
    ny = length > 0 ? (b.x - a.x) / length : 1;
  const tick = (4 + stroke.width) * s;
  const lines = () => {
    ctx.beginPath();
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x, b.y);
    for (const p of [a, b]) {
      ctx.moveTo(p.x - nx * tick, p.y - ny * tick);
      ctx.lineTo(p.x + nx * tick, p.y + ny * tick);
    }
    ctx.stroke();
  };
  ctx.save();
  ctx.globalAlpha = 0.45;
  ctx.strokeStyle = ink;
  ctx.lineWidth = width + 2 * s;
  lines();
  ctx.restore();
  ctx.lineWidth = width;
  lines();
  const u = chipUnit(stroke);
  const label = rulerLabel(stroke);
  ctx.font = `600 ${u}px ${CHIP_FONT}`;
  const chip = rulerChip(stroke, ctx.measureText(label).width);
  roundedPath(ctx, chip.x, chip.y, chip.width, chip.height, chip.height / 2);
  ctx.fill();
  ctx.fillStyle = ink;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(label, chip.x + chip.width / 2, chip.y + chip.height / 2);
}

export const sampleRadius = (stroke: Stroke) => (5 + stroke.width / 2) * markScale(stroke);

export function verdictRow(pass: [boolean, boolean]): string {
  const mark = (ok: boolean) => (ok ? '✓' : '✗');
  return `AA ${mark(pass[0])}  AAA ${mark(pass[1])}`;
}

export interface ContrastCard {
  ratio: string;
  normal: string;
  large: string;
}

export function contrastCard(foreground: string, background: string): ContrastCard | null {
  const fg = parseHex(foreground),
    bg = parseHex(background);
  if (!fg || !bg) return null;
  const ratio = contrastRatio(fg, bg);
  const v = contrastVerdicts(ratio);
  return {
    ratio: ratioText(ratio),
    normal: verdictRow([v.normalAA, v.normalAAA]),
    large: verdictRow([v.largeAA, v.largeAAA]),
  };
}

// The card's box: 8 s right of the second sample, centred on it.
export function contrastCardBox(
  stroke: Stroke,
  ratioWidth: number,
  rowWidth: number,
): { x: number; y: number; width: number; height: number } {
  const p = stroke.points[stroke.points.length - 1];
  const u = chipUnit(stroke);
  const s = markScale(stroke);
  // padding, the squares and ratio, then the two verdict rows
  const width = 0.5 * u + Math.max(2.5 * u + ratioWidth, 1.6 * u + rowWidth) + 0.5 * u;
  const height = 0.5 * u + 1.4 * u + 1.4 * u + 1.5 * u + 0.5 * u;
  return { x: p.x + 8 * s, y: p.y - height / 2, width, height };
}

function ring(ctx: Context, p: Point, r: number, colour: string, s: number): void {
  ctx.beginPath();
  ctx.arc(p.x, p.y, r, 0, Math.PI * 2);
  ctx.fillStyle = colour;
  ctx.fill();
  ctx.setLineDash([]);
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 2.5 * s;
  ctx.beginPath();
  ctx.arc(p.x, p.y, r + 1.25 * s, 0, Math.PI * 2);
  ctx.stroke();
  ctx.strokeStyle = '#000000';
  ctx.lineWidth = s;
  ctx.beginPath();
  ctx.arc(p.x, p.y, r + 3 * s, 0, Math.PI * 2);
  ctx.stroke();
}

export function drawContrast(ctx: Context, stroke: Stroke): void {
  const sampled = stroke.contrast;
  const a = stroke.points[0],
    b = stroke.points[stroke.points.length - 1];
  const s = markScale(stroke);
  const r = sampleRadius(stroke);
  const fg = sampled?.foreground ?? '#000000',
    bg = sampled?.background ?? '#ffffff';
  if (Math.hypot(b.x - a.x, b.y - a.y) > 2 * r) {
    const d = Math.hypot(b.x - a.x, b.y - a.y);
    const ux = (b.x - a.x) / d,
      uy = (b.y - a.y) / d;
    ctx.setLineDash([4 * s, 3 * s]);
    ctx.lineWidth = 1.5 * s;
    ctx.beginPath();
    ctx.moveTo(a.x + ux * r, a.y + uy * r);
    ctx.lineTo(b.x - ux * r, b.y - uy * r);
    ctx.stroke();
  }
  ring(ctx, a, r, fg, s);
  ring(ctx, b, r, bg, s);
  const card = contrastCard(fg, bg);
  if (!card) return;
  const u = chipUnit(stroke);
  const ink = fillInk(stroke.color);
  ctx.font = `700 ${u}px ${CHIP_FONT}`;
  const ratioWidth = ctx.measureText(card.ratio).width;
  ctx.font = `400 ${0.85 * u}px ${CHIP_FONT}`;
  const rowWidth = ctx.measureText(card.large).width;
  const box = contrastCardBox(stroke, ratioWidth, rowWidth);
  ctx.fillStyle = stroke.color;
  roundedPath(ctx, box.x, box.y, box.width, box.height, 0.45 * u);
  ctx.fill();
  const left = box.x + 0.5 * u;
  let y = box.y + 0.5 * u;
  for (const [i, colour] of [fg, bg].entries()) {
    ctx.fillStyle = colour;
    ctx.fillRect(left + i * 1.1 * u, y, u, u);
    ctx.strokeStyle = ink;
    ctx.lineWidth = s;
    ctx.strokeRect(left + i * 1.1 * u, y, u, u);
  }
  ctx.fillStyle = ink;
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.font = `700 ${u}px ${CHIP_FONT}`;
  ctx.fillText(card.ratio, left + 2.5 * u, y + u / 2);
  y += 1.4 * u;
  ctx.font = `400 ${0.85 * u}px ${CHIP_FONT}`;
  ctx.fillText('Aa', left, y + 0.55 * u);
  ctx.fillText(card.normal, left + 1.6 * u, y + 0.55 * u);
  y += 1.4 * u;
  ctx.font = `700 ${1.2 * u}px ${CHIP_FONT}`;
  ctx.fillText('Aa', left, y + 0.75 * u);
  ctx.font = `400 ${0.85 * u}px ${CHIP_FONT}`;
  ctx.fillText(card.large, left + 1.6 * u, y + 0.75 * u);
}
