// The messages the overlay sends the back end with a finished capture.
import { errorMessage, readFailure } from '../bridge/errors';
import type { Rect } from './geometry';

export interface Draft {
  selection: Rect | null;
  annotations: unknown[];
  cursorOn: boolean;
}

export interface ExportRequest {
  action: 'copy' | 'save' | 'savePdf' | 'pin' | 'upload';
  captureId: string;
  draft: Draft;
  center?: [number, number];
  automatic?: boolean;
  target?: 'ask';
  keepEditable: boolean;
  flattened: Uint8Array;
  source?: Uint8Array; // the bare crop, when the flattened image has strokes
  cropAnnotations?: unknown[];
  destinationId?: string;
  confirmedTarget?: string;
  region?: Rect;
  styled?: [number, number];
}

// A 32-bit little-endian length, that many bytes of UTF-8 JSON, then the
// flattened PNG and, when one is kept apart, the editable source PNG.
export function buildExportMessage(request: ExportRequest): Uint8Array {
  const meta: Record<string, unknown> = {
    action: request.action,
    captureId: request.captureId,
    draft: request.draft,
    flattenedLength: request.flattened.byteLength,
  };
  if (request.center) meta.center = request.center;
  if (request.automatic) meta.automatic = true;
  if (request.target) meta.target = request.target;
  if (request.destinationId !== undefined) meta.destinationId = request.destinationId;
  if (request.confirmedTarget !== undefined) meta.confirmedTarget = request.confirmedTarget;
  if (request.region) meta.region = request.region;
  if (request.styled) meta.styled = request.styled;
  const source = request.keepEditable ? request.source : undefined;
  if (request.keepEditable) {
    if (source) {
      meta.sourceLength = source.byteLength;
      meta.annotations = request.cropAnnotations ?? [];
    } else {
      meta.sourceSameAsFlattened = true;
      meta.annotations = [];
    }
  }
  return binaryMessage(meta, source ? [request.flattened, source] : [request.flattened]);
}

// The shared binary form: a 32-bit little-endian length, that many bytes of
// UTF-8 JSON, then the files one after another.
export function binaryMessage(meta: unknown, files: readonly Uint8Array[]): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify(meta));
  const total = files.reduce((n, f) => n + f.byteLength, 4 + json.byteLength);
  const message = new Uint8Array(total);
  new DataView(message.buffer).setUint32(0, json.byteLength, true);
  message.set(json, 4);
  let at = 4 + json.byteLength;
  for (const file of files) {
    message.set(file, at);
    at += file.byteLength;
  }
  return message;
}

// Opening before anything was captured only means "wait for the shortcut".
// The app says so with the code "no_capture" beside a message in the user's
// language, for the payload read and for a frame read whose capture ended
// between the two reads.
export function isNoCaptureError(error: unknown): boolean {
  if (readFailure(error).code === 'no_capture') return true;
  const message = errorMessage(error);
  return message.includes('No capture') || message.includes('no capture');
}
