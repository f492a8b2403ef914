import { describe, expect, it } from 'vitest';
import { signal } from '@preact/signals';
import { setLook, skipAutomaticLook, type Overlay } from '../src/capture/overlay/state';
import { buildExportMessage, isNoCaptureError } from '../src/capture/export';
import { DEFAULT_LOOK, type BackgroundPresets, type Look } from '../src/editor/background';
import {
  automaticLook,
  demoSaveFile,
  exportRequest,
  keepsEditable,
  needsSource,
  overlayBar,
  pngSize,
  settleAnswer,
  type ExportAnswer,
  type ExportInput,
  type OverlayAction,
} from '../src/capture/overlay/decisions';
import { strokesInCrop } from '../src/editor/crop';
import { quickFormats } from '../src/editor/view-dialogs';
import { shareOffer } from '../src/editor/share';
import type { Stroke } from '../src/editor/model';
import {
  newDestination,
  type CustomHttpDestination,
  type Destination,
  type S3Destination,
} from '../src/settings/upload-destinations';

const http = (id: string, name: string, endpoint = 'https://up.example.com/api') =>
  newDestination('customHttp', { id, name, endpoint }) as CustomHttpDestination;
const s3 = (id: string): S3Destination => ({
  ...(newDestination('s3', { id, name: 'Bucket', endpoint: 'https://s3.example.com//' }) as S3Destination),
  bucket: 'shots',
});

// The JSON header and the files after it, as the back end reads them.
function decode(message: Uint8Array): { meta: Record<string, unknown>; rest: number[] } {
  const length = new DataView(message.buffer, message.byteOffset).getUint32(0, true);
  const meta = JSON.parse(new TextDecoder().decode(message.subarray(4, 4 + length)));
  return { meta, rest: [...message.subarray(4 + length)] };
}

const rect: Stroke = {
  tool: 'rectangle',
  points: [
    { x: 110, y: 220 },
    { x: 150, y: 260 },
  ],
  color: '#fa5f55',
  width: 4,
};
const area = { x: 100, y: 200, width: 80, height: 60 };

function input(over: Partial<ExportInput>): ExportInput {
  return {
    kind: 'save',
    captureId: 'cap-1',
    draft: { selection: area, annotations: [rect], cursorOn: false },
    area,
    strokes: [rect],
    keep: false,
    framed: false,
    flattened: new Uint8Array([1, 1, 1]),
    ...over,
  };
}

describe('the overlay action bar', () => {
  it.each<[string, 'clipboard' | 'folder' | 'ask', boolean, Partial<ReturnType<typeof overlayBar>>]>([
    ['copy first for the clipboard', 'clipboard', true, { primary: 'copy', saveAs: true }],
    ['save first for a folder', 'folder', true, { primary: 'save', saveAs: true }],
    ['no separate location choice when every save asks', 'ask', true, { primary: 'save', saveAs: false }],
    [
      'shell-only items gone in the demo',
      'folder',
      false,
      { savePdf: false, pin: false, askAi: false, findSensitive: false },
    ],
    ['shell items in the app', 'folder', true, { savePdf: true, pin: true, askAi: true, findSensitive: true }],
  ])('%s', (_, imageDestination, shell, want) => {
    expect(overlayBar({ imageDestination }, { shell, pins: true, canScan: true })).toMatchObject(want);
  });

  it('offers no pin without pins and no scan without the scanner', () => {
    expect(overlayBar({ imageDestination: 'folder' }, { shell: true, pins: false, canScan: false })).toMatchObject({
      pin: false,
      findSensitive: false,
    });
  });
});

describe('the share confirmation offer', () => {
  it.each<[string, Destination[], string | null, boolean, string[] | null, string | null]>([
    ['nothing without a destination', [], null, false, null, null],
    ['nothing when no destination has an endpoint', [http('a', 'A', ' ')], null, false, null, null],
    ['one destination, no choice to make', [http('a', 'A')], null, false, ['a'], 'a'],
    ['the default preselected among two', [http('a', 'A'), s3('b')], 'b', false, ['a', 'b'], 'b'],
    ['the first when the default is gone', [http('a', 'A'), s3('b')], 'zz', false, ['a', 'b'], 'a'],
    ['an automatic upload offers only the default', [http('a', 'A'), s3('b')], 'b', true, ['b'], 'b'],
  ])('%s', (_, uploadDestinations, defaultUploadDestination, automatic, ids, selected) => {
    const offer = shareOffer({ uploadDestinations, defaultUploadDestination }, automatic);
    if (ids === null) {
      expect(offer).toBeNull();
      return;
    }
    expect(offer!.configured.map((d) => d.id)).toEqual(ids);
    expect(offer!.selected.id).toBe(selected);
    expect(offer!.defaultId).toBe(defaultUploadDestination);
  });
});

describe('editable copies', () => {
  const settings = (keepEditableCaptures: boolean, keepEditableClipboard: boolean) => ({
    keepEditableCaptures,
    keepEditableClipboard,
  });
  it.each<[OverlayAction, boolean, boolean, boolean, boolean]>([
    ['copy', false, true, false, true],
    ['copy', true, false, false, false],
    ['save', true, false, false, true],
    ['upload', true, false, false, true],
    ['pin', false, true, false, true],
    ['pin', true, false, false, true],
    ['savePdf', true, true, false, false],
    ['save', true, true, true, false],
  ])('%s with captures %s, clipboard %s, demo %s keeps a copy: %s', (kind, captures, clipboard, demo, want) => {
    expect(keepsEditable(kind, settings(captures, clipboard), demo)).toBe(want);
  });

  it.each<[boolean, number, number, boolean, boolean]>([
    [false, 3, 0, true, false],
    [true, 0, 0, false, false],
    [true, 1, 0, false, true],
    [true, 0, 2, false, true],
    [true, 0, 0, true, true],
  ])('keep %s, %s strokes, %s guides, framed %s sends the bare crop: %s', (keep, strokes, guides, framed, want) => {
    expect(needsSource(keep, strokes, guides, framed)).toBe(want);
  });
});

describe('what an overlay export carries', () => {
  it('a plain copy with an editable copy kept sends one PNG marked as its own source', () => {
    const { meta, rest } = decode(
      buildExportMessage(exportRequest(input({ kind: 'copy', strokes: [], keep: true }), strokesInCrop)),
    );
    expect(meta).toMatchObject({
      action: 'copy',
      captureId: 'cap-1',
      flattenedLength: 3,
      sourceSameAsFlattened: true,
      annotations: [],
    });
    expect(meta.sourceLength).toBeUndefined();
    expect(rest).toEqual([1, 1, 1]);
  });

  it('a save with strokes sends the bare crop after the flattened image and the strokes relative to the crop', () => {
    const message = exportRequest(input({ keep: true, source: new Uint8Array([2, 2]) }), strokesInCrop);
    const { meta, rest } = decode(buildExportMessage(message));
    expect(meta).toMatchObject({ action: 'save', flattenedLength: 3, sourceLength: 2, center: [140, 230] });
    expect(meta.annotations).toEqual([
      {
        ...rect,
        points: [
          { x: 10, y: 20 },
          { x: 50, y: 60 },
        ],
      },
    ]);
    expect(meta.draft).toEqual({ selection: area, annotations: [rect], cursorOn: false });
    expect(rest).toEqual([1, 1, 1, 2, 2]);
  });

  it.each<[string, Partial<ExportInput>, Record<string, unknown>, string[]]>([
    ['a save to a chosen place asks for it', { target: 'ask' }, { target: 'ask' }, ['region', 'destinationId']],
    ['a copy never asks', { kind: 'copy', target: 'ask' }, {}, ['target']],
    ['a pin names its area', { kind: 'pin' }, { region: area }, ['styled']],
    [
      'a framed pin also its framed size',
      { kind: 'pin', framed: true, framedSize: [160, 140] },
      { region: area, styled: [160, 140] },
      [],
    ],
    ['an automatic flow says so', { automatic: true }, { automatic: true }, []],
    [
      'an upload names the confirmed destination',
      { kind: 'upload', destination: s3('b') },
      { destinationId: 'b', confirmedTarget: 'https://s3.example.com/shots' },
      ['target', 'region'],
    ],
    ['a PDF carries no source', { kind: 'savePdf' }, {}, ['sourceLength', 'sourceSameAsFlattened', 'annotations']],
  ])('%s', (_, over, want, absent) => {
    const { meta } = decode(buildExportMessage(exportRequest(input(over), strokesInCrop)));
    expect(meta).toMatchObject(want);
    for (const key of absent) expect(meta[key]).toBeUndefined();
  });

  it('reads the framed size from the PNG header', () => {
    const header = new Uint8Array(24);
    new DataView(header.buffer).setUint32(16, 1234);
    new DataView(header.buffer).setUint32(20, 567);
    expect(pngSize(header)).toEqual([1234, 567]);
  });
});

describe('after the answer', () => {
  it.each<[ExportAnswer, ReturnType<typeof settleAnswer>]>([
    ['copied', { close: true }],
    ['pinned', { close: true }],
    [{ saved: '/home/u/Pictures/a.png' }, { close: true }],
    // the file chooser was cancelled: the overlay stays
    [{ saved: null }, { close: false }],
    [{ savedPdf: { path: '/p.pdf', warnings: [] } }, { close: true }],
    [
      { savedPdf: { path: '/p.pdf', warnings: ['ocrFailed', 'ocrFailed'] } },
      { close: false, toast: { key: 'pdf', path: '/p.pdf', warnings: ['ocrFailed'] } },
    ],
    [{ savedPdf: null }, { close: false }],
    [{ uploaded: { url: 'https://x/f/1', copied: true, closed: true } }, { close: true }],
    [
      { uploaded: { url: 'https://x/f/1', copied: false, closed: false } },
      { close: false, toast: { key: 'link', url: 'https://x/f/1', copied: false } },
    ],
  ])('answered %j', (answer, want) => {
    expect(settleAnswer(answer)).toEqual(want);
  });
});

describe('the automatic background', () => {
  const framed: Look = { ...DEFAULT_LOOK, kind: 'solid', color: '#223344' };
  const presets: BackgroundPresets = {
    items: [{ id: 'p1', name: 'Framed', look: framed }],
    autoApply: 'p1',
    revision: 1,
  };
  it.each<[string, BackgroundPresets, { skipBackground?: boolean; selectionOnly?: boolean; action: string }, Look]>([
    ['applies the chosen preset', presets, { action: 'region' }, framed],
    ['none chosen, none applied', { ...presets, autoApply: null }, { action: 'region' }, DEFAULT_LOOK],
    ['skipped when the capture asks', presets, { action: 'region', skipBackground: true }, DEFAULT_LOOK],
    [
      'not for a selection handed to another use',
      presets,
      { action: 'captureScrolling', selectionOnly: true },
      DEFAULT_LOOK,
    ],
    ['kept for a pinned selection', presets, { action: 'capturePin', selectionOnly: true }, framed],
  ])('%s', (_, p, capture, want) => {
    expect(automaticLook(p, capture)).toEqual(want);
  });

  // Shift on an output skips the automatic look once, but never a look the
  // user has touched since.
  it.each<[string, boolean, Look]>([
    ['untouched, Shift skips it', false, DEFAULT_LOOK],
    ['edited, Shift keeps the edit', true, { ...framed, padding: 12 }],
  ])('%s', (_, edit, want) => {
    const o = { look: signal<Look>(framed), bookkeeping: { autoLook: true } } as unknown as Overlay;
    if (edit) setLook(o, { ...framed, padding: 12 });
    skipAutomaticLook(o);
    expect(o.look.value).toEqual(want);
  });
});

describe('what a demonstration saves', () => {
  const now = 1766166000123;
  it.each<[string, 'png' | 'jpeg' | 'webp', number, boolean, ReturnType<typeof demoSaveFile>]>([
    ['PNG by default', 'png', 90, false, { name: `quillex-${now}.png`, type: 'image/png' }],
    ['JPEG with its quality', 'jpeg', 75, false, { name: `quillex-${now}.jpg`, type: 'image/jpeg', quality: 0.75 }],
    ['JPEG also when framed', 'jpeg', 100, true, { name: `quillex-${now}.jpg`, type: 'image/jpeg', quality: 1 }],
    ['WebP for a framed image', 'webp', 60, true, { name: `quillex-${now}.webp`, type: 'image/webp', quality: 0.6 }],
    ['PNG for WebP without a frame', 'webp', 60, false, { name: `quillex-${now}.png`, type: 'image/png' }],
    [
      'a quality out of range held to 1',
      'jpeg',
      250,
      false,
      { name: `quillex-${now}.jpg`, type: 'image/jpeg', quality: 1 },
    ],
  ])('%s', (_, format, jpegQuality, framed, want) => {
    expect(demoSaveFile({ format, jpegQuality }, framed, now)).toEqual(want);
  });

  it('offers no WebP in the quick settings of a demonstration', () => {
    expect(quickFormats(true).map(([v]) => v)).toEqual(['png', 'jpeg']);
    expect(quickFormats(false).map(([v]) => v)).toEqual(['png', 'jpeg', 'webp']);
  });
});

// Only "nothing captured yet" makes the overlay wait; every other failure
// ends the capture with a message.
describe('an opening failure that only means waiting', () => {
  it.each([
    ['the code of the payload read', { code: 'no_capture', message: 'Aucune capture' }, true],
    ['the code of the frame read', { code: 'no_capture', message: 'Es wurde noch kein Bildschirm aufgenommen' }, true],
    ['an older English wording', new Error('No capture yet'), true],
    ['a window not ready', new Error('The capture window is not ready'), false],
    ['a cancelled capture', { code: 'capture', message: 'The capture was cancelled or changed' }, false],
  ])('%s', (_, error, waits) => {
    expect(isNoCaptureError(error)).toBe(waits);
  });
});
