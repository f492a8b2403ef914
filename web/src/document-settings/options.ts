// The document settings and the PDF options the back end's writer reads, as
// its settings and document answers declare them: defaults, the
// normalisation of what does not come from those answers (the user's edits,
// the browser preview's stored copy) and the export check.
import type { CommandAnswer } from '../bridge/commands.generated';

export type DocumentSettings = CommandAnswer['get_settings']['document'];
export type PdfOptions = DocumentSettings['pdf'];
export type PageSize = PdfOptions['pageSize'];
export type NamedPageSize = Extract<PageSize, string>;
export type Band = NonNullable<PdfOptions['header']>;
export type Align = Band['align'];
export type Watermark = NonNullable<PdfOptions['watermark']>;

export const NAMED_SIZES: readonly NamedPageSize[] = ['auto', 'fitWidth', 'a3', 'a4', 'a5', 'letter', 'legal'];
export const ORIENTATIONS = ['portrait', 'landscape'] as const;
export const SPLITS = ['smart', 'pages', 'single'] as const;
export const TEXT_LAYERS = ['auto', 'ocr', 'none'] as const;
export const ALIGNS: readonly Align[] = ['left', 'center', 'right'];

export const DEFAULT_PDF_OPTIONS: PdfOptions = {
  pageSize: 'auto',
  orientation: 'portrait',
  marginMm: 0,
  background: '#ffffff',
  split: 'smart',
  textLayer: 'auto',
  links: true,
  jpegQuality: null,
  header: null,
  footer: null,
  watermark: null,
};

export const NEW_BAND: Band = { template: '{title} - {url}', align: 'center', sizePt: 9, color: '#555555' };
export const NEW_CUSTOM_SIZE = { custom: { widthMm: 210, heightMm: 297 } };
export const JPEG_ON_QUALITY = 85;

export function newWatermark(text: string): Watermark {
  return { text, opacity: 0.15, sizePt: 48, color: '#000000', angleDeg: -30 };
}

const COLOUR = /^#[0-9a-fA-F]{6}$/;

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));
const codePoints = (text: string) => [...text].length;
const cut = (text: string, max: number) => [...text].slice(0, max).join('');
const listed = <T extends string>(list: readonly T[], v: unknown, fallback: T): T =>
  (list as readonly unknown[]).includes(v) ? (v as T) : fallback;
const number = (v: unknown, low: number, high: number, fallback: number) =>
  finite(v) ? clamp(v, low, high) : fallback;
const colour = (v: unknown, fallback: string) => (typeof v === 'string' && COLOUR.test(v) ? v.toLowerCase() : fallback);

function normalizeBand(raw: unknown): Band | null {
  if (!isObject(raw) || typeof raw.template !== 'string') return null;
  return {
    template: cut(raw.template, 512),
    align: listed(ALIGNS, raw.align, 'center'),
    sizePt: number(raw.sizePt, 4, 72, 9),
    color: colour(raw.color, '#555555'),
  };
}

function normalizeWatermark(raw: unknown): Watermark | null {
  if (!isObject(raw) || typeof raw.text !== 'string' || !raw.text.trim()) return null;
  return {
    text: cut(raw.text.trim(), 256),
    opacity: number(raw.opacity, 0, 1, 0.15),
    sizePt: number(raw.sizePt, 8, 200, 48),
    color: colour(raw.color, '#000000'),
    angleDeg: number(raw.angleDeg, -180, 180, -30),
  };
}

function normalizePageSize(raw: unknown): PageSize {
  if (isObject(raw) && isObject(raw.custom)) {
    const edge = (v: unknown, fallback: number) => clamp(finite(v) ? v : fallback, 20, 2000);
    return { custom: { widthMm: edge(raw.custom.widthMm, 210), heightMm: edge(raw.custom.heightMm, 297) } };
  }
  return listed(NAMED_SIZES, raw, 'auto');
}

export function normalizePdfOptions(raw: unknown): PdfOptions {
  if (!isObject(raw)) return structuredClone(DEFAULT_PDF_OPTIONS);
  return {
    pageSize: normalizePageSize(raw.pageSize),
    orientation: listed(ORIENTATIONS, raw.orientation, 'portrait'),
    marginMm: number(raw.marginMm, 0, 50, 0),
    background: colour(raw.background, '#ffffff'),
    split: listed(SPLITS, raw.split, 'smart'),
    textLayer: listed(TEXT_LAYERS, raw.textLayer, 'auto'),
    links: typeof raw.links === 'boolean' ? raw.links : true,
    jpegQuality: finite(raw.jpegQuality) ? Math.round(clamp(raw.jpegQuality, 1, 100)) : null,
    header: normalizeBand(raw.header),
    footer: normalizeBand(raw.footer),
    watermark: normalizeWatermark(raw.watermark),
  };
}

export function normalizeDocumentSettings(raw: unknown): DocumentSettings {
  if (!isObject(raw)) return { dpi: 150, pdf: normalizePdfOptions(undefined) };
  return { dpi: finite(raw.dpi) ? Math.round(clamp(raw.dpi, 72, 600)) : 150, pdf: normalizePdfOptions(raw.pdf) };
}

const within = (v: unknown, low: number, high: number) => finite(v) && v >= low && v <= high;

function bandFails(band: Band | null): boolean {
  if (band === null) return false;
  return (
    !band.template.trim() ||
    codePoints(band.template) > 512 ||
    !ALIGNS.includes(band.align) ||
    !within(band.sizePt, 4, 72) ||
    !COLOUR.test(band.color)
  );
}

// The keys that fail the check before an export, in the editor's order.
export function invalidPdfOptions(options: PdfOptions): string[] {
  const failed: string[] = [];
  const size = options.pageSize;
  const sizeOk =
    typeof size === 'string'
      ? NAMED_SIZES.includes(size)
      : isObject(size) &&
        isObject(size.custom) &&
        within(size.custom.widthMm, 20, 2000) &&
        within(size.custom.heightMm, 20, 2000);
  if (!sizeOk) failed.push('pageSize');
  if (!(ORIENTATIONS as readonly string[]).includes(options.orientation)) failed.push('orientation');
  if (!within(options.marginMm, 0, 50)) failed.push('marginMm');
  if (typeof options.background !== 'string' || !COLOUR.test(options.background)) failed.push('background');
  if (!(SPLITS as readonly string[]).includes(options.split)) failed.push('split');
  if (!(TEXT_LAYERS as readonly string[]).includes(options.textLayer)) failed.push('textLayer');
  const q = options.jpegQuality;
  if (q !== null && !(Number.isInteger(q) && q >= 1 && q <= 100)) failed.push('jpegQuality');
  if (bandFails(options.header)) failed.push('header');
  if (bandFails(options.footer)) failed.push('footer');
  const w = options.watermark;
  if (
    w !== null &&
    (!w.text.trim() ||
      codePoints(w.text) > 256 ||
      !within(w.opacity, 0, 1) ||
      !within(w.sizePt, 8, 200) ||
      !COLOUR.test(w.color) ||
      !within(w.angleDeg, -180, 180))
  )
    failed.push('watermark');
  return failed;
}

// What a text field shows while the user types: the options keep a trimmed
// text, and the field would lose a space the moment it is typed ("Top " →
// "Top") if it showed the stored text. The typed text stays while it is the
// stored one up to the ends, or while it is blank (a blank text is not
// stored); anything else (another window's value) shows the stored text.
export function typedFieldText(typed: string | null, stored: string): string {
  if (typed === null) return stored;
  return typed.trim() === '' || typed.trim() === stored.trim() ? typed : stored;
}
