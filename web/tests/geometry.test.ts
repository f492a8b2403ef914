import { describe, expect, it } from 'vitest';
import {
  applyTypedSize,
  areaHit,
  drawRect,
  expandSelection,
  fitSavedSize,
  fitToRatio,
  handleAt,
  keyboardResize,
  moveRect,
  chooseSavedSize,
  nextRatio,
  resizeRect,
  roundRect,
  shrinkWrap,
  snapEdges,
  type PixelGrid,
  type Rect,
} from '../src/capture/geometry';

const image: Rect = { x: 0, y: 0, width: 1920, height: 1080 };
const r = (x: number, y: number, width: number, height: number): Rect => ({ x, y, width, height });

// A small picture: a background colour with filled rectangles painted on.
function picture(width: number, height: number, background: number[], boxes: Array<[Rect, number[]]> = []) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let c = background;
      for (const [box, colour] of boxes) {
        if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) c = colour;
      }
      data.set([c[0], c[1], c[2], 255], (y * width + x) * 4);
    }
  }
  const read = (rect: Rect): PixelGrid => {
    const out = new Uint8ClampedArray(rect.width * rect.height * 4);
    for (let y = 0; y < rect.height; y++) {
      for (let x = 0; x < rect.width; x++) {
        const sx = rect.x + x,
          sy = rect.y + y;
        if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
        out.set(data.subarray((sy * width + sx) * 4, (sy * width + sx) * 4 + 4), (y * rect.width + x) * 4);
      }
    }
    return { ...rect, data: out };
  };
  return { bounds: r(0, 0, width, height), read };
}

describe('handles', () => {
  const area = r(100, 100, 200, 100);
  it.each([
    [{ x: 100, y: 100 }, 'nw'],
    [{ x: 200, y: 100 }, 'n'],
    [{ x: 305, y: 98 }, 'ne'],
    [{ x: 300, y: 150 }, 'e'],
    [{ x: 300, y: 200 }, 'se'],
    [{ x: 200, y: 204 }, 's'],
    [{ x: 100, y: 200 }, 'sw'],
    [{ x: 96, y: 150 }, 'w'],
    [{ x: 200, y: 150 }, null],
    [{ x: 100, y: 112 }, null],
  ] as const)('a press at %o finds %s', (point, handle) => {
    expect(handleAt(area, point, 12)).toBe(handle);
  });

  // A handle reaches past the area's edge, so a press there (with or without
  // Shift) must resize rather than start a new area.
  it.each([
    [
      { x: 305, y: 98 },
      { kind: 'resize', handle: 'ne' },
    ],
    [
      { x: 92, y: 150 },
      { kind: 'resize', handle: 'w' },
    ],
    [
      { x: 100, y: 100 },
      { kind: 'resize', handle: 'nw' },
    ],
    [{ x: 200, y: 150 }, { kind: 'move' }],
    [{ x: 100, y: 130 }, { kind: 'move' }],
    [{ x: 400, y: 150 }, { kind: 'select' }],
    [{ x: 150, y: 230 }, { kind: 'select' }],
  ] as const)('the select tool at %o gives %o', (point, hit) => {
    expect(areaHit(area, point, 12)).toEqual(hit);
  });

  it('picks the nearest handle when two are within reach', () => {
    const small = r(0, 0, 10, 10);
    expect(handleAt(small, { x: 9, y: 1 }, 12)).toBe('ne');
  });
});

describe('drawing and resizing', () => {
  it.each([
    [
      '16:9 to 100 right, 10 down gives k = 6',
      { x: 500, y: 500 },
      { x: 600, y: 510 },
      { w: 16, h: 9 },
      r(500, 500, 96, 54),
    ],
    ['1:1 dragged up and left flips', { x: 500, y: 500 }, { x: 440, y: 430 }, { w: 1, h: 1 }, r(430, 430, 70, 70)],
    [
      'a ratio too big for the room is capped',
      { x: 1900, y: 1000 },
      { x: 1920, y: 1080 },
      { w: 16, h: 9 },
      r(1900, 1000, 16, 9),
    ],
    ['no room gives an empty area', { x: 1920, y: 1080 }, { x: 1950, y: 1100 }, { w: 4, h: 3 }, r(1920, 1080, 0, 0)],
    ['a numeric ratio takes the wanted width', { x: 0, y: 0 }, { x: 200, y: 10 }, 2, r(0, 0, 200, 100)],
  ])('%s', (_, start, pointer, ratio, expected) => {
    expect(drawRect(start, pointer, image, ratio)).toEqual(expected);
  });

  it('draws a free area in any direction, clamped to the image', () => {
    expect(drawRect({ x: 50, y: 60 }, { x: -20, y: 2000 }, image)).toEqual(r(0, 60, 50, 1020));
  });

  it('moves only the sides of the handle and flips across the opposite side', () => {
    const area = r(100, 100, 100, 100);
    expect(resizeRect(area, 'e', { x: 260, y: 999 }, image)).toEqual(r(100, 100, 160, 100));
    expect(resizeRect(area, 'w', { x: 250, y: 0 }, image)).toEqual(r(200, 100, 50, 100));
    expect(resizeRect(area, 'nw', { x: -50, y: 20 }, image)).toEqual(r(0, 20, 200, 180));
  });

  it('keeps a side handle centred on the other axis with a ratio', () => {
    const area = r(100, 100, 160, 90);
    expect(resizeRect(area, 'e', { x: 420, y: 0 }, image, { w: 16, h: 9 })).toEqual(r(100, 55, 320, 180));
  });

  // A side handle takes the larger of the distance along its axis and the
  // distance across it times the ratio.
  it.each([
    ['s, pointer far across the axis', 's', { x: 600, y: 200 }, { w: 16, h: 9 }, r(4, 100, 352, 198)],
    ['s, pointer near the centre line', 's', { x: 190, y: 190 }, { w: 16, h: 9 }, r(100, 100, 160, 90)],
    ['e, pointer far below', 'e', { x: 120, y: 400 }, { w: 16, h: 9 }, r(100, 19, 448, 252)],
    ['n, pointer far to the left', 'n', { x: 0, y: 60 }, { w: 1, h: 1 }, r(90, 10, 180, 180)],
    ['s with a numeric ratio', 's', { x: 600, y: 150 }, 16 / 9, r(0, 100, 360, 203)],
  ] as const)('%s', (_, handle, pointer, ratio, expected) => {
    expect(resizeRect(r(100, 100, 160, 90), handle, pointer, image, ratio)).toEqual(expected);
  });

  it('caps a centred axis by twice the smaller distance to the bounds', () => {
    const area = r(100, 10, 100, 20); // centre y = 20, so at most 40 high
    expect(resizeRect(area, 'e', { x: 900, y: 0 }, image, { w: 1, h: 1 })).toEqual(r(100, 0, 40, 40));
  });

  it('moves inside the image', () => {
    expect(moveRect(r(10, 10, 100, 100), -50, 2000, image)).toEqual(r(0, 980, 100, 100));
  });
});

describe('keyboard resizing', () => {
  it.each([
    ['Shift+Right on 2 wide gives 3', r(10, 10, 2, 2), 'right', null, r(10, 10, 3, 2)],
    ['Shift+Left on 3 wide stays 3', r(10, 10, 3, 3), 'left', null, r(10, 10, 3, 3)],
    ['Shift+Left on 10 wide gives 9', r(10, 10, 10, 10), 'left', null, r(10, 10, 9, 10)],
    ['Shift+Left on 2 wide stays 2', r(10, 10, 2, 2), 'left', null, r(10, 10, 2, 2)],
    ['never grows past the image', r(1910, 0, 10, 10), 'right', null, r(1910, 0, 10, 10)],
    ['Shift+Down grows the height', r(0, 0, 5, 5), 'down', null, r(0, 0, 5, 6)],
    ['a ratio grows by one unit', r(0, 0, 160, 90), 'right', { w: 16, h: 9 }, r(0, 0, 176, 99)],
    ['a ratio shrinks to one unit at least', r(0, 0, 16, 9), 'left', { w: 16, h: 9 }, r(0, 0, 16, 9)],
    ['a ratio stops at the bounds', r(1900, 0, 16, 9), 'right', { w: 16, h: 9 }, r(1900, 0, 16, 9)],
  ] as const)('%s', (_, area, direction, ratio, expected) => {
    expect(keyboardResize(area, direction, image, ratio)).toEqual(expected);
  });
});

describe('ratios and saved sizes', () => {
  it('cycles none, 1:1, 16:9, 4:3, 3:2, 9:16 and back', () => {
    const seen: string[] = [];
    let ratio = nextRatio(null);
    for (let i = 0; i < 6; i++) {
      seen.push(ratio ? `${ratio.w}:${ratio.h}` : 'none');
      ratio = nextRatio(ratio);
    }
    expect(seen).toEqual(['1:1', '16:9', '4:3', '3:2', '9:16', 'none']);
  });

  it('refits an area to a ratio around its centre, inside the image', () => {
    expect(fitToRatio(r(100, 100, 200, 100), { w: 1, h: 1 }, image)).toEqual(r(100, 50, 200, 200));
    expect(fitToRatio(r(0, 0, 1920, 1080), { w: 9, h: 16 }, image)).toEqual(r(659, 4, 603, 1072));
  });

  it('scales a saved size down to the monitor and reports nothing bigger', () => {
    const monitor = r(0, 0, 1920, 1080);
    expect(fitSavedSize({ width: 3840, height: 2160 }, r(500, 500, 10, 10), monitor)).toEqual(r(0, 0, 1920, 1080));
    expect(fitSavedSize({ width: 100, height: 50 }, r(0, 0, 20, 20), monitor)).toEqual(r(0, 0, 100, 50));
    const second = r(1920, 0, 1280, 1024);
    expect(fitSavedSize({ width: 1000, height: 500 }, r(3000, 900, 100, 100), second)).toEqual(r(2200, 524, 1000, 500));
  });

  // The ratio stays while the chosen size still has it.
  it.each([
    [
      'a size with the ratio keeps it',
      { width: 1920, height: 1080 },
      { w: 16, h: 9 },
      r(0, 0, 1920, 1080),
      { w: 16, h: 9 },
      false,
    ],
    [
      'a size without the ratio clears it',
      { width: 1080, height: 1080 },
      { w: 16, h: 9 },
      r(420, 0, 1080, 1080),
      null,
      false,
    ],
    [
      'a size scaled down to the monitor keeps it',
      { width: 3840, height: 2160 },
      { w: 16, h: 9 },
      r(0, 0, 1920, 1080),
      { w: 16, h: 9 },
      true,
    ],
    ['no ratio stays none', { width: 1280, height: 800 }, null, r(320, 140, 1280, 800), null, false],
  ] as const)('choosing a saved size: %s', (_, size, ratio, rect, kept, adjusted) => {
    expect(chooseSavedSize(size, r(900, 500, 120, 80), [image], image, ratio)).toEqual({ rect, ratio: kept, adjusted });
  });

  it('rounds from the rounded edges and to a step', () => {
    expect(roundRect({ x: 10.4, y: 10.6, width: 10.4, height: 10.4 })).toEqual(r(10, 11, 11, 10));
    expect(roundRect(r(0, 0, 11, 9), 2)).toEqual(r(0, 0, 10, 8));
  });
});

describe('typed sizes', () => {
  const current = r(100, 100, 300, 200);
  const fields = (width: string, height: string, x: string, y: string) => ({ width, height, x, y });
  it.each([
    ['exact values close the form', fields('640', '480', '10', '20'), 1, r(10, 20, 640, 480), false],
    ['width 0 becomes 1', fields('0', '200', '100', '100'), 1, r(100, 100, 1, 200), true],
    ['a blank field keeps its value and counts as adjusted', fields('', '200', '100', '100'), 1, current, true],
    ['text that is no number keeps the value', fields('abc', '200', '100', '100'), 1, current, true],
    ['a size beyond the image is clamped', fields('5000', '200', '100', '100'), 1, r(0, 100, 1920, 200), true],
    ['the position keeps the area inside', fields('300', '200', '1800', '100'), 1, r(1620, 100, 300, 200), true],
    ['sizes round down to the step', fields('301', '200', '100', '100'), 2, r(100, 100, 300, 200), true],
  ])('%s', (_, typed, step, expected, adjusted) => {
    expect(applyTypedSize(typed, current, image, step)).toEqual({ rect: expected, adjusted });
  });
});

describe('edge snapping', () => {
  const grey = [200, 200, 200];
  const dark = [40, 40, 40];

  it('snaps a side to a content edge within the radius', () => {
    const pic = picture(400, 300, grey, [[r(150, 0, 250, 300), dark]]);
    const result = snapEdges({
      rect: r(20, 20, 128, 200),
      image: pic.bounds,
      pointer: { x: 148, y: 220 },
      start: { x: 20, y: 20 },
      windows: [],
      scale: 1,
      read: pic.read,
    });
    expect(result.rect).toEqual(r(20, 20, 130, 200));
    expect(result.snapped).toEqual(['right']);
  });

  it('prefers the nearest candidate, window edges included', () => {
    const pic = picture(400, 300, grey);
    const result = snapEdges({
      rect: r(50, 50, 100, 100),
      image: pic.bounds,
      pointer: { x: 150, y: 150 },
      handle: 'se',
      windows: [r(0, 0, 153, 400), r(0, 0, 400, 146)],
      scale: 1,
      read: pic.read,
    });
    expect(result.rect).toEqual(r(50, 50, 103, 96));
  });

  it('ignores a short edge and a noisy edge', () => {
    const short = picture(400, 300, grey, [[r(150, 100, 250, 8), dark]]);
    const input = {
      rect: r(20, 20, 128, 200),
      image: short.bounds,
      pointer: { x: 148, y: 120 },
      windows: [],
      scale: 1,
    };
    expect(snapEdges({ ...input, read: short.read }).snapped).toEqual([]);
    const stripes = picture(
      400,
      300,
      grey,
      Array.from({ length: 100 }, (_, i) => [r(150, i * 3, 250, 1), dark] as [Rect, number[]]),
    );
    expect(snapEdges({ ...input, read: stripes.read }).snapped).toEqual([]);
  });

  it('never moves a side past the opposite side', () => {
    const pic = picture(400, 300, grey);
    const result = snapEdges({
      rect: r(100, 100, 4, 100),
      image: pic.bounds,
      pointer: { x: 104, y: 150 },
      handle: 'e',
      windows: [r(99, 0, 2, 300)],
      scale: 1,
      read: pic.read,
    });
    expect(result.rect).toEqual(r(100, 100, 4, 100));
  });
});

describe('shrink-wrap and expand', () => {
  const white = [255, 255, 255];
  const ink = [20, 20, 160];

  it('shrinks to the content on a plain background', () => {
    const pic = picture(200, 200, white, [[r(60, 70, 30, 20), ink]]);
    expect(shrinkWrap(r(10, 10, 150, 150), pic.bounds, pic.read)).toEqual(r(60, 70, 30, 20));
  });

  it('does nothing when the border is split between two colours', () => {
    const pic = picture(200, 200, white, [[r(0, 0, 100, 200), [0, 0, 0]]]);
    expect(shrinkWrap(r(50, 50, 100, 100), pic.bounds, pic.read)).toBeNull();
  });

  it('grows to the enclosing box and keeps a thin border', () => {
    // A panel with a 2-pixel frame inside a dark desktop.
    const pic = picture(
      300,
      300,
      [30, 30, 30],
      [
        [r(50, 50, 200, 200), [90, 90, 90]],
        [r(52, 52, 196, 196), white],
        [r(120, 120, 20, 20), ink],
      ],
    );
    expect(expandSelection(r(110, 110, 40, 40), [], pic.bounds, 1, pic.read)).toEqual(r(50, 50, 200, 200));
  });

  it('skips a window that is already the area and grows inside the next one', () => {
    // The inner window was the last expand; the one behind it bounds the growth.
    const pic = picture(300, 300, white, [[r(100, 100, 50, 50), ink]]);
    const windows = [r(100, 100, 50, 50), r(20, 20, 200, 200)];
    expect(expandSelection(r(100, 100, 50, 50), windows, pic.bounds, 1, pic.read)).toEqual(r(20, 20, 200, 200));
  });
});
