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

  // A field's ground is the browser's white unless the sheet sets one, so
  // each one here must set its own; a list's ground is the toolkit's, which
  // follows the colour scheme alone.
  const form: Element = { tag: 'form', classes: ['region-size-form'], parent: panel.parent };
  it.each<[string, Element, string | null]>([
    [
      'its number fields',
      { tag: 'input', attributes: { name: 'width' }, parent: { tag: 'label', parent: form } },
      null,
    ],
    ['its saved sizes', { tag: 'select', parent: { tag: 'label', classes: ['saved-sizes'], parent: form } }, 'dark'],
    ['its Apply button', { tag: 'button', attributes: { type: 'submit' }, parent: form }, null],
  ])('the size form writes %s legibly on their own ground', (_, control, scheme) => {
    expect(computed(rules, control, 'background')).not.toBeNull();
    if (scheme) expect(computed(rules, control, 'color-scheme')).toBe(scheme);
    expect(contrastRatio(inkOf(rules, control), fillOf(rules, control))).toBeGreaterThanOrEqual(4.5);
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

  // An example address in a field of its own width was cut to its first half.
  it.each([
    { panel: 'upload', tab: 'upload-tab', type: 'text' },
    { panel: 'ai', tab: null, type: 'text' },
    { panel: 'ai', tab: null, type: 'password' },
  ])('gives the $panel tab’s $type fields the room beside their labels', ({ panel, tab, type }) => {
    const shown: Element = {
      tag: 'fieldset',
      classes: ['settings-panel'],
      attributes: { 'data-panel': panel },
      parent: html('light'),
    };
    const row: Element = {
      tag: 'div',
      classes: ['setting-row'],
      parent: tab ? { tag: 'div', classes: [tab], parent: shown } : shown,
    };
    const field: Element = { tag: 'input', attributes: { type }, parent: row };
    expect(computed(rules, field, 'flex')).toBe('0 1 20rem');
    expect(computed(rules, field, 'min-width')).toBe('12rem');
  });

  // The German and Russian placeholders were cut to their first words.
  it('keeps the AI key field wide enough for its placeholder, the label’s hint wrapping instead', () => {
    const panel: Element = {
      tag: 'fieldset',
      classes: ['settings-panel'],
      attributes: { 'data-panel': 'ai' },
      parent: html('light'),
    };
    const row: Element = { tag: 'div', classes: ['setting-row', 'ai-key'], parent: panel };
    const field: Element = { tag: 'input', attributes: { type: 'password' }, parent: row };
    const label: Element = { tag: 'label', parent: row };
    expect(computed(rules, field, 'min-width')).toBe('14rem');
    expect(computed(rules, label, 'min-width')).toBe('0');
  });

  it.each(THEMES)('sets the AI key status apart from its label, legibly, in the %s theme', (theme) => {
    const label: Element = { tag: 'span', parent: { tag: 'label', parent: html(theme) } };
    const badge: Element = { tag: 'span', classes: ['badge'], parent: label };
    expect(computed(rules, badge, 'background')).not.toBeNull();
    expect(contrastRatio(inkOf(rules, badge), fillOf(rules, badge))).toBeGreaterThanOrEqual(4.5);
  });

  it.each(THEMES)('outlines the chosen AI provider tile in the accent, in the %s theme', (theme) => {
    const group: Element = { tag: 'div', classes: ['ai-providers'], parent: html(theme) };
    const chosen: Element = { tag: 'label', classes: ['ai-provider', 'selected'], parent: group };
    const other: Element = { tag: 'label', classes: ['ai-provider'], parent: group };
    expect(computed(rules, chosen, 'outline')).toMatch(/solid/);
    expect(computed(rules, chosen, 'border-color')).toBe('var(--accent)');
    expect(computed(rules, other, 'outline')).toBeNull();
    expect(computed(rules, other, 'border')).toMatch(/solid/);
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

describe('the gallery card', () => {
  const rules = readSheets(sheet('main.css'), sheet('gallery.css'));
  // The card cuts off what lies outside its box, and its main part fills
  // the box's width and top: a ring drawn outside that part would not show.
  it('rings its main part inside the card, which clips what lies outside', () => {
    const card: Element = { tag: 'li', classes: ['gallery-card'], parent: html('light') };
    const main: Element = { tag: 'button', classes: ['gallery-main'], states: ['focus-visible'], parent: card };
    expect(computed(rules, card, 'overflow')).toBe('hidden');
    expect(computed(rules, main, 'outline')).toMatch(/solid/);
    expect(computed(rules, main, 'outline-offset')).toMatch(/^-/);
  });

  // The star lies on the thumbnail, which may be black or white: only a
  // ground of its own keeps its ink readable.
  it.each(THEMES)('gives the favourite star a ground of its own in the %s theme', (theme) => {
    const card: Element = { tag: 'li', classes: ['gallery-card'], parent: html(theme) };
    const star: Element = { tag: 'button', classes: ['icon-button', 'gallery-star'], parent: card };
    expect(computed(rules, star, 'background') ?? 'transparent').not.toBe('transparent');
    expect(contrastRatio(inkOf(rules, star), fillOf(rules, star))).toBeGreaterThanOrEqual(3);
  });

  // So does a video's play badge, beside it on the thumbnail.
  it.each(THEMES)('gives the play badge a ground of its own in the %s theme', (theme) => {
    const preview: Element = {
      tag: 'span',
      classes: ['gallery-preview'],
      parent: { tag: 'li', classes: ['gallery-card'], parent: html(theme) },
    };
    const play: Element = { tag: 'span', classes: ['gallery-play'], parent: preview };
    expect(computed(rules, play, 'background') ?? 'transparent').not.toBe('transparent');
    expect(contrastRatio(inkOf(rules, play), fillOf(rules, play))).toBeGreaterThanOrEqual(3);
  });
});

// The engine draws its fields, selects and typed text from the colour
// scheme: one that stayed "light dark" drew white on white (or dark on
// dark) while Settings previewed a theme the desktop does not use.
describe.each(THEMES)('every page in the %s theme', (theme) => {
  it('asks the engine for that colour scheme', () => {
    const rules = readSheets(sheet('main.css'));
    const root: Element = { tag: 'html', attributes: { 'data-theme': theme } };
    expect(computed(rules, root, 'color-scheme')).toBe(theme);
  });
});
