import { describe, expect, it } from 'vitest';
import { beginCrop, dragCrop, nudgeCrop, settleCrop, strokesInCrop } from '../src/editor/crop';
import { EditorSession } from '../src/editor/session';
import type { Pixels } from '../src/editor/pixels';

const image = { x: 0, y: 0, width: 100, height: 80 };
const area = { x: 10, y: 10, width: 50, height: 40 };

describe('crop area', () => {
  it.each([
    ['a corner handle resizes', { x: 60, y: 50 }, { x: 90, y: 70 }, { x: 10, y: 10, width: 80, height: 60 }],
    ['a side handle moves one edge only', { x: 35, y: 10 }, { x: 70, y: 2 }, { x: 10, y: 2, width: 50, height: 48 }],
    [
      'a handle dragged past the other side flips',
      { x: 60, y: 50 },
      { x: 0, y: 0 },
      { x: 0, y: 0, width: 10, height: 10 },
    ],
    [
      'inside moves, held inside the picture',
      { x: 30, y: 30 },
      { x: 80, y: 30 },
      { x: 50, y: 10, width: 50, height: 40 },
    ],
    [
      'outside draws anew, clipped to the picture',
      { x: 5, y: 70 },
      { x: 120, y: 95 },
      { x: 5, y: 70, width: 95, height: 10 },
    ],
    [
      'inside the whole picture draws anew',
      { x: 30, y: 30 },
      { x: 40, y: 35 },
      { x: 30, y: 30, width: 10, height: 5 },
      image,
    ],
  ])('%s', (_, from, to, want, start: typeof area = area) => {
    expect(dragCrop(beginCrop(start, from, 4, image), to, image)).toEqual(want);
  });

  it.each([
    [
      'whole pixels, rounded outward',
      { x: 10.5, y: 10.2, width: 5, height: 5 },
      area,
      { x: 10, y: 10, width: 6, height: 6 },
    ],
    [
      'a sliver still makes one pixel',
      { x: 0.4, y: 0.4, width: 0.2, height: 0.2 },
      area,
      { x: 0, y: 0, width: 1, height: 1 },
    ],
    ['clipped to the picture', { x: -5, y: -5, width: 20, height: 200 }, area, { x: 0, y: 0, width: 15, height: 80 }],
    ['nothing keeps the previous area', { x: 20, y: 20, width: 0, height: 0 }, area, area],
    ['a line keeps the previous area', { x: 20, y: 20, width: 30, height: 0 }, area, area],
    ['nothing without an area is the whole picture', { x: 20, y: 20, width: 0, height: 0 }, null, image],
    ['outside the picture keeps the previous area', { x: 150, y: 20, width: 10, height: 10 }, area, area],
  ])('settles %s', (_, candidate, previous, want) => {
    expect(settleCrop(candidate, previous, image)).toEqual(want);
  });

  it.each([
    ['ArrowRight', false, { x: 10, y: 10, width: 50, height: 40 }, { x: 11, y: 10, width: 50, height: 40 }],
    ['ArrowUp', false, { x: 10, y: 10, width: 50, height: 40 }, { x: 10, y: 9, width: 50, height: 40 }],
    ['ArrowLeft', false, { x: 0, y: 10, width: 50, height: 40 }, { x: 0, y: 10, width: 50, height: 40 }],
    ['ArrowRight', true, { x: 10, y: 10, width: 50, height: 40 }, { x: 10, y: 10, width: 51, height: 40 }],
    ['ArrowUp', true, { x: 10, y: 10, width: 50, height: 40 }, { x: 10, y: 10, width: 50, height: 39 }],
    ['ArrowDown', true, { x: 10, y: 40, width: 50, height: 40 }, { x: 10, y: 40, width: 50, height: 40 }],
  ])('%s (Shift %s) moves or resizes the area', (key, shift, from, want) => {
    expect(nudgeCrop(from, key, shift, image)).toEqual(want);
  });

  it('leaves other keys alone', () => expect(nudgeCrop(area, 'Enter', false, image)).toBeNull());

  it("puts strokes into the crop's own pixels", () => {
    const stroke = {
      tool: 'arrow' as const,
      color: '#fa5f55',
      width: 4,
      points: [
        { x: 12, y: 30 },
        { x: 40, y: 11 },
      ],
    };
    expect(strokesInCrop([stroke], area)[0].points).toEqual([
      { x: 2, y: 20 },
      { x: 30, y: 1 },
    ]);
    expect(stroke.points[0]).toEqual({ x: 12, y: 30 });
  });
});

describe('crop mode in the editor', () => {
  const pixels = { width: 100, height: 80, data: new Uint8ClampedArray(100 * 80 * 4) } as Pixels;

  it('draws a new area, selects no stroke and ends with a drawing tool', () => {
    const session = new EditorSession();
    const stroke = {
      tool: 'rectangle' as const,
      color: '#fa5f55',
      width: 4,
      points: [
        { x: 20, y: 20 },
        { x: 40, y: 40 },
      ],
    };
    session.reset([stroke], 1, pixels);
    expect(session.area()).toEqual(image);
    session.setCropMode(true);
    // a press on the stroke's edge starts a new area from there, not a selection
    session.press({ at: { x: 20, y: 30 }, shift: false, alt: false, unit: 1 });
    session.moveTo({ x: 70, y: 60 }, false, 1);
    expect(session.shownArea()).toEqual({ x: 20, y: 30, width: 50, height: 30 });
    session.release({ x: 70, y: 60 }, false, 1);
    expect(session.history.selected.size).toBe(0);
    expect(session.area()).toEqual({ x: 20, y: 30, width: 50, height: 30 });
    // a click outside leaves the area as it was
    session.press({ at: { x: 90, y: 5 }, shift: false, alt: false, unit: 1 });
    session.release({ x: 90, y: 5 }, false, 1);
    expect(session.area()).toEqual({ x: 20, y: 30, width: 50, height: 30 });
    expect(session.nudgeCrop('ArrowLeft', false)).toBe(true);
    expect(session.area().x).toBe(19);
    session.chooseTool('pen');
    expect(session.cropMode.value).toBe(false);
    expect(session.nudgeCrop('ArrowLeft', false)).toBe(false);
    // the area stays for the outputs; a new picture starts whole
    expect(session.area().x).toBe(19);
    session.reset([], 1, pixels);
    expect(session.area()).toEqual(image);
  });

  // the whole picture, or an area whose middle the press moves
  const whole = null;
  const area = { x: 25, y: 20, width: 30, height: 20 };
  it.each([
    [
      'a new corner lands on the guides near it',
      whole,
      { x: 10, y: 10 },
      { x: 57, y: 42 },
      { x: 10, y: 10, width: 50, height: 30 },
    ],
    [
      'a corner far from them stays at the pointer',
      whole,
      { x: 10, y: 10 },
      { x: 45, y: 30 },
      { x: 10, y: 10, width: 35, height: 20 },
    ],
    [
      'a moved area lands its edge on a guide',
      area,
      { x: 40, y: 30 },
      { x: 44, y: 30 },
      { x: 30, y: 20, width: 30, height: 20 },
    ],
    [
      'a moved area far from them follows the pointer',
      area,
      { x: 40, y: 30 },
      { x: 30, y: 18 },
      { x: 15, y: 8, width: 30, height: 20 },
    ],
  ])('snaps to ruler guides: %s', (_, start, from, to, want) => {
    const session = new EditorSession();
    session.reset([], 1, pixels);
    session.guides = [
      { axis: 'v', at: 60 },
      { axis: 'h', at: 40 },
    ];
    session.setCropMode(true);
    if (start) session.crop = start;
    session.press({ at: from, shift: false, alt: false, unit: 1 });
    session.moveTo(to, false, 1);
    expect(session.shownArea()).toEqual(want);
  });
});
