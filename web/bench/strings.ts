// The capture page built as HTML text, every value through escapeHtml.
import { ICONS, shortcutLabel, translate } from '../src/bridge';
import { colours, DELAYS, delayText, grid, quick, report, settings, type LauncherData } from './fixture';

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function escapeHtml(value: unknown): string {
  return String(value).replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

function icon(name: string): string {
  return `<i class="icon" data-icon="${escapeHtml(name)}" aria-hidden="true"></i>`;
}

// Replaces icon placeholders below `root` with their inline images.
function renderIcons(root: ParentNode): void {
  root.querySelectorAll<HTMLElement>('i.icon[data-icon]').forEach((el) => {
    const body = ICONS[el.dataset.icon ?? ''];
    if (!body) return;
    el.outerHTML = `<svg class="icon" viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor"
      stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;
  });
}

const keys = (list: string[]) => list.map((k) => `<kbd>${escapeHtml(shortcutLabel(k))}</kbd>`).join(' ');

function launcher(l: LauncherData): string {
  return `<button type="button" class="launcher" data-launch="${escapeHtml(l.action)}">${icon(l.icon)}
    <span class="launcher-title">${escapeHtml(l.title)}</span><span class="launcher-hint">${escapeHtml(l.hint)}</span>${l.keys ? keys(l.keys) : ''}</button>`;
}

const root = document.getElementById('app')!;
root.innerHTML = `
  <div class="capture-page">
    <div class="page-head"><div><h2>${escapeHtml(translate('capture.title'))}</h2>
      <p class="lead">${escapeHtml(translate('capture.lead'))}</p></div>
      <select class="delay-picker" aria-label="${escapeHtml(translate('capture.captureAfter'))}">
        <option value="" disabled selected>${escapeHtml(translate('capture.captureAfter'))}</option>
        ${DELAYS.map((d) => `<option value="${d}">${escapeHtml(delayText(d))}</option>`).join('')}
      </select></div>
    <button type="button" class="primary launcher-primary" data-launch="region">${icon('scan')}
      <span class="launcher-title">${escapeHtml(translate('capture.selectArea'))}</span>
      <span class="launcher-hint">${keys(settings.shortcuts.region)}</span></button>
    <p class="hint-line">${escapeHtml(translate('capture.subtitle'))}</p>
    <div class="quick-launchers">${quick.map(launcher).join('')}</div>
    <div class="launcher-grid">${grid.map(launcher).join('')}</div>
    <section class="picked-colours"><h3>${escapeHtml(translate('capture.pickedColours'))}</h3><div class="swatches">
      ${colours.map((c) => `<button type="button" class="swatch" data-colour="${escapeHtml(c.text)}"><span style="background:${escapeHtml(c.hex)}"></span>${escapeHtml(c.text)}</button>`).join('')}
    </div></section>
  </div>`;
renderIcons(root);
report('strings');
