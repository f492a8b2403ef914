import { describe, expect, it } from 'vitest';
import {
  badgePosition,
  beginDrag,
  cycledArea,
  endDrag,
  keyArea,
  physicalPoint,
  pickerBounds,
  recordingRegionToCss,
  regionPixelSize,
  startingArea,
  updateDrag,
  type PickerState,
} from '../src/region/picker';

function picker(area: PickerState['area'] = null, ratio: PickerState['ratio'] = null): PickerState {
  return { bounds: { x: 0, y: 0, width: 1920, height: 1080 }, area, drag: null, ratio, finishing: false };
}

function drag(state: PickerState, from: [number, number], to: [number, number], shift = false): void {
  state.drag = beginDrag(state, { x: from[0], y: from[1] }, 1, 1);
  updateDrag(state, { x: to[0], y: to[1] }, shift);
  endDrag(state);
}

describe('regionPixelSize', () => {
  const bounds = { width: 1920, height: 1080 };
  it.each([
    ['whole pixels at 1x', { x: 10, y: 20, width: 300, height: 200 }, 1, { width: 300, height: 200 }],
    ['odd sizes round down to even', { x: 0, y: 0, width: 101, height: 51 }, 1, { width: 100, height: 50 }],
    ['fractions widen outward', { x: 10.5, y: 0, width: 100, height: 50 }, 1, { width: 100, height: 50 }],
    ['scale 1.5 from CSS', { x: 0, y: 0, width: 100, height: 50 }, 1.5, { width: 150, height: 74 }],
    ['near-whole products snap', { x: 0, y: 0, width: 100.00000000001, height: 50 }, 1, { width: 100, height: 50 }],
    ['clamped to the bounds', { x: 1900, y: 1000, width: 100, height: 200 }, 1, { width: 20, height: 80 }],
    ['under 2 is missing', { x: 0, y: 0, width: 1, height: 50 }, 1, null],
    ['outside the bounds is missing', { x: 2000, y: 0, width: 100, height: 50 }, 1, null],
  ])('%s', (_name, region, scale, expected) => {
    expect(regionPixelSize(region, scale, bounds)).toEqual(expected);
  });
});

describe('conversions', () => {
  it('recordingRegionToCss divides every field by the ratio', () => {
    expect(recordingRegionToCss({ x: 30, y: 60, width: 300, height: 150 }, 1.5)).toEqual({
      x: 20,
      y: 40,
      width: 200,
      height: 100,
    });
  });
  it('bounds and pointer positions are physical, rounded and clamped', () => {
    const bounds = pickerBounds(1280.5, 720.4, 1.5);
    expect(bounds).toEqual({ x: 0, y: 0, width: 1920, height: 1080 });
    expect(physicalPoint(10.4, 10.2, 1.5, bounds)).toEqual({ x: 16, y: 15 });
    expect(physicalPoint(-4, 2000, 1.5, bounds)).toEqual({ x: 0, y: 1080 });
  });
});

describe('drawing with the pointer', () => {
  it('an area of 101 x 51 comes out even', () => {
    const state = picker();
    drag(state, [100, 100], [201, 151]);
    expect(state.area).toEqual({ x: 100, y: 100, width: 100, height: 50 });
  });

  it('drawing across the start flips the area', () => {
    const state = picker();
    drag(state, [300, 300], [200, 250]);
    expect(state.area).toEqual({ x: 200, y: 250, width: 100, height: 50 });
  });

  it('pressing a handle and releasing without moving keeps the area', () => {
    const area = { x: 100, y: 100, width: 200, height: 100 };
    const state = picker({ ...area });
    drag(state, [300, 200], [300, 200]);
    expect(state.area).toEqual(area);
  });

  it.each([
    ['the se handle resizes', [299, 199], [401, 251], { x: 100, y: 100, width: 300, height: 150 }],
    ['a press inside moves', [150, 150], [170, 140], { x: 120, y: 90, width: 200, height: 100 }],
    ['a move stays inside the bounds', [150, 150], [-500, -500], { x: 0, y: 0, width: 200, height: 100 }],
    ['a press outside starts a new area', [500, 500], [540, 520], { x: 500, y: 500, width: 40, height: 20 }],
  ] as const)('%s', (_name, from, to, expected) => {
    const state = picker({ x: 100, y: 100, width: 200, height: 100 });
    drag(state, [from[0], from[1]], [to[0], to[1]]);
    expect(state.area).toEqual(expected);
  });

  it('a click without a drag outside the area keeps it', () => {
    const state = picker({ x: 100, y: 100, width: 200, height: 100 });
    drag(state, [600, 600], [600, 600]);
    expect(state.area).toEqual({ x: 100, y: 100, width: 200, height: 100 });
  });

  it('a 16:9 ratio draws 96 x 54 to a point 100 right and 10 below', () => {
    const state = picker(null, { w: 16, h: 9 });
    drag(state, [100, 100], [200, 110]);
    expect(state.area).toEqual({ x: 100, y: 100, width: 96, height: 54 });
  });

  it.each<[string, { w: number; h: number }, [number, number], { width: number; height: number }]>([
    ['16:9 where the nearest size has an odd height', { w: 16, h: 9 }, [150, 120], { width: 64, height: 36 }],
    ['16:9 farther out', { w: 16, h: 9 }, [212, 120], { width: 128, height: 72 }],
    ['4:3', { w: 4, h: 3 }, [110, 105], { width: 8, height: 6 }],
    ['1:1', { w: 1, h: 1 }, [150, 120], { width: 50, height: 50 }],
  ])('a ratio held while drawing stays set, with even sides: %s', (_, ratio, to, size) => {
    const state = picker(null, ratio);
    drag(state, [100, 100], to);
    expect(state.area).toEqual({ x: 100, y: 100, ...size });
    expect(state.ratio).toEqual(ratio);
  });

  it('Shift on a new area keeps it square, with even sides', () => {
    const state = picker();
    drag(state, [100, 100], [181, 130], true);
    expect(state.area).toEqual({ x: 100, y: 100, width: 80, height: 80 });
  });

  it('a lost capture ends the drag without change', () => {
    const state = picker({ x: 100, y: 100, width: 200, height: 100 });
    state.drag = beginDrag(state, { x: 150, y: 150 }, 1, 1);
    updateDrag(state, { x: 400, y: 400 }, false);
    state.drag = null;
    expect(state.area).toEqual({ x: 100, y: 100, width: 200, height: 100 });
  });
});

describe('keys', () => {
  const bounds = { x: 0, y: 0, width: 1920, height: 1080 };
  it('the first arrow starts from the centred half of the screen', () => {
    expect(startingArea(bounds, null)).toEqual({ x: 480, y: 270, width: 960, height: 540 });
    expect(keyArea(null, 'right', false, bounds, null, 1)).toEqual({ x: 488, y: 270, width: 960, height: 540 });
  });
  it('a ratio fits the starting area', () => {
    const a = startingArea({ x: 0, y: 0, width: 1000, height: 1000 }, { w: 16, h: 9 });
    expect(a.width * 9).toBe(a.height * 16);
  });
  it.each([
    [
      'arrows move by 8 px at 1x',
      { x: 100, y: 100, width: 200, height: 100 },
      'left',
      false,
      1,
      { x: 92, y: 100, width: 200, height: 100 },
    ],
    [
      'arrows move by round(8 x 1.5)',
      { x: 100, y: 100, width: 200, height: 100 },
      'down',
      false,
      1.5,
      { x: 100, y: 112, width: 200, height: 100 },
    ],
    [
      'Shift grows by 8 px at 1x',
      { x: 100, y: 100, width: 200, height: 100 },
      'right',
      true,
      1,
      { x: 100, y: 100, width: 208, height: 100 },
    ],
    [
      'Shift shrinks by 12 px at 1.5x',
      { x: 100, y: 100, width: 200, height: 100 },
      'up',
      true,
      1.5,
      { x: 100, y: 100, width: 200, height: 88 },
    ],
    [
      'moves stop at the edge',
      { x: 4, y: 0, width: 200, height: 100 },
      'left',
      false,
      1,
      { x: 0, y: 0, width: 200, height: 100 },
    ],
  ] as const)('%s', (_name, area, direction, shift, dpr, expected) => {
    expect(keyArea({ ...area }, direction, shift, bounds, null, dpr)).toEqual(expected);
  });
  it.each([
    ['16:9 steps by 32 × 18, its smallest even size', 160, 90, { w: 16, h: 9 }, 'right', 192, 108],
    ['16:9 shrinks by the same step', 160, 90, { w: 16, h: 9 }, 'left', 128, 72],
    ['an even ratio steps by itself', 160, 80, { w: 4, h: 2 }, 'right', 164, 82],
  ] as const)('Shift with a ratio: %s', (_name, w, h, ratio, direction, width, height) => {
    const area = { x: 0, y: 0, width: w, height: h };
    expect(keyArea(area, direction, true, bounds, ratio, 1)).toEqual({ x: 0, y: 0, width, height });
  });
  it('cycling to 16:9 gives even sides of that ratio', () => {
    const area = cycledArea({ x: 100, y: 100, width: 212, height: 100 }, { w: 16, h: 9 }, bounds)!;
    expect(area.width % 2 === 0 && area.height % 2 === 0 && area.width * 9 === area.height * 16).toBe(true);
  });
  it('cycling the ratio refits the area around its centre', () => {
    expect(cycledArea({ x: 100, y: 100, width: 200, height: 100 }, { w: 1, h: 1 }, bounds)).toEqual({
      x: 100,
      y: 50,
      width: 200,
      height: 200,
    });
  });
});

describe('badgePosition', () => {
  const badge = { width: 80, height: 20 };
  const win = { width: 1000, height: 600 };
  it.each([
    [
      'inside the bottom-right corner when it fits',
      { x: 100, y: 100, width: 200, height: 100 },
      { left: 212, top: 172 },
    ],
    ['below the area when it is small', { x: 100, y: 100, width: 90, height: 30 }, { left: 100, top: 135 }],
    ['kept 4 px inside the window', { x: 960, y: 590, width: 20, height: 6 }, { left: 916, top: 576 }],
  ])('%s', (_name, area, expected) => {
    expect(badgePosition(area, badge, win)).toEqual(expected);
  });
});
