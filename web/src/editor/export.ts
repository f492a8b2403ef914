// The windowed editor's hand-off: the flattened PNG as the raw body of
// `export_editor_image`, with the action and lengths in request headers.
import type { CommandAnswer } from '../bridge/commands.generated';
import { fill, translate, type TextKey } from '../bridge/i18n';
import { invoke } from '../bridge/shell';
import type { Settings } from '../bridge/settings';
import type { Stroke } from './model';
import { drawStrokes } from './render';
import { EXPORT_LIMITS, isActive, type Look } from './background';
import { composeFrame } from './background-picture';
import { encodePng } from './png';
import { createSurface, shrinkSurface, surfaceContext } from './surface';
import { strokesInCrop } from './crop';
import { isCapturedCursor } from './cursor';
import { pointerBox } from './marks';
import type { Rect } from '../capture/geometry';
import { binaryMessage } from '../capture/export';

// The warnings the PDF writer gives that have a text of their own.
const PDF_WARNINGS = new Set([
  'headerUnsupported',
  'footerUnsupported',
  'watermarkUnsupported',
  'ocrUnavailable',
  'ocrFailed',
  'layerEntriesDropped',
]);

// "Saved: {path}" and the text of each known warning, as both views show it.
export function savedPdfText(path: string, warnings: readonly string[]): string {
  const texts = [...new Set(warnings)]
    .filter((w) => PDF_WARNINGS.has(w))
    .map((w) => translate(`doc.warning.${w}` as TextKey));
  return [fill(translate('doc.saved'), { path }), ...texts].join(' ');
}

// The share link's message, which says whether it is on the clipboard.
export function shareLinkText(url: string, copied: boolean): string {
  return fill(translate(copied ? 'editor.linkReadyCopied' : 'editor.linkReady'), { url });
}

export type EditorAction = 'copy' | 'save' | 'saveAs' | 'savePdf' | 'upload' | 'pin' | 'document';

// Whether an editable copy goes along with this action.
export function keepsEditableCopy(
  action: EditorAction,
  settings: Pick<Settings, 'keepEditableCaptures' | 'keepEditableClipboard'>,
): boolean {
  if (action === 'savePdf' || action === 'document') return false;
  if (action === 'pin') return settings.keepEditableCaptures || settings.keepEditableClipboard;
  if (action === 'copy') return settings.keepEditableClipboard;
  return settings.keepEditableCaptures;
}

// What the background frames: the exported area with its strokes, as the
// outputs export it.
export function cropSource(image: CanvasImageSource, strokes: readonly Stroke[], crop: Rect) {
  const drawn = strokesInCrop(strokes, crop);
  return {
    width: crop.width,
    height: crop.height,
    paint: (ctx: CanvasRenderingContext2D) => {
      ctx.drawImage(image, -crop.x, -crop.y);
      drawStrokes(ctx, drawn);
    },
  };
}

export interface EditorExport {
  action: EditorAction;
  flattened: Uint8Array;
  // The bare image and its strokes, when an editable copy is kept.
  source?: Uint8Array;
  annotations?: readonly Stroke[];
  destinationId?: string;
  confirmedTarget?: string;
}

export interface Framed {
  body: Uint8Array;
  headers: Record<string, string>;
}

export function frameEditorExport(request: EditorExport): Framed {
  const headers: Record<string, string> = { 'quillex-editor-action': request.action };
  if (request.action === 'upload') {
    headers['quillex-editor-destination'] = encodeURIComponent(request.destinationId ?? '');
    headers['quillex-editor-confirmed-target'] = encodeURIComponent(request.confirmedTarget ?? '');
  }
  const withSource = request.source && request.action !== 'savePdf' && request.action !== 'document';
  if (!withSource) return { body: request.flattened, headers };
  const source = request.source!;
  const json = new TextEncoder().encode(JSON.stringify(request.annotations ?? []));
  const body = new Uint8Array(request.flattened.byteLength + source.byteLength + json.byteLength);
  body.set(request.flattened, 0);
  body.set(source, request.flattened.byteLength);
  body.set(json, request.flattened.byteLength + source.byteLength);
  headers['quillex-editor-flattened-length'] = String(request.flattened.byteLength);
  headers['quillex-editor-source-length'] = String(source.byteLength);
  return { body, headers };
}

// The answer of `export_editor_image`; `savedPdf` is null when the user
// cancelled the file chooser.
export type ExportResult = CommandAnswer['export_editor_image'];

// Whether the editor closes after this answer.
export function closesEditor(result: ExportResult): boolean {
  if (typeof result === 'string') return true;
  if ('saved' in result) return result.saved !== null;
  if ('savedPdf' in result) return result.savedPdf !== null && result.savedPdf.warnings.length === 0;
  return result.uploaded.closed;
}

export function sendEditorExport(request: EditorExport): Promise<ExportResult> {
  const { body, headers } = frameEditorExport(request);
  return invoke('export_editor_image', body, { headers });
}

// The canvas as a PNG (getImageData gives unpremultiplied pixels, which is
// what PNG stores).
function canvasPng(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  const pixels = surfaceContext(canvas).getImageData(0, 0, canvas.width, canvas.height);
  return encodePng(pixels.data, canvas.width, canvas.height);
}

export interface Flattened {
  flattened: Uint8Array;
  source?: Uint8Array;
  // where the picture sits in the flattened image, in its pixels
  placement: [number, number, number, number];
}

export function pngDataUrl(png: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < png.length; i += 0x8000) binary += String.fromCharCode(...png.subarray(i, i + 0x8000));
  return `data:image/png;base64,${btoa(binary)}`;
}

// The crop of the image with the strokes drawn (framed when a background
// look is active), and the bare crop when a copy is kept. Strokes are in
// image pixels; the crop is whole pixels inside the image.
export async function flatten(
  image: CanvasImageSource & { width: number; height: number },
  strokes: readonly Stroke[],
  keepSource: boolean,
  look: Look | null = null,
  crop: Rect = { x: 0, y: 0, width: image.width, height: image.height },
): Promise<Flattened> {
  const canvas = createSurface(crop.width, crop.height);
  const drawn = strokesInCrop(strokes, crop);
  try {
    const ctx = surfaceContext(canvas);
    ctx.drawImage(image, -crop.x, -crop.y);
    const source = keepSource ? await canvasPng(canvas) : undefined;
    if (look && isActive(look)) {
      const paint = (c: CanvasRenderingContext2D) => {
        c.drawImage(image, -crop.x, -crop.y);
        drawStrokes(c, drawn);
      };
      const framed = await composeFrame(look, { width: crop.width, height: crop.height, paint }, EXPORT_LIMITS);
      try {
        return { flattened: await canvasPng(framed.canvas), source, placement: framed.placement };
      } finally {
        shrinkSurface(framed.canvas);
      }
    }
    drawStrokes(ctx, drawn);
    return { flattened: await canvasPng(canvas), source, placement: [0, 0, crop.width, crop.height] };
  } finally {
    shrinkSurface(canvas);
  }
}

// What `send_to_agent` takes: the framed composition or the flattened crop,
// with where the picture sits in it and the crop-relative strokes.
export async function agentMessage(
  image: CanvasImageSource & { width: number; height: number },
  strokes: readonly Stroke[],
  look: Look | null,
  crop: Rect,
  captureId: string,
): Promise<Uint8Array> {
  const { flattened, placement } = await flatten(image, strokes, false, look, crop);
  return binaryMessage({ captureId, crop, imagePlacement: placement, annotations: agentAnnotations(strokes, crop) }, [
    flattened,
  ]);
}

// The crop-relative strokes an agent gets: a captured cursor that lies
// wholly outside the crop was not part of what the user sent.
export function agentAnnotations(strokes: readonly Stroke[], crop: Rect): Stroke[] {
  const inside = strokes.filter((s) => {
    if (!isCapturedCursor(s)) return true;
    const box = pointerBox(s);
    return (
      box.x < crop.x + crop.width &&
      crop.x < box.x + box.width &&
      box.y < crop.y + crop.height &&
      crop.y < box.y + box.height
    );
  });
  return strokesInCrop(inside, crop);
}
