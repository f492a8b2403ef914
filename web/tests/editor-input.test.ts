import { describe, expect, it } from 'vitest';
import { escapeStep, handleEditorKey, typingIn, wheelNotch, type KeyEvent } from '../src/editor/input';
import { drawStroke, type Context } from '../src/editor/render';
import { EditorSession, withDefaultTail } from '../src/editor/session';
import { cropSource } from '../src/editor/export';
import type { Stroke } from '../src/editor/model';

const key = (code: string, key: string, mods: Partial<KeyEvent> = {}): KeyEvent => ({
  code,
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

function drawn(session: EditorSession, from: [number, number], to: [number, number]): void {
  session.press({ at: { x: from[0], y: from[1] }, shift: false, alt: false, unit: 1 });
  session.moveTo({ x: (from[0] + to[0]) / 2, y: (from[1] + to[1]) / 2 }, false, 1);
  session.release({ x: to[0], y: to[1] }, false, 1);
}

function setup() {
  const session = new EditorSession();
  const outputs: string[] = [];
  let escapes = 0;
  const press = (event: KeyEvent, bindings: Record<string, string> = {}) =>
    handleEditorKey(event, session, bindings, {
      output: (a) => outputs.push(a),
      escape: () => escapes++,
      overview: () => outputs.push('overview'),
    });
  return { session, outputs, press, escapes: () => escapes };
}

describe('editor keys', () => {
  it.each([
    ['F1', key('F1', 'F1')],
    ['Shift + ?', key('Slash', '?', { shiftKey: true })],
  ])('%s opens the key overview', (_, event) => {
    const { press, outputs } = setup();
    expect(press(event)).toBe(true);
    expect(outputs).toEqual(['overview']);
  });

  it('arrow keys move the crop in crop mode and strokes otherwise', () => {
    const { session, press } = setup();
    session.reset([], 1, { width: 50, height: 40, data: new Uint8ClampedArray(50 * 40 * 4) } as never);
    session.setCropMode(true);
    session.crop = { x: 5, y: 5, width: 10, height: 10 };
    expect(press(key('ArrowRight', 'ArrowRight'))).toBe(true);
    expect(press(key('ArrowDown', 'ArrowDown', { shiftKey: true }))).toBe(true);
    expect(session.area()).toEqual({ x: 6, y: 5, width: 10, height: 11 });
    session.setCropMode(false);
    expect(press(key('ArrowRight', 'ArrowRight'))).toBe(false);
  });

  it.each([
    [key('KeyA', 'a'), 'arrow'],
    [key('KeyR', 'r'), 'rectangle'],
    [key('KeyV', 'v', { altKey: true }), 'select'],
    [key('KeyB', 'b'), 'pixelate'],
    [key('KeyL', 'l'), 'line'],
  ])('%j chooses %s', (event, tool) => {
    const { session, press } = setup();
    expect(press(event)).toBe(true);
    expect(session.tool.value).toBe(tool);
  });

  it('follows the user keys', () => {
    const { session, press } = setup();
    press(key('KeyJ', 'j'), { arrow: 'KeyJ' });
    expect(session.tool.value).toBe('arrow');
  });

  it('undoes and redoes the last shape with Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y', () => {
    const { session, press } = setup();
    press(key('KeyR', 'r'));
    drawn(session, [10, 10], [60, 60]);
    press(key('KeyA', 'a'));
    drawn(session, [0, 100], [100, 100]);
    expect(session.history.strokes.map((s) => s.tool)).toEqual(['rectangle', 'arrow']);
    press(key('KeyZ', 'z', { ctrlKey: true }));
    expect(session.history.strokes.map((s) => s.tool)).toEqual(['rectangle']);
    press(key('KeyZ', 'Z', { ctrlKey: true, shiftKey: true }));
    expect(session.history.strokes).toHaveLength(2);
    press(key('KeyZ', 'z', { metaKey: true }));
    press(key('KeyY', 'y', { ctrlKey: true }));
    expect(session.history.strokes).toHaveLength(2);
  });

  it('refuses undo during a drag', () => {
    const { session, press } = setup();
    drawn(session, [10, 10], [60, 60]);
    session.press({ at: { x: 0, y: 0 }, shift: false, alt: false, unit: 1 });
    press(key('KeyZ', 'z', { ctrlKey: true }));
    expect(session.history.strokes).toHaveLength(1);
  });

  it.each([
    [key('KeyC', 'c', { ctrlKey: true }), 'copy'],
    [key('KeyS', 's', { ctrlKey: true }), 'save'],
    [key('Enter', 'Enter'), 'enter'],
  ])('%j runs the output %s', (event, action) => {
    const { outputs, press } = setup();
    press(event);
    expect(outputs).toEqual([action]);
  });

  it('Escape closes with any modifier', () => {
    const { press, escapes } = setup();
    press(key('Escape', 'Escape', { shiftKey: true }));
    expect(escapes()).toBe(1);
  });

  it('brackets change the width within 1–12, but not with Alt', () => {
    const { session, press } = setup();
    for (let i = 0; i < 20; i++) press(key('BracketRight', ']'));
    expect(session.width()).toBe(12);
    expect(press(key('BracketLeft', '[', { altKey: true }))).toBe(false);
    expect(session.width()).toBe(12);
    press(key('BracketLeft', '['));
    expect(session.width()).toBe(11);
  });

  it('digits pick the swatches', () => {
    const { session, press } = setup();
    press(key('Digit5', '5'));
    expect(session.prefs.value.color).toBe('#4da3ff');
  });

  it('moves, duplicates and deletes the selection', () => {
    const { session, press } = setup();
    drawn(session, [10, 10], [60, 60]);
    press(key('KeyV', 'v'));
    session.press({ at: { x: 10, y: 30 }, shift: false, alt: false, unit: 1 });
    session.release({ x: 10, y: 30 }, false, 1);
    expect(session.history.selected.size).toBe(1);
    press(key('ArrowRight', 'ArrowRight', { shiftKey: true }));
    expect(session.history.strokes[0].points[0]).toEqual({ x: 20, y: 10 });
    press(key('KeyD', 'd', { ctrlKey: true }));
    expect(session.history.strokes).toHaveLength(2);
    press(key('Delete', 'Delete'));
    expect(session.history.strokes).toHaveLength(1);
  });

  it('moves a stroke by dragging it with the select tool', () => {
    const { session } = setup();
    drawn(session, [10, 10], [60, 60]);
    session.chooseTool('select');
    session.press({ at: { x: 60, y: 30 }, shift: false, alt: false, unit: 1 });
    session.moveTo({ x: 70, y: 35 }, false, 1);
    session.release({ x: 80, y: 40 }, false, 1);
    expect(session.history.strokes[0].points).toEqual([
      { x: 30, y: 20 },
      { x: 80, y: 70 },
    ]);
  });

  // Two rectangles, both selected; a press on the first one's bottom-right handle.
  it.each<[string, boolean, [number, number], boolean, { x: number; y: number }, boolean]>([
    ['a Shift-click unselects the stroke and changes nothing', true, [62, 61], false, { x: 60, y: 60 }, false],
    ['a Shift-drag resizes the stroke', true, [90, 90], true, { x: 90, y: 90 }, true],
    ['a click leaves it selected and adds no undo step', false, [60, 60], true, { x: 60, y: 60 }, false],
    ['a drag resizes the stroke', false, [80, 70], true, { x: 80, y: 70 }, true],
  ])('on a handle, %s', (_, shift, to, stillSelected, corner, undoable) => {
    const { session } = setup();
    drawn(session, [10, 10], [60, 60]);
    drawn(session, [200, 200], [260, 260]);
    session.chooseTool('select');
    session.history.select(session.history.strokes);
    session.press({ at: { x: 60, y: 60 }, shift, alt: false, unit: 1 });
    session.moveTo({ x: to[0], y: to[1] }, shift, 1);
    session.release({ x: to[0], y: to[1] }, shift, 1);
    const [first, second] = session.history.strokes;
    expect(session.history.selected.has(first)).toBe(stillSelected);
    expect(session.history.selected.has(second)).toBe(true);
    expect(first.points[1]).toEqual(corner);
    expect(session.history.undo() && session.history.strokes.length === 2).toBe(undoable);
  });

  it('selects what a marquee meets', () => {
    const { session } = setup();
    drawn(session, [10, 10], [60, 60]);
    drawn(session, [200, 200], [260, 260]);
    session.chooseTool('select');
    session.press({ at: { x: 0, y: 0 }, shift: false, alt: false, unit: 1 });
    session.release({ x: 30, y: 30 }, false, 1);
    expect([...session.history.selected]).toEqual([session.history.strokes[0]]);
  });
});

describe('drawing options', () => {
  it('gives new strokes the tool appearance, and restyles only strokes that take the option', () => {
    const { session } = setup();
    session.setAppearance({ fill: 'translucent' });
    drawn(session, [10, 10], [60, 60]);
    expect(session.history.strokes[0].fill).toBe('translucent');
    session.chooseTool('pen');
    drawn(session, [100, 100], [150, 120]);
    session.chooseTool('arrow');
    drawn(session, [0, 200], [100, 200]);
    session.chooseTool('select');
    session.history.select(session.history.strokes.slice(1));
    session.setAppearance({ dashed: true, arrowheads: 'double' });
    const [, pen, arrow] = session.history.strokes;
    expect([pen.dashed, pen.arrowheads]).toEqual([undefined, undefined]);
    expect([arrow.dashed, arrow.arrowheads]).toEqual([true, 'double']);
    expect(session.undo()).toBe(true);
    expect(session.history.strokes[2].dashed).toBeUndefined();
  });

  it('restyles only the selected strokes that have a colour or a width', () => {
    const { session } = setup();
    const strokes: Stroke[] = [
      { tool: 'rectangle', points: [], color: '#000000', width: 2 },
      { tool: 'rectangle', fill: 'filled', points: [], color: '#000000', width: 2 },
      { tool: 'pixelate', redactionStyle: 'black_out', points: [], color: '#000000', width: 2 },
      { tool: 'pixelate', redactionStyle: 'blur', points: [], color: '#000000', width: 2 },
      { tool: 'block_highlight', points: [], color: '#000000', width: 2 },
    ];
    session.reset(strokes);
    session.history.select(session.history.strokes);
    session.setWidth(9);
    session.setColour('#2fbf71');
    expect(session.history.strokes.map((s) => [s.width, s.color])).toEqual([
      [9, '#2fbf71'],
      [2, '#2fbf71'],
      [2, '#000000'],
      [9, '#000000'],
      [2, '#2fbf71'],
    ]);
  });

  it('puts the typed label on the next marker only, cleaned', () => {
    const { session } = setup();
    session.chooseTool('marker');
    session.setMarkerLabel('  Open\n the   menu ');
    drawn(session, [20, 20], [20, 20]);
    drawn(session, [80, 20], [80, 20]);
    expect(session.history.strokes.map((s) => [s.number, s.markerLabel])).toEqual([
      [1, 'Open the menu'],
      [2, undefined],
    ]);
  });

  it('a typed start number sets the next marker', () => {
    const { session } = setup();
    session.chooseTool('marker');
    session.setNextMarkerNumber(7);
    drawn(session, [20, 20], [20, 20]);
    drawn(session, [80, 20], [80, 20]);
    expect(session.history.strokes.map((s) => s.number)).toEqual([7, 8]);
  });
});

describe('speech bubble tails', () => {
  // Width 4: line height 24, padding 12; "ab" measures 20, so the body is 48 × 36.
  const bubble = (tip: [number, number]): Stroke => ({
    tool: 'bubble',
    color: '#000000',
    width: 4,
    scale: 1,
    text: 'ab',
    points: [
      { x: 100, y: 100 },
      { x: tip[0], y: tip[1] },
    ],
  });
  const measure = (line: string) => line.length * 10;
  it.each<[string, [number, number], { x: number; y: number }]>([
    ['on the top-left corner', [100, 100], { x: 112, y: 164.8 }],
    ['near the bottom-right corner', [150, 140], { x: 112, y: 164.8 }],
    ['away from the corners', [200, 300], { x: 200, y: 300 }],
    ['just beyond half a line height', [100 - 12, 100], { x: 88, y: 100 }],
  ])('a tip %s', (_, tip, expected) => {
    const tail = withDefaultTail(bubble(tip), measure).points[1];
    expect(tail.x).toBeCloseTo(expected.x);
    expect(tail.y).toBeCloseTo(expected.y);
  });
});

// A context that records what is drawn.
function recorder(width = 100, height = 100) {
  const calls: string[] = [];
  const state: Record<string, unknown> = {};
  const ctx = new Proxy(state, {
    get(target, name: string) {
      if (name === 'canvas') return { width, height };
      if (name in target) return target[name];
      if (name === 'measureText') return (t: string) => ({ width: t.length * 10 });
      return (...args: unknown[]) =>
        calls.push(
          `${name}(${args.map((a) => (typeof a === 'number' ? Math.round(a * 100) / 100 : JSON.stringify(a))).join(',')})`,
        );
    },
    set(target, name: string, value) {
      target[name] = value;
      calls.push(`${name}=${typeof value === 'number' ? Math.round(value * 100) / 100 : value}`);
      return true;
    },
  }) as unknown as Context;
  return { ctx, calls };
}

const base = { color: '#fa5f55', width: 4, scale: 1 };

describe('painting', () => {
  it.each<[string, Stroke, string[]]>([
    [
      'an outline rectangle',
      {
        ...base,
        tool: 'rectangle',
        points: [
          { x: 50, y: 40 },
          { x: 10, y: 10 },
        ],
      },
      ['lineWidth=4', 'rect(10,10,40,30)', 'stroke()'],
    ],
    [
      'a dashed rectangle at scale 2',
      {
        ...base,
        tool: 'rectangle',
        scale: 2,
        dashed: true,
        points: [
          { x: 0, y: 0 },
          { x: 10, y: 10 },
        ],
      },
      ['lineWidth=8', 'setLineDash([32,24])', 'stroke()'],
    ],
    [
      'a translucent ellipse',
      {
        ...base,
        tool: 'ellipse',
        fill: 'translucent',
        points: [
          { x: 0, y: 0 },
          { x: 20, y: 10 },
        ],
      },
      ['ellipse(10,5,10,5,0,0,6.28)', 'globalAlpha=0.32', 'fill()'],
    ],
    [
      'a highlight',
      {
        ...base,
        tool: 'highlight',
        points: [
          { x: 0, y: 0 },
          { x: 20, y: 0 },
        ],
      },
      ['globalAlpha=0.32', 'lineWidth=20', 'lineTo(20,0)'],
    ],
    ['a pen dot', { ...base, tool: 'pen', points: [{ x: 5, y: 5 }] }, ['arc(5,5,2,0,6.28)', 'fill()']],
    [
      'a dashed arrow with a solid head',
      {
        ...base,
        tool: 'arrow',
        dashed: true,
        points: [
          { x: 0, y: 0 },
          { x: 100, y: 0 },
        ],
      },
      [
        'setLineDash([16,12])',
        'lineTo(100,0)',
        'setLineDash([])',
        'moveTo(85.59,-6.96)',
        'lineTo(100,0)',
        'lineTo(85.59,6.96)',
      ],
    ],
    [
      'text lines',
      { ...base, tool: 'text', text: 'a\nb', points: [{ x: 5, y: 6 }] },
      ['font=600 20px "Segoe UI", sans-serif', 'textBaseline=top', 'fillText("a",5,6)', 'fillText("b",5,30)'],
    ],
    [
      'a four-digit marker',
      { ...base, tool: 'marker', number: 1234, points: [{ x: 30, y: 30 }] },
      ['arc(30,30,16,0,6.28)', 'font=700 12px sans-serif', 'fillStyle=#000', 'fillText("1234",30,30)'],
    ],
    [
      'a black-out clipped to the canvas',
      {
        ...base,
        tool: 'pixelate',
        redactionStyle: 'black_out',
        points: [
          { x: 90.5, y: -4 },
          { x: 140, y: 20 },
        ],
      },
      ['fillStyle=#000', 'fillRect(90,0,10,20)'],
    ],
  ])('%s', (_, stroke, expected) => {
    const { ctx, calls } = recorder();
    drawStroke(ctx, stroke);
    let at = -1;
    for (const call of expected) {
      const found = calls.indexOf(call, at + 1);
      expect(found, `${call} after ${calls[at]} in ${calls.join(' ')}`).toBeGreaterThan(at);
      at = found;
    }
    expect(calls[0]).toBe('save()');
    expect(calls[calls.length - 1]).toBe('restore()');
  });

  it('draws nothing for a redaction that rounds to no area', () => {
    const { ctx, calls } = recorder();
    drawStroke(ctx, {
      ...base,
      tool: 'pixelate',
      redactionStyle: 'black_out',
      points: [
        { x: 120, y: 0 },
        { x: 130, y: 20 },
      ],
    });
    expect(calls.some((c) => c.startsWith('fillRect'))).toBe(false);
  });
});

describe('Escape in the windowed editor', () => {
  const picture = { width: 50, height: 40, data: new Uint8ClampedArray(50 * 40 * 4) } as never;

  it.each([
    ['discard', 'close'],
    ['copy', 'copy'],
    ['save', 'save'],
    [undefined, 'close'],
  ] as const)('with nothing selected and Escape set to %s: %s', (setting, step) => {
    const session = new EditorSession();
    session.reset([], 1, picture);
    expect(escapeStep(session, setting, true)).toBe(step);
  });

  it('without a picture it only closes', () => {
    expect(escapeStep(new EditorSession(), 'copy', false)).toBe('close');
  });

  it('clears a selection before anything else, and cancels a drag before that', () => {
    const { session } = setup();
    session.reset([], 1, picture);
    session.chooseTool('rectangle');
    drawn(session, [5, 5], [20, 20]);
    session.chooseTool('select');
    session.history.select(session.history.strokes);
    expect(escapeStep(session, 'save', true)).toBe('deselect');
    session.press({ at: { x: 12, y: 12 }, shift: false, alt: false, unit: 1 });
    session.moveTo({ x: 30, y: 30 }, false, 1);
    expect(escapeStep(session, 'save', true)).toBe('cancelDrag');
    const before = session.history.strokes;
    session.cancelDrag();
    // the move is dropped: same list, nothing to undo beyond the drawing
    expect(session.drag).toBeNull();
    expect(session.history.strokes).toBe(before);
    expect(session.shownStrokes()).toBe(before);
  });

  it('a cancelled guide drag takes the guide it made with it', () => {
    const session = new EditorSession();
    session.reset([], 1, picture);
    session.chooseTool('ruler');
    // a press on the top edge makes a guide and drags it
    session.press({ at: { x: 20, y: 1 }, shift: false, alt: false, unit: 1 });
    expect(session.guides).toHaveLength(1);
    session.cancelDrag();
    expect(session.guides).toHaveLength(0);
  });
});

describe('ruler measurements', () => {
  const picture = { width: 60, height: 60, data: new Uint8ClampedArray(60 * 60 * 4).fill(255) } as never;
  it('record what the capture says of its screens, and nothing once another picture opens', () => {
    const session = new EditorSession();
    const measure = (strokes: readonly Stroke[]) => strokes.map((s) => s.measure);
    const drawRuler = () => {
      session.chooseTool('ruler');
      session.press({ at: { x: 10, y: 10 }, shift: false, alt: false, unit: 1 });
      session.moveTo({ x: 40, y: 50 }, false, 1);
      return session.release({ x: 40, y: 50 }, false, 1);
    };
    session.reset([], 1, picture);
    session.measureFor = () => ({ scale: 2, unit: 'dip', approx: true });
    expect(drawRuler()?.measure).toEqual({ scale: 2, unit: 'dip', approx: true });
    // a click adds the hover measurement, with the same record
    session.press({ at: { x: 30, y: 30 }, shift: false, alt: false, unit: 1 });
    session.release({ x: 30, y: 30 }, false, 1);
    expect(measure(session.history.strokes.slice(1))).toEqual([
      { scale: 2, unit: 'dip', approx: true },
      { scale: 2, unit: 'dip', approx: true },
    ]);
    session.reset([], 1, picture);
    expect(session.resampled).toBe(false);
    expect(drawRuler()?.measure).toBeUndefined();
  });
});

describe('width by wheel', () => {
  it.each([
    [-3, 1, 1],
    [3, 1, -1],
    [-1, 2, 1],
    [-120, 0, 1],
    [240, 0, -1],
    // trackpad scrolling and no movement change nothing
    [-7, 0, 0],
    [0, 1, 0],
    [-119, 0, 0],
  ])('deltaY %d in mode %d: %d', (deltaY, mode, notch) => {
    expect(wheelNotch(deltaY, mode)).toBe(notch);
  });

  it.each([
    // WebKit's notch: its own pixel step with 120 in the legacy field
    [-40, 120, 1],
    [80, -240, -1],
    // smooth scrolling carries no whole notch there either
    [-13, 39, 0],
    [-13, undefined, 0],
  ])('pixel deltaY %d with wheelDeltaY %s: %d', (deltaY, legacy, notch) => {
    expect(wheelNotch(deltaY, 0, legacy)).toBe(notch);
  });

  it.each([
    ['rectangle', true],
    ['pen', true],
    ['select', false],
    ['block_highlight', false],
    ['erase', false],
    ['pointer', false],
  ] as const)('the %s tool takes a width: %s', (tool, takes) => {
    const session = new EditorSession();
    session.chooseTool(tool);
    expect(session.toolTakesWidth()).toBe(takes);
  });
});

describe('a page that forbids text', () => {
  it.each([
    [false, 'text', false],
    [false, 'bubble', false],
    [false, 'rectangle', true],
    [true, 'text', true],
    [true, 'bubble', true],
  ] as const)('text allowed %s: the %s tool is offered %s', (allowed, tool, offered) => {
    const { session, press } = setup();
    session.reset([], 1, { width: 10, height: 10, data: new Uint8ClampedArray(400) } as never, allowed);
    session.chooseTool('select');
    expect(session.offersTool(tool)).toBe(offered);
    // neither the tool bar nor its key can choose a withheld tool
    press(key(tool === 'text' ? 'KeyT' : tool === 'bubble' ? 'KeyU' : 'KeyR', ''));
    expect(session.tool.value).toBe(offered ? tool : 'select');
  });
});

describe('selection gestures', () => {
  const picture = { width: 60, height: 60, data: new Uint8ClampedArray(60 * 60 * 4).fill(255) } as never;
  const box: Stroke = {
    tool: 'rectangle',
    points: [
      { x: 10, y: 10 },
      { x: 30, y: 30 },
    ],
    color: '#fa5f55',
    width: 4,
  };
  const grab = (session: EditorSession, alt: boolean, to: { x: number; y: number }, unit = 1) => {
    session.press({ at: { x: 10, y: 20 }, shift: false, alt, unit });
    session.moveTo(to, false, unit);
    session.release(to, false, unit);
  };

  it.each([
    // under 3 CSS px (here 2 image px per CSS px) nothing is copied or moved
    ['a short Alt-drag', true, { x: 14, y: 22 }, 2, 1],
    ['an Alt-drag', true, { x: 25, y: 20 }, 1, 2],
    ['a plain drag', false, { x: 25, y: 20 }, 1, 1],
  ] as const)('%s', (_, alt, to, unit, count) => {
    const session = new EditorSession();
    session.reset([box], 1, picture);
    session.chooseTool('select');
    grab(session, alt, to, unit);
    const strokes = session.history.strokes;
    expect(strokes).toHaveLength(count);
    if (alt && count === 2) {
      // the original stays, the copy sits at the drop point and is selected
      expect(strokes[0]).toBe(box);
      expect(strokes[1].points[0]).toEqual({ x: 25, y: 10 });
      expect([...session.history.selected]).toEqual([strokes[1]]);
    }
    if (!alt) expect(strokes[0].points[0]).toEqual({ x: 25, y: 10 });
    if (alt && count === 1) expect(session.history.canUndo).toBe(false);
  });

  it('a double-click finds the note under it and an edit replaces its text once', () => {
    const note: Stroke = { tool: 'text', points: [{ x: 5, y: 5 }], color: '#fa5f55', width: 4, text: 'old' };
    const session = new EditorSession();
    session.reset([box, note], 1, picture);
    expect(session.noteAt({ x: 8, y: 10 }, 1)).toBe(note);
    expect(session.noteAt({ x: 55, y: 55 }, 1)).toBeNull();
    // a shape on top of the note takes the double-click
    const covered = new EditorSession();
    covered.reset([note, box], 1, picture);
    expect(covered.noteAt({ x: 10, y: 10 }, 1)).toBeNull();
    session.editNote(note, 'old');
    expect(session.history.canUndo).toBe(false);
    session.editNote(note, '   ');
    expect(session.history.canUndo).toBe(false);
    session.editNote(note, 'new');
    expect(session.history.strokes[1].text).toBe('new');
    expect(session.history.strokes[0]).toBe(box);
  });

  it('a drag of a selection holding a cursor captured with the background says it stays', () => {
    const fixed: Stroke = {
      tool: 'pointer',
      points: [{ x: 20, y: 20 }],
      color: '#000000',
      width: 1,
      pointer: { shape: 'arrow', captured: true, fixed: true },
    };
    const session = new EditorSession();
    // wide enough that the press lands between the side's handles
    const wide: Stroke = {
      ...box,
      points: [
        { x: 10, y: 0 },
        { x: 50, y: 40 },
      ],
    };
    session.reset([wide, fixed], 1, picture);
    session.chooseTool('select');
    session.history.select([wide, fixed]);
    session.press({ at: { x: 10, y: 8 }, shift: false, alt: false, unit: 1 });
    expect(session.movesFixedCursor()).toBe(false);
    session.moveTo({ x: 15, y: 20 }, false, 1);
    expect(session.movesFixedCursor()).toBe(true);
    session.release({ x: 15, y: 20 }, false, 1);
    expect(session.history.strokes[1]).toBe(fixed);
  });
});

describe('the eyedropper', () => {
  const picture = () => {
    const data = new Uint8ClampedArray(4 * 4 * 4);
    for (let i = 0; i < data.length; i += 4) data.set([0x12, 0x34, 0x56, 255], i);
    return { width: 4, height: 4, data } as never;
  };

  it('a press takes the pixel as the drawing colour and ends the mode', () => {
    const session = new EditorSession();
    session.reset([], 1, picture());
    session.chooseTool('pen');
    session.setEyedropper(true);
    session.press({ at: { x: 1, y: 1 }, shift: false, alt: false, unit: 1 });
    expect(session.prefs.value.color).toBe('#123456');
    expect(session.eyedropper.value).toBe(false);
    // the press drew nothing
    expect(session.drag).toBeNull();
    expect(session.history.strokes).toEqual([]);
  });

  it('recolours the selection instead when strokes are selected', () => {
    const line: Stroke = {
      tool: 'line',
      points: [
        { x: 0, y: 0 },
        { x: 3, y: 3 },
      ],
      color: '#fa5f55',
      width: 2,
    };
    const session = new EditorSession();
    session.reset([line], 1, picture());
    session.chooseTool('select');
    session.history.select([line]);
    session.setEyedropper(true);
    session.pickColour({ x: 2, y: 2 });
    expect(session.history.strokes[0].color).toBe('#123456');
  });

  it('Enter takes the pixel under the pointer; Escape ends it first of all', () => {
    const { session, press, outputs } = setup();
    session.reset([], 1, picture());
    session.setEyedropper(true);
    expect(escapeStep(session, 'copy', true)).toBe('endEyedropper');
    session.hover({ x: 2, y: 1 }, false, false);
    press(key('Enter', 'Enter'));
    expect(outputs).toEqual([]);
    expect(session.prefs.value.color).toBe('#123456');
    expect(session.eyedropper.value).toBe(false);
  });
});

describe('the background frames the exported area', () => {
  it('gives the crop size and paints the crop with its strokes moved into it', () => {
    const picture = {} as CanvasImageSource;
    const rectangle: Stroke = {
      ...base,
      tool: 'rectangle',
      points: [
        { x: 60, y: 50 },
        { x: 90, y: 80 },
      ],
    };
    const source = cropSource(picture, [rectangle], { x: 50, y: 40, width: 100, height: 60 });
    expect([source.width, source.height]).toEqual([100, 60]);
    const { ctx, calls } = recorder(100, 60);
    source.paint(ctx as unknown as CanvasRenderingContext2D);
    expect(calls[0]).toBe('drawImage({},-50,-40)');
    expect(calls).toContain('rect(10,10,30,30)');
  });
});

describe('restyling by slider and colour input', () => {
  const picture = { width: 60, height: 60, data: new Uint8ClampedArray(60 * 60 * 4) } as never;
  const line: Stroke = {
    tool: 'line',
    points: [
      { x: 0, y: 0 },
      { x: 30, y: 30 },
    ],
    color: '#fa5f55',
    width: 4,
  };
  const block: Stroke = {
    tool: 'block_highlight',
    points: [
      { x: 0, y: 0 },
      { x: 9, y: 9 },
    ],
    color: '#ffd43b',
    width: 4,
  };

  it('shows the change while the control moves and commits one step when it is let go', () => {
    const session = new EditorSession();
    session.reset([line, block], 1, picture);
    session.chooseTool('select');
    session.history.select([line, block]);
    session.previewWidth(9);
    session.previewWidth(10);
    session.previewColour('#2fbf71');
    // only the last preview shows, on the strokes that take it, and nothing is committed
    expect(session.shownStrokes().map((s) => [s.width, s.color])).toEqual([
      [4, '#2fbf71'],
      [4, '#2fbf71'],
    ]);
    expect(session.history.strokes).toEqual([line, block]);
    expect(session.history.canUndo).toBe(false);
    session.setWidth(10);
    expect(session.history.strokes.map((s) => s.width)).toEqual([10, 4]);
    expect(session.shownStrokes()).toBe(session.history.strokes);
    session.undo();
    expect(session.history.strokes).toEqual([line, block]);
  });

  it('a press drops the preview', () => {
    const session = new EditorSession();
    session.reset([line], 1, picture);
    session.chooseTool('select');
    session.history.select([line]);
    session.previewWidth(12);
    session.press({ at: { x: 55, y: 5 }, shift: false, alt: false, unit: 1 });
    session.release({ x: 55, y: 5 }, false, 1);
    expect(session.shownStrokes()).toBe(session.history.strokes);
    expect(session.history.strokes[0].width).toBe(4);
  });
});

describe('keys typed into a field', () => {
  it.each<[string, { tagName: string; type?: string } | null, boolean]>([
    ['a note being written', { tagName: 'TEXTAREA' }, true],
    ['a list', { tagName: 'SELECT' }, true],
    ['a number field', { tagName: 'INPUT', type: 'number' }, true],
    ['a slider', { tagName: 'INPUT', type: 'range' }, true],
    ['an input button', { tagName: 'INPUT', type: 'button' }, false],
    ['a button', { tagName: 'BUTTON' }, false],
    ['the picture', { tagName: 'CANVAS' }, false],
    ['nothing', null, false],
  ])('%s takes them: %s', (_, target, want) => {
    expect(typingIn(target)).toBe(want);
  });
});
