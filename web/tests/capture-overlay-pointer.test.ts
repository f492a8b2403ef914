import { signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { endDrag } from '../src/capture/overlay/output';
import { dragTo } from '../src/capture/overlay/pointer';
import type { Overlay } from '../src/capture/overlay/state';
import { EditorSession } from '../src/editor/session';

// The overlay as far as a stroke drag handed to the editor session uses it.
function overlayWithRulerDrag() {
  const session = new EditorSession();
  session.reset([]);
  session.crop = { x: 100, y: 100, width: 200, height: 150 };
  session.chooseTool('ruler');
  // a press on the area's left edge pulls out a new guide
  session.press({ at: { x: 101, y: 160 }, shift: false, alt: false, unit: 1 });
  const o = {
    session,
    drag: signal({ kind: 'annotate' }),
    pointer: signal({ x: 101, y: 160 }),
    scale: signal(1),
    bookkeeping: { paintQueued: true },
  } as unknown as Overlay;
  return { o, session };
}

describe('a stroke drag in the overlay', () => {
  beforeEach(() => vi.stubGlobal('requestAnimationFrame', () => 0));
  afterEach(() => vi.unstubAllGlobals());

  it('cancelled, keeps nothing of it, also not the guide it pulled out', () => {
    const { o, session } = overlayWithRulerDrag();
    expect(session.guides).toHaveLength(1);
    endDrag(o, true);
    expect(session.drag).toBeNull();
    expect(session.guides).toEqual([]);
    expect(o.drag.value).toBeNull();
  });

  it('let go after a move, keeps the guide where it went', () => {
    const { o, session } = overlayWithRulerDrag();
    session.moveTo({ x: 150, y: 160 }, false, 1);
    endDrag(o, false, { x: 150, y: 160 });
    expect(session.drag).toBeNull();
    expect(session.guides).toEqual([{ axis: 'v', at: 150 }]);
  });
});

// The overlay as far as moving or resizing its area uses it, with a
// vertical guide at x = 200 and a horizontal one at y = 120.
function overlayWithAreaDrag(drag: unknown) {
  const session = new EditorSession();
  session.reset([]);
  session.guides = [
    { axis: 'v', at: 200 },
    { axis: 'h', at: 120 },
  ];
  return {
    session,
    drag: signal(drag),
    selection: signal(null),
    snapped: signal([]),
    ratio: signal(null),
    scale: signal(1),
    width: signal(400),
    height: signal(300),
    options: { windowed: false },
    settings: signal({ snapSelectionEdges: false }),
    windows: signal([]),
  } as unknown as Overlay;
}

describe('an area dragged near the guides', () => {
  const origin = { x: 50, y: 50, width: 100, height: 50 };

  it.each([
    ['a corner within reach lands on both guides', { x: 196, y: 123 }, { x: 50, y: 50, width: 150, height: 70 }],
    ['a corner out of reach stays at the pointer', { x: 180, y: 140 }, { x: 50, y: 50, width: 130, height: 90 }],
  ])('resized by its corner: %s', (_, to, want) => {
    const o = overlayWithAreaDrag({ kind: 'resize', handle: 'se', origin });
    dragTo(o, to, { shiftKey: false, altKey: false } as PointerEvent);
    expect(o.selection.value).toEqual(want);
  });

  it.each([
    ['its right edge within reach lands on the guide', { x: 47, y: 0 }, { x: 100, y: 50 }],
    ['its bottom edge within reach lands on the guide', { x: 0, y: 16 }, { x: 50, y: 70 }],
    ['out of reach it follows the pointer', { x: 20, y: 30 }, { x: 70, y: 80 }],
  ])('moved: %s', (_, by, want) => {
    const o = overlayWithAreaDrag({ kind: 'move', origin, from: { x: 0, y: 0 } });
    dragTo(o, by, { shiftKey: false, altKey: false } as PointerEvent);
    expect(o.selection.value).toEqual({ ...origin, ...want });
  });
});
