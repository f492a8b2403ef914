import { describe, expect, it } from 'vitest';
import { placeDock, readDockPosition } from '../src/editor/dock';

const area = { x: 0, y: 0, width: 800, height: 600 };
const size = { width: 300, height: 40 };

describe('the fixed dock', () => {
  it.each([
    ['{"x":120,"y":30}', { x: 120, y: 30 }],
    ['{"x":-5.5,"y":1e3}', { x: -5.5, y: 1000 }],
    ['{"x":"1","y":2}', null],
    ['[1,2]', null],
    ['not json', null],
    [null, null],
    ['{"x":1}', null],
  ])('reads the kept place %s as %j', (text, place) => {
    expect(readDockPosition(text)).toEqual(place);
  });

  it.each([
    ['no kept place: 8 px inside the top-left corner', null, { x: 8, y: 8 }],
    ['a place inside stays', { x: 200, y: 300 }, { x: 200, y: 300 }],
    ['past the right and bottom edges: pulled in whole', { x: 700, y: 590 }, { x: 500, y: 560 }],
    ['past the left and top edges', { x: -40, y: -3 }, { x: 0, y: 0 }],
  ])('%s', (_, at, placed) => {
    expect(placeDock(at, size, area)).toEqual(placed);
  });

  it('a dock wider than the window sits at its left edge', () => {
    expect(placeDock({ x: 50, y: 10 }, { width: 900, height: 40 }, area)).toEqual({ x: 0, y: 10 });
  });
});
