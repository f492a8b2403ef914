import { describe, expect, it } from 'vitest';
import { computed, readSheet, type Element } from './css-cascade';
import { binaryMessage } from '../src/capture/export';
import {
  boxesByCategory,
  boxesOnScreen,
  checkedBoxes,
  cornerPosition,
  FAILED_SCAN,
  panelCorner,
  redactionStrokes,
  statusParts,
  type ScanResult,
} from '../src/editor/scan';

const result = (
  proposals: ScanResult['proposals'],
  ocr: ScanResult['ocr'] = 'read',
  faces: boolean | null = true,
): ScanResult => ({ proposals, ocr, faces_available: faces });
const box = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const crop = { x: 100, y: 50, width: 200, height: 100 };

describe('scan findings', () => {
  it.each([
    ['a whole box inside the crop', box(10, 10, 20, 5), true],
    ['reaching outside the crop', box(190, 10, 20, 5), false],
    ['touching the far edge', box(180, 95, 20, 5), true],
    ['no width', box(10, 10, 0, 5), false],
    ['a negative corner', box(-1, 10, 5, 5), false],
  ] as const)('keeps %s: %s', (_, raw, kept) => {
    const found = boxesByCategory([result([{ category: 'email', boxes: [raw] }])], crop);
    expect((found.get('email') ?? []).length).toBe(kept ? 1 : 0);
  });

  it('counts a box once per category across both answers', () => {
    const automatic = result([
      { category: 'email', boxes: [box(1, 1, 5, 5), box(1, 1, 5, 5)] },
      { category: 'face', boxes: [box(0, 0, 1, 1)] },
    ]);
    const literal = result([
      { category: 'literal', boxes: [box(1, 1, 5, 5)] },
      { category: 'email', boxes: [box(1, 1, 5, 5)] },
    ]);
    const found = boxesByCategory([automatic, literal], crop);
    expect(found.get('email')).toEqual([box(1, 1, 5, 5)]);
    expect(found.get('literal')).toEqual([box(1, 1, 5, 5)]);
    expect([...found.keys()]).toEqual(['email', 'face', 'literal']);
    // checked categories give each place once, in image pixels
    expect(checkedBoxes(found, new Set(['email', 'literal']), crop)).toEqual([box(101, 51, 5, 5)]);
    expect(checkedBoxes(found, new Set(['phone']), crop)).toEqual([]);
  });

  it.each([
    ['text read with matches', result([]), null, 2, ['found', 'review']],
    ['text read, nothing found', result([]), null, 0, ['found', 'review']],
    ['no text, faces unavailable', result([], 'no_text', false), null, 0, ['noText', 'facesUnavailable', 'review']],
    ['a failed scan', FAILED_SCAN, null, 0, ['ocrUnavailable', 'review']],
    ['a scan that read no text and looked for no faces', result([], null, null), null, 0, ['ocrUnavailable', 'review']],
    [
      'OCR unavailable but faces found',
      result([], 'unavailable', true),
      null,
      1,
      ['ocrUnavailable', 'found', 'review'],
    ],
    ['a text search that read text', FAILED_SCAN, result([]), 0, ['found', 'review']],
  ] as const)('the status for %s', (_, automatic, literal, count, parts) => {
    expect(statusParts(automatic, literal, count)).toEqual(parts);
  });

  it('turns boxes into black-out redactions at the capture scale', () => {
    expect(redactionStrokes([box(10, 20, 30, 40)], 2)).toEqual([
      {
        tool: 'pixelate',
        redactionStyle: 'black_out',
        color: '#000000',
        width: 4,
        scale: 2,
        points: [
          { x: 10, y: 20 },
          { x: 40, y: 60 },
        ],
      },
    ]);
  });

  it.each([
    ['nothing to cover', [], 'top-right'],
    ['findings at the top right', [box(700, 0, 300, 200)], 'top-left'],
    ['findings along the whole top', [box(0, 0, 1000, 200)], 'bottom-right'],
    ['findings everywhere but the bottom left', [box(0, 0, 1000, 400), box(500, 400, 500, 400)], 'bottom-left'],
  ] as const)('places the panel with %s in the %s corner', (_, boxes, corner) => {
    expect(panelCorner(boxes, box(0, 0, 1000, 800), { width: 300, height: 300 })).toBe(corner);
  });

  it.each([
    ['top-right', { left: 684, top: 16 }],
    ['top-left', { left: 16, top: 16 }],
    ['bottom-right', { left: 684, top: 484 }],
    ['bottom-left', { left: 16, top: 484 }],
  ] as const)('the %s corner keeps 16 px to the window edges', (corner, at) => {
    expect(cornerPosition(corner, box(0, 0, 1000, 800), { width: 300, height: 300 })).toEqual(at);
  });

  it('finds the boxes where the zoomed picture shows them', () => {
    // a 2000 px wide picture shown 500 px wide from (40, 60)
    const shown = boxesOnScreen([box(120, 240, 80, 16)], box(40, 60, 500, 375), 2000);
    expect(shown).toEqual([box(70, 120, 20, 4)]);
    // findings at the top right of the shown picture push the panel elsewhere
    const right = boxesOnScreen([box(1200, 0, 600, 300)], box(0, 0, 1000, 800), 2000);
    expect(panelCorner(right, box(0, 0, 1000, 800), { width: 300, height: 300 })).toBe('top-left');
  });

  it('shows the findings of a crop away from the corner once, at their place in the picture', () => {
    // the crop starts at (100, 50); the finding sits 10, 10 inside it
    const found = checkedBoxes(
      boxesByCategory([result([{ category: 'email', boxes: [box(10, 10, 20, 5)] }])], crop),
      new Set(['email']),
      crop,
    );
    // the picture shown at its own size from the window's corner
    expect(boxesOnScreen(found, box(0, 0, 1000, 800), 1000)).toEqual([box(110, 60, 20, 5)]);
  });
});

describe('the binary message', () => {
  it('is a little-endian JSON length, the JSON and the files in order', () => {
    const message = binaryMessage({ literal: 'ä' }, [new Uint8Array([1, 2]), new Uint8Array([3])]);
    const json = new TextEncoder().encode('{"literal":"ä"}');
    expect(new DataView(message.buffer).getUint32(0, true)).toBe(json.byteLength);
    expect([...message.slice(4, 4 + json.byteLength)]).toEqual([...json]);
    expect([...message.slice(4 + json.byteLength)]).toEqual([1, 2, 3]);
  });
});

describe('the scan dialog style', () => {
  const sheet = readSheet(new URL('../src/styles/editor.css', import.meta.url));
  const dialog: Element = { tag: 'div', classes: ['editor-dialog', 'editor-scan'] };

  it('keeps a category on one row while other labels of a dialog stack', () => {
    expect(computed(sheet, { tag: 'label', classes: ['editor-toggle'], parent: dialog }, 'display')).toBe('flex');
    expect(computed(sheet, { tag: 'label', parent: dialog }, 'display')).toBe('grid');
  });
});

describe('the presets group of the Background dialog', () => {
  const sheet = readSheet(new URL('../src/styles/editor.css', import.meta.url));
  const group: Element = {
    tag: 'fieldset',
    classes: ['editor-background-presets'],
    parent: { tag: 'div', classes: ['editor-dialog', 'editor-background'] },
  };

  it('stays inside the dialog when a preset name is long: the group may shrink and its lists with it', () => {
    // a fieldset's own minimum is its content's width
    expect(computed(sheet, group, 'min-width')).toBe('0');
    const list: Element = { tag: 'select', parent: { tag: 'label', classes: ['editor-choice'], parent: group } };
    expect(computed(sheet, list, 'max-width')).toBe('100%');
  });
});

describe('the options row of the windowed editor', () => {
  const sheet = readSheet(new URL('../src/styles/editor.css', import.meta.url));
  const slot: Element = { tag: 'div', classes: ['editor-options-slot'] };
  const row: Element = { tag: 'div', classes: ['editor-options'], parent: slot };

  it('keeps one steady height below the dock and wraps options that do not fit instead of cutting them', () => {
    expect(computed(sheet, slot, 'height')).toBe('42px');
    expect(computed(sheet, slot, 'flex')).toBe('none');
    expect(computed(sheet, row, 'position')).toBe('absolute');
    expect(computed(sheet, row, 'flex-wrap')).toBe('wrap');
    expect(computed(sheet, row, 'overflow')).toBe('visible');
    expect(computed(sheet, row, 'background')).toBe('var(--bg)');
  });
});

describe('what lies over the windowed editor’s stage', () => {
  const sheet = readSheet(new URL('../src/styles/editor.css', import.meta.url));
  const editor: Element = { tag: 'div', classes: ['image-editor'] };
  const layer = (element: Element) => Number(computed(sheet, element, 'z-index') ?? 0);
  const optionsRow = layer({ tag: 'div', classes: ['editor-options-slot'] });

  it.each([
    ['the share dialog', { tag: 'div', classes: ['editor-dialog'], parent: editor }],
    ['the toast', { tag: 'div', classes: ['toast'], parent: editor }],
    ['an error toast', { tag: 'div', classes: ['toast', 'is-error'], parent: editor }],
  ] as Array<[string, Element]>)('%s lies above the options row that wraps over the stage', (_, element) => {
    expect(layer(element)).toBeGreaterThan(optionsRow);
  });

  // A length of the sheet as viewport hundredths and pixels: "20%" (of the
  // window, the dialogs' containing block), "90vh", "calc(80vh - 12px)".
  const length = (value: string | null): { vh: number; px: number } => {
    const inner = /^calc\((.*)\)$/.exec(value ?? '')?.[1] ?? value ?? '';
    const sum = { vh: 0, px: 0 };
    for (const [, sign, amount, unit] of inner.matchAll(/([+-]?)\s*([\d.]+)(%|vh|px)/g)) {
      const n = Number(amount) * (sign === '-' ? -1 : 1);
      if (unit === 'px') sum.px += n;
      else sum.vh += n;
    }
    if (sum.vh === 0 && sum.px === 0) throw new Error(`cannot read the length ${value}`);
    return sum;
  };

  it.each([
    ['a plain dialog', []],
    ['the background dialog', ['editor-background']],
    ['Ask AI', ['editor-ask']],
    ['the key overview', ['editor-keys']],
  ])('%s ends inside the window however tall its content, so its last buttons stay in view', (_, own) => {
    const dialog: Element = { tag: 'div', classes: ['editor-dialog', ...own], parent: editor };
    const top = length(computed(sheet, dialog, 'inset-block-start'));
    const tallest = length(computed(sheet, dialog, 'max-height'));
    const bottom = { vh: top.vh + tallest.vh, px: top.px + tallest.px };
    expect(bottom.vh < 100 || (bottom.vh === 100 && bottom.px <= 0), `${JSON.stringify(bottom)}`).toBe(true);
  });

  it('never scrolls the window, whatever a menu or dialog reaches past its edge', () => {
    expect(computed(sheet, editor, 'overflow')).toBe('hidden');
  });

  it('keeps a tall dialog inside the window and the toast clear of the zoom bar', () => {
    const dialog: Element = { tag: 'div', classes: ['editor-dialog'], parent: editor };
    expect(computed(sheet, dialog, 'overflow-y')).toBe('auto');
    // The zoom bar: 4px padding above and below a 32px button row and its top line.
    const toast = computed(sheet, { tag: 'div', classes: ['toast'], parent: editor }, 'inset-block-end');
    expect(parseInt(toast ?? '0', 10)).toBeGreaterThanOrEqual(4 + 32 + 4 + 1);
  });
});
