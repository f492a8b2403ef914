// Pointer input on the stage: drawing a new area, a window click, resizing
// by a handle and moving the area, with edge snapping while drawing.
import {
  areaHit,
  contains,
  type AreaHit,
  drawRect,
  handleCursor,
  moveRect,
  outwardRect,
  resizeRect,
  shiftRatio,
  snapEdges,
  type Point,
  type Rect,
} from '../geometry';
import { copyPickedColour, endDrag, runOutput } from './output';
import { readPixels } from './paint';
import { plainPress } from '../../editor/deferral';
import { wheelWidth } from '../../editor/input';
import { handleAt, strokeAt } from '../../editor/geometry';
import { snapMovedArea, snapToGuides } from '../../editor/guides';
import { css, imageRect, pickColour, selectionOnly, skipAutomaticLook, toCss, type Overlay, type Ratio } from './state';

const HANDLE_RADIUS_CSS = 12;
const STROKE_REACH_CSS = 6;
const CLICK_SLOP_CSS = 3;
// With Shift only these strokes' handles are taken: Shift then keeps their shape.
const SHIFT_HANDLES = new Set(['rectangle', 'ellipse', 'line', 'arrow']);

// What a press with the tool `select` does while an area exists: the strokes
// come before the area wherever they are pressed ('strokes' hands the press
// to the editor session: a stroke's handle, a stroke, or the marquee).
export function selectPress(
  o: Overlay,
  area: Rect,
  p: Point,
  alt: boolean,
  shift: boolean,
): { kind: 'strokes' } | AreaHit {
  const hit = areaHit(area, p, css(o, HANDLE_RADIUS_CSS));
  // no strokes to edit: only the area's handles, its inside and the outside
  if (selectionOnly(o)) return hit;
  const reach = css(o, STROKE_REACH_CSS);
  const { history } = o.session;
  const onSelectedHandle = [...history.selected].some(
    (s) => (!shift || SHIFT_HANDLES.has(s.tool)) && handleAt(s, p, reach) !== null,
  );
  if (onSelectedHandle && !alt) return { kind: 'strokes' };
  if (hit.kind === 'resize' && !alt && !shift) return hit;
  const inside = contains(area, p);
  if (inside && (strokeAt(history.strokes, p, reach) !== null || onSelectedHandle)) return { kind: 'strokes' };
  if (hit.kind === 'resize') return hit;
  if (inside) return alt ? { kind: 'move' } : { kind: 'strokes' };
  return { kind: 'select' };
}

function imagePoint(o: Overlay, event: { clientX: number; clientY: number }): Point {
  const box = o.el.stage.getBoundingClientRect();
  const x = ((event.clientX - box.left) * o.width.value) / Math.max(1, box.width);
  const y = ((event.clientY - box.top) * o.height.value) / Math.max(1, box.height);
  return { x: Math.min(o.width.value, Math.max(0, x)), y: Math.min(o.height.value, Math.max(0, y)) };
}

function windowAt(o: Overlay, p: Point): Rect | null {
  if (!o.monitors.value.some((m) => contains(m, p))) return null;
  return o.windows.value.find((w) => contains(w, p)) ?? null;
}

// How near a guide an area corner or edge must come to land on it.
const GUIDE_REACH_CSS = 6;

function onGuides(o: Overlay, p: Point): Point {
  return snapToGuides(p, o.session.guides, GUIDE_REACH_CSS * css(o, 1));
}

function snapping(o: Overlay, event: PointerEvent): boolean {
  return !o.options.windowed && o.settings.value.snapSelectionEdges && !o.ratio.value && !event.altKey;
}

function activeRatio(o: Overlay, event: PointerEvent, rect: Rect | null): Ratio | number | null {
  if (o.ratio.value) return o.ratio.value;
  if (event.shiftKey && !selectionOnly(o) && !o.options.windowed) return shiftRatio(rect);
  return null;
}

// The drag follows the pointer; `event` is null when the keys move the pointer.
export function dragTo(o: Overlay, p: Point, event: PointerEvent | null): void {
  const drag = o.drag.value;
  if (!drag) return;
  const bounds = imageRect(o);
  const read = (rect: Rect) => readPixels(o, rect);
  if (drag.kind === 'select') {
    if (drag.windowPress && event) {
      const moved = Math.hypot(event.clientX - drag.startClient.x, event.clientY - drag.startClient.y);
      if (moved < CLICK_SLOP_CSS) return;
      o.drag.value = { ...drag, windowPress: null };
    }
    const r = activeRatio(o, event ?? ({} as PointerEvent), null);
    let rect = drawRect(drag.start, r === null ? onGuides(o, p) : p, bounds, r);
    o.snapped.value = [];
    if (event && snapping(o, event) && typeof r !== 'number') {
      const result = snapEdges({
        rect,
        image: bounds,
        pointer: p,
        start: drag.start,
        windows: o.windows.value,
        scale: o.scale.value,
        read,
      });
      rect = result.rect;
      o.snapped.value = result.snapped;
    }
    o.selection.value = rect;
  } else if (drag.kind === 'resize') {
    const r = activeRatio(o, event ?? ({} as PointerEvent), drag.origin);
    let rect = resizeRect(drag.origin, drag.handle, r === null ? onGuides(o, p) : p, bounds, r);
    o.snapped.value = [];
    if (event && snapping(o, event) && r === null) {
      const result = snapEdges({
        rect,
        image: bounds,
        pointer: p,
        handle: drag.handle,
        windows: o.windows.value,
        scale: o.scale.value,
        read,
      });
      rect = result.rect;
      o.snapped.value = result.snapped;
    }
    o.selection.value = rect;
  } else if (drag.kind === 'move') {
    const moved = moveRect(drag.origin, Math.round(p.x - drag.from.x), Math.round(p.y - drag.from.y), bounds);
    o.selection.value = snapMovedArea(moved, o.session.guides, GUIDE_REACH_CSS * css(o, 1), bounds);
  } else {
    o.session.moveTo(p, event?.shiftKey ?? false, css(o, 1));
  }
}

export function wirePointer(o: Overlay): void {
  const { stage } = o.el;
  const session = o.session;
  session.doubleClickCopy = () => o.settings.value.editorDoubleClickCopy === true;
  // new notes, also those of a click that waited for a double-click
  session.onNote = (stroke) => (o.dialog.value = { kind: 'note', stroke });
  // a press on the dock or anywhere off the picture needs the waiting click done
  document.addEventListener(
    'pointerdown',
    (event) => {
      if (event.target !== stage) session.settle();
    },
    true,
  );
  stage.addEventListener('dblclick', (event) => {
    if (!o.width.value || o.loading.value || o.busy.value || o.drag.value || o.dialog.value) return;
    const outcome = session.doubleClick({
      at: imagePoint(o, event),
      unit: css(o, 1),
      alt: event.altKey,
      shift: event.shiftKey,
      command: event.ctrlKey || event.metaKey,
      onImage: true,
      area: o.selection.value,
      blocked: selectionOnly(o) || pickColour(o),
    });
    if (outcome?.kind === 'edit') {
      session.history.select([outcome.note]);
      session.changed();
      o.dialog.value = { kind: 'note', stroke: outcome.note, editing: true };
    } else if (outcome?.kind === 'copy') void runOutput(o, 'copy');
  });
  // A wheel notch without modifiers over the image changes the width while
  // a drawing tool shows one, and a circle of that width shows for a moment.
  let previewTimer: ReturnType<typeof setTimeout> | undefined;
  stage.addEventListener(
    'wheel',
    (event) => {
      const modified = event.altKey || event.ctrlKey || event.metaKey || event.shiftKey;
      const open = o.dialog.value !== null || !o.el.form.hidden;
      if (modified || open || !o.width.value || o.loading.value || o.busy.value || !o.selection.value) return;
      if (o.drag.value || session.drag || selectionOnly(o) || !session.toolTakesWidth()) return;
      if (!wheelWidth(session, event)) return;
      const preview = o.el.widthPreview;
      const size = toCss(o, session.width() * session.scale);
      Object.assign(preview.style, {
        position: 'fixed',
        left: `${event.clientX}px`,
        top: `${event.clientY}px`,
        width: `${size}px`,
        height: `${size}px`,
        background: session.prefs.value.color,
      });
      preview.hidden = false;
      clearTimeout(previewTimer);
      previewTimer = setTimeout(() => (preview.hidden = true), 850);
    },
    { passive: false },
  );
  stage.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || o.loading.value || o.busy.value || !o.width.value || o.drag.value) return;
    const dialog = o.dialog.value?.kind;
    if (dialog && dialog !== 'quick') return;
    const p = imagePoint(o, event);
    o.pointer.value = p;
    o.virtualPointer.value = false;
    stage.focus();
    if (pickColour(o)) {
      void copyPickedColour(o, true);
      return;
    }
    // the eyedropper takes the pixel wherever the press lands, and does nothing else
    if (o.session.eyedropper.value) {
      o.session.press({ at: p, shift: event.shiftKey, alt: event.altKey, unit: css(o, 1) });
      return;
    }
    const selection = o.selection.value;
    const before = selection ? { ...selection } : null;
    const drawing = o.session.tool.value !== 'select';
    const hit = selection && !drawing ? selectPress(o, selection, p, event.altKey, event.shiftKey) : null;
    if (selection) o.session.crop = outwardRect(selection, imageRect(o));
    // the ruler takes a press on a guide or by the area's edge first, also outside the area
    const rulerTakes = !!selection && o.session.guideCursor(p, css(o, 1)) !== null;
    // a press the session does not take needs the waiting click done first
    const intoSession = !!selection && (rulerTakes || (drawing ? contains(selection, p) : hit?.kind === 'strokes'));
    if (!intoSession && o.session.settle()) return;
    if (selection && (rulerTakes || (drawing && contains(selection, p)))) {
      // a drawing tool inside the area starts a stroke
      o.session.crop = outwardRect(selection, imageRect(o));
      o.session.press({ at: p, shift: event.shiftKey, alt: event.altKey, unit: css(o, 1), plain: plainPress(event) });
      o.drag.value = { kind: 'annotate' };
    } else if (selection && hit?.kind === 'resize') {
      o.drag.value = { kind: 'resize', handle: hit.handle, origin: { ...selection }, before };
    } else if (selection && hit?.kind === 'move') {
      o.drag.value = { kind: 'move', from: p, origin: { ...selection }, before };
    } else if (selection && hit?.kind === 'strokes') {
      // selects, moves and edits strokes, or draws the marquee
      o.session.crop = outwardRect(selection, imageRect(o));
      o.session.press({ at: p, shift: event.shiftKey, alt: event.altKey, unit: css(o, 1) });
      o.drag.value = o.session.drag ? { kind: 'annotate' } : null;
    } else {
      if (event.shiftKey && !selection) skipAutomaticLook(o);
      // a place the dock was given by hand lasts until a new area is started
      o.dockAt.value = null;
      o.drag.value = {
        kind: 'select',
        // the press point lands on a guide within reach, unless Alt is held
        start: event.altKey ? p : onGuides(o, p),
        startClient: { x: event.clientX, y: event.clientY },
        windowPress: windowAt(o, p),
        before,
      };
      o.selection.value = null;
    }
    stage.setPointerCapture(event.pointerId);
    o.hovered.value = null;
    o.snapped.value = [];
    o.bookkeeping.snapFadeAt = 0;
  });

  stage.addEventListener('pointermove', (event) => {
    if (!o.width.value) return;
    const p = imagePoint(o, event);
    o.pointer.value = p;
    o.virtualPointer.value = false;
    if (!o.drag.value) {
      const picking = pickColour(o);
      const drawing = o.session.tool.value !== 'select';
      const hit =
        o.selection.value && !drawing ? selectPress(o, o.selection.value, p, event.altKey, event.shiftKey) : null;
      const inside = !!o.selection.value && contains(o.selection.value, p);
      const startsArea = !o.selection.value || (drawing ? !inside : hit?.kind === 'select');
      o.hovered.value = !picking && startsArea ? windowAt(o, p) : null;
      if (inside) o.session.hover(p, event.shiftKey, event.altKey);
      const overGuide = picking ? null : o.session.guideCursor(p, css(o, 1));
      stage.style.cursor = overGuide
        ? overGuide
        : picking || drawing || !hit || hit.kind === 'select'
          ? 'crosshair'
          : hit.kind === 'resize'
            ? handleCursor(hit.handle)
            : hit.kind === 'move'
              ? 'move'
              : 'default';
      return;
    }
    dragTo(o, p, event);
  });

  stage.addEventListener('pointerup', (event) => {
    if (!o.drag.value) return;
    const p = imagePoint(o, event);
    if (o.drag.value.kind !== 'annotate') dragTo(o, p, event);
    endDrag(o, false, p, event.shiftKey);
  });
  stage.addEventListener('pointercancel', () => endDrag(o, true));
  stage.addEventListener('lostpointercapture', () => o.drag.value && endDrag(o, true));
  stage.addEventListener('pointerleave', () => {
    if (o.drag.value) return;
    o.hovered.value = null;
  });
}
