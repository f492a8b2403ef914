// Where the keyboard focus goes when a dock menu or the quick settings close
// or change, and that it shows: a script's focus is not visible to the
// engine, so the control it lands on carries the mark the style sheet rings.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { h, render, type ComponentChild } from 'preact';
import { FakeElement, installFakeDocument } from './fake-dom';
import { computed, readSheets, type Element } from './css-cascade';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { DockMenu } from '../src/editor/menu';
import { QuickSettings } from '../src/editor/view-dialogs';
import { ScanPanel } from '../src/editor/scan-panel';
import type { Settings } from '../src/bridge/settings';

vi.stubGlobal('window', { addEventListener() {}, removeEventListener() {}, innerWidth: 1920, innerHeight: 1080 });
vi.stubGlobal('getComputedStyle', () => ({ direction: 'ltr', position: 'absolute' }));
const { body } = installFakeDocument();
const page = globalThis.document as unknown as { activeElement: FakeElement | null; body: FakeElement };

// The engine's rules the faults hang on: a control inside a hidden box takes
// no focus, and a focused control that is disabled drops it to the page.
const hidden = (e: FakeElement | null): boolean =>
  !!e && (e.style.visibility === 'hidden' || hidden(e.parentNode as FakeElement | null));
const plainFocus = FakeElement.prototype.focus;
FakeElement.prototype.focus = function (this: FakeElement) {
  if (this.getAttribute('disabled') !== null || hidden(this)) return;
  plainFocus.call(this);
};
const plainSet = FakeElement.prototype.setAttribute;
FakeElement.prototype.setAttribute = function (this: FakeElement, name: string, value: string) {
  plainSet.call(this, name, value);
  if (name === 'disabled' && page.activeElement === this) page.activeElement = page.body;
};

function mount(content: ComponentChild): FakeElement {
  const root = new FakeElement('div');
  body.appendChild(root);
  render(content, root as unknown as globalThis.Element);
  return root;
}

const key = (element: FakeElement, name: string) =>
  element.dispatch('keydown', { key: name, preventDefault() {}, stopPropagation() {} });

afterEach(() => {
  body.childNodes.slice().forEach((child) => body.removeChild(child));
  page.activeElement = null;
});

describe('a dock menu closed by Escape', () => {
  it('gives the focus back to its button, marked to show the ring', async () => {
    const setOpen = vi.fn();
    const root = mount(
      h(DockMenu, {
        open: true,
        setOpen,
        label: 'More tools',
        buttonText: 'More tools',
        name: 'more-tools',
        children: h('button', { type: 'button', class: 'menu-item' }, 'Ruler'),
      }),
    );
    const menu = root.find((e) => e.getAttribute('role') === 'menu')!;
    const button = root.find((e) => e.getAttribute('data-menu') === 'more-tools')!;
    key(menu, 'Escape');
    expect(setOpen).toHaveBeenCalledWith(false);
    expect(page.activeElement).toBe(button);
    expect(button.getAttribute('data-tab-focus')).not.toBeNull();
  });
});

describe('the quick settings', () => {
  const settings = { format: 'png', showCursor: false, rememberRegion: false } as Settings;

  function open() {
    const dock = new FakeElement('div');
    const opener = new FakeElement('button');
    opener.setAttribute('data-menu', 'more-actions');
    dock.appendChild(opener);
    body.appendChild(dock);
    let answer: (failure: string | null) => void = () => {};
    const save = vi.fn(() => new Promise<string | null>((resolve) => (answer = resolve)));
    const onClose = vi.fn();
    const root = mount(
      h(QuickSettings, {
        settings,
        overlay: true,
        busy: false,
        save,
        notify: () => {},
        onClose,
        frame: { dock: () => dock as never, monitor: () => ({ x: 0, y: 0, width: 1920, height: 1080 }) },
      }),
    );
    const cursor = root.find((e) => e.getAttribute('name') === 'showCursor')!;
    return { root, opener, cursor, save, onClose, answer: (failure: string | null) => answer(failure) };
  }

  it('focus their first switch as they show, and keep the focus on a switch through its save', async () => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    const { cursor, save, answer } = open();
    await vi.waitFor(() => expect(page.activeElement).toBe(cursor), { timeout: 3000 });
    (cursor as unknown as { checked: boolean }).checked = true;
    cursor.dispatch('change');
    expect(save).toHaveBeenCalledWith({ showCursor: true });
    // the switches are disabled while the setting is saved, which drops the focus
    await vi.waitFor(() => expect(page.activeElement).toBe(page.body), { timeout: 3000 });
    answer(null);
    await vi.waitFor(() => expect(page.activeElement).toBe(cursor), { timeout: 3000 });
    expect(cursor.getAttribute('data-tab-focus')).not.toBeNull();
  });

  it('close on Escape and give the focus to the menu button that opened them', async () => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    const { root, opener, cursor, onClose } = open();
    await vi.waitFor(() => expect(page.activeElement).toBe(cursor), { timeout: 3000 });
    key(
      root.find((e) => e.getAttribute('role') === 'dialog')!,
      'Escape',
    );
    expect(onClose).toHaveBeenCalled();
    await vi.waitFor(() => expect(page.activeElement).toBe(opener), { timeout: 3000 });
    expect(opener.getAttribute('data-tab-focus')).not.toBeNull();
  });
});

describe('the sensitive-data panel', () => {
  it('takes the focus once placed, so Escape closes it while its controls wait for the scan', async () => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    const onClose = vi.fn();
    const root = mount(
      h(ScanPanel, {
        snapshot: {
          crop: { x: 0, y: 0, width: 100, height: 50 },
          render: async () => new Uint8Array(0),
          current: () => true,
        },
        onBoxes: () => {},
        onApply: () => {},
        onClose,
      }),
    );
    const panel = root.find((e) => e.getAttribute('role') === 'dialog')!;
    await vi.waitFor(() => expect(page.activeElement).toBe(panel), { timeout: 3000 });
    key(panel, 'Escape');
    expect(onClose).toHaveBeenCalled();
  });
});

describe('the overlay style', () => {
  const sheet = (name: string) => new URL(`../src/styles/${name}`, import.meta.url);
  const rules = readSheets(sheet('main.css'), sheet('editor.css'), sheet('capture.css'));
  const editor: Element = { tag: 'div', classes: ['editor', 'overlay'], parent: { tag: 'body' } };

  it('rings a control a script focused for the keys', () => {
    const button: Element = {
      tag: 'button',
      classes: ['dock-button'],
      attributes: { 'data-tab-focus': '' },
      states: ['focus'],
      parent: { tag: 'div', classes: ['dock', 'editor-dock'], parent: editor },
    };
    expect(computed(rules, button, 'outline')).toMatch(/solid/);
  });

  it('puts the typed-size form over the dock, which may sit right under the area it sets', () => {
    const form: Element = { tag: 'form', classes: ['typed-size-form'], parent: editor };
    const dock: Element = { tag: 'div', classes: ['dock', 'editor-dock'], parent: editor };
    expect(Number(computed(rules, form, 'z-index'))).toBeGreaterThan(Number(computed(rules, dock, 'z-index')));
  });
});
