// Drawing the stage canvas (the mask, the area's frame and handles, window
// outlines, the crosshair) once per frame, with the size badge and the loupe.
import { effect } from '@preact/signals';
import { effectiveCode, keyLabel, translate } from '../../bridge';
import { handlePoint, HANDLES, outwardRect, ratioLabel, type PixelGrid, type Rect } from '../geometry';
import { paintEditorLayers, paintEditorMarks, paintFound } from '../../editor/canvas';
import { updateLoupeBox } from '../../editor/loupe';
import { filterId } from '../../editor/vision';
import { monitorUnderPointer, placeFloating, updateKeysStatus } from './placement';
import { crosshairShown, css, imageRect, loupeShown, pickColour, selectionOnly, toCss, type Overlay } from './state';

// The state the stage, the size badge and the loupe are drawn from: a change
// to any of it, or to the strokes, queues a frame.
export function repaintOnChange(o: Overlay): () => void {
  const shown = [
    o.payload,
    o.action,
    o.width,
    o.height,
    o.scale,
    o.monitors,
    o.selection,
    o.ratio,
    o.hovered,
    o.drag,
    o.pointer,
    o.virtualPointer,
    o.snapped,
    o.dockAt,
    o.found,
    o.loading,
    o.busy,
    o.settings,
    o.session.revision,
    o.session.vision,
  ];
  return effect(() => {
    for (const s of shown) void s.value;
    requestPaint(o);
  });
}

export function requestPaint(o: Overlay): void {
  if (o.bookkeeping.paintQueued) return;
  o.bookkeeping.paintQueued = true;
  requestAnimationFrame(() => {
    o.bookkeeping.paintQueued = false;
    paint(o);
  });
}

function styleVar(o: Overlay, name: string, fallback: string): string {
  return getComputedStyle(o.el.view).getPropertyValue(name).trim() || fallback;
}

function strokeFrame(o: Overlay, rect: Rect, g: CanvasRenderingContext2D): void {
  g.lineJoin = 'round';
  g.lineCap = 'round';
  g.strokeStyle = styleVar(o, '--capture-edge-shadow', '#102219a6');
  g.lineWidth = css(o, 3);
  g.strokeRect(rect.x, rect.y, rect.width, rect.height);
  g.strokeStyle = styleVar(o, '--capture-edge', '#eefaf0d9');
  g.lineWidth = css(o, 1);
  g.strokeRect(rect.x, rect.y, rect.width, rect.height);
  const arm = Math.min(css(o, 16), rect.width / 3, rect.height / 3);
  const path = new Path2D();
  for (const handle of HANDLES) {
    const p = handlePoint(rect, handle);
    const dx = handle.includes('w') ? 1 : handle.includes('e') ? -1 : 0;
    const dy = handle.includes('n') ? 1 : handle.includes('s') ? -1 : 0;
    if (dx && dy) {
      path.moveTo(p.x + dx * arm, p.y);
      path.lineTo(p.x, p.y);
      path.lineTo(p.x, p.y + dy * arm);
    } else if (dx) {
      path.moveTo(p.x, p.y - arm);
      path.lineTo(p.x, p.y + arm);
    } else {
      path.moveTo(p.x - arm, p.y);
      path.lineTo(p.x + arm, p.y);
    }
  }
  const fade =
    o.bookkeeping.snapFadeAt === 0 ? 1 : Math.max(0, 1 - (performance.now() - o.bookkeeping.snapFadeAt) / 450);
  if (fade > 0) {
    for (const side of o.snapped.value) {
      const x1 = side === 'right' ? rect.x + rect.width : rect.x;
      const y1 = side === 'bottom' ? rect.y + rect.height : rect.y;
      path.moveTo(x1, y1);
      if (side === 'left' || side === 'right') path.lineTo(x1, rect.y + rect.height);
      else path.lineTo(rect.x + rect.width, y1);
    }
  }
  g.strokeStyle = styleVar(o, '--capture-edge-shadow', '#102219a6');
  g.lineWidth = css(o, 5);
  g.stroke(path);
  g.strokeStyle = styleVar(o, '--capture-handle', '#b4efd9');
  g.lineWidth = css(o, 2.5);
  g.stroke(path);
}

// The strokes: the backdrop keeps the image with the pixel-changing ones and
// is repainted only when they change; the stage gets the rest, under its mask.
function paintStrokes(o: Overlay): void {
  const session = o.session;
  session.crop = o.selection.value ? outwardRect(o.selection.value, imageRect(o)) : null;
  // a spotlight dims, and every effect acts, inside the area only: the
  // screen around it keeps the overlay's own mask
  paintEditorLayers(
    o.el.backdropCtx,
    o.el.stageCtx,
    o.picture,
    session,
    css(o, 1),
    o.painter,
    session.crop && session.crop.width >= 1 && session.crop.height >= 1 ? session.crop : undefined,
  );
}

export function paint(o: Overlay): void {
  const g = o.el.stageCtx;
  const width = o.width.value,
    height = o.height.value;
  const selection = o.selection.value,
    hovered = o.hovered.value,
    drag = o.drag.value,
    pointer = o.pointer.value;
  g.clearRect(0, 0, width, height);
  if (!width) return;
  // The colour-vision preview filters what is shown, the backdrop and the
  // stage alike; the pixels stay as they are.
  const vision = o.session.vision.value;
  const filter = vision === 'off' ? 'none' : `url(#${filterId(vision)})`;
  o.el.backdrop.style.filter = filter;
  o.el.stage.style.filter = filter;
  paintStrokes(o);
  const picking = pickColour(o);
  const focus = picking ? null : (selection ?? hovered);
  if (!picking) {
    if (focus) {
      g.fillStyle = styleVar(o, '--capture-selection-mask', '#0e171594');
      const { x, y, width: w, height: h } = focus;
      g.fillRect(0, 0, width, y);
      g.fillRect(0, y + h, width, height - y - h);
      g.fillRect(0, y, x, h);
      g.fillRect(x + w, y, width - x - w, h);
    } else {
      g.fillStyle = styleVar(o, '--capture-ready-mask', '#0e171532');
      g.fillRect(0, 0, width, height);
    }
  }
  if (selection && !picking) strokeFrame(o, selection, g);
  const outline = drag?.kind === 'select' && drag.windowPress ? drag.windowPress : hovered;
  if (outline && !picking) {
    g.strokeStyle = styleVar(o, '--capture-handle', '#b4efd9');
    g.lineWidth = css(o, 2);
    g.strokeRect(outline.x, outline.y, outline.width, outline.height);
  }
  // over the mask, so a frame reaching past the area is not dimmed there
  paintEditorMarks(g, o.session, css(o, 1));
  paintFound(g, o.found.value, css(o, 1));
  if (o.settings.value.showCrosshair && pointer && crosshairShown(o)) {
    g.strokeStyle = styleVar(o, '--capture-edge', '#eefaf0d9');
    g.lineWidth = css(o, 1);
    g.beginPath();
    g.moveTo(0, pointer.y + 0.5);
    g.lineTo(width, pointer.y + 0.5);
    g.moveTo(pointer.x + 0.5, 0);
    g.lineTo(pointer.x + 0.5, height);
    g.stroke();
  }
  if (o.virtualPointer.value && pointer) {
    // The hot spot of the keyboard-moved pointer.
    g.strokeStyle = styleVar(o, '--capture-handle', '#b4efd9');
    g.lineWidth = css(o, 1.5);
    g.beginPath();
    g.arc(Math.floor(pointer.x) + 0.5, Math.floor(pointer.y) + 0.5, css(o, 4), 0, Math.PI * 2);
    g.stroke();
  }
  if (o.snapped.value.length && o.bookkeeping.snapFadeAt && performance.now() - o.bookkeeping.snapFadeAt < 450)
    requestPaint(o);
  updateBadge(o);
  updateLoupe(o);
  placeFloating(o);
  // the keys change with the tool, the eyedropper and the loupe
  updateKeysStatus(o);
}

function updateBadge(o: Overlay): void {
  if (!o.selection.value) return;
  const { sizeButton } = o.el;
  const r = outwardRect(o.selection.value, imageRect(o));
  let text = translate('editor.dimensions', { width: Math.round(r.width), height: Math.round(r.height) });
  if (o.ratio.value) text += ` · ${ratioLabel(o.ratio.value)}`;
  sizeButton.textContent = text;
  sizeButton.disabled = selectionOnly(o) || !!o.drag.value || o.busy.value || o.session.eyedropper.value;
  const key = (action: 'typedSize' | 'aspectRatio') =>
    keyLabel(effectiveCode(action, o.settings.value.editorShortcuts));
  sizeButton.title = `${translate('editor.typedSize')} (${key('typedSize')}) · ${translate('editor.aspectRatio')} (${key('aspectRatio')})`;
}

// ---- the loupe ----------------------------------------------------------------

// The colour of an image pixel on a monitor, or null off every monitor.
export function pixel(o: Overlay, x: number, y: number): [number, number, number] | null {
  const onMonitor =
    o.monitors.value.length === 0 ||
    o.monitors.value.some((m) => x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height);
  if (!onMonitor || x < 0 || y < 0 || x >= o.width.value || y >= o.height.value) return null;
  const d = o.pictureCtx.getImageData(x, y, 1, 1).data;
  return [d[0], d[1], d[2]];
}

function updateLoupe(o: Overlay): void {
  if (!loupeShown(o)) {
    updateLoupeBox(o.el.loupe, null);
    return;
  }
  const width = o.width.value,
    height = o.height.value;
  const p = {
    x: Math.min(width - 1, Math.floor(o.pointer.value!.x)),
    y: Math.min(height - 1, Math.floor(o.pointer.value!.y)),
  };
  const m = monitorUnderPointer(o);
  updateLoupeBox(o.el.loupe, {
    pixel: p,
    at: { x: toCss(o, p.x), y: toCss(o, p.y) },
    bounds: { x: toCss(o, m.x), y: toCss(o, m.y), width: toCss(o, m.width), height: toCss(o, m.height) },
    source: o.picture,
    width,
    height,
    rgb: pixel(o, p.x, p.y),
    format: o.settings.value.colourFormat,
    screens: o.monitors.value,
  });
}

// Pixels for snapping, shrink-wrap and expand.
export function readPixels(o: Overlay, rect: Rect): PixelGrid {
  const r = outwardRect(rect, imageRect(o));
  if (r.width === 0 || r.height === 0) return { ...r, data: new Uint8ClampedArray(0) };
  return { ...r, data: o.pictureCtx.getImageData(r.x, r.y, r.width, r.height).data };
}
