import { signal } from '@preact/signals';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { wireKeyboard } from '../src/capture/overlay/keyboard';
import { loupeShown, type Overlay } from '../src/capture/overlay/state';
import { EditorSession } from '../src/editor/session';
import type { Stroke } from '../src/editor/model';

const picture = { width: 400, height: 300, data: new Uint8ClampedArray(400 * 300 * 4) } as never;
const box: Stroke = {
  tool: 'rectangle',
  points: [
    { x: 110, y: 110 },
    { x: 150, y: 150 },
  ],
  color: '#fa5f55',
  width: 4,
};

// An open capture with an area, Escape set to copy, and the overlay's key handler.
function openOverlay(strokes: Stroke[] = []) {
  const session = new EditorSession();
  session.reset(strokes, 1, picture);
  const o = {
    session,
    width: signal(400),
    height: signal(300),
    loading: signal(false),
    busy: signal(false),
    drag: signal(null),
    dialog: signal(null),
    selection: signal({ x: 100, y: 100, width: 200, height: 150 }),
    payload: signal({ id: 'cap-1' }),
    action: signal('region'),
    pointer: signal(null),
    bookkeeping: { generation: 0 },
    settings: signal({ editorShortcuts: {}, editorEscapeAction: 'copy', showLoupe: false }),
  } as unknown as Overlay;
  let onKey: ((event: unknown) => void) | null = null;
  vi.stubGlobal('window', { addEventListener: (_: string, handler: (event: unknown) => void) => (onKey = handler) });
  wireKeyboard(o);
  // `target` is the focused control the key goes to; none is the page.
  const press = (key: string, target: unknown = null) =>
    onKey!({
      key,
      code: key,
      ctrlKey: false,
      metaKey: false,
      altKey: false,
      shiftKey: false,
      isComposing: false,
      target,
      defaultPrevented: false,
      preventDefault: () => {},
    });
  return { o, session, escape: () => press('Escape'), press };
}

describe('Escape in the capture overlay', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('ends the eyedropper first, and neither copies nor closes', () => {
    const { o, session, escape } = openOverlay();
    session.setEyedropper(true);
    escape();
    expect(session.eyedropper.value).toBe(false);
    expect(o.busy.value).toBe(false);
    expect(o.bookkeeping.generation).toBe(0);
  });

  it('clears the stroke selection before it copies', () => {
    const { o, session, escape } = openOverlay([box]);
    session.history.select([box]);
    escape();
    expect(session.history.selected.size).toBe(0);
    expect(o.busy.value).toBe(false);
    expect(o.bookkeeping.generation).toBe(0);
  });
});

describe('Enter in the capture overlay', () => {
  afterEach(() => vi.unstubAllGlobals());

  // The physical pointer last hovered the pixel #123456; the keyboard may
  // have moved it on to #654321. After a click on the eyedropper's button the
  // focus stays there (and a keyboard user starts the mode from it): Enter
  // pressed that button again, which ended the mode without a colour.
  const BUTTON = { tagName: 'BUTTON', closest: () => null };
  it.each([
    ['under the pointer instead of copying', null, null, '#123456'],
    ['under the keyboard-moved pointer, also with the focus on a button', { x: 30, y: 40 }, BUTTON, '#654321'],
  ])('with the eyedropper takes the colour %s', (_, moved, target, colour) => {
    const { o, session, press } = openOverlay();
    const pixels = new Uint8ClampedArray(400 * 300 * 4);
    pixels.set([0x12, 0x34, 0x56, 255], (160 * 400 + 120) * 4);
    pixels.set([0x65, 0x43, 0x21, 255], (40 * 400 + 30) * 4);
    session.pixels = { width: 400, height: 300, data: pixels } as never;
    session.setEyedropper(true);
    session.hover({ x: 120, y: 160 }, false, false);
    o.pointer.value = moved;
    press('Enter', target);
    expect(session.eyedropper.value).toBe(false);
    expect(session.prefs.value.color).toBe(colour);
    expect(o.busy.value).toBe(false);
  });

  it('with the contrast tool over the area samples the pixel under the pointer instead of copying', () => {
    const { o, session, press } = openOverlay();
    session.chooseTool('contrast');
    o.pointer.value = { x: 150, y: 120 };
    press('Enter');
    expect(session.contrastSamples.map((c) => c.at)).toEqual([{ x: 150, y: 120 }]);
    expect(o.busy.value).toBe(false);
  });
});

// The loupe setting is off in every row: the tools that take one pixel show it anyway.
describe('the loupe in the capture overlay', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['the eyedropper', 'select', true, { x: 20, y: 20 }, true],
    ['the contrast tool over the area', 'contrast', false, { x: 150, y: 120 }, true],
    ['the contrast tool outside the area', 'contrast', false, { x: 20, y: 20 }, false],
    ['the select tool over the area', 'select', false, { x: 150, y: 120 }, false],
  ] as const)('%s', (_, tool, eyedropper, pointer, shown) => {
    const { o, session } = openOverlay();
    session.chooseTool(tool);
    session.setEyedropper(eyedropper);
    o.pointer.value = pointer;
    expect(loupeShown(o)).toBe(shown);
  });
});
