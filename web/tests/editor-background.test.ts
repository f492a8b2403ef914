import { describe, expect, it } from 'vitest';
import {
  automaticColour,
  coverBox,
  DEFAULT_LOOK,
  EXPORT_LIMITS,
  frameLayout,
  isActive,
  normalizeLook,
  normalizePresets,
  placementInOutput,
  PREVIEW_LIMITS,
  type Look,
} from '../src/editor/background';

const look = (changes: Partial<Look>): Look => ({ ...DEFAULT_LOOK, ...changes });

describe('framed layout', () => {
  it.each([
    [
      'a gradient at 16:9, padding 64, no inset or shadow',
      1000,
      500,
      look({ kind: 'gradient', ratio: '16:9', shadow: 0 }),
      EXPORT_LIMITS,
      { width: 1136, height: 639, x: 68, y: 69, out: [1136, 639], scaled: false },
    ],
    [
      'a border alone',
      1000,
      500,
      look({ border: true }),
      EXPORT_LIMITS,
      { width: 1002, height: 502, x: 1, y: 1, out: [1002, 502], scaled: false },
    ],
    [
      'the default shadow under the padding',
      300,
      200,
      look({ kind: 'solid' }),
      EXPORT_LIMITS,
      { width: 428, height: 328, x: 64, y: 64, out: [428, 328], scaled: false },
    ],
    [
      'a full shadow without padding',
      300,
      200,
      look({ kind: 'solid', padding: 0, shadow: 100 }),
      EXPORT_LIMITS,
      { width: 428, height: 328, x: 64, y: 64, out: [428, 328], scaled: false },
    ],
    [
      'an inset inside the padding',
      300,
      200,
      look({ kind: 'solid', inset: 20, shadow: 0 }),
      EXPORT_LIMITS,
      { width: 468, height: 368, x: 84, y: 84, out: [468, 368], scaled: false },
    ],
    [
      'no balance at 1:1',
      400,
      100,
      look({ kind: 'auto', ratio: '1:1', balance: false, shadow: 0 }),
      EXPORT_LIMITS,
      { width: 528, height: 528, x: 64, y: 64, out: [528, 528], scaled: false },
    ],
    [
      'a large capture over the pixel limit',
      8000,
      8000,
      look({ kind: 'gradient', shadow: 0 }),
      EXPORT_LIMITS,
      { width: 8128, height: 8128, x: 64, y: 64, out: [4000, 4000], scaled: true },
    ],
    [
      'a large capture at 16:9 takes whole ratio steps',
      9000,
      5000,
      look({ kind: 'gradient', ratio: '16:9', shadow: 0 }),
      EXPORT_LIMITS,
      { width: 9136, height: 5139, x: 68, y: 69, out: [5328, 2997], scaled: true },
    ],
    [
      'the preview of a free look',
      1000,
      500,
      look({ kind: 'gradient', shadow: 0 }),
      PREVIEW_LIMITS,
      { width: 1128, height: 628, x: 64, y: 64, out: [1000, 556], scaled: true },
    ],
    [
      'the ratio of an unframed look is ignored',
      1000,
      500,
      look({ ratio: '16:9', border: true }),
      EXPORT_LIMITS,
      { width: 1002, height: 502, x: 1, y: 1, out: [1002, 502], scaled: false },
    ],
  ] as const)('%s', (_, W, H, l, limits, want) => {
    const layout = frameLayout(l, W, H, limits);
    expect({
      width: layout.width,
      height: layout.height,
      x: layout.capture.x,
      y: layout.capture.y,
      out: [layout.outWidth, layout.outHeight],
      scaled: layout.scaled,
    }).toEqual(want);
  });

  it('limits the corner radius to half the shorter side and reports the placement in output pixels', () => {
    const layout = frameLayout(look({ kind: 'solid', radius: 200, shadow: 0 }), 100, 60, EXPORT_LIMITS);
    expect(layout.radius).toBe(30);
    expect(placementInOutput(layout)).toEqual([64, 64, 100, 60]);
    const scaled = frameLayout(look({ kind: 'gradient', shadow: 0 }), 8000, 8000, EXPORT_LIMITS);
    expect(placementInOutput(scaled)).toEqual([31, 31, 3937, 3937]);
  });
});

describe('the look record', () => {
  it.each([
    ['nothing', undefined, DEFAULT_LOOK],
    ['an image look without a picture', { kind: 'image' }, DEFAULT_LOOK],
    [
      'numbers rounded and clamped',
      { padding: 600.4, inset: -3, radius: 12.6, shadow: 101, gradient: 9 },
      look({ padding: 512, inset: 0, radius: 13, shadow: 100, gradient: 5 }),
    ],
    ['unknown words', { kind: 'plaid', ratio: '3:2', balance: 'yes', color: 'red' }, DEFAULT_LOOK],
    ['a ratio named like an object member', { kind: 'gradient', ratio: 'toString' }, look({ kind: 'gradient' })],
    ['a ratio named like the prototype', { ratio: '__proto__' }, DEFAULT_LOOK],
    [
      'a stored picture reference',
      { kind: 'image', image: 'preset-asset:abc_1-2.png', color: '#ABCDEF' },
      look({ kind: 'image', image: 'preset-asset:abc_1-2.png', color: '#abcdef' }),
    ],
    ['a reference with a path in it', { kind: 'image', image: 'preset-asset:../x.png' }, DEFAULT_LOOK],
  ])('normalises %s', (_, raw, want) => expect(normalizeLook(raw)).toEqual(want));

  it('refuses a picture data URL over 700,000 characters', () => {
    const url = 'data:image/png;base64,' + 'A'.repeat(700_000);
    expect(normalizeLook({ kind: 'image', image: url }).kind).toBe('none');
    expect(normalizeLook({ kind: 'image', image: url.slice(0, 700_000) }).kind).toBe('image');
  });

  it.each([
    [look({}), false],
    [look({ border: true }), true],
    [look({ kind: 'auto' }), true],
  ])('%j is active: %s', (l, active) => expect(isActive(l)).toBe(active));
});

describe('presets', () => {
  const item = (id: string, name = `Preset ${id}`) => ({ id, name, look: { kind: 'solid' } });

  it('keeps the first 12 of 13 valid presets', () => {
    const presets = normalizePresets({
      items: Array.from({ length: 13 }, (_, i) => item(String(i))),
      autoApply: '12',
      revision: 4,
    });
    expect(presets.items.map((p) => p.id)).toEqual(Array.from({ length: 12 }, (_, i) => String(i)));
    // the automatic preset was the dropped one
    expect(presets.autoApply).toBeNull();
    expect(presets.revision).toBe(4);
  });

  it.each([
    ['a repeated id', [item('a'), item('a', 'Again')], ['a']],
    ['a blank name', [item('a', '   '), item('b')], ['b']],
    ['a name over 60 characters', [item('a', 'x'.repeat(61)), item('b', 'y'.repeat(60))], ['b']],
    ['an id over 64 characters', [item('i'.repeat(65)), item('b')], ['b']],
    ['entries that are not records', [null, 'x', item('b')], ['b']],
  ])('drops %s', (_, items, ids) => expect(normalizePresets({ items }).items.map((p) => p.id)).toEqual(ids));

  it('trims names, normalises looks and keeps an automatic preset that exists', () => {
    const presets = normalizePresets({
      items: [{ id: 'a', name: '  Blue  ', look: { kind: 'solid', padding: 9000 } }],
      autoApply: 'a',
      revision: -1,
    });
    expect(presets).toEqual({
      items: [{ id: 'a', name: 'Blue', look: look({ kind: 'solid', padding: 512 }) }],
      autoApply: 'a',
      revision: 0,
    });
  });
});

describe('automatic colour', () => {
  const pixels = (colours: number[][]) => ({
    data: new Uint8ClampedArray(colours.flat()),
    width: colours.length,
    height: 1,
  });
  it.each([
    [
      "the fullest bin's mean",
      [
        [250, 10, 10, 255],
        [240, 20, 0, 255],
        [0, 0, 255, 255],
      ],
      '#f50f05',
    ],
    [
      'the first bin on a tie',
      [
        [0, 0, 255, 255],
        [250, 10, 10, 255],
      ],
      '#0000ff',
    ],
    [
      'only pixels of alpha 128 or more',
      [
        [250, 10, 10, 127],
        [0, 0, 255, 128],
      ],
      '#0000ff',
    ],
    ['the default without such pixels', [[250, 10, 10, 0]], '#27324a'],
  ])('takes %s', (_, colours, want) => expect(automaticColour(pixels(colours))).toBe(want));
});

describe('picture cover', () => {
  it.each([
    [200, 100, 100, 100, { x: -50, y: 0, width: 200, height: 100 }],
    [100, 400, 200, 200, { x: 0, y: -300, width: 200, height: 800 }],
  ])('%dx%d over %dx%d', (pw, ph, cw, ch, box) => expect(coverBox(pw, ph, cw, ch)).toEqual(box));
});
