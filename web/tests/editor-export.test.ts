import { describe, expect, it } from 'vitest';
import {
  agentAnnotations,
  closesEditor,
  frameEditorExport,
  savedPdfText,
  shareLinkText,
  type ExportResult,
} from '../src/editor/export';
import type { Stroke } from '../src/editor/model';
import { keepsEditableCopy } from '../src/editor/export';
import { cancelTip, outputButtons } from '../src/editor/view-actions';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { normalizeSettings, type Settings } from '../src/bridge/settings';
import { saveQuickChange } from '../src/editor/view-dialogs';

const png = (n: number, fill: number) => new Uint8Array(n).fill(fill);

describe('export framing', () => {
  it('sends the flattened PNG alone as the body when no copy is kept', () => {
    const flattened = png(5, 1);
    const framed = frameEditorExport({ action: 'save', flattened });
    expect(framed.body).toBe(flattened);
    expect(framed.headers).toEqual({ 'quillex-editor-action': 'save' });
  });

  it('puts flattened, source and the annotations JSON one after another with their lengths', () => {
    const annotations = [{ tool: 'rectangle' as const, points: [{ x: 1, y: 2 }], color: '#000000', width: 3 }];
    const framed = frameEditorExport({ action: 'pin', flattened: png(3, 1), source: png(4, 2), annotations });
    expect(framed.headers).toEqual({
      'quillex-editor-action': 'pin',
      'quillex-editor-flattened-length': '3',
      'quillex-editor-source-length': '4',
    });
    expect([...framed.body.slice(0, 7)]).toEqual([1, 1, 1, 2, 2, 2, 2]);
    expect(JSON.parse(new TextDecoder().decode(framed.body.slice(7)))).toEqual(annotations);
  });

  it.each(['savePdf', 'document'] as const)('%s never carries a source', (action) => {
    const framed = frameEditorExport({ action, flattened: png(2, 1), source: png(2, 2), annotations: [] });
    expect(framed.body.byteLength).toBe(2);
    expect(framed.headers['quillex-editor-source-length']).toBeUndefined();
  });

  it('writes a document page back with the flattened PNG alone and only the action header', () => {
    const flattened = png(6, 3);
    const framed = frameEditorExport({ action: 'document', flattened, source: png(4, 2), annotations: [] });
    expect(framed.body).toBe(flattened);
    expect(framed.headers).toEqual({ 'quillex-editor-action': 'document' });
  });

  it('encodes the upload destination and target', () => {
    const framed = frameEditorExport({
      action: 'upload',
      flattened: png(1, 1),
      destinationId: 'my dest',
      confirmedTarget: 'https://x/ä',
    });
    expect(framed.headers['quillex-editor-destination']).toBe('my%20dest');
    expect(framed.headers['quillex-editor-confirmed-target']).toBe('https%3A%2F%2Fx%2F%C3%A4');
  });
});

describe('after the answer', () => {
  it.each<[ExportResult, boolean]>([
    ['copied', true],
    ['pinned', true],
    ['applied', true],
    [{ saved: '/tmp/a.png' }, true],
    [{ saved: null }, false],
    [{ savedPdf: { path: '/a.pdf', warnings: [] } }, true],
    [{ savedPdf: { path: '/a.pdf', warnings: ['fonts'] } }, false],
    // the PDF file chooser was cancelled: nothing saved, the editor stays
    [{ savedPdf: null }, false],
    [{ uploaded: { url: 'u', copied: true, closed: false } }, false],
    [{ uploaded: { url: 'u', copied: true, closed: true } }, true],
  ])('%j closes: %s', (result, closes) => expect(closesEditor(result)).toBe(closes));

  it.each([
    ['copy', false, true, true],
    ['copy', true, false, false],
    ['save', true, false, true],
    ['saveAs', false, true, false],
    ['pin', false, true, true],
    ['pin', true, false, true],
    ['pin', false, false, false],
    ['savePdf', true, true, false],
    ['document', true, true, false],
  ] as const)('%s with captures %s and clipboard %s keeps a copy: %s', (action, captures, clipboard, keeps) => {
    expect(keepsEditableCopy(action, { keepEditableCaptures: captures, keepEditableClipboard: clipboard })).toBe(keeps);
  });
});

describe('the action bar', () => {
  it.each([
    [true, ['document', 'copy', 'save']],
    [false, ['copy', 'save']],
  ])('a request with document %s offers %j', (documentPage, buttons) => {
    expect(outputButtons(documentPage)).toEqual(buttons);
  });

  it.each([
    ['discard', 'Cancel (Esc)'],
    [undefined, 'Cancel (Esc)'],
    ['copy', 'Cancel'],
    ['save', 'Cancel'],
  ])('with Escape set to %s the Cancel tooltip reads %j', async (escapeAction, tip) => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    expect(cancelTip(escapeAction)).toBe(tip);
  });
});

describe('answer texts shown by both views', () => {
  it.each([
    ['no warning', [], 'Saved: /tmp/a.pdf'],
    [
      'a known warning once, however often it came',
      ['ocrFailed', 'ocrFailed'],
      'Saved: /tmp/a.pdf Text recognition failed on some pages.',
    ],
    ['a code without a text of its own is left out', ['somethingNew'], 'Saved: /tmp/a.pdf'],
  ])('a saved PDF: %s', async (_name, warnings, expected) => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    expect(savedPdfText('/tmp/a.pdf', warnings)).toBe(expected);
  });

  it('the share link says whether it is on the clipboard', async () => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    expect(shareLinkText('https://x/1', true)).toBe('Share link (copied to clipboard): https://x/1');
    expect(shareLinkText('https://x/1', false)).toBe('Share link: https://x/1');
  });
});

describe('a quick setting saved from either view', () => {
  const stored = normalizeSettings({ format: 'png', showCursor: false });
  it('saves the stored settings read again with the one key changed', async () => {
    const written: Settings[] = [];
    let kept: Settings | null = null;
    const failure = await saveQuickChange({ showCursor: true }, (s) => (kept = s), {
      getSettings: async () => stored,
      saveSettings: async (s) => {
        written.push(s);
        return s;
      },
    });
    expect(failure).toBeNull();
    expect(written).toEqual([{ ...stored, showCursor: true }]);
    expect(kept).toEqual({ ...stored, showCursor: true });
  });

  it.each<[string, unknown, string]>([
    ['an error', new Error('disk full'), 'disk full'],
    ['a back-end answer with a message', { message: 'settings are locked' }, 'settings are locked'],
    ['a bare text', 'no settings file', 'no settings file'],
  ])('gives the message of %s and keeps nothing', async (_, thrown, message) => {
    let kept = false;
    const failure = await saveQuickChange({ format: 'jpeg' }, () => (kept = true), {
      getSettings: async () => stored,
      saveSettings: async () => Promise.reject(thrown),
    });
    expect(failure).toBe(message);
    expect(kept).toBe(false);
  });
});

describe('the agent hand-off', () => {
  const PNG =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const cursorAt = (x: number, y: number, captured = true): Stroke => ({
    tool: 'pointer',
    points: [{ x, y }],
    color: '#000000',
    width: 1,
    pointer: { shape: 'image', captured, image: { dataUrl: PNG, width: 16, height: 24, hotX: 0, hotY: 0 } },
  });
  const crop = { x: 100, y: 100, width: 200, height: 100 };
  const arrow: Stroke = {
    tool: 'arrow',
    points: [
      { x: 0, y: 0 },
      { x: 150, y: 150 },
    ],
    color: '#ff0000',
    width: 4,
  };

  it.each([
    ['inside the crop', cursorAt(150, 150), true],
    ['over the crop edge', cursorAt(90, 90), true],
    ['wholly left of the crop', cursorAt(10, 150), false],
    ['wholly below the crop', cursorAt(150, 400), false],
    ['touching the crop only at its corner', cursorAt(84, 76), false],
  ])('a captured cursor %s is kept: %s', (_name, cursor, kept) => {
    const annotations = agentAnnotations([arrow, cursor], crop);
    expect(annotations.some((s) => s.tool === 'pointer')).toBe(kept);
    // Every other stroke stays, moved into the crop's frame.
    expect(annotations[0].points[0]).toEqual({ x: -100, y: -100 });
  });

  it('keeps a pointer the user drew, wherever it lies', () => {
    expect(agentAnnotations([cursorAt(10, 10, false)], crop)).toHaveLength(1);
  });
});
