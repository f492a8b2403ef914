import { signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { normalizeSettings, translate } from '../src/bridge';
import { DEFAULT_LOOK } from '../src/editor/background';
import { EditorPainter } from '../src/editor/canvas';
import { EditorSession } from '../src/editor/session';
import { repaintOnChange } from '../src/capture/overlay/paint';
import { wirePointer } from '../src/capture/overlay/pointer';
import { setSelection } from '../src/capture/overlay/selection';
import type { Overlay } from '../src/capture/overlay/state';
import type { Rect } from '../src/capture/geometry';
import { beginDockDrag, endDockDrag, moveDockDrag, OVERLAY_DOCK_KEY } from '../src/capture/overlay/dock-drag';
import { wireKeyboard } from '../src/capture/overlay/keyboard';
import { placeFloating } from '../src/capture/overlay/placement';

const W = 800,
  H = 600;

// An element with what the overlay's placement and badge touch.
function element() {
  const handlers = new Map<string, (event: unknown) => void>();
  return {
    hidden: true,
    textContent: '',
    disabled: false,
    title: '',
    style: {} as Record<string, string>,
    offsetWidth: 40,
    offsetHeight: 20,
    classList: { toggle: () => {} },
    querySelector: () => null,
    querySelectorAll: () => [],
    focus: () => {},
    setPointerCapture: () => {},
    getBoundingClientRect: () => ({ left: 0, top: 0, width: W, height: H, right: W, bottom: H }),
    addEventListener: (type: string, handler: (event: unknown) => void) => handlers.set(type, handler),
    fire: (type: string, event: unknown = {}) => handlers.get(type)!(event),
  };
}

// A 2D context that records the drawing calls made on it.
function recordingContext() {
  const calls: Array<[string, ...unknown[]]> = [];
  const ctx = new Proxy(
    { canvas: { width: W, height: H }, measureText: () => ({ width: 40 }) } as Record<string | symbol, unknown>,
    {
      get: (target, key) =>
        key in target ? target[key] : (...args: unknown[]) => void calls.push([String(key), ...args]),
      set: (target, key, value) => ((target[key] = value), true),
    },
  );
  return { ctx, calls };
}

// The overlay showing an 800 x 600 capture of one monitor with two windows,
// repainting from its state as the mounted overlay does.
function shownOverlay() {
  const session = new EditorSession();
  session.reset([], 1, { width: W, height: H, data: new Uint8ClampedArray(W * H * 4) } as never);
  session.chooseTool('select');
  const stage = recordingContext();
  const backdrop = recordingContext();
  const el = {
    view: element(),
    backdrop: element(),
    stage: element(),
    guide: element(),
    toast: element(),
    dialogs: element(),
    dock: element(),
    dims: element(),
    sizeButton: element(),
    form: element(),
    loupe: element(),
    widthPreview: element(),
    keysStatus: element(),
    stageCtx: stage.ctx,
    backdropCtx: backdrop.ctx,
  };
  const o = {
    options: {},
    demo: true,
    el,
    settings: signal(normalizeSettings({ showLoupe: false, showCrosshair: false, snapSelectionEdges: false })),
    payload: signal({ id: 'cap-1', width: W, height: H }),
    action: signal('region'),
    width: signal(W),
    height: signal(H),
    scale: signal(1),
    monitors: signal([{ x: 0, y: 0, width: W, height: H }]),
    windows: signal([
      { x: 100, y: 80, width: 300, height: 200 },
      { x: 420, y: 300, width: 250, height: 180 },
    ]),
    selection: signal<Rect | null>(null),
    ratio: signal(null),
    hovered: signal(null),
    drag: signal(null),
    loading: signal(false),
    busy: signal(false),
    pointer: signal(null),
    virtualPointer: signal(false),
    snapped: signal([]),
    dockAt: signal(null),
    session,
    painter: new EditorPainter(),
    picture: { the: 'captured image' },
    look: signal(DEFAULT_LOOK),
    dialog: signal(null),
    found: signal([]),
    bookkeeping: {
      paintQueued: false,
      snapFadeAt: 0,
      generation: 0,
      dockDrag: null,
    },
  } as unknown as Overlay;
  const stop = repaintOnChange(o);
  // what the queued frames drew, and the frames queued until then run
  const frames = () => {
    stage.calls.length = 0;
    backdrop.calls.length = 0;
    let ran = 0;
    while (queued.length) {
      queued.shift()!(0);
      ran++;
    }
    return { ran, drawn: stage.calls, backdrop: backdrop.calls };
  };
  frames();
  return { o, el, stop, frames };
}

let queued: FrameRequestCallback[] = [];

beforeEach(() => {
  queued = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => queued.push(callback));
  vi.stubGlobal('getComputedStyle', () => ({ getPropertyValue: () => '' }));
  vi.stubGlobal('document', { addEventListener: () => {}, activeElement: null });
  vi.stubGlobal(
    'Path2D',
    class {
      moveTo() {}
      lineTo() {}
    },
  );
});
afterEach(() => vi.unstubAllGlobals());

const outlines = (drawn: Array<[string, ...unknown[]]>) =>
  drawn.filter(([call]) => call === 'strokeRect').map(([, x, y, width, height]) => ({ x, y, width, height }));

describe('the overlay stage outlines the window under the pointer', () => {
  it.each<[string, [number, number], Rect | null]>([
    ['over the first window', [150, 100], { x: 100, y: 80, width: 300, height: 200 }],
    ['over the second window', [500, 400], { x: 420, y: 300, width: 250, height: 180 }],
    ['over the desktop between them', [700, 100], null],
  ])('%s, and no longer once it leaves the stage', (_, [x, y], outlined) => {
    const { o, el, stop, frames } = shownOverlay();
    wirePointer(o);
    el.stage.fire('pointermove', { clientX: x, clientY: y, shiftKey: false, altKey: false });
    const moved = frames();
    expect(moved.ran).toBe(1);
    expect(outlines(moved.drawn)).toEqual(outlined ? [outlined] : []);
    el.stage.fire('pointerleave');
    const left = frames();
    // leaving the desktop between windows changes nothing shown
    expect(left.ran).toBe(outlined ? 1 : 0);
    if (outlined) expect(outlines(left.drawn)).toEqual([]);
    stop();
  });
});

describe('the size badge of the overlay', () => {
  it.each<[string, Rect, { w: number; h: number } | null, string]>([
    ['a whole-pixel area', { x: 10, y: 20, width: 200, height: 100 }, null, '200 × 100 px'],
    [
      'an area with half-pixel edges, rounded outward',
      { x: 10.5, y: 20.5, width: 120, height: 80 },
      null,
      '121 × 81 px',
    ],
    ['an area keeping its ratio', { x: 0, y: 0, width: 160, height: 90 }, { w: 16, h: 9 }, '160 × 90 px · 16:9'],
  ])('shows the size of %s at the next frame', (_, area, ratio, text) => {
    const { o, el, stop, frames } = shownOverlay();
    setSelection(o, { x: 300, y: 300, width: 50, height: 40 });
    frames();
    expect(el.sizeButton.textContent).toBe('50 × 40 px');
    o.ratio.value = ratio;
    setSelection(o, area, true);
    expect(frames().ran).toBe(1);
    expect(el.sizeButton.textContent).toBe(text);
    expect(el.dims.hidden).toBe(false);
    stop();
  });

  it('is disabled while the overlay is busy and enabled again after', () => {
    const { o, el, stop, frames } = shownOverlay();
    setSelection(o, { x: 10, y: 20, width: 200, height: 100 });
    frames();
    expect(el.sizeButton.disabled).toBe(false);
    o.busy.value = true;
    frames();
    expect(el.sizeButton.disabled).toBe(true);
    o.busy.value = false;
    frames();
    expect(el.sizeButton.disabled).toBe(false);
    stop();
  });
});

describe('a press on a window in the overlay', () => {
  const pointerAt = (x: number, y: number) => ({
    button: 0,
    pointerId: 1,
    clientX: x,
    clientY: y,
    shiftKey: false,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
  });

  it.each<[string, Array<[number, number]>, Rect]>([
    ['let go where it was pressed takes the window', [], { x: 100, y: 80, width: 300, height: 200 }],
    [
      'let go after a move within the click slop takes the window',
      [[151, 101]],
      { x: 100, y: 80, width: 300, height: 200 },
    ],
    [
      'dragged past the slop draws an area instead',
      [
        [160, 110],
        [250, 180],
      ],
      { x: 150, y: 100, width: 100, height: 80 },
    ],
  ])('%s', (_, moves, taken) => {
    const { o, el, stop, frames } = shownOverlay();
    wirePointer(o);
    el.stage.fire('pointerdown', pointerAt(150, 100));
    // the window pressed is outlined until the drag leaves it
    expect(outlines(frames().drawn)).toEqual([{ x: 100, y: 80, width: 300, height: 200 }]);
    let last: [number, number] = [150, 100];
    for (const [x, y] of moves) {
      el.stage.fire('pointermove', pointerAt(x, y));
      last = [x, y];
    }
    el.stage.fire('pointerup', pointerAt(...last));
    expect(o.drag.value).toBeNull();
    expect(o.selection.value).toEqual(taken);
    stop();
  });
});

describe('a press on the stage while an area exists', () => {
  const area = { x: 100, y: 100, width: 300, height: 200 };
  const press = (x: number, y: number, keys: { altKey?: boolean; shiftKey?: boolean } = {}) => ({
    button: 0,
    pointerId: 1,
    clientX: x,
    clientY: y,
    shiftKey: false,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    ...keys,
  });
  // a selected rectangle stroke whose corner lies on the area's corner
  const rectangle = {
    tool: 'rectangle',
    points: [
      { x: 100, y: 100 },
      { x: 200, y: 160 },
    ],
    color: '#ff0000',
    width: 4,
  };

  it.each<[string, [number, number], { altKey?: boolean; shiftKey?: boolean }, string | null, string | null]>([
    ["on a selected stroke's handle over the area's corner edits the stroke", [101, 101], {}, 'annotate', 'handle'],
    [
      "with Alt on a selected stroke's handle inside the area edits the stroke",
      [101, 101],
      { altKey: true },
      'annotate',
      'handle',
    ],
    ["with Alt on the area's far corner resizes the area", [400, 300], { altKey: true }, 'resize', null],
    ['with Alt on a stroke inside the area moves the stroke', [125, 100], { altKey: true }, 'annotate', 'move'],
    ['with Alt inside the area off every stroke moves the area', [300, 250], { altKey: true }, 'move', null],
    ["on the area's far corner resizes the area", [400, 300], {}, 'resize', null],
    ['inside the area off every stroke draws the marquee', [300, 250], {}, 'annotate', 'marquee'],
  ])('%s', (_, [x, y], keys, overlayDrag, sessionDrag) => {
    const { o, el, stop } = shownOverlay();
    wirePointer(o);
    o.session.history.commit([rectangle as never]);
    o.session.history.select([o.session.history.strokes[0]]);
    setSelection(o, { ...area });
    el.stage.fire('pointerdown', press(x, y, keys));
    expect(o.drag.value?.kind ?? null).toBe(overlayDrag);
    expect(o.session.drag?.kind ?? null).toBe(sessionDrag);
    stop();
  });

  it('in a capture that only picks an area, inside the area moves it', () => {
    const { o, el, stop } = shownOverlay();
    wirePointer(o);
    o.payload.value = { ...o.payload.value!, selectionOnly: true };
    setSelection(o, { ...area });
    el.stage.fire('pointerdown', press(300, 250));
    expect(o.drag.value?.kind).toBe('move');
    expect(o.session.drag).toBeNull();
    stop();
  });

  it.each<[string, [number, number], { axis: 'h' | 'v'; at: number }[]]>([
    ['on a guide outside the area moves the guide', [601, 500], [{ axis: 'v', at: 600 }]],
    ["just outside the area's left edge pulls out a new guide", [95, 150], []],
  ])('with the ruler %s and keeps the area', (_, [x, y], guides) => {
    const { o, el, stop } = shownOverlay();
    wirePointer(o);
    setSelection(o, { ...area });
    o.session.chooseTool('ruler');
    o.session.guides = guides;
    el.stage.fire('pointerdown', press(x, y));
    expect(o.drag.value?.kind).toBe('annotate');
    expect(o.session.drag?.kind).toBe('guide');
    expect(o.selection.value).toEqual(area);
    stop();
  });

  it('with the eyedropper takes the colour outside the area and keeps the area', () => {
    const { o, el, stop } = shownOverlay();
    wirePointer(o);
    setSelection(o, { ...area });
    o.session.setEyedropper(true);
    el.stage.fire('pointerdown', press(600, 500));
    expect(o.session.eyedropper.value).toBe(false);
    expect(o.drag.value).toBeNull();
    expect(o.selection.value).toEqual(area);
    stop();
  });
});

describe('the dock following the area', () => {
  // A dock whose buttons take 760 px on one line: like the page's, it is
  // as wide as that, its largest width and the room right of its left edge
  // allow.
  const laidOut = (dock: { style: Record<string, string> }) => {
    const left = parseFloat(dock.style.left ?? '0');
    const max = dock.style.maxWidth ? parseFloat(dock.style.maxWidth) : Infinity;
    return { left, width: Math.min(760, max, W - left) };
  };
  it.each<[string, string | undefined]>([
    ['shown for the first time', undefined],
    ['after a place with less room to its right', '500px'],
  ])('keeps 8 px from the monitor edges, %s', (_, before) => {
    const { o, el, stop } = shownOverlay();
    Object.defineProperty(el.dock, 'offsetWidth', { get: () => laidOut(el.dock).width });
    el.dock.style.left = before as string;
    setSelection(o, { x: 300, y: 150, width: 400, height: 300 });
    placeFloating(o);
    const { left, width } = laidOut(el.dock);
    expect(el.dock.hidden).toBe(false);
    expect(left).toBeGreaterThanOrEqual(8);
    expect(left + width).toBeLessThanOrEqual(W - 8);
    stop();
  });
});

describe('the wheel over the overlay', () => {
  const area = { x: 100, y: 100, width: 300, height: 200 };
  // one notch away from the user, as WebKit gives it
  const notch = (keys: Partial<WheelEvent> = {}) => ({
    deltaX: 0,
    deltaY: -120,
    deltaMode: 0,
    clientX: 200,
    clientY: 150,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    preventDefault: vi.fn(),
    ...keys,
  });
  it.each<[string, string, (o: Overlay) => void, Partial<WheelEvent>, number]>([
    ['a notch widens the drawing tool by 1', 'rectangle', () => {}, {}, 1],
    ['a notch towards the user narrows it', 'rectangle', () => {}, { deltaY: 120 }, -1],
    ['a trackpad scroll changes nothing', 'rectangle', () => {}, { deltaY: -7 }, 0],
    ['with Alt it changes nothing', 'rectangle', () => {}, { altKey: true }, 0],
    ['with Control (a zoom) it changes nothing', 'rectangle', () => {}, { ctrlKey: true }, 0],
    ['a tool without a width changes nothing', 'pixelate', () => {}, {}, 0],
    ['without an area it changes nothing', 'rectangle', (o) => (o.selection.value = null), {}, 0],
    ['with a dialog open it changes nothing', 'rectangle', (o) => (o.dialog.value = { kind: 'keys' }), {}, 0],
  ])('%s', (_, tool, setUp, keys, change) => {
    const { o, el, stop } = shownOverlay();
    wirePointer(o);
    setSelection(o, { ...area });
    o.session.chooseTool(tool as never);
    setUp(o);
    const before = o.session.width();
    el.stage.fire('wheel', notch(keys));
    expect(o.session.width() - before).toBe(change);
    // the new width shows at the pointer in the current colour
    expect(el.widthPreview.hidden).toBe(change === 0);
    if (change !== 0) {
      expect(el.widthPreview.style.left).toBe('200px');
      expect(el.widthPreview.style.width).toBe(`${o.session.width()}px`);
    }
    stop();
  });

  it('keeps the width within 1 to 12', () => {
    const { o, el, stop } = shownOverlay();
    wirePointer(o);
    setSelection(o, { ...area });
    o.session.chooseTool('arrow');
    for (let i = 0; i < 20; i++) el.stage.fire('wheel', notch());
    expect(o.session.width()).toBe(12);
    for (let i = 0; i < 20; i++) el.stage.fire('wheel', notch({ deltaY: 120 }));
    expect(o.session.width()).toBe(1);
    stop();
  });
});

describe('a new area pressed near a ruler guide', () => {
  it.each<[string, boolean, { x: number; y: number }]>([
    ['starts on the guide', false, { x: 200, y: 150 }],
    ['with Alt starts where it was pressed', true, { x: 203, y: 150 }],
  ])('%s', (_, altKey, start) => {
    const { o, el, stop } = shownOverlay();
    wirePointer(o);
    o.session.guides = [{ axis: 'v', at: 200 }];
    el.stage.fire('pointerdown', {
      button: 0,
      pointerId: 1,
      clientX: 203,
      clientY: 150,
      shiftKey: false,
      altKey,
      ctrlKey: false,
      metaKey: false,
    });
    expect(o.drag.value).toMatchObject({ kind: 'select', start });
    stop();
  });
});

describe('the overlay tells a screen reader its keys', () => {
  it.each<[string, (o: Overlay) => void, string]>([
    ['without an area: the area keys', () => {}, translate('editor.areaKeyboard')],
    [
      'with an area and the tool select: the annotation keys',
      (o) => setSelection(o, { x: 10, y: 20, width: 200, height: 100 }),
      translate('editor.annotationKeyboard'),
    ],
    [
      'with an area and a drawing tool: the area keys',
      (o) => {
        setSelection(o, { x: 10, y: 20, width: 200, height: 100 });
        o.session.chooseTool('pen');
      },
      translate('editor.areaKeyboard'),
    ],
    [
      'in eyedropper mode: how to take a colour',
      (o) => o.session.setEyedropper(true),
      translate('editor.eyedropperHint'),
    ],
  ])('%s', (_, arrange, text) => {
    const { o, el, stop, frames } = shownOverlay();
    arrange(o);
    frames();
    expect(el.keysStatus.textContent).toContain(text);
    stop();
  });
});

describe('the size badge in eyedropper mode', () => {
  it('is disabled until the colour is taken', () => {
    const { o, el, stop, frames } = shownOverlay();
    setSelection(o, { x: 10, y: 20, width: 200, height: 100 });
    o.session.setEyedropper(true);
    frames();
    expect(el.sizeButton.disabled).toBe(true);
    o.session.setEyedropper(false);
    frames();
    expect(el.sizeButton.disabled).toBe(false);
    stop();
  });
});

describe('the overlay dock moved by its handle', () => {
  const area = { x: 100, y: 100, width: 300, height: 200 };
  let kept: Map<string, string>;
  beforeEach(() => {
    kept = new Map();
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => kept.get(key) ?? null,
      setItem: (key: string, value: string) => void kept.set(key, value),
    });
  });

  // the overlay with an area, the dock in `mode`, the dock's box where it was placed
  function withDock(mode: 'fixed' | 'followSelection') {
    const shown = shownOverlay();
    const { o, el } = shown;
    o.settings.value = { ...o.settings.value, editorDockMode: mode };
    const dock = el.dock as unknown as { style: Record<string, string>; getBoundingClientRect: () => unknown };
    dock.getBoundingClientRect = () => ({ left: parseFloat(dock.style.left), top: parseFloat(dock.style.top) });
    setSelection(o, { ...area });
    shown.frames();
    const at = () => ({ x: parseFloat(dock.style.left), y: parseFloat(dock.style.top) });
    const handle = { setPointerCapture: () => {} };
    const pointer = (x: number, y: number) =>
      ({ button: 0, pointerId: 7, clientX: x, clientY: y, currentTarget: handle }) as unknown as PointerEvent;
    return { ...shown, at, pointer };
  }

  it.each<[string, 'fixed' | 'followSelection', string | null, { x: number; y: number }]>([
    ['fixed, with no place kept: 8 px inside the monitor', 'fixed', null, { x: 8, y: 8 }],
    ['fixed, at the place kept', 'fixed', '{"x":300,"y":200}', { x: 300, y: 200 }],
    ['fixed, a kept place past the edge: inside the monitor', 'fixed', '{"x":790,"y":590}', { x: 760, y: 580 }],
    ['fixed, an unreadable kept place: the default', 'fixed', 'not a place', { x: 8, y: 8 }],
    ['following the area: centred below it', 'followSelection', '{"x":300,"y":200}', { x: 230, y: 310 }],
  ])('%s', (_, mode, stored, want) => {
    if (stored !== null) kept.set(OVERLAY_DOCK_KEY, stored);
    const { at, stop } = withDock(mode);
    expect(at()).toEqual(want);
    stop();
  });

  it('following the area, a drag gives a place of its own until a new area is started', () => {
    const { o, el, at, pointer, frames, stop } = withDock('followSelection');
    wirePointer(o);
    beginDockDrag(o, pointer(240, 320));
    moveDockDrag(o, pointer(241, 321));
    frames();
    // within the 3 px it does not move
    expect(at()).toEqual({ x: 230, y: 310 });
    moveDockDrag(o, pointer(340, 370));
    endDockDrag(o, true);
    frames();
    expect(at()).toEqual({ x: 330, y: 360 });
    // the area moved by the keys: the dock stays where it was put
    setSelection(o, { ...area, x: 150 });
    frames();
    expect(at()).toEqual({ x: 330, y: 360 });
    expect(kept.has(OVERLAY_DOCK_KEY)).toBe(false);
    el.stage.fire('pointerdown', {
      button: 0,
      pointerId: 1,
      clientX: 600,
      clientY: 500,
      shiftKey: false,
      altKey: false,
      ctrlKey: false,
      metaKey: false,
    });
    expect(o.dockAt.value).toBeNull();
    stop();
  });

  it('fixed, a drag keeps the place for the next overlay, inside the monitor', () => {
    const { o, at, pointer, frames, stop } = withDock('fixed');
    beginDockDrag(o, pointer(10, 10));
    moveDockDrag(o, pointer(1000, 100));
    endDockDrag(o, true);
    frames();
    expect(at()).toEqual({ x: 760, y: 98 });
    expect(JSON.parse(kept.get(OVERLAY_DOCK_KEY)!)).toEqual({ x: 760, y: 98 });
    stop();
  });

  it('Escape during the drag puts the dock back and closes nothing', () => {
    const keys = new Map<string, (event: unknown) => void>();
    vi.stubGlobal('window', { addEventListener: (type: string, h: (event: unknown) => void) => keys.set(type, h) });
    const { o, at, pointer, frames, stop } = withDock('fixed');
    wireKeyboard(o);
    beginDockDrag(o, pointer(10, 10));
    moveDockDrag(o, pointer(300, 200));
    frames();
    expect(at()).toEqual({ x: 298, y: 198 });
    keys.get('keydown')!({ key: 'Escape', preventDefault: () => {}, defaultPrevented: false, target: null });
    frames();
    expect(at()).toEqual({ x: 8, y: 8 });
    expect(o.selection.value).toEqual(area);
    expect(kept.has(OVERLAY_DOCK_KEY)).toBe(false);
    stop();
  });
});

describe('the frame of a selected stroke in the overlay', () => {
  it('is drawn on the stage over the mask, so no part of it is dimmed', () => {
    const { o, stop, frames } = shownOverlay();
    o.session.history.commit([
      {
        tool: 'rectangle',
        points: [
          { x: 150, y: 150 },
          { x: 450, y: 250 },
        ],
        color: '#ff0000',
        width: 4,
      },
    ]);
    o.session.history.select([o.session.history.strokes[0]]);
    setSelection(o, { x: 100, y: 100, width: 300, height: 200 });
    o.session.changed();
    const { drawn } = frames();
    // the mask is the four bands around the area, the frame is dashed
    const fills = drawn.flatMap(([call], i) => (call === 'fillRect' ? [i] : []));
    const dashed = drawn.findIndex(([call, dash]) => call === 'setLineDash' && JSON.stringify(dash) === '[6,4]');
    expect(fills.length).toBeGreaterThanOrEqual(4);
    expect(dashed).toBeGreaterThan(fills[3]);
    stop();
  });
});

describe('the overlay backdrop', () => {
  const stroke = (tool: string, from: [number, number], to: [number, number], extra: object = {}) =>
    ({
      tool,
      points: [
        { x: from[0], y: from[1] },
        { x: to[0], y: to[1] },
      ],
      color: '#ff0000',
      width: 4,
      ...extra,
    }) as never;
  const redaction = stroke('pixelate', [20, 20], [120, 80], { redactionStyle: 'black_out' });
  const rectangle = stroke('rectangle', [200, 200], [300, 260]);
  const arrow = stroke('arrow', [500, 100], [600, 150]);
  type Calls = Array<[string, ...unknown[]]>;
  // the calls that put pixels down: the picture, the redactions, the rectangles
  const painting = (drawn: Calls) => drawn.filter(([call]) => ['drawImage', 'fillRect', 'rect'].includes(call));
  const rects = (drawn: Calls) => drawn.filter(([call]) => call === 'rect');
  const picture: Calls = [['drawImage', { the: 'captured image' }, 0, 0]];
  const withRedaction: Calls = [...picture, ['fillRect', 20, 20, 100, 60]];

  // each change runs on an overlay showing the redaction under a rectangle
  it.each<[string, (o: Overlay, fire: (type: string, event: unknown) => void) => void]>([
    [
      'the pointer hovering a window',
      (_, fire) => fire('pointermove', { clientX: 450, clientY: 350, shiftKey: false, altKey: false }),
    ],
    ['a new area', (o) => setSelection(o, { x: 10, y: 10, width: 400, height: 300 })],
    ['a stroke selected', (o) => o.session.history.select([o.session.history.strokes[1]])],
    ['a stroke added above the redaction', (o) => o.session.history.commit([redaction, rectangle, arrow])],
    [
      'the ruler measuring under the pointer',
      (o) => {
        o.session.hoverStrokes = [stroke('ruler', [300, 300], [400, 300])];
        o.session.changed();
      },
    ],
  ])('is not painted again for %s, while the stage redraws the strokes above it', (_, change) => {
    const { o, el, stop, frames } = shownOverlay();
    wirePointer(o);
    o.session.history.commit([redaction, rectangle]);
    o.session.changed();
    expect(painting(frames().backdrop)).toEqual(withRedaction);
    change(o, el.stage.fire);
    o.session.changed();
    const { ran, drawn, backdrop } = frames();
    expect(ran).toBe(1);
    expect(backdrop).toEqual([]);
    expect(rects(drawn)).toEqual([['rect', 200, 200, 100, 60]]);
    stop();
  });

  const second = stroke('pixelate', [400, 400], [450, 420], { redactionStyle: 'black_out' });
  const moved = stroke('pixelate', [30, 20], [130, 80], { redactionStyle: 'black_out' });
  it.each<[string, readonly never[], Calls]>([
    [
      'a redaction added',
      [redaction, rectangle, second],
      [...withRedaction, ['rect', 200, 200, 100, 60], ['fillRect', 400, 400, 50, 20]],
    ],
    ['the redaction removed', [rectangle], picture],
    ['the redaction moved', [moved, rectangle], [...picture, ['fillRect', 30, 20, 100, 60]]],
    // what a redaction reads changed under it
    [
      'a rectangle put under the redaction',
      [rectangle, redaction],
      [...picture, ['rect', 200, 200, 100, 60], withRedaction[1]],
    ],
  ])('is painted again for %s, once', (_, strokes, painted) => {
    const { o, stop, frames } = shownOverlay();
    o.session.history.commit([redaction, rectangle]);
    o.session.changed();
    frames();
    o.session.history.commit(strokes);
    o.session.changed();
    expect(painting(frames().backdrop)).toEqual(painted);
    o.session.changed();
    expect(frames().backdrop).toEqual([]);
    stop();
  });

  it('dims for a spotlight inside the area only, and follows the area when it moves', () => {
    // the spotlight's layer: its size when drawn on, and where it is put
    const layers: Array<{ width: number; height: number }> = [];
    vi.stubGlobal('document', {
      addEventListener: () => {},
      activeElement: null,
      createElement: () => {
        const layer = {
          width: 0,
          height: 0,
          getContext: () => (layers.push({ width: layer.width, height: layer.height }), recordingContext().ctx),
        };
        return layer;
      },
    });
    const { o, stop, frames } = shownOverlay();
    o.session.history.commit([stroke('spotlight', [150, 150], [200, 200])]);
    const placed = (drawn: Calls) =>
      drawn.filter(([call, what]) => call === 'drawImage' && what !== o.picture).map(([, , x, y]) => [x, y]);
    setSelection(o, { x: 100, y: 120, width: 300, height: 200 });
    o.session.changed();
    expect(placed(frames().backdrop)).toEqual([[100, 120]]);
    expect(layers.at(-1)).toEqual({ width: 300, height: 200 });
    setSelection(o, { x: 40, y: 60, width: 250, height: 180 });
    o.session.changed();
    expect(placed(frames().backdrop)).toEqual([[40, 60]]);
    expect(layers.at(-1)).toEqual({ width: 250, height: 180 });
    stop();
  });

  it('holds every stroke while a redaction is being drawn, and only the image again after', () => {
    const { o, stop, frames } = shownOverlay();
    o.session.history.commit([rectangle]);
    o.session.changed();
    // the first frame already showed the bare picture
    expect(frames().backdrop).toEqual([]);
    const drawing = stroke('pixelate', [400, 400], [450, 420], { redactionStyle: 'black_out' });
    o.session.drag = { kind: 'draw', stroke: drawing } as never;
    o.session.changed();
    const during = frames();
    // the redaction reads what is under it: the rectangle is on the backdrop too
    expect(rects(during.backdrop)).toEqual([['rect', 200, 200, 100, 60]]);
    expect(during.backdrop).toContainEqual(['fillRect', 400, 400, 50, 20]);
    expect(rects(during.drawn)).toEqual([]);
    o.session.drag = null;
    o.session.changed();
    const after = frames();
    expect(painting(after.backdrop)).toEqual(picture);
    expect(rects(after.drawn)).toEqual([['rect', 200, 200, 100, 60]]);
    stop();
  });
});

describe('the colour-vision preview in the overlay', () => {
  it('filters the backdrop and the stage while a mode is on, and nothing else changes', () => {
    const { o, el, stop, frames } = shownOverlay();
    const shown = () => [el.backdrop.style.filter, el.stage.style.filter];
    frames();
    expect(shown()).toEqual(['none', 'none']);
    o.session.vision.value = 'protanopia';
    expect(frames().ran).toBe(1);
    expect(shown()).toEqual(['url(#quillex-vision-protanopia)', 'url(#quillex-vision-protanopia)']);
    o.session.vision.value = 'off';
    frames();
    expect(shown()).toEqual(['none', 'none']);
    stop();
  });
});
