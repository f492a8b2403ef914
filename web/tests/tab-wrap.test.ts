// Tab from a window's last control comes back to its first (and Shift+Tab
// the other way) instead of leaving the page for an invisible stop, and an
// open modal dialog keeps Tab inside itself.
import { describe, expect, it, vi } from 'vitest';

vi.stubGlobal('getComputedStyle', (e: Stop) => ({ visibility: e.invisible ? 'hidden' : 'visible' }));
const { keepTabInWindow, wrapTarget } = await import('../src/bridge/tab-wrap');

interface Stop {
  name: string;
  localName?: string;
  tabIndex: number;
  disabled?: boolean;
  hiddenAbove?: boolean;
  invisible?: boolean;
  unrendered?: boolean;
  type?: string;
  checked?: boolean;
  inDialog?: boolean;
  marks: Set<string>;
  setAttribute(name: string, value: string): void;
  removeAttribute(name: string): void;
  focus(): void;
  closest(selector: string): unknown;
  getClientRects(): unknown[];
}

function page(stops: Partial<Stop>[]) {
  const dialog = {
    querySelectorAll: () => elements.filter((e) => e.inDialog),
  };
  const root = {
    activeElement: null as Stop | null,
    body: { name: 'body', closest: () => null },
    listener: null as ((event: KeyboardEvent) => void) | null,
    listeners: new Map<string, (event: unknown) => void>(),
    querySelectorAll: () => elements,
    addEventListener(type: string, listener: (event: KeyboardEvent) => void) {
      if (type === 'keydown') this.listener = listener;
      this.listeners.set(type, listener as (event: unknown) => void);
    },
  };
  const elements: Stop[] = stops.map((s, i) => ({
    name: `s${i}`,
    tabIndex: 0,
    isConnected: true,
    ...s,
    marks: new Set<string>(),
    setAttribute(name: string) {
      this.marks.add(name);
    },
    removeAttribute(name: string) {
      this.marks.delete(name);
    },
    focus() {
      root.activeElement = this;
    },
    closest(selector: string) {
      if (selector === '[aria-modal="true"]') return this.inDialog ? dialog : null;
      return this.hiddenAbove ? {} : null;
    },
    getClientRects() {
      return this.unrendered ? [] : [{}];
    },
  }));
  keepTabInWindow(root as never);
  const press = (shift = false) => {
    let prevented = false;
    root.listener!({
      key: 'Tab',
      shiftKey: shift,
      altKey: false,
      ctrlKey: false,
      metaKey: false,
      defaultPrevented: false,
      preventDefault: () => (prevented = true),
    } as unknown as KeyboardEvent);
    return prevented;
  };
  return { root, elements, press };
}

describe('the step that would leave the page', () => {
  it.each([
    ['Tab from the last stop goes to the first', 2, false, 0],
    ['Shift+Tab from the first stop goes to the last', 0, true, 2],
    ['Tab between stops is the engine’s own', 1, false, null],
    ['Shift+Tab between stops is the engine’s own', 2, true, null],
  ])('%s', (_, from, back, to) => {
    const stops = ['a', 'b', 'c'].map((name) => ({ name }) as unknown as Element);
    expect(wrapTarget(stops, stops[from], back)).toBe(to === null ? null : stops[to]);
  });
});

describe('a window walked with Tab', () => {
  it('skips what cannot take the focus when it finds the last stop', () => {
    const { root, elements, press } = page([
      {},
      {},
      { disabled: true },
      { tabIndex: -1 },
      { hiddenAbove: true },
      { invisible: true },
      { unrendered: true },
    ]);
    root.activeElement = elements[1];
    expect(press()).toBe(true);
    expect(root.activeElement).toBe(elements[0]);
    expect(press(true)).toBe(true);
    expect(root.activeElement).toBe(elements[1]);
  });

  it('counts a radio group once, at its checked radio', () => {
    const { root, elements, press } = page([
      {},
      { type: 'radio', name: 'theme', checked: false } as Partial<Stop>,
      { type: 'radio', name: 'theme', checked: true } as Partial<Stop>,
    ]);
    root.activeElement = elements[2];
    expect(press()).toBe(true);
    expect(root.activeElement).toBe(elements[0]);
  });

  it('keeps Tab inside an open dialog', () => {
    const { root, elements, press } = page([{}, { inDialog: true }, { inDialog: true }, {}]);
    root.activeElement = elements[2];
    expect(press()).toBe(true);
    expect(root.activeElement).toBe(elements[1]);
  });

  it('steps onto a colour field, which the engine’s own walk passes over', () => {
    const colour = { localName: 'input', type: 'color' } as Partial<Stop>;
    const { root, elements, press } = page([{}, colour, {}]);
    root.activeElement = elements[0];
    expect(press()).toBe(true);
    expect(root.activeElement).toBe(elements[1]);
    root.activeElement = elements[2];
    expect(press(true)).toBe(true);
    expect(root.activeElement).toBe(elements[1]);
    // from the colour field on, the engine's step is its own
    root.activeElement = elements[1];
    expect(press()).toBe(false);
  });

  it('lets the engine start from the page itself', () => {
    const { root, press } = page([{}, {}]);
    root.activeElement = root.body as never;
    expect(press()).toBe(false);
  });
});

describe('the mark of a Tab stop', () => {
  it('marks the control Tab brought the focus to, until the focus leaves or a pointer presses', () => {
    const { root, elements } = page([{}, {}]);
    root.activeElement = elements[1];
    root.listeners.get('keyup')!({ key: 'Tab' });
    expect(elements[1].marks.has('data-tab-focus')).toBe(true);
    root.listeners.get('pointerdown')!({});
    expect(elements[1].marks.has('data-tab-focus')).toBe(false);
    root.listeners.get('keyup')!({ key: 'Tab' });
    root.listeners.get('focusout')!({ target: elements[1] });
    expect(elements[1].marks.has('data-tab-focus')).toBe(false);
    // Other keys leave a focused control unmarked.
    root.listeners.get('keyup')!({ key: 'a' });
    expect(elements[1].marks.has('data-tab-focus')).toBe(false);
  });
});
