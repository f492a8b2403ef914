import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DOUBLE_CLICK_WAIT_MS, doubleClickWait, plainPress } from '../src/editor/deferral';
import { escapeStep } from '../src/editor/input';
import type { Point, Stroke } from '../src/editor/model';
import { EditorSession, type DoubleClick } from '../src/editor/session';
import type { EditorTool } from '../src/editor/tools';

const AREA = { x: 0, y: 0, width: 200, height: 200 };

function setup(copy = true, tool: EditorTool = 'marker', strokes: Stroke[] = []) {
  const session = new EditorSession();
  session.reset(strokes);
  session.crop = { ...AREA };
  session.doubleClickCopy = () => copy;
  const notes: Stroke[] = [];
  session.onNote = (s) => notes.push(s);
  session.chooseTool(tool);
  return { session, notes };
}

// A press and release; `via` are the points the pointer passes on the way.
function click(
  session: EditorSession,
  at: Point,
  opts: { plain?: boolean; to?: Point; via?: Point[]; unit?: number } = {},
): void {
  const unit = opts.unit ?? 1;
  session.press({ at, shift: false, alt: false, unit, plain: opts.plain ?? true });
  for (const p of opts.via ?? []) session.moveTo(p, false, unit);
  session.release(opts.to ?? at, false, unit);
}

const dbl = (over: Partial<DoubleClick> = {}): DoubleClick => ({
  at: { x: 50, y: 50 },
  unit: 1,
  alt: false,
  shift: false,
  command: false,
  onImage: true,
  ...over,
});

const note: Stroke = { tool: 'text', points: [{ x: 50, y: 50 }], color: '#000000', width: 4, text: 'hi' };
const box: Stroke = {
  tool: 'rectangle',
  points: [
    { x: 40, y: 40 },
    { x: 60, y: 60 },
  ],
  color: '#000000',
  width: 4,
};

describe('the double-click deferral', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('adds a plain click only once the double-click time has passed', () => {
    const { session } = setup();
    click(session, { x: 10, y: 10 });
    expect(session.history.strokes).toHaveLength(0);
    vi.advanceTimersByTime(DOUBLE_CLICK_WAIT_MS - 1);
    expect(session.history.strokes).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(session.history.strokes.map((s) => s.tool)).toEqual(['marker']);
  });

  it("waits the system's double-click time once the app told it", () => {
    const { session } = setup();
    session.deferral.waitMs = doubleClickWait(300)!;
    click(session, { x: 10, y: 10 });
    vi.advanceTimersByTime(299);
    expect(session.history.strokes).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(session.history.strokes.map((s) => s.tool)).toEqual(['marker']);
  });

  it.each<[unknown, number | null]>([
    [400, 400],
    [0, null],
    [-5, null],
    [Number.NaN, null],
    ['500', null],
    [null, null],
  ])('takes %s from the app as the double-click time: %s', (answer, wait) => {
    expect(doubleClickWait(answer)).toBe(wait);
  });

  it.each<[string, boolean, { plain?: boolean; to?: Point; via?: Point[] }]>([
    ['the setting is off', false, {}],
    ['a modifier or a pen made the press', true, { plain: false }],
    ['the release lands more than 3 px away', true, { to: { x: 14, y: 10 } }],
    ['the pointer wandered and came back', true, { via: [{ x: 20, y: 10 }] }],
  ])('adds at once when %s', (_, copy, opts) => {
    const { session } = setup(copy);
    click(session, { x: 10, y: 10 }, opts);
    expect(session.history.strokes).toHaveLength(1);
    expect(session.deferral.pending).toBe(false);
  });

  it.each<[string, (s: EditorSession) => void, number]>([
    ['a press more than 5 px away', (s) => click(s, { x: 16, y: 10 }), 1],
    ['a tool change', (s) => s.chooseTool('arrow'), 1],
    ['an output', (s) => s.settle(), 1],
  ])('runs the waiting click on %s', (_, act, addedBefore) => {
    const { session } = setup();
    click(session, { x: 10, y: 10 });
    act(session);
    expect(session.history.strokes.slice(0, addedBefore).map((s) => s.points[0])).toEqual([{ x: 10, y: 10 }]);
  });

  it('keeps waiting on a press nearby and loses neither click when no double-click follows', () => {
    const { session } = setup();
    click(session, { x: 10, y: 10 });
    click(session, { x: 13, y: 10 });
    expect(session.history.strokes).toHaveLength(0);
    vi.advanceTimersByTime(DOUBLE_CLICK_WAIT_MS);
    expect(session.history.strokes.map((s) => s.points[0].x)).toEqual([10, 13]);
  });

  it('measures the 5 px in CSS pixels', () => {
    const { session } = setup();
    click(session, { x: 10, y: 10 }, { unit: 2 });
    click(session, { x: 19, y: 10 }, { unit: 2 });
    expect(session.history.strokes).toHaveLength(0);
  });

  it.each<[string, (s: EditorSession) => void]>([
    ['a double-click', (s) => s.doubleClick(dbl({ at: { x: 10, y: 10 } }))],
    ['a new picture', (s) => s.reset([])],
  ])('drops the waiting clicks on %s', (_, act) => {
    const { session } = setup();
    click(session, { x: 10, y: 10 });
    click(session, { x: 10, y: 10 });
    act(session);
    vi.advanceTimersByTime(DOUBLE_CLICK_WAIT_MS * 2);
    expect(session.history.strokes).toHaveLength(0);
  });

  it('makes Escape drop the waiting click before anything else', () => {
    const { session } = setup();
    click(session, { x: 10, y: 10 });
    expect(escapeStep(session, 'copy', true)).toBe('dropClick');
    session.deferral.drop();
    expect(escapeStep(session, 'copy', true)).toBe('copy');
  });

  it('opens the note of a text click only after the wait, and tells the output it did', () => {
    const { session, notes } = setup(true, 'text');
    click(session, { x: 30, y: 30 });
    expect(notes).toHaveLength(0);
    expect(session.settle()).toBe(true);
    expect(notes.map((n) => n.tool)).toEqual(['text']);
    expect(session.settle()).toBe(false);
  });

  it('runs a waiting click when the double-click is ignored', () => {
    const { session } = setup();
    click(session, { x: 10, y: 10 });
    expect(session.doubleClick(dbl({ at: { x: 10, y: 10 }, shift: true }))).toBeNull();
    expect(session.history.strokes).toHaveLength(1);
  });
});

describe('what a double-click does', () => {
  it.each<[string, boolean, EditorTool, Stroke[], Partial<DoubleClick>, 'edit' | 'copy' | null]>([
    ['copies on empty space with the setting on', true, 'marker', [], {}, 'copy'],
    ['does nothing on empty space with the setting off', false, 'select', [], {}, null],
    ['edits a note with the select tool, setting off', false, 'select', [note], {}, 'edit'],
    ['edits a note with a drawing tool when copy applies', true, 'arrow', [note], {}, 'edit'],
    ['leaves a note alone with a drawing tool, setting off', false, 'arrow', [note], {}, null],
    ['leaves a note alone with Control and a drawing tool', true, 'arrow', [note], { command: true }, null],
    ['edits a note with Control and the select tool', true, 'select', [note], { command: true }, 'edit'],
    ['does nothing on another kind of stroke', true, 'select', [box], { at: { x: 41, y: 50 } }, null],
    ['finds the stroke within 6 CSS px', true, 'select', [note], { at: { x: 50, y: 62 }, unit: 2 }, 'edit'],
    ['does not copy with Control', true, 'select', [], { command: true }, null],
    ['does not copy outside the area', true, 'select', [], { area: { x: 100, y: 100, width: 50, height: 50 } }, null],
    ['does not copy without an area', true, 'select', [], { area: null }, null],
    ['is ignored with Alt', true, 'select', [note], { alt: true }, null],
    ['is ignored with Shift', true, 'select', [], { shift: true }, null],
    ['is ignored off the picture', true, 'select', [], { onImage: false }, null],
    ['is ignored when the view blocks it', true, 'select', [], { blocked: true }, null],
    ['is ignored with the ruler', true, 'ruler', [], {}, null],
    ['is ignored with the contrast tool', true, 'contrast', [], {}, null],
  ])('%s', (_, copy, tool, strokes, over, want) => {
    const { session } = setup(copy, tool, strokes);
    const outcome = session.doubleClick(dbl(over));
    expect(outcome?.kind ?? null).toBe(want);
    if (want === 'edit') expect(outcome).toEqual({ kind: 'edit', note: strokes[0] });
  });

  it('is ignored with the eyedropper', () => {
    const { session } = setup(true, 'select');
    session.setEyedropper(true);
    expect(session.doubleClick(dbl())).toBeNull();
  });

  it.each<[boolean, 'copy' | null]>([
    [true, 'copy'],
    [false, null],
  ])('in crop mode copies only with the setting (%s)', (copy, want) => {
    const { session } = setup(copy, 'select');
    session.setCropMode(true);
    expect(session.doubleClick(dbl())?.kind ?? null).toBe(want);
  });
});

describe('a plain press', () => {
  const base = { pointerType: 'mouse', shiftKey: false, altKey: false, ctrlKey: false, metaKey: false };
  it.each<[string, Partial<typeof base>, boolean]>([
    ['a bare mouse press', {}, true],
    ['with Shift', { shiftKey: true }, false],
    ['with Alt', { altKey: true }, false],
    ['with Control', { ctrlKey: true }, false],
    ['with Command', { metaKey: true }, false],
    ['from a pen', { pointerType: 'pen' }, false],
    ['from a touch', { pointerType: 'touch' }, false],
  ])('%s', (_, over, want) => {
    expect(plainPress({ ...base, ...over })).toBe(want);
  });
});

describe('an output pressed during a drag', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, EditorTool, Point[], string | null, boolean]>([
    ['keeps a rectangle drawn so far, as if released', 'rectangle', [{ x: 90, y: 70 }], 'rectangle', false],
    ['adds a plain click at once instead of letting it wait', 'marker', [], 'marker', false],
    ['opens the note dialog for a text box, which stops the output', 'text', [{ x: 120, y: 80 }], null, true],
  ])('%s', (_name, tool, via, added, stops) => {
    const { session, notes } = setup(true, tool);
    session.press({ at: { x: 30, y: 30 }, shift: false, alt: false, unit: 1, plain: true });
    for (const p of via) session.moveTo(p, false, 1);
    expect(session.finishDrag()).toBe(stops);
    expect(session.drag).toBeNull();
    expect(session.history.strokes.map((s) => s.tool)).toEqual(added ? [added] : []);
    expect(notes).toHaveLength(stops ? 1 : 0);
    if (tool === 'rectangle') expect(session.history.strokes[0].points.at(-1)).toEqual({ x: 90, y: 70 });
  });

  it('moves the selected strokes as far as the pointer went', () => {
    const { session } = setup(false, 'select', [box]);
    // on the rectangle's left edge
    session.press({ at: { x: 40, y: 50 }, shift: false, alt: false, unit: 1 });
    session.moveTo({ x: 60, y: 50 }, false, 1);
    expect(session.finishDrag()).toBe(false);
    expect(session.history.strokes[0].points[0]).toEqual({ x: 60, y: 40 });
  });

  it('does nothing without a drag', () => {
    const { session } = setup();
    expect(session.finishDrag()).toBe(false);
    expect(session.history.strokes).toEqual([]);
  });
});
