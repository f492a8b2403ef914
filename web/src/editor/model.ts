// The annotation record: one `Stroke` per mark on the image, in image pixels.
export interface Point {
  x: number;
  y: number;
}

export type Tool =
  | 'pen'
  | 'highlight'
  | 'block_highlight'
  | 'arrow'
  | 'line'
  | 'rectangle'
  | 'ellipse'
  | 'text'
  | 'bubble'
  | 'spotlight'
  | 'magnifier'
  | 'erase'
  | 'marker'
  | 'pixelate'
  | 'pointer'
  | 'ruler'
  | 'contrast';

export type RedactionStyle = 'pixelate' | 'blur' | 'black_out';

export interface Stroke {
  tool: Tool;
  points: Point[];
  color: string;
  width: number;
  scale?: number;
  sizeScale?: number;
  text?: string;
  number?: number;
  markerLabel?: string;
  fill?: 'outline' | 'filled' | 'translucent';
  rounded?: boolean;
  dashed?: boolean;
  arrowheads?: 'single' | 'double';
  redactionStyle?: RedactionStyle;
  shape?: AreaShape;
  focus?: 'dim' | 'blur';
  zoom?: number;
  pointer?: PointerInfo;
  measure?: Measure;
  contrast?: { foreground: string; background: string };
  [extra: string]: unknown;
}

export type AreaShape = 'rectangle' | 'ellipse';
export type PointerShape = 'arrow' | 'hand' | 'ibeam';

export interface PointerImage {
  dataUrl: string;
  width: number;
  height: number;
  hotX: number;
  hotY: number;
}

export interface PointerInfo {
  shape: PointerShape | 'image';
  image?: PointerImage;
  captured?: boolean;
  fixed?: boolean;
}

export interface Measure {
  scale?: number;
  unit?: 'pt' | 'dip';
  approx?: boolean;
}

export function areaShape(stroke: Stroke): AreaShape {
  if (stroke.shape === 'rectangle' || stroke.shape === 'ellipse') return stroke.shape;
  return stroke.tool === 'magnifier' ? 'ellipse' : 'rectangle';
}

export function magnifierZoom(stroke: Stroke): number {
  const z = stroke.zoom;
  return typeof z === 'number' && Number.isFinite(z) ? Math.min(8, Math.max(1.25, z)) : 2;
}

// Missing, zero or negative scales count as 1.
export function strokeScale(stroke: Stroke): number {
  const s = stroke.scale;
  return typeof s === 'number' && Number.isFinite(s) && s > 0 ? s : 1;
}

export function sizeScale(stroke: Stroke): number {
  const s = stroke.sizeScale;
  return typeof s === 'number' && Number.isFinite(s) && s > 0 ? s : 1;
}

export const textSize = (s: Stroke) => Math.max(16, s.width * 5) * strokeScale(s) * sizeScale(s);
export const lineHeight = (s: Stroke) => Math.max(20, s.width * 6) * strokeScale(s) * sizeScale(s);
export const markerRadius = (s: Stroke) => Math.max(14, s.width * 4) * strokeScale(s) * sizeScale(s);

// Which appearance options each tool accepts; anything else is dropped.
const APPEARANCE: Record<string, readonly string[]> = {
  fill: ['rectangle', 'ellipse'],
  rounded: ['rectangle'],
  dashed: ['rectangle', 'ellipse', 'line', 'arrow'],
  arrowheads: ['arrow'],
  shape: ['spotlight', 'magnifier'],
  focus: ['spotlight'],
};

export type Appearance = Partial<Pick<Stroke, 'fill' | 'rounded' | 'dashed' | 'arrowheads' | 'shape' | 'focus'>>;

export function takesAppearance(tool: Tool, option: keyof Appearance): boolean {
  return APPEARANCE[option].includes(tool);
}

export function withAppearance(stroke: Stroke, options: Appearance): Stroke {
  const next: Stroke = { ...stroke };
  for (const [key, value] of Object.entries(options)) {
    if (APPEARANCE[key]?.includes(stroke.tool)) next[key] = value;
  }
  if (next.fill === 'filled' || next.fill === 'translucent') delete next.dashed;
  return next;
}

export function cleanMarkerLabel(label: string): string {
  // eslint-disable-next-line no-control-regex
  return label
    .replace(/[\s\u0000-\u001f\u007f-\u009f]+/g, ' ')
    .trim()
    .slice(0, 40);
}

// Which strokes a colour or a width change reaches.
export function takesColour(stroke: Stroke): boolean {
  return !['pixelate', 'pointer', 'spotlight', 'erase'].includes(stroke.tool);
}

export function takesWidth(stroke: Stroke): boolean {
  if (['block_highlight', 'pointer', 'erase'].includes(stroke.tool)) return false;
  if (stroke.fill === 'filled' || stroke.fill === 'translucent') return false;
  return !(stroke.tool === 'pixelate' && (stroke.redactionStyle ?? 'pixelate') === 'black_out');
}

export const SWATCHES = ['#fa5f55', '#ff9f1a', '#ffd43b', '#2fbf71', '#4da3ff', '#1f2328'] as const;
export const WIDTH_PRESETS = { S: 2, M: 4, L: 8 } as const;

// Relative luminance with the 0.03928 threshold, as the marker text rule uses.
export function markerTextColour(colour: string): '#000' | '#fff' {
  const m = /^#([0-9a-f]{6})$/i.exec(colour);
  const v = m ? parseInt(m[1], 16) : 0xfa5f55;
  const lin = (c: number) => {
    const x = c / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  };
  const l = 0.2126 * lin((v >> 16) & 255) + 0.7152 * lin((v >> 8) & 255) + 0.0722 * lin(v & 255);
  return l > 0.179 ? '#000' : '#fff';
}
