// What the overlay's outputs decide before and after they talk to the back
// end: which actions the bar offers, what an export carries, and what its
// answer does to the overlay.
import type { CommandAnswer } from '../../bridge/commands.generated';
import type { Settings } from '../../bridge/settings';
import { DEFAULT_LOOK, type BackgroundPresets, type Look } from '../../editor/background';
import { keepsEditableCopy } from '../../editor/export';
import type { Stroke } from '../../editor/model';
import { destinationAddress, type Destination } from '../../settings/upload-destinations';
import type { Draft, ExportRequest } from '../export';
import type { Rect } from '../geometry';

export type OverlayAction = 'copy' | 'save' | 'savePdf' | 'pin' | 'upload';

export interface BarEnvironment {
  // running in the app, not as a demonstration
  shell: boolean;
  pins: boolean;
  canScan: boolean;
}

export interface OverlayBar {
  primary: 'copy' | 'save';
  saveAs: boolean;
  savePdf: boolean;
  pin: boolean;
  askAi: boolean;
  findSensitive: boolean;
}

export function overlayBar(settings: Pick<Settings, 'imageDestination'>, env: BarEnvironment): OverlayBar {
  return {
    primary: settings.imageDestination === 'clipboard' ? 'copy' : 'save',
    // every save already asks where to
    saveAs: settings.imageDestination !== 'ask',
    savePdf: env.shell,
    pin: env.shell && env.pins,
    askAi: env.shell,
    findSensitive: env.shell && env.canScan,
  };
}

// Whether an editable copy goes along: as in the image editor window, never in a demonstration.
export function keepsEditable(
  kind: OverlayAction,
  settings: Pick<Settings, 'keepEditableCaptures' | 'keepEditableClipboard'>,
  demo: boolean,
): boolean {
  return !demo && keepsEditableCopy(kind, settings);
}

export interface ExportInput {
  kind: OverlayAction;
  captureId: string;
  draft: Draft;
  area: Rect;
  strokes: readonly Stroke[];
  keep: boolean;
  framed: boolean;
  flattened: Uint8Array;
  // the bare crop, present when the image is not plain and a copy is kept
  source?: Uint8Array;
  // the framed image's size, for a pin
  framedSize?: [number, number];
  automatic?: boolean;
  target?: 'ask';
  destination?: Destination;
}

// Whether the bare crop must be sent apart from the flattened image.
export function needsSource(keep: boolean, strokes: number, guides: number, framed: boolean): boolean {
  return keep && (strokes > 0 || guides > 0 || framed);
}

export function exportRequest(
  input: ExportInput,
  cropStrokes: (strokes: readonly Stroke[], area: Rect) => Stroke[],
): ExportRequest {
  const { area } = input;
  const request: ExportRequest = {
    action: input.kind,
    captureId: input.captureId,
    draft: input.draft,
    center: [area.x + area.width / 2, area.y + area.height / 2],
    automatic: input.automatic,
    target: input.kind === 'save' ? input.target : undefined,
    keepEditable: input.keep,
    flattened: input.flattened,
    source: input.source,
    // the source's strokes are relative to the crop, never the guides
    cropAnnotations: input.source ? cropStrokes(input.strokes, area) : undefined,
  };
  if (input.kind === 'pin') {
    request.region = area;
    if (input.framed && input.framedSize) request.styled = input.framedSize;
  }
  if (input.kind === 'upload' && input.destination) {
    request.destinationId = input.destination.id;
    request.confirmedTarget = destinationAddress(input.destination);
  }
  return request;
}

// The answer of `export_capture`.
export type ExportAnswer = CommandAnswer['export_capture'];

export type Settled =
  | { close: true }
  | {
      close: false;
      toast?: { key: 'pdf'; path: string; warnings: string[] } | { key: 'link'; url: string; copied: boolean };
    };

// What an answer does: close the overlay, or keep it open with a message.
export function settleAnswer(result: ExportAnswer): Settled {
  if (typeof result === 'string') return { close: true };
  if ('saved' in result) return { close: result.saved !== null };
  if ('savedPdf' in result) {
    if (result.savedPdf === null) return { close: false };
    const warnings = [...new Set(result.savedPdf.warnings)];
    return warnings.length === 0
      ? { close: true }
      : { close: false, toast: { key: 'pdf', path: result.savedPdf.path, warnings } };
  }
  const { url, copied, closed } = result.uploaded;
  return closed ? { close: true } : { close: false, toast: { key: 'link', url, copied } };
}

// The width and height a PNG's header gives.
export function pngSize(png: Uint8Array): [number, number] {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  return [view.getUint32(16), view.getUint32(20)];
}

// The look a capture opens with: the preset chosen to apply by itself,
// unless the capture asks for none or only picks an area for another use.
export function automaticLook(
  presets: BackgroundPresets,
  capture: { skipBackground?: boolean; selectionOnly?: boolean; action: string },
): Look {
  if (capture.skipBackground || (capture.selectionOnly && capture.action !== 'capturePin')) return DEFAULT_LOOK;
  return presets.items.find((p) => p.id === presets.autoApply)?.look ?? DEFAULT_LOOK;
}

export interface DemoFile {
  name: string;
  type: 'image/png' | 'image/jpeg' | 'image/webp';
  // 0 to 1, for the lossy formats
  quality?: number;
}

// The file a demonstration downloads: the chosen format, except that WebP
// is kept only for a framed image; the rest is PNG.
export function demoSaveFile(
  settings: Pick<Settings, 'format' | 'jpegQuality'>,
  framed: boolean,
  now: number,
): DemoFile {
  const quality = Math.min(1, Math.max(0, (Number.isFinite(settings.jpegQuality) ? settings.jpegQuality : 90) / 100));
  if (settings.format === 'jpeg') return { name: `quillex-${now}.jpg`, type: 'image/jpeg', quality };
  if (settings.format === 'webp' && framed) return { name: `quillex-${now}.webp`, type: 'image/webp', quality };
  return { name: `quillex-${now}.png`, type: 'image/png' };
}
