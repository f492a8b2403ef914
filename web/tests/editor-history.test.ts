import { describe, expect, it } from 'vitest';
import { EditorStrokeHistory, StrokeHistory } from '../src/editor/history';
import type { Stroke } from '../src/editor/model';

const s = (name: string, extra: Partial<Stroke> = {}): Stroke => ({
  tool: 'rectangle',
  points: [
    { x: 0, y: 0 },
    { x: 10, y: 10 },
  ],
  color: '#000000',
  width: 1,
  name,
  ...extra,
});
const marker = (number: number): Stroke => ({
  tool: 'marker',
  points: [{ x: number, y: 0 }],
  color: '#000000',
  width: 1,
  number,
});
const names = (list: readonly Stroke[]) => list.map((x) => x.name ?? `m${x.number}`);

describe('stroke history', () => {
  type Step =
    ['add', string] | ['remove', number] | ['replace', number, string] | ['undo', boolean] | ['redo', boolean];
  it.each<[string, Step[], string[], boolean, boolean]>([
    [
      'adds in order',
      [
        ['add', 'a'],
        ['add', 'b'],
      ],
      ['a', 'b'],
      true,
      false,
    ],
    [
      'undo takes the last back',
      [
        ['add', 'a'],
        ['add', 'b'],
        ['undo', true],
      ],
      ['a'],
      true,
      true,
    ],
    [
      'redo puts it back',
      [
        ['add', 'a'],
        ['add', 'b'],
        ['undo', true],
        ['redo', true],
      ],
      ['a', 'b'],
      true,
      false,
    ],
    [
      'a new change clears redo',
      [
        ['add', 'a'],
        ['undo', true],
        ['add', 'c'],
        ['redo', false],
      ],
      ['c'],
      true,
      false,
    ],
    ['undo on empty reports false', [['undo', false]], [], false, false],
    [
      'remove and replace ignore bad indices',
      [
        ['add', 'a'],
        ['remove', 3],
        ['replace', -1, 'x'],
        ['undo', true],
      ],
      [],
      false,
      true,
    ],
    [
      'replace swaps one stroke',
      [
        ['add', 'a'],
        ['add', 'b'],
        ['replace', 0, 'z'],
      ],
      ['z', 'b'],
      true,
      false,
    ],
    [
      'undo all then redo all',
      [
        ['add', 'a'],
        ['add', 'b'],
        ['remove', 0],
        ['undo', true],
        ['undo', true],
        ['undo', true],
        ['undo', false],
        ['redo', true],
        ['redo', true],
        ['redo', true],
        ['redo', false],
      ],
      ['b'],
      true,
      false,
    ],
  ])('%s', (_, steps, expected, canUndo, canRedo) => {
    const history = new StrokeHistory();
    for (const step of steps) {
      if (step[0] === 'add') history.add(s(step[1]));
      else if (step[0] === 'remove') history.remove(step[1]);
      else if (step[0] === 'replace') history.replace(step[1], s(step[2]));
      else expect(history[step[0]]()).toBe(step[1]);
    }
    expect(names(history.strokes)).toEqual(expected);
    expect([history.canUndo, history.canRedo]).toEqual([canUndo, canRedo]);
  });

  it('never changes a list in place', () => {
    const history = new StrokeHistory();
    history.add(s('a'));
    const before = history.strokes;
    history.add(s('b'));
    expect(names(before)).toEqual(['a']);
  });
});

describe('editor history', () => {
  it('restores the selection with undo and redo', () => {
    const h = new EditorStrokeHistory();
    const a = s('a');
    h.addStroke(a);
    h.select([a]);
    h.move(5, 0);
    const moved = h.strokes[0];
    expect(moved.points[0]).toEqual({ x: 5, y: 0 });
    expect([...h.selected]).toEqual([moved]);
    h.undo();
    expect(h.strokes[0]).toBe(a);
    expect([...h.selected]).toEqual([a]);
    h.redo();
    expect([...h.selected]).toEqual([moved]);
  });

  it('deleting marker 2 of 1, 2, 3 leaves 1 and 2, and the next is 3', () => {
    const h = new EditorStrokeHistory();
    for (let i = 0; i < 3; i++) h.addStroke(marker(0));
    expect(h.strokes.map((m) => m.number)).toEqual([1, 2, 3]);
    h.select([h.strokes[1]]);
    h.deleteSelected();
    expect(h.strokes.map((m) => m.number)).toEqual([1, 2]);
    expect(h.nextMarkerNumber()).toBe(3);
  });

  it('a typed start number holds for the next marker only', () => {
    const h = new EditorStrokeHistory();
    h.setNextMarkerNumber(7);
    h.addStroke(marker(0));
    h.addStroke(marker(0));
    expect(h.strokes.map((m) => m.number)).toEqual([7, 8]);
    h.undo();
    expect(h.nextMarkerNumber()).toBe(8);
  });

  it('duplicates 10 px down and right, selecting the copies and numbering markers on', () => {
    const h = new EditorStrokeHistory();
    h.addStroke(marker(0));
    h.addStroke(s('r'));
    h.select(h.strokes);
    h.duplicate();
    expect(h.strokes).toHaveLength(4);
    expect(h.strokes[2].number).toBe(2);
    expect(h.strokes[3].points[0]).toEqual({ x: 10, y: 10 });
    expect([...h.selected]).toEqual([h.strokes[2], h.strokes[3]]);
  });

  it.each([
    ['markers apart in the list', [marker(3), s('r'), marker(1)], [5, undefined, 4], 6],
    ['markers in the order of their numbers', [marker(1), s('r'), marker(2)], [3, undefined, 4], 5],
  ] as const)('numbers duplicated %s in the order of their numbers', (_, list, copied, next) => {
    const h = new EditorStrokeHistory();
    h.commit([...list]);
    h.select(h.strokes);
    h.duplicate();
    expect(h.strokes.slice(list.length).map((x) => x.number)).toEqual(copied);
    expect(h.nextMarkerNumber()).toBe(next);
  });

  it('copies no cursor that belongs to the captured pixels', () => {
    const fixed: Stroke = {
      tool: 'pointer',
      points: [{ x: 5, y: 5 }],
      color: '#000000',
      width: 1,
      pointer: { shape: 'arrow', captured: true, fixed: true },
    };
    const h = new EditorStrokeHistory();
    h.commit([fixed, s('r')]);
    h.select(h.strokes);
    h.duplicate();
    expect(names(h.strokes.slice(2))).toEqual(['r']);
    h.select([fixed]);
    h.duplicate();
    expect(h.strokes).toHaveLength(3);
  });

  it.each([
    ['front', ['b'], ['a', 'c', 'd', 'b']],
    ['back', ['c'], ['c', 'a', 'b', 'd']],
    ['forward', ['a', 'b'], ['c', 'a', 'b', 'd']],
    ['backward', ['c', 'd'], ['a', 'c', 'd', 'b']],
  ] as const)('layer order %s of %j', (direction, chosen, expected) => {
    const h = new EditorStrokeHistory();
    for (const n of ['a', 'b', 'c', 'd']) h.addStroke(s(n));
    h.select(h.strokes.filter((x) => (chosen as readonly string[]).includes(x.name as string)));
    h.order(direction);
    expect(names(h.strokes)).toEqual(expected);
  });

  it('offers a direction only with an unselected neighbour on that side', () => {
    const h = new EditorStrokeHistory();
    for (const n of ['a', 'b']) h.addStroke(s(n));
    h.select([h.strokes[1]]);
    expect([h.canOrder('front'), h.canOrder('forward'), h.canOrder('back'), h.canOrder('backward')]).toEqual([
      false,
      false,
      true,
      true,
    ]);
  });

  it('click toggles with Shift and keeps a selected stroke without it', () => {
    const h = new EditorStrokeHistory();
    const [a, b] = [s('a'), s('b')];
    h.click(a, false);
    h.click(b, true);
    expect(h.selected.size).toBe(2);
    h.click(a, false);
    expect(h.selected.size).toBe(2);
    h.click(a, true);
    expect([...h.selected]).toEqual([b]);
  });
});
