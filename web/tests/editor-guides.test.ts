import { describe, expect, it } from 'vitest';
import type { Pixels } from '../src/editor/pixels';
import { EditorSession } from '../src/editor/session';
import {
  addGuide,
  edgeGuide,
  guideAt,
  guideStrokes,
  insideArea,
  snapMovedArea,
  snapToGuides,
  type Guide,
} from '../src/editor/guides';

const area = { x: 0, y: 0, width: 400, height: 300 };

describe('ruler guides', () => {
  it.each([
    ['near the top edge', { x: 200, y: 3 }, { axis: 'h', at: 3 }],
    ['near the left edge', { x: 2, y: 150 }, { axis: 'v', at: 2 }],
    ['near the bottom edge', { x: 100, y: 298 }, { axis: 'h', at: 298 }],
    ['in a corner, the nearer edge', { x: 1, y: 3 }, { axis: 'v', at: 1 }],
    ['in a corner at the same distance, horizontal', { x: 2, y: 2 }, { axis: 'h', at: 2 }],
    ['a little outside the top', { x: 200, y: -8 }, { axis: 'h', at: -8 }],
    ['in the middle', { x: 200, y: 150 }, null],
    ['too far inside', { x: 200, y: 5 }, null],
  ] as const)('a press %s', (_, p, guide) => expect(edgeGuide(area, p, 4, 10)).toEqual(guide));

  it('finds the nearest guide within reach', () => {
    const guides: Guide[] = [
      { axis: 'h', at: 100 },
      { axis: 'v', at: 50 },
      { axis: 'h', at: 104 },
    ];
    expect(guideAt(guides, { x: 300, y: 103 }, 4)).toBe(2);
    expect(guideAt(guides, { x: 52, y: 200 }, 4)).toBe(1);
    expect(guideAt(guides, { x: 300, y: 200 }, 4)).toBe(-1);
  });

  it('adds a guide once and knows when one left the area', () => {
    const one = addGuide([], { axis: 'v', at: 10 });
    expect(addGuide(one, { axis: 'v', at: 10 })).toEqual(one);
    expect(addGuide(one, { axis: 'h', at: 10 })).toHaveLength(2);
    expect(insideArea({ axis: 'h', at: 301 }, area)).toBe(false);
    expect(insideArea({ axis: 'v', at: 400 }, area)).toBe(true);
  });

  it('snaps a point to the guides within reach on each axis', () => {
    const guides: Guide[] = [
      { axis: 'v', at: 100 },
      { axis: 'h', at: 50 },
    ];
    expect(snapToGuides({ x: 104, y: 57 }, guides, 6)).toEqual({ x: 100, y: 57 });
    expect(snapToGuides({ x: 94, y: 45 }, guides, 6)).toEqual({ x: 100, y: 50 });
  });

  it.each([
    ['the nearer of two vertical guides, listed last', { x: 103, y: 0 }, { x: 104, y: 0 }],
    ['the nearer of two vertical guides, listed first', { x: 101, y: 0 }, { x: 100, y: 0 }],
    ['the nearer of two horizontal guides', { x: 0, y: 41 }, { x: 0, y: 40 }],
  ] as const)('snaps to %s', (_, p, want) => {
    const guides: Guide[] = [
      { axis: 'v', at: 100 },
      { axis: 'v', at: 104 },
      { axis: 'h', at: 40 },
      { axis: 'h', at: 45 },
    ];
    expect(snapToGuides(p, guides, 6)).toEqual(want);
  });

  it('exports the guides that cross the crop as dashed lines spanning it', () => {
    const crop = { x: 10, y: 20, width: 100, height: 50 };
    const strokes = guideStrokes(
      [
        { axis: 'h', at: 30 },
        { axis: 'v', at: 200 },
        { axis: 'v', at: 60 },
      ],
      crop,
      '#ff3ec9',
    );
    expect(strokes.map((s) => s.points)).toEqual([
      [
        { x: 10, y: 30 },
        { x: 110, y: 30 },
      ],
      [
        { x: 60, y: 20 },
        { x: 60, y: 70 },
      ],
    ]);
    expect(strokes.every((s) => s.tool === 'line' && s.dashed && s.width === 1 && s.color === '#ff3ec9')).toBe(true);
  });
});

describe('dragging guides with the ruler', () => {
  const pixels = { data: new Uint8ClampedArray(400 * 300 * 4), width: 400, height: 300 };
  const ruler = async () => {
    const { EditorSession } = await import('../src/editor/session');
    const session = new EditorSession();
    session.reset([], 1, pixels);
    session.chooseTool('ruler');
    return session;
  };
  const press = { shift: false, alt: false, unit: 1 };

  it.each([
    ['kept when dragged inside', { x: 200, y: 80 }, [{ axis: 'h', at: 80 }]],
    ['dropped when never moved', { x: 200, y: 2 }, []],
    ['dropped when dragged out of the area', { x: 200, y: 320 }, []],
  ] as const)('a new guide from the top edge is %s', async (_, to, guides) => {
    const session = await ruler();
    session.press({ at: { x: 200, y: 2 }, ...press });
    session.moveTo(to, false, 1);
    session.release(to, false, 1);
    expect(session.guides).toEqual(guides);
    expect(session.history.strokes).toEqual([]);
  });

  // A window shows only the picture; a press beside it reaches the editor
  // only where the ruler pulls a guide out of an edge.
  it.each<[string, 'ruler' | 'pen' | 'eyedropper', { x: number; y: number }, number, boolean]>([
    ['on the picture with any tool', 'pen', { x: 200, y: 150 }, 1, true],
    ['10 px above the top edge with the ruler', 'ruler', { x: 200, y: -10 }, 1, true],
    ['11 px above the top edge with the ruler', 'ruler', { x: 200, y: -11 }, 1, false],
    ['10 screen px right of the picture shown at half size', 'ruler', { x: 419, y: 150 }, 2, true],
    ['beside a corner, within reach of both edges', 'ruler', { x: -6, y: -8 }, 1, true],
    ['beside the picture but away from every edge', 'ruler', { x: 200, y: -40 }, 1, false],
    ['just above the top edge with a drawing tool', 'pen', { x: 200, y: -5 }, 1, false],
    ['just above the top edge with the eyedropper', 'eyedropper', { x: 200, y: -5 }, 1, false],
  ])('a press %s is taken: %s', async (_, tool, at, unit, taken) => {
    const session = await ruler();
    if (tool === 'eyedropper') session.setEyedropper(true);
    else session.chooseTool(tool);
    expect(session.takesPress(at, unit)).toBe(taken);
  });

  it('pulls a guide out of the top edge with a press above the picture', async () => {
    const session = await ruler();
    session.press({ at: { x: 200, y: -8 }, ...press });
    session.moveTo({ x: 200, y: 60 }, false, 1);
    session.release({ x: 200, y: 60 }, false, 1);
    expect(session.guides).toEqual([{ axis: 'h', at: 60 }]);
    expect(session.history.strokes).toEqual([]);
  });

  it.each<[string, { x: number; y: number } | null, { axis: 'h' | 'v'; at: number }]>([
    ['at the pointer inside an area away from the corner', { x: 150, y: 130 }, { axis: 'h', at: 130 }],
    ["at the area's middle when the pointer is left of it", { x: 20, y: 130 }, { axis: 'h', at: 150 }],
    ["at the area's middle without a pointer", null, { axis: 'h', at: 150 }],
  ])('the guide key puts a guide %s', async (_, pointer, guide) => {
    const session = await ruler();
    session.crop = { x: 100, y: 100, width: 200, height: 100 };
    session.pointer = pointer;
    session.addGuideAtPointer(false);
    expect(session.guides).toEqual([guide]);
  });

  it('snaps a measured distance to a guide and adds the guide key once', async () => {
    const session = await ruler();
    session.pointer = { x: 120, y: 90 };
    session.addGuideAtPointer(true);
    session.addGuideAtPointer(true);
    expect(session.guides).toEqual([{ axis: 'v', at: 120 }]);
    session.press({ at: { x: 40, y: 150 }, ...press });
    session.moveTo({ x: 116, y: 150 }, false, 1);
    session.release({ x: 116, y: 150 }, false, 1);
    expect(session.history.strokes.map((s) => s.points)).toEqual([
      [
        { x: 40, y: 150 },
        { x: 120, y: 150 },
      ],
    ]);
  });

  it.each([
    ['its left edge onto a near vertical guide', { x: 97, y: 10, width: 50, height: 40 }, 400, { x: 100, y: 10 }],
    ['its right edge onto a near vertical guide', { x: 146, y: 70, width: 50, height: 40 }, 400, { x: 150, y: 70 }],
    ['its bottom edge onto a near horizontal guide', { x: 20, y: 55, width: 50, height: 40 }, 400, { x: 20, y: 60 }],
    ['the nearer edge when both could snap', { x: 99, y: 10, width: 97, height: 40 }, 400, { x: 100, y: 10 }],
    ['nowhere when no guide is within reach', { x: 110, y: 10, width: 20, height: 20 }, 400, { x: 110, y: 10 }],
    ['no snap that would leave the image', { x: 146, y: 10, width: 50, height: 40 }, 198, { x: 146, y: 10 }],
  ] as const)('moves an area with %s', (_, area, imageWidth, want) => {
    const guides: Guide[] = [
      { axis: 'v', at: 100 },
      { axis: 'v', at: 200 },
      { axis: 'v', at: 360 },
      { axis: 'h', at: 100 },
    ];
    const bounds = { x: 0, y: 0, width: imageWidth, height: 300 };
    const moved = snapMovedArea(area, guides, 6, bounds);
    expect({ x: moved.x, y: moved.y }).toEqual(want);
    expect([moved.width, moved.height]).toEqual([area.width, area.height]);
  });

  it.each([
    ['on a vertical guide', 'ruler', { x: 202, y: 150 }, 'col-resize'],
    ['on a horizontal guide', 'ruler', { x: 150, y: 97 }, 'row-resize'],
    ['just inside the top edge', 'ruler', { x: 150, y: 3 }, 'row-resize'],
    ['a little outside the left edge', 'ruler', { x: -8, y: 150 }, 'col-resize'],
    ['in the middle, away from guides and edges', 'ruler', { x: 150, y: 150 }, null],
    ['on a guide with another tool', 'pen', { x: 202, y: 150 }, null],
  ] as const)('the pointer shape %s with the %s: %s', (_, tool, at, want) => {
    const session = new EditorSession();
    session.reset([], 1, { width: 400, height: 300, data: new Uint8ClampedArray(400 * 300 * 4) } as Pixels);
    session.guides = [
      { axis: 'v', at: 200 },
      { axis: 'h', at: 100 },
    ];
    session.chooseTool(tool);
    expect(session.guideCursor(at, 1)).toBe(want);
  });
});
