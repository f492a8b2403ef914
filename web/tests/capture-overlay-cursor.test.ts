import { describe, expect, it } from 'vitest';
import { capturedCursorStroke, initialStrokes, type CapturedCursor } from '../src/capture/overlay/cursor';
import { EditorSession } from '../src/editor/session';
import type { Stroke } from '../src/editor/model';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

describe('the captured cursor stroke', () => {
  it.each<[string, CapturedCursor | null, { width: number; height: number } | null, Partial<Stroke> | null]>([
    ['none without a cursor', null, null, null],
    ['none without a finite position', { x: Number.NaN, y: 4 }, null, null],
    [
      'the vector arrow at the hot spot without a picture',
      { x: 10, y: 20, hotX: 2, hotY: 3, density: 2 },
      null,
      { points: [{ x: 12, y: 23 }], scale: 2, pointer: { shape: 'arrow', captured: true } },
    ],
    [
      'missing hot offsets count as 0, a bad density as 1',
      { x: 10, y: 20, density: 0 },
      null,
      { points: [{ x: 10, y: 20 }], scale: 1 },
    ],
    [
      'the picture with its hot spot in picture units',
      { x: 10, y: 20, hotX: 4, hotY: 6, dataUrl: PNG, scale: 2, fixed: true },
      { width: 16, height: 24 },
      {
        points: [{ x: 14, y: 26 }],
        scale: 2,
        pointer: {
          shape: 'image',
          captured: true,
          fixed: true,
          image: { dataUrl: PNG, width: 16, height: 24, hotX: 2, hotY: 3 },
        },
      },
    ],
  ])('%s', (_, cursor, image, want) => {
    const stroke = capturedCursorStroke(cursor, image);
    if (want === null) expect(stroke).toBeNull();
    else expect(stroke).toMatchObject({ tool: 'pointer', color: '#000000', width: 1, ...want });
  });
});

describe('the first strokes of a capture', () => {
  const cursor = capturedCursorStroke({ x: 1, y: 1 }, null)!;
  const rect: Stroke = {
    tool: 'rectangle',
    points: [
      { x: 0, y: 0 },
      { x: 5, y: 5 },
    ],
    color: '#fa5f55',
    width: 4,
  };
  it.each<[string, { annotations?: unknown; cursorOn?: boolean } | null, boolean, Stroke[]]>([
    ['the draft wins over the setting', { annotations: [rect], cursorOn: false }, true, [rect]],
    [
      'a draft that showed the cursor gets it back first',
      { annotations: [rect], cursorOn: true },
      false,
      [cursor, rect],
    ],
    [
      'a draft that holds its cursor keeps it once',
      { annotations: [cursor, rect], cursorOn: true },
      false,
      [cursor, rect],
    ],
    ['without a draft the setting shows the cursor', null, true, [cursor]],
    ['without a draft or the setting nothing', null, false, []],
  ])('%s', (_, draft, showCursor, want) => {
    expect(initialStrokes(draft, cursor, showCursor)).toEqual(want);
  });

  it('hides the cursor and shows the same one again in front', () => {
    const session = new EditorSession();
    session.reset([cursor, rect]);
    session.cursor = cursor;
    session.toggleCursor();
    expect(session.history.strokes).toEqual([rect]);
    session.undo();
    const moved = { ...cursor, points: [{ x: 9, y: 9 }] };
    session.history.commit([moved, rect]);
    session.toggleCursor();
    session.toggleCursor();
    expect(session.history.strokes).toEqual([moved, rect]);
  });

  it("shows the capture's cursor when the capture opened with it hidden", () => {
    const session = new EditorSession();
    session.reset(initialStrokes(null, cursor, false));
    session.cursor = cursor;
    session.toggleCursor();
    expect(session.history.strokes).toEqual([cursor]);
  });
});
