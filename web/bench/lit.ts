// The capture page as a Lit element rendering into the light DOM, so the
// app's stylesheets apply; lit-html escapes every interpolated value.
import { LitElement, html, svg } from 'lit';
import { unsafeSVG } from 'lit/directives/unsafe-svg.js';
import { ICONS, shortcutLabel, translate } from '../src/bridge';
import { colours, DELAYS, delayText, grid, quick, report, settings, type LauncherData } from './fixture';

const icon = (name: string) =>
  svg`<svg class="icon" viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="1.8"
    stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${unsafeSVG(ICONS[name] ?? '')}</svg>`;

const keys = (list: string[]) => list.map((k, i) => html`${i > 0 ? ' ' : ''}<kbd>${shortcutLabel(k)}</kbd>`);

const launcher = (l: LauncherData) =>
  html`<button type="button" class="launcher" data-launch=${l.action}>
    ${icon(l.icon)} <span class="launcher-title">${l.title}</span
    ><span class="launcher-hint">${l.hint}</span>${l.keys ? keys(l.keys) : ''}
  </button>`;

class CapturePage extends LitElement {
  protected createRenderRoot() {
    return this;
  }

  render() {
    return html`<div class="capture-page">
      <div class="page-head">
        <div>
          <h2>${translate('capture.title')}</h2>
          <p class="lead">${translate('capture.lead')}</p>
        </div>
        <select class="delay-picker" aria-label=${translate('capture.captureAfter')}>
          <option value="" disabled selected>${translate('capture.captureAfter')}</option>
          ${DELAYS.map((d) => html`<option value=${String(d)}>${delayText(d)}</option>`)}
        </select>
      </div>
      <button type="button" class="primary launcher-primary" data-launch="region">
        ${icon('scan')}
        <span class="launcher-title">${translate('capture.selectArea')}</span>
        <span class="launcher-hint">${keys(settings.shortcuts.region)}</span>
      </button>
      <p class="hint-line">${translate('capture.subtitle')}</p>
      <div class="quick-launchers">${quick.map(launcher)}</div>
      <div class="launcher-grid">${grid.map(launcher)}</div>
      <section class="picked-colours">
        <h3>${translate('capture.pickedColours')}</h3>
        <div class="swatches">
          ${colours.map((c) => html`<button type="button" class="swatch"><span style="background:${c.hex}"></span>${c.text}</button>`)}
        </div>
      </section>
    </div>`;
  }
}
customElements.define('capture-page', CapturePage);

const page = document.createElement('capture-page') as CapturePage;
document.getElementById('app')!.replaceChildren(page);
await page.updateComplete;
report('lit');
