// Where the floating controls sit (on the monitor under the pointer or of the
// area, clear of the area and of each other) and the texts they show.
import { render } from 'preact';
import { LinkCopy } from '../../editor/view';
import { renderChrome } from './chrome';
import { translate, type Message, type TextKey } from '../../bridge';
import { contains, monitorOf, type Rect } from '../geometry';
import { placeDock as fitDock, hideLineStartSeparators } from '../../editor/dock-position';
import { dockMonitor, fixedDock, storedDock } from './dock-drag';
import { imageRect, pickColour, selectionOnly, toCss, type Overlay } from './state';
import { loupeShown } from './state';

// Draws the controls in the current language, the guide's text with them.
export function relabel(o: Overlay): void {
  renderChrome(o.el.root);
  const guide = o.bookkeeping.guide;
  if (guide) o.el.guideText.textContent = translate(guide);
}

export function monitorUnderPointer(o: Overlay): Rect {
  const pointer = o.pointer.value;
  if (pointer) {
    const under = o.monitors.value.find((m) => contains({ ...m, width: m.width - 1, height: m.height - 1 }, pointer));
    if (under) return under;
  }
  if (o.selection.value) {
    const most = monitorOf(o.selection.value, o.monitors.value);
    if (most) return most;
  }
  const active = o.payload.value?.activeMonitor;
  if (typeof active === 'number' && o.monitors.value[active]) return o.monitors.value[active];
  return o.monitors.value[0] ?? imageRect(o);
}

export function place(el: HTMLElement, left: number, top: number): void {
  el.style.left = `${left}px`;
  el.style.top = `${top}px`;
}

export function placeFloating(o: Overlay): void {
  const { guide, toast } = o.el;
  const m = monitorUnderPointer(o);
  const mx = toCss(o, m.x),
    my = toCss(o, m.y),
    mw = toCss(o, m.width),
    mh = toCss(o, m.height);
  if (!guide.hidden) {
    guide.style.maxWidth = `${Math.max(0, mw - 32)}px`;
    place(guide, mx + (mw - guide.offsetWidth) / 2, my + 16);
  }
  if (!toast.hidden) place(toast, mx + (mw - toast.offsetWidth) / 2, my + mh - 16 - toast.offsetHeight);
  const dialogs = o.el.dialogs;
  dialogs.style.left = `${mx}px`;
  dialogs.style.top = `${my}px`;
  dialogs.style.width = `${mw}px`;
  dialogs.style.height = `${mh}px`;
  placeDock(o);
}

function placeDock(o: Overlay): void {
  const { dock, dims } = o.el;
  const selection = o.selection.value;
  const areaDrag = o.drag.value !== null && o.drag.value.kind !== 'annotate';
  const showDock = !!selection && !selectionOnly(o) && !pickColour(o) && !areaDrag && !o.loading.value;
  dock.hidden = !showDock;
  dock.classList.toggle('is-drawing', o.drag.value?.kind === 'annotate');
  dims.hidden = !selection || pickColour(o);
  if (!selection) return;
  const c = (v: number) => toCss(o, v);
  const m = monitorOf(selection, o.monitors.value) ?? imageRect(o);
  const left = c(m.x) + 8,
    top = c(m.y) + 8;
  const rightEdge = c(m.x + m.width) - 8,
    bottomEdge = c(m.y + m.height) - 8;
  const s = { x: c(selection.x), y: c(selection.y), w: c(selection.width), h: c(selection.height) };
  const clampX = (x: number, w: number) => Math.min(Math.max(x, left), Math.max(left, rightEdge - w));
  dock.classList.toggle('is-compact', c(m.width) < 420);
  let dockBox: { x: number; y: number; w: number; h: number } | null = null;
  const fixed = fixedDock(o);
  const manual = o.dockAt.value ?? (fixed ? storedDock(o) : null);
  // The dock is measured where its monitor's whole width (less the margins)
  // is free to it, and is never wider: measured where it had less room it
  // wraps narrower than it lays out once moved, and runs past the margin.
  const measure = (monitor: { x: number; width: number }, y: number) => {
    dock.style.maxWidth = `${Math.max(0, monitor.width - 16)}px`;
    place(dock, monitor.x + 8, y);
    hideLineStartSeparators(dock);
    return { w: dock.offsetWidth, h: dock.offsetHeight };
  };
  if (showDock && (manual || fixed)) {
    // put by its handle, or fixed: 8 px inside the active monitor's top-left at first
    const monitor = dockMonitor(o, manual);
    const { w, h } = measure(monitor, monitor.y + 8);
    const at = fitDock(manual, { width: w, height: h }, monitor);
    dockBox = { x: at.x, y: at.y, w, h };
    place(dock, at.x, at.y);
  } else if (showDock) {
    const { w, h } = measure({ x: c(m.x), width: c(m.width) }, top);
    const cx = s.x + s.w / 2 - w / 2;
    const spots = [
      { x: cx, y: s.y + s.h + 10, ok: s.y + s.h + 10 + h <= bottomEdge },
      { x: cx, y: s.y - 10 - h, ok: s.y - 10 - h >= top },
      { x: s.x + s.w + 10, y: s.y, ok: s.x + s.w + 10 + w <= rightEdge },
      { x: s.x - 10 - w, y: s.y, ok: s.x - 10 - w >= left },
      { x: cx, y: s.y + s.h - 12 - h, ok: true },
    ];
    const spot = spots.find((p) => p.ok)!;
    dockBox = { x: clampX(spot.x, w), y: Math.min(Math.max(spot.y, top), bottomEdge - h), w, h };
    place(dock, dockBox.x, dockBox.y);
  }
  if (!dims.hidden) {
    const w = dims.offsetWidth,
      h = dims.offsetHeight;
    const overlapsDock = (x: number, y: number) =>
      !!dockBox && x < dockBox.x + dockBox.w && x + w > dockBox.x && y < dockBox.y + dockBox.h && y + h > dockBox.y;
    const spots = [
      { x: s.x, y: s.y - 6 - h },
      { x: s.x + 6, y: s.y + 6 },
      { x: s.x + s.w - 6 - w, y: s.y + 6 },
      { x: left, y: top },
      { x: rightEdge - w, y: top },
      { x: left, y: bottomEdge - h },
      { x: rightEdge - w, y: bottomEdge - h },
    ];
    const fits = (p: { x: number; y: number }) =>
      p.y >= top && p.y + h <= bottomEdge && !overlapsDock(clampX(p.x, w), p.y);
    const spot = spots.find(fits) ?? { x: s.x, y: top };
    place(dims, clampX(spot.x, w), spot.y);
  }
}

// `ms` null: the toast stays until the next one; `link` adds its Copy button.
// A message worded as it is drawn: translating reads the language signal,
// so a language change draws it again in the new language.
function Said({ text }: { text: string | Message }) {
  return <>{typeof text === 'string' ? text : text()}</>;
}

export function showToast(
  o: Overlay,
  text: string | Message,
  error = false,
  ms: number | null = 4000,
  link?: string,
): void {
  const { toast } = o.el;
  render(
    <>
      <Said text={text} />
      {link && <LinkCopy key={link} link={link} />}
    </>,
    toast,
  );
  toast.classList.toggle('is-error', error);
  toast.setAttribute('role', error ? 'alert' : 'status');
  toast.hidden = false;
  clearTimeout(o.bookkeeping.toastTimer);
  if (!error && ms !== null) o.bookkeeping.toastTimer = setTimeout(() => (toast.hidden = true), ms);
  placeFloating(o);
}

export function setGuide(o: Overlay, guide: TextKey): void {
  o.bookkeeping.guide = guide;
  o.el.guideText.textContent = translate(guide);
  o.el.entireScreen.hidden = pickColour(o);
  o.el.guide.hidden = false;
  placeFloating(o);
}

export function updateKeysStatus(o: Overlay): void {
  let text: string;
  if (pickColour(o)) text = translate('editor.guidePickColour');
  else if (o.session.eyedropper.value) text = translate('editor.eyedropperHint');
  else if (o.action.value === 'captureScrolling') text = translate('capture.scrollingSelect');
  else if (selectionOnly(o)) text = translate('editor.guideFullTitle');
  else if (o.selection.value && o.session.tool.value === 'select') text = translate('editor.annotationKeyboard');
  else text = translate('editor.areaKeyboard');
  if (loupeShown(o)) text += ` ${translate('editor.loupeKeyboard')}`;
  else if (o.options.windowed) text += ` ${translate('editor.panHint')}`;
  // a live region reads every change out: write only a new text
  if (o.el.keysStatus.textContent !== text) o.el.keysStatus.textContent = text;
}
