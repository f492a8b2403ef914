// Moving the overlay's dock by its handle: in the fixed mode the place is
// kept for next time, in the follow mode it lasts until a new area is started.
import { readDockPosition, type DockPoint } from '../../editor/dock-position';
import type { Rect } from '../geometry';
import { css, imageRect, toCss, type Overlay } from './state';

export const OVERLAY_DOCK_KEY = 'quillex.editor.dock.overlay';
// The handle moves the dock once the pointer went this far (CSS px).
const DRAG_SLOP_CSS = 3;

export const fixedDock = (o: Overlay) => o.settings.value.editorDockMode === 'fixed';

// The place kept from an earlier overlay, read once.
export function storedDock(o: Overlay): DockPoint | null {
  if (o.bookkeeping.storedDock === undefined) {
    let text: string | null = null;
    try {
      text = localStorage.getItem(OVERLAY_DOCK_KEY);
    } catch {
      // no storage: the default place
    }
    o.bookkeeping.storedDock = readDockPosition(text);
  }
  return o.bookkeeping.storedDock;
}

const cssBox = (o: Overlay, m: Rect): Rect => ({
  x: toCss(o, m.x),
  y: toCss(o, m.y),
  width: toCss(o, m.width),
  height: toCss(o, m.height),
});

function monitorAt(o: Overlay, at: DockPoint): Rect | undefined {
  const x = css(o, at.x),
    y = css(o, at.y);
  return o.monitors.value.find((m) => x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height);
}

// The monitor a dock at `at` belongs to (CSS px): the one holding the point,
// else the active monitor, else the first, else the whole image.
export function dockMonitor(o: Overlay, at: DockPoint | null): Rect {
  const active = o.payload.value?.activeMonitor;
  const m =
    (at && monitorAt(o, at)) ??
    (typeof active === 'number' ? o.monitors.value[active] : undefined) ??
    o.monitors.value[0] ??
    imageRect(o);
  return cssBox(o, m);
}

export function beginDockDrag(o: Overlay, event: PointerEvent): void {
  if (event.button !== 0 || o.bookkeeping.dockDrag) return;
  (event.currentTarget as HTMLElement | null)?.setPointerCapture?.(event.pointerId);
  const box = o.el.dock.getBoundingClientRect();
  o.bookkeeping.dockDrag = {
    from: { x: event.clientX, y: event.clientY },
    start: { x: box.left, y: box.top },
    before: o.dockAt.value,
    moving: false,
  };
}

export function moveDockDrag(o: Overlay, event: PointerEvent): void {
  const drag = o.bookkeeping.dockDrag;
  if (!drag) return;
  const dx = event.clientX - drag.from.x,
    dy = event.clientY - drag.from.y;
  if (!drag.moving && Math.hypot(dx, dy) < DRAG_SLOP_CSS) return;
  drag.moving = true;
  // freely within the monitor under the pointer
  const m = dockMonitor(o, { x: event.clientX, y: event.clientY });
  const w = o.el.dock.offsetWidth,
    h = o.el.dock.offsetHeight;
  const clamp = (v: number, lo: number, span: number) => Math.max(lo, Math.min(v, lo + Math.max(0, span)));
  o.dockAt.value = {
    x: clamp(drag.start.x + dx, m.x, m.width - w),
    y: clamp(drag.start.y + dy, m.y, m.height - h),
  };
}

// `keep` false (Escape, a cancelled pointer) puts the dock back.
export function endDockDrag(o: Overlay, keep: boolean): void {
  const drag = o.bookkeeping.dockDrag;
  o.bookkeeping.dockDrag = null;
  if (!drag?.moving) return;
  if (!keep) {
    o.dockAt.value = drag.before;
    return;
  }
  if (!fixedDock(o) || !o.dockAt.value) return;
  const at = o.dockAt.value;
  o.bookkeeping.storedDock = at;
  try {
    localStorage.setItem(OVERLAY_DOCK_KEY, JSON.stringify(at));
  } catch {
    // the place then lasts only while the overlay runs
  }
  o.dockAt.value = null;
}

export const dockDragging = (o: Overlay) => o.bookkeeping.dockDrag?.moving === true;
