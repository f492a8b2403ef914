import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeElement } from './fake-dom';
import { installTooltips, placeTooltip, tipControl, Tooltips } from '../src/editor/tooltip';

function element(name: string, attributes: Record<string, string> = {}, parent?: FakeElement): FakeElement {
  const e = new FakeElement(name);
  for (const [key, value] of Object.entries(attributes)) e.setAttribute(key, value);
  parent?.appendChild(e);
  return e;
}

// A dock with two tipped buttons (one holding an icon), a guide bar's button,
// and a tipped control outside both.
function page() {
  const body = element('body');
  const dock = element('div', { class: 'capture-dock editor-dock' }, body);
  const pen = element('button', { 'data-tip': 'Pen (P)' }, dock);
  const icon = element('span', {}, pen);
  const undo = element('button', { 'data-tip': 'Undo (Ctrl+Z)' }, dock);
  const guide = element('div', { class: 'guide-bar' }, body);
  const whole = element('button', { 'data-tip': 'Entire screen' }, guide);
  const zoom = element('button', { 'data-tip': 'Zoom in' }, body);
  return { body, dock, pen, icon, undo, whole, zoom };
}

describe('which control a tooltip belongs to', () => {
  const p = page();
  it.each([
    ['a dock button', p.pen, p.pen],
    ['the icon inside it', p.icon, p.pen],
    ['a guide bar button', p.whole, p.whole],
    ['a control outside the dock and the guide bar', p.zoom, null],
    ['the dock itself', p.dock, null],
    ['nothing', null, null],
  ])('%s', (_what, target, control) => {
    expect(tipControl(target)).toBe(control);
  });
});

describe('where a tooltip goes', () => {
  const view = { width: 800, height: 600 };
  it.each([
    ['above the control, 8 px off, centred', { x: 300, y: 200, width: 40, height: 30 }, { left: 270, top: 172 }],
    ['just fitting above', { x: 300, y: 28, width: 40, height: 30 }, { left: 270, top: 0 }],
    ['below when there is no room above', { x: 300, y: 27, width: 40, height: 30 }, { left: 270, top: 65 }],
    ['held inside the left edge', { x: 10, y: 200, width: 20, height: 30 }, { left: 0, top: 172 }],
    ['held inside the right edge', { x: 780, y: 200, width: 20, height: 30 }, { left: 700, top: 172 }],
  ])('%s', (_what, control, at) => {
    expect(placeTooltip(control, { width: 100, height: 20 }, view)).toEqual(at);
  });
});

describe('when a tooltip shows and hides', () => {
  let clock = 0;
  let shown: string[] = [];
  let tips: Tooltips<FakeElement>;
  const p = page();
  const showing = () => shown.at(-1) ?? null;
  beforeEach(() => {
    vi.useFakeTimers();
    clock = 1000;
    shown = [];
    tips = new Tooltips<FakeElement>(
      {
        show: (_control, text) => shown.push(text),
        hide: () => shown.push(''),
      },
      () => clock,
    );
  });
  afterEach(() => vi.useRealTimers());
  const wait = (ms: number) => {
    clock += ms;
    vi.advanceTimersByTime(ms);
  };

  it('hovering waits 400 ms', () => {
    tips.hover(p.pen);
    wait(399);
    expect(shown).toEqual([]);
    wait(1);
    expect(showing()).toBe('Pen (P)');
  });

  it.each([
    ['right after another closed', 299, 60],
    ['a while after another closed', 300, 400],
  ])('the next control %s waits %i → %i ms', (_what, after, delay) => {
    tips.hover(p.pen);
    wait(400);
    tips.leave(p.pen);
    wait(after);
    tips.hover(p.undo);
    wait(delay - 1);
    expect(showing()).toBe('');
    wait(1);
    expect(showing()).toBe('Undo (Ctrl+Z)');
  });

  it('leaving before the delay shows nothing', () => {
    tips.hover(p.pen);
    wait(200);
    tips.leave(p.pen);
    wait(1000);
    expect(shown).toEqual([]);
  });

  it('keyboard focus shows at once', () => {
    tips.focus(p.undo);
    expect(showing()).toBe('Undo (Ctrl+Z)');
  });

  it('a pressed control shows nothing again until the pointer leaves it', () => {
    tips.hover(p.pen);
    wait(400);
    tips.press(p.pen);
    expect(showing()).toBe('');
    tips.hover(p.pen);
    wait(1000);
    expect(showing()).toBe('');
    tips.leave(p.pen);
    wait(1000);
    tips.hover(p.pen);
    wait(400);
    expect(showing()).toBe('Pen (P)');
  });

  it('a control whose tip went away shows nothing', () => {
    const bare = element('button', { 'data-tip': '' }, p.dock);
    tips.focus(bare);
    expect(shown).toEqual([]);
  });
});

// A page's events reach the layer: a document and a window that hand each
// event to the listeners the tooltips installed.
describe('the page’s events', () => {
  type Listener = (event: unknown) => void;
  const target = () => {
    const listeners = new Map<string, Set<Listener>>();
    return {
      addEventListener: (type: string, l: Listener) => listeners.set(type, (listeners.get(type) ?? new Set()).add(l)),
      removeEventListener: (type: string, l: Listener) => listeners.get(type)?.delete(l),
      fire: (type: string, event: Record<string, unknown> = {}) => {
        for (const l of listeners.get(type) ?? []) l({ type, ...event });
      },
      count: () => [...listeners.values()].reduce((n, set) => n + set.size, 0),
    };
  };
  let p: ReturnType<typeof page>;
  let doc: ReturnType<typeof target> & { body: FakeElement; createElement: (name: string) => FakeElement };
  let win: ReturnType<typeof target> & { innerWidth: number; innerHeight: number };
  let remove: () => void;
  const tip = () => p.body.find((e) => e.getAttribute('role') === 'tooltip');
  const visible = () => {
    const t = tip() as (FakeElement & { hidden?: boolean }) | null;
    return t && !t.hidden ? t.textContent : null;
  };
  beforeEach(() => {
    vi.useFakeTimers();
    p = page();
    p.pen.getBoundingClientRect = () => ({
      x: 300,
      y: 200,
      left: 300,
      top: 200,
      right: 340,
      bottom: 230,
      width: 40,
      height: 30,
    });
    // the tooltip measures 100 × 30
    const sized = (name: string) => {
      const e = new FakeElement(name);
      e.getBoundingClientRect = () => ({ x: 0, y: 0, left: 0, top: 0, right: 100, bottom: 30, width: 100, height: 30 });
      return e;
    };
    doc = Object.assign(target(), { body: p.body, createElement: sized });
    win = Object.assign(target(), { innerWidth: 800, innerHeight: 600 });
    remove = installTooltips(doc as unknown as Document, win as unknown as Window);
  });
  afterEach(() => {
    remove();
    vi.useRealTimers();
  });
  const hoverPen = () => {
    doc.fire('pointerover', { target: p.icon });
    vi.advanceTimersByTime(400);
  };

  it('a hover shows the tooltip placed over its control and describing it', () => {
    hoverPen();
    expect(visible()).toBe('Pen (P)');
    expect([tip()!.style.left, tip()!.style.top]).toEqual(['270px', '162px']);
    expect(p.pen.getAttribute('aria-describedby')).toBe('editor-tooltip');
    doc.fire('pointerout', { target: p.icon, relatedTarget: p.pen });
    expect(visible()).toBe('Pen (P)');
    doc.fire('pointerout', { target: p.pen, relatedTarget: p.body });
    expect(visible()).toBeNull();
    expect(p.pen.getAttribute('aria-describedby')).toBeNull();
  });

  it.each([
    ['a letter key', 'keydown', () => ({ key: 'a' }), null],
    ['Escape', 'keydown', () => ({ key: 'Escape' }), null],
    ['Shift alone', 'keydown', () => ({ key: 'Shift' }), 'Pen (P)'],
    ['Control alone', 'keydown', () => ({ key: 'Control' }), 'Pen (P)'],
    ['a press', 'pointerdown', () => ({ target: p.pen }), null],
    ['scrolling', 'scroll', () => ({}), null],
    ['the wheel', 'wheel', () => ({}), null],
  ])('%s', (_what, type, event, after) => {
    hoverPen();
    doc.fire(type, event());
    expect(visible()).toBe(after);
  });

  it('the window losing focus hides it', () => {
    hoverPen();
    win.fire('blur');
    expect(visible()).toBeNull();
  });

  it('focus shows it at once from the keyboard, not after a press', () => {
    doc.fire('pointerdown', { target: p.pen });
    doc.fire('focusin', { target: p.pen });
    expect(visible()).toBeNull();
    doc.fire('keydown', { key: 'Tab' });
    doc.fire('focusout', { target: p.pen });
    doc.fire('focusin', { target: p.undo });
    expect(visible()).toBe('Undo (Ctrl+Z)');
    doc.fire('focusout', { target: p.undo });
    expect(visible()).toBeNull();
  });

  it('a control outside the dock and the guide bar gets no layer', () => {
    doc.fire('pointerover', { target: p.zoom });
    vi.advanceTimersByTime(1000);
    expect(tip()).toBeNull();
  });

  it('removing the layer takes every listener away', () => {
    remove();
    expect(doc.count() + win.count()).toBe(0);
    remove = () => {};
  });
});
