// The tool bar's menus and buttons in every state they can be drawn in:
// their label must read on whatever is behind it, in both themes, in the
// windowed editor (which follows the theme) and in the capture overlay
// (whose dock is dark in both).
import { describe, expect, it } from 'vitest';
import { contrastRatio, relativeLuminance } from '../src/capture/colour';
import { computed, fillOf, inkOf, parseColour, readSheets, type Element } from './css-cascade';

const sheet = (name: string) => new URL(`../src/styles/${name}`, import.meta.url);
const HOSTS = {
  windowed: {
    rules: readSheets(sheet('main.css'), sheet('editor.css')),
    dock: (body: Element): Element => ({
      tag: 'div',
      classes: ['capture-dock', 'editor-dock'],
      parent: { tag: 'div', classes: ['image-editor'], parent: body },
    }),
  },
  floating: {
    rules: readSheets(sheet('main.css'), sheet('editor.css')),
    dock: (body: Element): Element => ({
      tag: 'div',
      classes: ['capture-dock', 'editor-dock', 'is-floating'],
      parent: { tag: 'div', classes: ['image-editor'], parent: body },
    }),
  },
  overlay: {
    rules: readSheets(sheet('main.css'), sheet('editor.css'), sheet('capture.css')),
    dock: (body: Element): Element => ({
      tag: 'div',
      classes: ['dock', 'editor-dock'],
      parent: { tag: 'div', classes: ['editor', 'overlay'], parent: body },
    }),
  },
};
type Host = keyof typeof HOSTS;

function page(host: Host, theme: 'light' | 'dark') {
  const html: Element = { tag: 'html', attributes: { 'data-theme': theme } };
  if (host === 'overlay') html.classes = ['capture-mode'];
  const body: Element = { tag: 'body', classes: host === 'overlay' ? ['capture-mode'] : [], parent: html };
  const tools: Element = { tag: 'div', classes: ['editor-tools'], parent: HOSTS[host].dock(body) };
  const anchor: Element = { tag: 'span', classes: ['editor-menu-anchor'], parent: tools };
  const menu: Element = { tag: 'div', classes: ['editor-menu'], parent: anchor };
  return { tools, anchor, menu };
}

interface Look {
  extra?: string[];
  attributes?: Record<string, string>;
  states?: string[];
}

const ROW_LOOKS: [string, Look][] = [
  ['at rest', {}],
  ['under the pointer', { states: ['hover'] }],
  ['focused from the keys', { states: ['focus-visible'] }],
  ['focused by the menu itself', { states: ['focus'] }],
  ['pressed', { states: ['hover', 'active'] }],
  ['the chosen tool', { extra: ['is-active'], attributes: { role: 'menuitemradio', 'aria-checked': 'true' } }],
  ['the chosen tool under the pointer', { extra: ['is-active'], states: ['hover'] }],
  ['the open colour vision group', { attributes: { role: 'menuitem', 'aria-expanded': 'true' } }],
  ['the open colour vision group, focused', { attributes: { 'aria-expanded': 'true' }, states: ['focus-visible'] }],
  ['the open colour vision group under the pointer', { attributes: { 'aria-expanded': 'true' }, states: ['hover'] }],
];

const BUTTON_LOOKS: [string, Look][] = [
  ['at rest', {}],
  ['under the pointer', { states: ['hover'] }],
  ['pressed in', { extra: ['is-active'], attributes: { 'aria-pressed': 'true' } }],
  ['pressed in, focused', { extra: ['is-active'], attributes: { 'aria-pressed': 'true' }, states: ['focus-visible'] }],
  ['opening its menu', { extra: ['is-active'], attributes: { 'aria-haspopup': 'menu', 'aria-expanded': 'true' } }],
  ['pressed with the mouse', { extra: ['is-active'], states: ['hover', 'active'] }],
];

const CASES = (Object.keys(HOSTS) as Host[]).flatMap((host) =>
  (['light', 'dark'] as const).map((theme) => [host, theme] as const),
);

function button(classes: string, look: Look, parent: Element): Element {
  return {
    tag: 'button',
    classes: [classes, ...(look.extra ?? [])],
    attributes: { type: 'button', ...look.attributes },
    states: look.states,
    parent,
  };
}

describe.each(CASES)('the %s editor in the %s theme', (host, theme) => {
  const rules = HOSTS[host].rules;
  const { tools, menu } = page(host, theme);
  const vision: Element = { tag: 'div', classes: ['editor-vision'], attributes: { role: 'radiogroup' }, parent: menu };

  it.each(ROW_LOOKS)('labels a menu row %s legibly', (_, look) => {
    for (const row of [button('menu-item', look, menu), button('menu-item', look, vision)]) {
      expect(contrastRatio(inkOf(rules, row), fillOf(rules, row))).toBeGreaterThanOrEqual(4.5);
    }
  });

  // WebKitGTK gives a row focused by the menu's arrow keys :focus but not
  // :focus-visible, so the row must show it from :focus alone.
  it('shows which row the menu focused', () => {
    const rest = button('menu-item', {}, menu);
    const focused = button('menu-item', { states: ['focus'] }, menu);
    const chosen = button('menu-item', { extra: ['is-active'] }, menu);
    expect(fillOf(rules, focused)).not.toEqual(fillOf(rules, rest));
    expect(computed(rules, focused, 'outline')).not.toBeNull();
    expect(computed(rules, chosen, 'outline')).toBeNull();
  });

  it.each(BUTTON_LOOKS)('labels a dock button %s legibly', (_, look) => {
    const dockButton = button('dock-button', look, tools);
    expect(contrastRatio(inkOf(rules, dockButton), fillOf(rules, dockButton))).toBeGreaterThanOrEqual(4.5);
  });
});

describe('the colours the check reads', () => {
  // The check is only as good as its reading of the sheets' colours.
  it.each([
    ['#fff', [255, 255, 255]],
    ['#102219', [16, 34, 25]],
    ['oklch(100% 0 none)', [255, 255, 255]],
    ['oklch(0% 0 0)', [0, 0, 0]],
    ['oklch(62.8% 0.2577 29.23)', [255, 0, 0]],
  ])('reads %s', (text, rgb) => {
    parseColour(text).forEach((channel, i) => expect(channel).toBeCloseTo(rgb[i], -0.5));
  });

  it('refuses a colour it cannot read', () => {
    expect(() => parseColour('color-mix(in srgb, red, blue)')).toThrow(/cannot read/);
  });

  it.each(['light', 'dark'] as const)(
    'finds through inheritance and custom properties that the overlay menu is dark in the %s theme',
    (theme) => {
      const row = button('menu-item', {}, page('overlay', theme).menu);
      expect(relativeLuminance(inkOf(HOSTS.overlay.rules, row))).toBeGreaterThan(0.7);
      expect(relativeLuminance(fillOf(HOSTS.overlay.rules, row))).toBeLessThan(0.05);
    },
  );

  it('follows the theme in the windowed menu', () => {
    const light = button('menu-item', {}, page('windowed', 'light').menu);
    const dark = button('menu-item', {}, page('windowed', 'dark').menu);
    expect(relativeLuminance(fillOf(HOSTS.windowed.rules, light))).toBeGreaterThan(0.7);
    expect(relativeLuminance(inkOf(HOSTS.windowed.rules, light))).toBeLessThan(0.05);
    expect(relativeLuminance(fillOf(HOSTS.windowed.rules, dark))).toBeLessThan(0.05);
    expect(relativeLuminance(inkOf(HOSTS.windowed.rules, dark))).toBeGreaterThan(0.7);
  });
});
