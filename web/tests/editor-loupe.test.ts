import { describe, expect, it } from 'vitest';
import { loupePlace, updateLoupeBox, type LoupeView } from '../src/editor/loupe';
import type { Pixels } from '../src/editor/pixels';
import { EditorSession } from '../src/editor/session';
import type { EditorTool } from '../src/editor/tools';

describe('where the loupe goes', () => {
  const size = { width: 100, height: 120 };
  const screen = { x: 0, y: 0, width: 800, height: 600 };
  it.each([
    ['after the pointer on both axes', { x: 100, y: 100 }, screen, { x: 116, y: 116 }],
    ['before the pointer near the far edges', { x: 750, y: 550 }, screen, { x: 634, y: 414 }],
    ['after on one axis, before on the other', { x: 10, y: 590 }, screen, { x: 26, y: 454 }],
    // a narrow viewport: no room on either side across, so centred there and kept 4 px in
    ['centred across a narrow viewport', { x: 60, y: 100 }, { x: 0, y: 0, width: 120, height: 600 }, { x: 10, y: 116 }],
    [
      'on a screen that does not start at 0',
      { x: 1000, y: 100 },
      { x: 900, y: 0, width: 800, height: 600 },
      { x: 1016, y: 116 },
    ],
  ])('%s', (_, at, bounds, spot) => {
    expect(loupePlace(at, size, bounds)).toEqual(spot);
  });

  it.each([
    ['neither axis has room', { x: 60, y: 70 }, { x: 0, y: 0, width: 150, height: 170 }],
    [
      'the bounds are narrower than the loupe and its margins',
      { x: 20, y: 20 },
      { x: 0, y: 0, width: 107, height: 600 },
    ],
    ['the bounds are lower than the loupe and its margins', { x: 20, y: 20 }, { x: 0, y: 0, width: 800, height: 127 }],
  ])('is hidden when %s', (_, at, bounds) => {
    expect(loupePlace(at, size, bounds)).toBeNull();
  });
});

describe('the loupe in the windowed editor', () => {
  const open = (
    tool: EditorTool,
    eyedropper: boolean,
    crop: { x: number; y: number; width: number; height: number } | null,
  ) => {
    const session = new EditorSession();
    session.reset([], 1, { width: 40, height: 30, data: new Uint8ClampedArray(40 * 30 * 4) } as Pixels);
    session.chooseTool(tool);
    session.crop = crop;
    session.setEyedropper(eyedropper);
    return session;
  };
  const cropped = { x: 10, y: 10, width: 10, height: 10 };
  it.each([
    ['the eyedropper over the picture', 'rectangle', true, null, { x: 12.7, y: 3.2 }, { x: 12, y: 3 }],
    ['the eyedropper outside the cropped area', 'rectangle', true, cropped, { x: 2, y: 2 }, { x: 2, y: 2 }],
    ['the eyedropper beside the picture', 'rectangle', true, null, { x: 40, y: 5 }, null],
    ['the eyedropper above the picture', 'select', true, null, { x: 5, y: -0.5 }, null],
    ['the contrast check over the area', 'contrast', false, cropped, { x: 15, y: 15 }, { x: 15, y: 15 }],
    ['the contrast check outside the area', 'contrast', false, cropped, { x: 5, y: 15 }, null],
    ['a drawing tool', 'rectangle', false, null, { x: 5, y: 5 }, null],
    ['the ruler', 'ruler', false, null, { x: 5, y: 5 }, null],
  ] as const)('%s', (_, tool, eyedropper, crop, at, pixel) => {
    expect(open(tool, eyedropper, crop).loupePixel(at)).toEqual(pixel);
  });

  it('hides the loupe without a pointer and once a colour is taken', () => {
    const session = open('rectangle', true, null);
    expect(session.loupePixel(null)).toBeNull();
    session.pickColour({ x: 3, y: 3 });
    expect(session.loupePixel({ x: 3, y: 3 })).toBeNull();
  });
});

// A loupe element without a page: its size, the canvas calls and the texts.
function fakeLoupe() {
  const draws: unknown[][] = [];
  const texts: Record<string, { textContent: string; style: { background: string } }> = {};
  const g = {
    imageSmoothingEnabled: true,
    lineWidth: 0,
    strokeStyle: '',
    clears: [] as number[][],
    clearRect(...args: number[]) {
      this.clears.push(args);
    },
    strokeRect: () => {},
    drawImage: (...args: unknown[]) => draws.push(args),
  };
  const el = {
    hidden: true,
    offsetWidth: 98,
    offsetHeight: 130,
    style: { left: '', top: '' },
    querySelector: (sel: string) => {
      if (sel === 'canvas') return { getContext: () => g };
      return (texts[sel] ??= { textContent: '', style: { background: '' } });
    },
  };
  return { el: el as unknown as HTMLElement & typeof el, draws, texts, g };
}

describe('painting the loupe', () => {
  const view = (pixel: { x: number; y: number }, rgb: LoupeView['rgb']): LoupeView => ({
    pixel,
    at: { x: 200, y: 200 },
    bounds: { x: 0, y: 0, width: 800, height: 600 },
    source: {} as CanvasImageSource,
    width: 40,
    height: 30,
    rgb,
    format: 'rgb',
  });

  it.each([
    // cells off the picture stay empty: only the part inside is drawn, at its place in the 11 × 11 grid
    ['in the middle', { x: 20, y: 15 }, [15, 10, 11, 11, 0, 0, 88, 88]],
    ['at the top-left corner', { x: 0, y: 0 }, [0, 0, 6, 6, 40, 40, 48, 48]],
    ['at the bottom-right corner', { x: 39, y: 29 }, [34, 24, 6, 6, 0, 0, 48, 48]],
  ])('draws the cells around a pixel %s', (_, pixel, cells) => {
    const loupe = fakeLoupe();
    updateLoupeBox(loupe.el, view(pixel, [1, 2, 3]));
    expect(loupe.el.hidden).toBe(false);
    expect(loupe.g.imageSmoothingEnabled).toBe(false);
    expect(loupe.draws.map((d) => d.slice(1))).toEqual([cells]);
    expect(loupe.texts['.loupe-xy'].textContent).toBe(`${pixel.x}, ${pixel.y}`);
    expect([loupe.el.style.left, loupe.el.style.top]).toEqual(['216px', '216px']);
  });

  it('leaves the cells outside every screen empty', () => {
    // two screens side by side with a gap of one column between them and
    // nothing below row 17; the pointer pixel is (20, 15)
    const screens = [
      { x: 0, y: 0, width: 20, height: 18 },
      { x: 21, y: 0, width: 19, height: 18 },
    ];
    const loupe = fakeLoupe();
    updateLoupeBox(loupe.el, { ...view({ x: 20, y: 15 }, null), screens });
    const cleared = loupe.g.clears.filter((c) => c[2] === 8).map(([x, y]) => `${x / 8},${y / 8}`);
    const expected: string[] = [];
    for (let row = 0; row < 11; row++)
      for (let column = 0; column < 11; column++) if (column === 5 || row >= 8) expected.push(`${column},${row}`);
    expect(cleared).toEqual(expected);
    // without screens every cell shows the picture
    const whole = fakeLoupe();
    updateLoupeBox(whole.el, view({ x: 20, y: 15 }, null));
    expect(whole.g.clears.filter((c) => c[2] === 8)).toEqual([]);
  });

  it('names the colour in the chosen format and shows nothing where there is no colour', () => {
    const loupe = fakeLoupe();
    updateLoupeBox(loupe.el, view({ x: 3, y: 3 }, [255, 0, 16]));
    expect(loupe.texts['.loupe-colour'].textContent).toMatch(/255.*0.*16/);
    expect(loupe.texts['.loupe-swatch'].style.background).toBe('#ff0010');
    updateLoupeBox(loupe.el, view({ x: 3, y: 3 }, null));
    expect(loupe.texts['.loupe-colour'].textContent).toBe('');
    expect(loupe.texts['.loupe-swatch'].style.background).toBe('transparent');
  });

  it.each([
    ['nothing to show', null],
    [
      'no room beside the pointer',
      { ...view({ x: 3, y: 3 }, null), bounds: { x: 150, y: 150, width: 110, height: 140 } },
    ],
  ])('hides the loupe with %s', (_, shown) => {
    const loupe = fakeLoupe();
    loupe.el.hidden = false;
    updateLoupeBox(loupe.el, shown);
    expect(loupe.el.hidden).toBe(true);
  });
});
