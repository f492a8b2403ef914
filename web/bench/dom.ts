// The capture page built as DOM nodes by a small helper: text is always a
// text node, so nothing needs escaping.
import { ICONS, shortcutLabel, translate } from '../src/bridge';
import { colours, DELAYS, delayText, grid, quick, report, settings, type LauncherData } from './fixture';

type Child = Node | string | false | null | undefined | Child[];

function h(
  tag: string,
  props: Record<string, string | boolean | EventListener> | null,
  ...children: Child[]
): HTMLElement {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(props ?? {})) {
    if (typeof value === 'function') el.addEventListener(name.slice(2).toLowerCase(), value);
    else if (value === true) el.setAttribute(name, '');
    else if (value !== false) el.setAttribute(name, value);
  }
  const add = (c: Child): void => {
    if (Array.isArray(c)) c.forEach(add);
    else if (typeof c === 'string') el.append(c);
    else if (c) el.append(c);
  };
  children.forEach(add);
  return el;
}

const SVG = 'http://www.w3.org/2000/svg';
const template = document.createElement('template');
function icon(name: string): Node {
  const svg = document.createElementNS(SVG, 'svg');
  for (const [k, v] of Object.entries({
    class: 'icon',
    viewBox: '0 0 24 24',
    width: '18',
    height: '18',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': '1.8',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
  }))
    svg.setAttribute(k, v);
  template.innerHTML = `<svg xmlns="${SVG}">${ICONS[name] ?? ''}</svg>`;
  svg.append(...template.content.firstElementChild!.childNodes);
  return svg;
}

const keys = (list: string[]) => list.flatMap((k, i) => [i > 0 ? ' ' : null, h('kbd', null, shortcutLabel(k))]);

const launcher = (l: LauncherData) =>
  h(
    'button',
    { type: 'button', class: 'launcher', 'data-launch': l.action },
    icon(l.icon),
    h('span', { class: 'launcher-title' }, l.title),
    h('span', { class: 'launcher-hint' }, l.hint),
    l.keys && keys(l.keys),
  );

function swatch(c: { hex: string; text: string }): HTMLElement {
  const dot = h('span', null);
  dot.style.background = c.hex;
  return h('button', { type: 'button', class: 'swatch' }, dot, c.text);
}

const page = h(
  'div',
  { class: 'capture-page' },
  h(
    'div',
    { class: 'page-head' },
    h('div', null, h('h2', null, translate('capture.title')), h('p', { class: 'lead' }, translate('capture.lead'))),
    h(
      'select',
      { class: 'delay-picker', 'aria-label': translate('capture.captureAfter') },
      h('option', { value: '', disabled: true, selected: true }, translate('capture.captureAfter')),
      DELAYS.map((d) => h('option', { value: String(d) }, delayText(d))),
    ),
  ),
  h(
    'button',
    { type: 'button', class: 'primary launcher-primary', 'data-launch': 'region' },
    icon('scan'),
    h('span', { class: 'launcher-title' }, translate('capture.selectArea')),
    h('span', { class: 'launcher-hint' }, keys(settings.shortcuts.region)),
  ),
  h('p', { class: 'hint-line' }, translate('capture.subtitle')),
  h('div', { class: 'quick-launchers' }, quick.map(launcher)),
  h('div', { class: 'launcher-grid' }, grid.map(launcher)),
  h(
    'section',
    { class: 'picked-colours' },
    h('h3', null, translate('capture.pickedColours')),
    h('div', { class: 'swatches' }, colours.map(swatch)),
  ),
);
document.getElementById('app')!.replaceChildren(page);
report('dom');
