// Background frames: the look record, its presets, the framed layout and
// the painting of the composition.
import type { CommandAnswer } from '../bridge/commands.generated';
import type { Pixels } from './pixels';
import { roundedPath } from './path';

export type LookKind = 'none' | 'gradient' | 'solid' | 'auto' | 'image';
export type LookRatio = 'free' | '1:1' | '16:9' | '4:5' | '9:16' | 'og';

export interface Look {
  kind: LookKind;
  gradient: number;
  color: string;
  image: string | null;
  padding: number;
  inset: number;
  radius: number;
  shadow: number;
  ratio: LookRatio;
  balance: boolean;
  border: boolean;
}

export interface Preset {
  id: string;
  name: string;
  look: Look;
}

export interface BackgroundPresets {
  items: Preset[];
  autoApply: string | null;
  revision: number;
}

export const DEFAULT_LOOK: Look = {
  kind: 'none',
  gradient: 0,
  color: '#27324a',
  image: null,
  padding: 64,
  inset: 0,
  radius: 12,
  shadow: 32,
  ratio: 'free',
  balance: true,
  border: false,
};

export const GRADIENTS: ReadonlyArray<readonly [string, string]> = [
  ['#e0c3fc', '#8ec5fc'],
  ['#ffe29f', '#ffa99f'],
  ['#b8f1d5', '#67adca'],
  ['#2d3452', '#7d60a6'],
  ['#fae5d8', '#c8b7a6'],
  ['#f3f5f7', '#aab8c5'],
];

export const RATIOS: Record<Exclude<LookRatio, 'free'>, readonly [number, number]> = {
  '1:1': [1, 1],
  '16:9': [16, 9],
  '4:5': [4, 5],
  '9:16': [9, 16],
  og: [191, 100],
};

export const PICTURE_URL_LIMIT = 700_000;
const ASSET = /^preset-asset:[A-Za-z0-9_-]{1,64}\.png$/;
const PNG_URL = /^data:image\/png;base64,/;
const KINDS: readonly LookKind[] = ['none', 'gradient', 'solid', 'auto', 'image'];

function integer(value: unknown, lo: number, hi: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(hi, Math.max(lo, Math.round(value)));
}

export function isPicture(value: unknown): value is string {
  return typeof value === 'string' && (ASSET.test(value) || (PNG_URL.test(value) && value.length <= PICTURE_URL_LIMIT));
}

// Field by field: a missing or invalid value takes its default.
export function normalizeLook(raw: unknown): Look {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const d = DEFAULT_LOOK;
  const image = isPicture(r.image) ? r.image : null;
  let kind = KINDS.includes(r.kind as LookKind) ? (r.kind as LookKind) : d.kind;
  if (kind === 'image' && !image) kind = 'none';
  return {
    kind,
    gradient: integer(r.gradient, 0, GRADIENTS.length - 1, d.gradient),
    color: typeof r.color === 'string' && /^#[0-9a-f]{6}$/i.test(r.color) ? r.color.toLowerCase() : d.color,
    image,
    padding: integer(r.padding, 0, 512, d.padding),
    inset: integer(r.inset, 0, 128, d.inset),
    radius: integer(r.radius, 0, 256, d.radius),
    shadow: integer(r.shadow, 0, 100, d.shadow),
    ratio:
      r.ratio === 'free' || (typeof r.ratio === 'string' && Object.hasOwn(RATIOS, r.ratio))
        ? (r.ratio as LookRatio)
        : d.ratio,
    balance: typeof r.balance === 'boolean' ? r.balance : d.balance,
    border: typeof r.border === 'boolean' ? r.border : d.border,
  };
}

export const isActive = (look: Look) => look.kind !== 'none' || look.border;
export const sameLook = (a: Look, b: Look) => (Object.keys(a) as Array<keyof Look>).every((k) => a[k] === b[k]);

export const PRESET_LIMIT = 12;
export const NAME_LIMIT = 60;

export const noPresets = (): BackgroundPresets => ({ items: [], autoApply: null, revision: 0 });

// The presets as the settings answers carry them. The back end keeps only
// presets whose kind and ratio are among the names above (it drops the others
// when it reads the settings file and refuses them in a save) but declares
// both as texts: here, and nowhere else, they are taken as the page's names.
export type AnsweredPresets = CommandAnswer['get_settings']['backgroundPresets'];
export function answeredPresets(presets: AnsweredPresets): BackgroundPresets {
  return presets as BackgroundPresets;
}

// A presets record from outside the back end (the browser preview's stored
// settings): at most 12 valid presets with unique ids; `autoApply` names one
// of them.
export function normalizePresets(raw: unknown): BackgroundPresets {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const items: Preset[] = [];
  const ids = new Set<string>();
  for (const entry of Array.isArray(r.items) ? r.items : []) {
    if (items.length >= PRESET_LIMIT) break;
    if (!entry || typeof entry !== 'object') continue;
    const e = entry as Record<string, unknown>;
    const id = typeof e.id === 'string' ? e.id : '';
    const name = typeof e.name === 'string' ? e.name.trim() : '';
    if ([...id].length < 1 || [...id].length > 64 || ids.has(id) || name === '' || [...name].length > NAME_LIMIT)
      continue;
    ids.add(id);
    items.push({ id, name, look: normalizeLook(e.look) });
  }
  const autoApply = typeof r.autoApply === 'string' && ids.has(r.autoApply) ? r.autoApply : null;
  const revision = Number.isInteger(r.revision) && (r.revision as number) >= 0 ? (r.revision as number) : 0;
  return { items, autoApply, revision };
}

export interface Limits {
  side: number;
  pixels: number;
}

export const EXPORT_LIMITS: Limits = { side: 8192, pixels: 16_000_000 };
export const PREVIEW_LIMITS: Limits = { side: 1000, pixels: 1_000_000 };

export interface FrameLayout {
  // the composition in canvas units
  width: number;
  height: number;
  capture: { x: number; y: number; width: number; height: number };
  radius: number;
  inset: number;
  spread: number;
  drop: number;
  border: number;
  // the output in pixels
  outWidth: number;
  outHeight: number;
  scaled: boolean;
}

// The frame's parts around a W x H capture: inset ring, corner radius,
// shadow spread and drop, and the edge line; a look without a backdrop
// keeps only the edge line.
export type PlateParts = Pick<FrameLayout, 'inset' | 'radius' | 'spread' | 'drop' | 'border'>;
export function plateParts(look: Look, W: number, H: number): PlateParts {
  const framed = look.kind !== 'none';
  return {
    inset: framed ? look.inset : 0,
    radius: framed ? Math.min(look.radius, W / 2, H / 2) : 0,
    spread: framed ? Math.ceil(look.shadow * 0.48) : 0,
    drop: framed ? Math.round(look.shadow * 0.16) : 0,
    border: look.border ? 1 : 0,
  };
}

export function frameLayout(look: Look, W: number, H: number, limits: Limits): FrameLayout {
  const framed = look.kind !== 'none';
  const { inset: a, radius: r, spread: s, drop: d, border: b } = plateParts(look, W, H);
  const m = Math.max((framed ? look.padding : 0) + b + a, b + s + d);
  let width = W + 2 * m,
    height = H + 2 * m;
  const ratio = framed && look.ratio !== 'free' ? RATIOS[look.ratio] : null;
  if (ratio) {
    const k = Math.max(Math.ceil(width / ratio[0]), Math.ceil(height / ratio[1]));
    width = k * ratio[0];
    height = k * ratio[1];
  }
  const x = look.balance ? Math.floor((width - W) / 2) : m;
  const y = look.balance ? Math.floor((height - H) / 2) : m;
  const u = Math.min(1, limits.side / width, limits.side / height, Math.sqrt(limits.pixels / (width * height)));
  // floor with a little slack: 1128 × (1000 / 1128) is 999.999… in floating point
  const down = (v: number) => Math.max(1, Math.floor(v + 1e-9));
  let outWidth = down(width * u),
    outHeight = down(height * u);
  if (ratio && u < 1) {
    const k = Math.max(
      1,
      Math.floor(
        Math.min(limits.side / ratio[0], limits.side / ratio[1], Math.sqrt(limits.pixels / (ratio[0] * ratio[1]))),
      ),
    );
    outWidth = k * ratio[0];
    outHeight = k * ratio[1];
  }
  return {
    width,
    height,
    capture: { x, y, width: W, height: H },
    radius: r,
    inset: a,
    spread: s,
    drop: d,
    border: b,
    outWidth,
    outHeight,
    scaled: u < 1,
  };
}

// The mean colour of the fullest of 512 colour bins of a small copy.
export function automaticColour(px: Pixels): string {
  const counts = new Uint32Array(512);
  const sums = new Float64Array(512 * 3);
  for (let i = 0; i < px.width * px.height; i++) {
    const o = i * 4;
    if (px.data[o + 3] < 128) continue;
    const bin = ((px.data[o] >> 5) << 6) | ((px.data[o + 1] >> 5) << 3) | (px.data[o + 2] >> 5);
    counts[bin]++;
    sums[bin * 3] += px.data[o];
    sums[bin * 3 + 1] += px.data[o + 1];
    sums[bin * 3 + 2] += px.data[o + 2];
  }
  let best = -1;
  for (let bin = 0; bin < 512; bin++) if (counts[bin] > 0 && (best < 0 || counts[bin] > counts[best])) best = bin;
  if (best < 0) return '#27324a';
  const hex = (v: number) => Math.round(v).toString(16).padStart(2, '0');
  return `#${hex(sums[best * 3] / counts[best])}${hex(sums[best * 3 + 1] / counts[best])}${hex(sums[best * 3 + 2] / counts[best])}`;
}

// The picture's size and place when it covers the canvas, centred.
export function coverBox(
  pw: number,
  ph: number,
  cw: number,
  ch: number,
): { x: number; y: number; width: number; height: number } {
  const k = Math.max(cw / pw, ch / ph);
  return { x: (cw - pw * k) / 2, y: (ch - ph * k) / 2, width: pw * k, height: ph * k };
}

type Ctx = CanvasRenderingContext2D;

export interface FrameSource {
  width: number;
  height: number;
  // Draws the crop with its strokes at (0, 0) in crop pixels.
  paint: (ctx: Ctx) => void;
  // The automatic colour, computed by the caller from a small copy.
  automatic?: string;
  picture?: CanvasImageSource & { width: number; height: number };
}

// The backdrop around a capture, in canvas units.
export type PlateLayout = PlateParts & Pick<FrameLayout, 'width' | 'height' | 'capture'>;

// Paints the composition on `ctx`, whose canvas has the output size.
export function paintFrame(ctx: Ctx, look: Look, layout: FrameLayout, source: FrameSource): void {
  ctx.save();
  ctx.scale(layout.outWidth / layout.width, layout.outHeight / layout.height);
  paintBackdrop(ctx, look, layout, source);
  const { capture: c, radius: r } = layout;
  ctx.save();
  roundedPath(ctx, c.x, c.y, c.width, c.height, r);
  ctx.clip();
  ctx.translate(c.x, c.y);
  source.paint(ctx);
  ctx.restore();
  paintEdgeLine(ctx, layout);
  ctx.restore();
}

// Fill, picture, inset ring and shadow, in canvas units; the capture goes
// over them.
export function paintBackdrop(
  ctx: Ctx,
  look: Look,
  layout: PlateLayout,
  source: Pick<FrameSource, 'automatic' | 'picture'>,
): void {
  const { width, height, capture: c, radius: r, inset: a, spread: s, drop: d } = layout;
  if (look.kind === 'solid' || look.kind === 'image') {
    ctx.fillStyle = look.color;
    ctx.fillRect(0, 0, width, height);
  } else if (look.kind === 'gradient') {
    const [from, to] = GRADIENTS[look.gradient];
    const g = ctx.createLinearGradient(0, 0, width, height);
    g.addColorStop(0, from);
    g.addColorStop(1, to);
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, width, height);
  } else if (look.kind === 'auto') {
    ctx.fillStyle = source.automatic ?? '#27324a';
    ctx.fillRect(0, 0, width, height);
  }
  if (look.kind === 'image' && source.picture) {
    const p = coverBox(source.picture.width, source.picture.height, width, height);
    ctx.drawImage(source.picture, p.x, p.y, p.width, p.height);
  }
  if (a > 0) {
    ctx.fillStyle = 'rgba(255, 255, 255, 0.25)';
    roundedPath(ctx, c.x - a, c.y - a, c.width + 2 * a, c.height + 2 * a, r + a);
    ctx.fill();
  }
  if (look.kind !== 'none' && look.shadow > 0) {
    const steps = Math.max(8, s);
    for (let i = steps; i >= 0; i--) {
      const grow = (s * i) / steps;
      ctx.fillStyle = `rgba(0, 0, 0, ${(look.shadow / 100 / steps) * (1 - i / steps)})`;
      roundedPath(ctx, c.x - grow, c.y - grow + d, c.width + 2 * grow, c.height + 2 * grow, r + grow);
      ctx.fill();
    }
  }
}

// The one-unit line along the canvas edge, over everything.
export function paintEdgeLine(ctx: Ctx, layout: Pick<PlateLayout, 'width' | 'height' | 'border'>): void {
  if (!layout.border) return;
  ctx.strokeStyle = '#27324a';
  ctx.lineWidth = 1;
  ctx.strokeRect(0.5, 0.5, layout.width - 1, layout.height - 1);
}

// The capture's rectangle inside the output, in output pixels.
export function placementInOutput(layout: FrameLayout): [number, number, number, number] {
  const kx = layout.outWidth / layout.width,
    ky = layout.outHeight / layout.height;
  const c = layout.capture;
  return [Math.round(c.x * kx), Math.round(c.y * ky), Math.round(c.width * kx), Math.round(c.height * ky)];
}
