import { describe, expect, it } from 'vitest';
import { findCursor, toggleCursor } from '../src/editor/cursor';
import { handleEditorKey, type KeyEvent } from '../src/editor/input';
import { EditorSession } from '../src/editor/session';
import type { Stroke } from '../src/editor/model';

const pointer = (x: number, captured: boolean): Stroke => ({
  tool: 'pointer',
  points: [{ x, y: 5 }],
  color: '#000000',
  width: 1,
  pointer: { shape: 'arrow', captured },
});
const box: Stroke = {
  tool: 'rectangle',
  points: [
    { x: 1, y: 1 },
    { x: 9, y: 9 },
  ],
  color: '#fa5f55',
  width: 4,
};
const pixels = { width: 50, height: 40, data: new Uint8ClampedArray(50 * 40 * 4) } as never;
const cursorKey: KeyEvent = { code: 'KeyM', key: 'm', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false };

describe('the captured cursor', () => {
  it('is the first captured pointer; a placed pointer is not one', () => {
    const first = pointer(1, true);
    expect(findCursor([box, pointer(3, false), first, pointer(2, true)])).toBe(first);
    expect(findCursor([box, pointer(3, false)])).toBeNull();
  });

  it('hides the shown cursor and puts the same stroke back at the front', () => {
    const cursor = pointer(1, true);
    const hidden = toggleCursor([box, cursor], null, cursor)!;
    expect(hidden.strokes).toEqual([box]);
    expect(hidden.kept).toBe(cursor);
    const moved = { ...cursor, points: [{ x: 30, y: 30 }] };
    // the kept one wins over the capture's original
    const shown = toggleCursor(hidden.strokes, moved, cursor)!;
    expect(shown.strokes[0]).toBe(moved);
    expect(shown.strokes[1]).toBe(box);
  });

  it('has nothing to show without a cursor', () => {
    expect(toggleCursor([box], null, null)).toBeNull();
  });

  it('toggles as one undoable step from the key, and only where the picture has a cursor', () => {
    const session = new EditorSession();
    const cursor = pointer(1, true);
    session.reset([cursor, box], 1, pixels);
    expect(session.cursor).toBe(cursor);
    expect(handleEditorKey(cursorKey, session, {}, { output: () => {}, escape: () => {}, overview: () => {} })).toBe(
      true,
    );
    expect(session.history.strokes).toEqual([box]);
    session.toggleCursor();
    expect(session.history.strokes).toEqual([cursor, box]);
    session.undo();
    expect(session.history.strokes).toEqual([box]);
    session.undo();
    expect(session.history.strokes).toEqual([cursor, box]);

    session.reset([box], 1, pixels);
    expect(session.cursor).toBeNull();
    session.toggleCursor();
    expect(session.history.strokes).toEqual([box]);
    expect(session.history.canUndo).toBe(false);
  });
});
