import { signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { endDrag } from '../src/capture/overlay/output';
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
