import { describe, expect, it } from 'vitest';
import { placeDock, readDockPosition } from '../src/editor/dock';
import { hideLineStartSeparators } from '../src/editor/dock-position';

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

describe('the separators of a wrapped dock', () => {
  // an item of the dock on the line from `top` to `top` + 30
  const item = (top: number, separator = false) => {
    const classes = new Set<string>(separator ? ['is-line-start'] : []);
    return {
      getBoundingClientRect: () => ({ top, bottom: top + 30 }),
      classList: {
        remove: (name: string) => classes.delete(name),
        toggle: (name: string, on: boolean) => (on ? classes.add(name) : classes.delete(name)),
      },
      hidden: () => classes.has('is-line-start'),
      previousElementSibling: null as unknown,
      parentElement: null as unknown,
      lastElementChild: null as unknown,
    };
  };
  // the tools bar on the first line; the actions bar's separator, then its
  // buttons, either beside them or wrapped onto the second line
  it.each([
    ['beside the tools, the actions bar keeps its separator', 0, false],
    ['wrapped onto the second line, the actions bar starts without it', 34, true],
  ])('%s', (_, actionsTop, hidden) => {
    const lastTool = item(0);
    const toolSeparator = item(0);
    toolSeparator.previousElementSibling = item(0);
    const tools = { lastElementChild: lastTool, previousElementSibling: null };
    const actionSeparator = item(actionsTop, true);
    actionSeparator.parentElement = { previousElementSibling: tools };
    hideLineStartSeparators({ querySelectorAll: () => [toolSeparator, actionSeparator] } as never);
    expect(actionSeparator.hidden()).toBe(hidden);
    expect(toolSeparator.hidden()).toBe(false);
  });
});
