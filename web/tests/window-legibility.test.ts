// Controls outside the editor, read from the real style sheets: the text
// on a button reads on its ground in both themes, and a control whose own
// input is hidden still shows where the keyboard focus is.
import { describe, expect, it } from 'vitest';
import { contrastRatio } from '../src/capture/colour';
import { colourVar, computed, fillOf, inkOf, readSheets, type Element } from './css-cascade';

const sheet = (name: string) => new URL(`../src/styles/${name}`, import.meta.url);
const THEMES = ['light', 'dark'] as const;

function html(theme: (typeof THEMES)[number], classes: string[] = []): Element {
  const root: Element = { tag: 'html', classes, attributes: { 'data-theme': theme } };
  return { tag: 'body', parent: root };
}

describe.each(THEMES)('the region picker in the %s theme', (theme) => {
  const rules = readSheets(sheet('main.css'), sheet('region.css'));
  const panel: Element = {
    tag: 'div',
    classes: ['region-panel'],
    parent: { tag: 'div', classes: ['region-picker'], parent: html(theme, ['region-mode']) },
  };
  const buttons: Element = { tag: 'div', classes: ['region-buttons'], parent: panel };

  it('labels the enabled "Use area" legibly', () => {
    const button: Element = {
      tag: 'button',
      classes: ['region-confirm', 'primary'],
      attributes: { type: 'button' },
      parent: buttons,
    };
    expect(contrastRatio(inkOf(rules, button), fillOf(rules, button))).toBeGreaterThanOrEqual(4.5);
  });
});

describe('the settings view', () => {
  const rules = readSheets(sheet('main.css'), sheet('settings.css'));
  // The segment's radios are invisible; their labels carry the focus.
  it('rings the segment choice that holds the focus, and no other', () => {
    const segment: Element = { tag: 'div', classes: ['segment'], parent: html('light') };
    const focused: Element = { tag: 'label', states: ['focus-within'], parent: segment };
    const resting: Element = { tag: 'label', classes: ['selected'], parent: segment };
    expect(computed(rules, focused, 'outline')).toMatch(/solid/);
    expect(computed(rules, resting, 'outline')).toBeNull();
  });
});

describe('the capture overlay', () => {
  const rules = readSheets(sheet('main.css'), sheet('editor.css'), sheet('capture.css'));
  // The stage is the whole monitor: a ring drawn outside it is off screen.
  // A focus ring is a control's outline: 3:1 against the dark controls.
  it.each(THEMES)('rings the focus visibly on its dark controls in the %s theme', (theme) => {
    const editor: Element = { tag: 'div', classes: ['editor', 'overlay'], parent: html(theme, ['capture-mode']) };
    const dock: Element = { tag: 'div', classes: ['dock', 'editor-dock'], parent: editor };
    const button: Element = { tag: 'button', classes: ['dock-button'], states: ['focus-visible'], parent: dock };
    expect(contrastRatio(colourVar(rules, button, '--focus'), fillOf(rules, dock))).toBeGreaterThanOrEqual(3);
  });

  // The dialogs are dark in both themes; the page's muted ink is for light
  // grounds and read at about 2.6:1 on them in the light theme.
  it.each(THEMES)('writes the muted texts of its dialogs legibly in the %s theme', (theme) => {
    const editor: Element = { tag: 'div', classes: ['editor', 'overlay'], parent: html(theme, ['capture-mode']) };
    const dialogs: Element = { tag: 'div', classes: ['overlay-dialogs'], parent: editor };
    const scan: Element = { tag: 'div', classes: ['editor-dialog', 'editor-scan'], parent: dialogs };
    const row: Element = { tag: 'label', parent: { tag: 'div', classes: ['editor-scan-rows'], parent: scan } };
    for (const muted of [
      { tag: 'span', classes: ['editor-scan-count'], parent: row },
      { tag: 'p', classes: ['editor-hint'], parent: scan },
    ] as Element[])
      expect(contrastRatio(inkOf(rules, muted), fillOf(rules, muted))).toBeGreaterThanOrEqual(4.5);
  });

  it('rings its stage inside the edge when Tab reaches it, and not when the overlay focuses it', () => {
    const editor: Element = { tag: 'div', classes: ['editor', 'overlay'], parent: html('dark', ['capture-mode']) };
    const tabbed: Element = {
      tag: 'canvas',
      classes: ['stage'],
      attributes: { 'data-tab-focus': '' },
      states: ['focus', 'focus-visible'],
      parent: editor,
    };
    expect(computed(rules, tabbed, 'outline')).toMatch(/solid/);
    expect(computed(rules, tabbed, 'outline-offset')).toMatch(/^-/);
    // The overlay focuses its stage as it opens; the engine calls that
    // visible too, and a frame round the whole monitor would stay all along.
    const opened: Element = { tag: 'canvas', classes: ['stage'], states: ['focus', 'focus-visible'], parent: editor };
    expect(computed(rules, opened, 'outline')).toBe('none');
  });
});
