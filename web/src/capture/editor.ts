// The capture overlay: shows the frozen desktop the back end grabbed, lets
// the user pick an area (drag, window click, handles, keys, typed size) and
// hands the area and the flattened image back to the back end.
import {
  appApi, applyAppearance, applyLanguage, effectiveCode, escapeHtml, failureText, invoke, isShell, keyLabel, listen,
  matchEditorKey, normalizeSettings, renderIcons, icon, translate, type Settings,
} from '../bridge';
import { NOT_AVAILABLE } from '../unavailable';
import { colourText } from './colour';
import {
  applyTypedSize, areaHit, chooseSavedSize, contains, drawRect, expandSelection, fitToRatio, handleCursor,
  handlePoint, HANDLES, keyboardResize, monitorOf, moveRect, nextRatio, outwardRect, ratioLabel, resizeRect,
  shiftRatio, shrinkWrap, snapEdges, type Direction, type Handle, type PixelGrid, type Point, type Rect,
  type Side,
} from './geometry';
import { buildExportMessage, isNoCaptureError, type Draft } from './export';
import { drawSample, SAMPLE_HEIGHT, SAMPLE_WIDTH } from './sample';
import { waitForFit } from './viewport';
import '../styles/capture.css';

export interface EditorOptions {
  windowed?: boolean;
  demo?: boolean;
  onDemoClose?: () => void;
}

interface CapturePayload {
  id: string;
  action?: string;
  selectionOnly?: boolean;
  previewOnly?: boolean;
  width: number;
  height: number;
  scaleFactor?: number;
  dataUrl?: string;
  monitors?: Rect[];
  activeMonitor?: number;
  windows?: Rect[];
  windowSelection?: Rect | null;
  initialPointer?: [number, number] | { x: number; y: number };
  draft?: Partial<Draft> | null;
  repeatSelection?: Rect | null;
  rememberedSelection?: Rect | null;
  repeatNotice?: string;
}

type Drag =
  | { kind: 'select'; start: Point; startClient: Point; windowPress: Rect | null; before: Rect | null }
  | { kind: 'resize'; handle: Handle; origin: Rect; before: Rect | null }
  | { kind: 'move'; from: Point; origin: Rect; before: Rect | null };

type Ratio = { w: number; h: number };

const HANDLE_RADIUS_CSS = 12;
const CLICK_SLOP_CSS = 3;
const LOUPE_CELLS = 11;
const LOUPE_ZOOM = 8;

function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    promise.then((v) => (clearTimeout(timer), resolve(v)), (e) => (clearTimeout(timer), reject(e)));
  });
}

function loadImage(url: string, ms: number): Promise<HTMLImageElement> {
  const img = new Image();
  return withTimeout(
    new Promise<HTMLImageElement>((resolve, reject) => {
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error('The capture image could not be decoded.'));
      img.src = url;
    }),
    ms,
    'The capture image did not load in time.',
  );
}

function asRect(value: unknown): Rect | null {
  if (!value || typeof value !== 'object') return null;
  const { x, y, width, height } = value as Record<string, unknown>;
  return [x, y, width, height].every((n) => typeof n === 'number' && Number.isFinite(n))
    ? { x: x as number, y: y as number, width: width as number, height: height as number }
    : null;
}

export async function mountEditor(root: HTMLElement, options: EditorOptions = {}): Promise<void> {
  const demo = options.demo === true || !isShell;
  let settings: Settings = normalizeSettings({});
  let payload: CapturePayload | null = null;
  let action = 'region';
  let width = 0;
  let height = 0;
  let scale = 1; // image pixels per CSS pixel
  let monitors: Rect[] = [];
  let windows: Rect[] = [];
  let selection: Rect | null = null;
  let ratio: Ratio | null = null;
  let hovered: Rect | null = null;
  let drag: Drag | null = null;
  let loading = false;
  let busy = false;
  let generation = 0;
  let rememberChain: Promise<unknown> = Promise.resolve();
  let pointer: Point | null = null;
  let virtualPointer = false;
  let snapped: Side[] = [];
  let snapFadeAt = 0;
  let annotations: unknown[] = [];
  let cursorOn = false;
  let paintQueued = false;
  let toastTimer: ReturnType<typeof setTimeout> | undefined;

  root.innerHTML = `
    <div class="editor overlay">
      <canvas class="backdrop"></canvas>
      <canvas class="stage" tabindex="0"></canvas>
      <div class="guide-bar"><span class="guide-text"></span>
        <button type="button" class="secondary entire-screen"></button></div>
      <div class="dims" hidden><button type="button" class="typed-size-button"></button></div>
      <form class="typed-size-form" hidden novalidate>
        <label><span data-t="editor.sizeWidth"></span><input name="width" inputmode="numeric" autocomplete="off" /></label>
        <label><span data-t="editor.sizeHeight"></span><input name="height" inputmode="numeric" autocomplete="off" /></label>
        <label><span>X</span><input name="x" inputmode="numeric" autocomplete="off" /></label>
        <label><span>Y</span><input name="y" inputmode="numeric" autocomplete="off" /></label>
        <label class="saved-sizes"><span data-t="settings.savedSizes"></span><select name="saved"></select></label>
        <p class="form-status" role="status"></p>
        <button type="submit" class="primary" data-t="editor.sizeApply"></button>
      </form>
      <div class="dock" hidden role="toolbar">
        <button type="button" class="dock-button" data-output="copy">${icon('copy')}<span data-t="editor.copyToClipboard"></span></button>
        <button type="button" class="dock-button" data-output="save">${icon('save')}<span data-t="editor.save"></span></button>
        <button type="button" class="dock-button" data-output="cancel">${icon('x')}<span data-t="editor.cancel"></span></button>
      </div>
      <div class="loupe" hidden><canvas width="${LOUPE_CELLS * LOUPE_ZOOM}" height="${LOUPE_CELLS * LOUPE_ZOOM}"></canvas>
        <div class="loupe-info"><span class="loupe-xy"></span><span class="loupe-swatch"></span><span class="loupe-colour"></span></div></div>
      <div class="toast" hidden role="status"></div>
      <p class="sr-only keys-status" aria-live="polite"></p>
    </div>`;
  renderIcons(root);
  const $ = <T extends Element>(selector: string) => root.querySelector<T>(selector)!;
  const view = $<HTMLDivElement>('.editor');
  const backdrop = $<HTMLCanvasElement>('.backdrop');
  const stage = $<HTMLCanvasElement>('.stage');
  const guide = $<HTMLDivElement>('.guide-bar');
  const dims = $<HTMLDivElement>('.dims');
  const sizeButton = $<HTMLButtonElement>('.typed-size-button');
  const form = $<HTMLFormElement>('.typed-size-form');
  const dock = $<HTMLDivElement>('.dock');
  const loupe = $<HTMLDivElement>('.loupe');
  const toast = $<HTMLDivElement>('.toast');
  const backdropCtx = backdrop.getContext('2d', { willReadFrequently: true })!;
  const stageCtx = stage.getContext('2d')!;

  const selectionOnly = () => payload?.selectionOnly === true;
  const pickColour = () => action === 'pickColour';
  const imageRect = (): Rect => ({ x: 0, y: 0, width, height });
  const css = (v: number) => v * scale; // CSS pixels to image pixels
  const toCss = (v: number) => v / scale;

  function relabel(): void {
    root.querySelectorAll<HTMLElement>('[data-t]').forEach((el) => {
      el.textContent = translate(el.dataset.t as Parameters<typeof translate>[0]);
    });
    $('.entire-screen').textContent = translate('editor.entireScreen');
  }

  function showToast(text: string, error = false, ms = 4000): void {
    toast.textContent = text;
    toast.classList.toggle('is-error', error);
    toast.hidden = false;
    clearTimeout(toastTimer);
    if (!error) toastTimer = setTimeout(() => (toast.hidden = true), ms);
    placeFloating();
  }

  // ---- monitors and placement ---------------------------------------------

  function monitorUnderPointer(): Rect {
    if (pointer) {
      const under = monitors.find((m) => contains({ ...m, width: m.width - 1, height: m.height - 1 }, pointer!));
      if (under) return under;
    }
    if (selection) {
      const most = monitorOf(selection, monitors);
      if (most) return most;
    }
    const active = payload?.activeMonitor;
    if (typeof active === 'number' && monitors[active]) return monitors[active];
    return monitors[0] ?? imageRect();
  }

  function place(el: HTMLElement, left: number, top: number): void {
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
  }

  function placeFloating(): void {
    const m = monitorUnderPointer();
    const mx = toCss(m.x), my = toCss(m.y), mw = toCss(m.width), mh = toCss(m.height);
    if (!guide.hidden) {
      guide.style.maxWidth = `${Math.max(0, mw - 32)}px`;
      place(guide, mx + (mw - guide.offsetWidth) / 2, my + 16);
    }
    if (!toast.hidden) place(toast, mx + (mw - toast.offsetWidth) / 2, my + mh - 16 - toast.offsetHeight);
    placeDock();
  }

  function placeDock(): void {
    const showDock = !!selection && !selectionOnly() && !pickColour() && !drag && !loading;
    dock.hidden = !showDock;
    dims.hidden = !selection || pickColour();
    if (!selection) return;
    const m = monitorOf(selection, monitors) ?? imageRect();
    const left = toCss(m.x) + 8, top = toCss(m.y) + 8;
    const rightEdge = toCss(m.x + m.width) - 8, bottomEdge = toCss(m.y + m.height) - 8;
    const s = { x: toCss(selection.x), y: toCss(selection.y), w: toCss(selection.width), h: toCss(selection.height) };
    const clampX = (x: number, w: number) => Math.min(Math.max(x, left), Math.max(left, rightEdge - w));
    dock.classList.toggle('is-compact', toCss(m.width) < 420);
    let dockBox: { x: number; y: number; w: number; h: number } | null = null;
    if (showDock) {
      const w = dock.offsetWidth, h = dock.offsetHeight;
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
      const w = dims.offsetWidth, h = dims.offsetHeight;
      const overlapsDock = (x: number, y: number) =>
        !!dockBox && x < dockBox.x + dockBox.w && x + w > dockBox.x && y < dockBox.y + dockBox.h && y + h > dockBox.y;
      const spots = [
        { x: s.x, y: s.y - 6 - h }, { x: s.x + 6, y: s.y + 6 }, { x: s.x + s.w - 6 - w, y: s.y + 6 },
        { x: left, y: top }, { x: rightEdge - w, y: top }, { x: left, y: bottomEdge - h }, { x: rightEdge - w, y: bottomEdge - h },
      ];
      const fits = (p: { x: number; y: number }) => p.y >= top && p.y + h <= bottomEdge && !overlapsDock(clampX(p.x, w), p.y);
      const spot = spots.find(fits) ?? { x: s.x, y: top };
      place(dims, clampX(spot.x, w), spot.y);
    }
  }

  // ---- painting ---------------------------------------------------------------

  function requestPaint(): void {
    if (paintQueued) return;
    paintQueued = true;
    requestAnimationFrame(() => {
      paintQueued = false;
      paint();
    });
  }

  function styleVar(name: string, fallback: string): string {
    return getComputedStyle(view).getPropertyValue(name).trim() || fallback;
  }

  function strokeFrame(rect: Rect, g: CanvasRenderingContext2D): void {
    g.lineJoin = 'round';
    g.lineCap = 'round';
    g.strokeStyle = styleVar('--capture-edge-shadow', '#102219a6');
    g.lineWidth = css(3);
    g.strokeRect(rect.x, rect.y, rect.width, rect.height);
    g.strokeStyle = styleVar('--capture-edge', '#eefaf0d9');
    g.lineWidth = css(1);
    g.strokeRect(rect.x, rect.y, rect.width, rect.height);
    const arm = Math.min(css(16), rect.width / 3, rect.height / 3);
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
    const fade = snapFadeAt === 0 ? 1 : Math.max(0, 1 - (performance.now() - snapFadeAt) / 450);
    if (fade > 0) {
      for (const side of snapped) {
        const x1 = side === 'right' ? rect.x + rect.width : rect.x;
        const y1 = side === 'bottom' ? rect.y + rect.height : rect.y;
        path.moveTo(x1, y1);
        if (side === 'left' || side === 'right') path.lineTo(x1, rect.y + rect.height);
        else path.lineTo(rect.x + rect.width, y1);
      }
    }
    g.strokeStyle = styleVar('--capture-edge-shadow', '#102219a6');
    g.lineWidth = css(5);
    g.stroke(path);
    g.strokeStyle = styleVar('--capture-handle', '#b4efd9');
    g.lineWidth = css(2.5);
    g.stroke(path);
  }

  function paint(): void {
    const g = stageCtx;
    g.clearRect(0, 0, width, height);
    if (!width) return;
    const focus = pickColour() ? null : selection ?? hovered;
    if (!pickColour()) {
      if (focus) {
        g.fillStyle = styleVar('--capture-selection-mask', '#0e171594');
        const { x, y, width: w, height: h } = focus;
        g.fillRect(0, 0, width, y);
        g.fillRect(0, y + h, width, height - y - h);
        g.fillRect(0, y, x, h);
        g.fillRect(x + w, y, width - x - w, h);
      } else {
        g.fillStyle = styleVar('--capture-ready-mask', '#0e171532');
        g.fillRect(0, 0, width, height);
      }
    }
    if (selection && !pickColour()) strokeFrame(selection, g);
    const outline = drag?.kind === 'select' && drag.windowPress ? drag.windowPress : hovered;
    if (outline && !pickColour()) {
      g.strokeStyle = styleVar('--capture-handle', '#b4efd9');
      g.lineWidth = css(2);
      g.strokeRect(outline.x, outline.y, outline.width, outline.height);
    }
    if (settings.showCrosshair && pointer && crosshairShown()) {
      g.strokeStyle = styleVar('--capture-edge', '#eefaf0d9');
      g.lineWidth = css(1);
      g.beginPath();
      g.moveTo(0, pointer.y + 0.5);
      g.lineTo(width, pointer.y + 0.5);
      g.moveTo(pointer.x + 0.5, 0);
      g.lineTo(pointer.x + 0.5, height);
      g.stroke();
    }
    if (virtualPointer && pointer) {
      // The hot spot of the keyboard-moved pointer.
      g.strokeStyle = styleVar('--capture-handle', '#b4efd9');
      g.lineWidth = css(1.5);
      g.beginPath();
      g.arc(Math.floor(pointer.x) + 0.5, Math.floor(pointer.y) + 0.5, css(4), 0, Math.PI * 2);
      g.stroke();
    }
    if (snapped.length && snapFadeAt && performance.now() - snapFadeAt < 450) requestPaint();
    updateBadge();
    updateLoupe();
    placeFloating();
  }

  function updateBadge(): void {
    if (!selection) return;
    const r = outwardRect(selection, imageRect());
    let text = translate('editor.dimensions', { width: Math.round(r.width), height: Math.round(r.height) });
    if (ratio) text += ` · ${ratioLabel(ratio)}`;
    sizeButton.textContent = text;
    sizeButton.disabled = selectionOnly() || !!drag || busy;
    const key = (action: 'typedSize' | 'aspectRatio') => keyLabel(effectiveCode(action, settings.editorShortcuts));
    sizeButton.title = `${translate('editor.typedSize')} (${key('typedSize')}) · ${translate('editor.aspectRatio')} (${key('aspectRatio')})`;
  }

  // ---- loupe ------------------------------------------------------------------

  function crosshairShown(): boolean {
    if (pickColour()) return true;
    return !selection || drag?.kind === 'select' || drag?.kind === 'resize';
  }

  function loupeShown(): boolean {
    if (!pointer || loading || !width) return false;
    if (pickColour()) return true;
    return settings.showLoupe && crosshairShown();
  }

  function pixel(x: number, y: number): [number, number, number] | null {
    const onMonitor = monitors.length === 0 || monitors.some((m) => x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height);
    if (!onMonitor || x < 0 || y < 0 || x >= width || y >= height) return null;
    const d = backdropCtx.getImageData(x, y, 1, 1).data;
    return [d[0], d[1], d[2]];
  }

  function updateLoupe(): void {
    if (!loupeShown()) {
      loupe.hidden = true;
      return;
    }
    const p = { x: Math.min(width - 1, Math.floor(pointer!.x)), y: Math.min(height - 1, Math.floor(pointer!.y)) };
    const m = monitorUnderPointer();
    loupe.hidden = false;
    const w = loupe.offsetWidth, h = loupe.offsetHeight;
    const mx = toCss(m.x), my = toCss(m.y), mw = toCss(m.width), mh = toCss(m.height);
    if (mw < w + 8 || mh < h + 8) {
      loupe.hidden = true;
      return;
    }
    const px = toCss(p.x), py = toCss(p.y);
    const axis = (at: number, size: number, start: number, length: number): number | null => {
      if (at + 16 + size <= start + length - 4) return at + 16;
      if (at - 16 - size >= start + 4) return at - 16 - size;
      return null;
    };
    const lx = axis(px, w, mx, mw);
    const ly = axis(py, h, my, mh);
    if (lx === null && ly === null) {
      loupe.hidden = true;
      return;
    }
    const within = (v: number, size: number, start: number, length: number) => Math.min(Math.max(v, start + 4), start + length - 4 - size);
    place(loupe, within(lx ?? px - w / 2, w, mx, mw), within(ly ?? py - h / 2, h, my, mh));
    const g = loupe.querySelector('canvas')!.getContext('2d')!;
    g.imageSmoothingEnabled = false;
    g.clearRect(0, 0, LOUPE_CELLS * LOUPE_ZOOM, LOUPE_CELLS * LOUPE_ZOOM);
    const half = (LOUPE_CELLS - 1) / 2;
    const sx = p.x - half, sy = p.y - half;
    const cx = Math.max(0, sx), cy = Math.max(0, sy);
    const cw = Math.min(width, sx + LOUPE_CELLS) - cx, ch = Math.min(height, sy + LOUPE_CELLS) - cy;
    if (cw > 0 && ch > 0) {
      g.drawImage(backdrop, cx, cy, cw, ch, (cx - sx) * LOUPE_ZOOM, (cy - sy) * LOUPE_ZOOM, cw * LOUPE_ZOOM, ch * LOUPE_ZOOM);
    }
    g.lineWidth = 3;
    g.strokeStyle = '#000';
    g.strokeRect(half * LOUPE_ZOOM - 1.5, half * LOUPE_ZOOM - 1.5, LOUPE_ZOOM + 3, LOUPE_ZOOM + 3);
    g.lineWidth = 1;
    g.strokeStyle = '#fff';
    g.strokeRect(half * LOUPE_ZOOM + 0.5, half * LOUPE_ZOOM + 0.5, LOUPE_ZOOM - 1, LOUPE_ZOOM - 1);
    const rgb = pixel(p.x, p.y);
    $('.loupe-xy').textContent = `${p.x}, ${p.y}`;
    $<HTMLElement>('.loupe-swatch').style.background = rgb ? colourText(rgb, 'hex') : 'transparent';
    $('.loupe-colour').textContent = rgb ? colourText(rgb, settings.colourFormat) : '';
  }

  // ---- pixels for snapping, shrink-wrap and expand ---------------------------------

  function readPixels(rect: Rect): PixelGrid {
    const r = outwardRect(rect, imageRect());
    if (r.width === 0 || r.height === 0) return { ...r, data: new Uint8ClampedArray(0) };
    return { ...r, data: backdropCtx.getImageData(r.x, r.y, r.width, r.height).data };
  }

  // ---- status text ------------------------------------------------------------

  function updateKeysStatus(): void {
    let text: string;
    if (pickColour()) text = translate('editor.guidePickColour');
    else if (action === 'captureScrolling') text = translate('capture.scrollingSelect');
    else if (selectionOnly()) text = translate('editor.guideFullTitle');
    else if (selection) text = translate('editor.annotationKeyboard');
    else text = translate('editor.areaKeyboard');
    if (loupeShown()) text += ` ${translate('editor.loupeKeyboard')}`;
    else if (options.windowed) text += ` ${translate('editor.panHint')}`;
    $('.keys-status').textContent = text;
  }

  function setGuide(text: string): void {
    $('.guide-text').textContent = text;
    $<HTMLButtonElement>('.entire-screen').hidden = pickColour();
    guide.hidden = false;
    placeFloating();
  }

  // ---- remembering and changing the area -------------------------------------------

  function remember(): void {
    if (demo || action !== 'region' || !selection || !payload) return;
    const region = outwardRect(selection, imageRect());
    const id = payload.id;
    rememberChain = rememberChain
      .then(() => appApi.rememberCaptureRegion(region, id))
      .catch((error) => console.warn('Quillex capture: could not remember the region:', failureText(error)));
  }

  function setSelection(next: Rect | null, keepRatio = false): void {
    selection = next;
    if (!keepRatio && ratio && next && next.width * ratio.h !== next.height * ratio.w) ratio = null;
    closeForm();
    updateKeysStatus();
    requestPaint();
  }

  function wholeMonitor(): void {
    if (loading || busy || !width) return;
    let area = monitorUnderPointer();
    if (ratio) area = fitToRatio(area, ratio, area) ?? area;
    setSelection({ ...area }, true);
    if (selectionOnly()) return void completeSelection();
    remember();
  }

  // ---- opening a capture ----------------------------------------------------

  async function waitForViewport(mine: number): Promise<void> {
    const wantW = width / scale, wantH = height / scale;
    await waitForFit({
      fits: () => Math.abs(window.innerWidth - wantW) <= 1 && Math.abs(window.innerHeight - wantH) <= 1,
      stale: () => mine !== generation,
      onResize: (listener) => {
        window.addEventListener('resize', listener);
        return () => window.removeEventListener('resize', listener);
      },
      now: () => performance.now(),
    }, 1500, () => new Error(translate('editor.viewportTimeout')));
  }

  async function frameImage(p: CapturePayload): Promise<CanvasImageSource> {
    if (p.dataUrl) return loadImage(p.dataUrl, 3000);
    const bytes = await appApi.getCaptureFrame(p.id);
    if (!(bytes instanceof ArrayBuffer) || bytes.byteLength !== p.width * p.height * 4) {
      throw new Error(translate('editor.viewportTimeout'));
    }
    const canvas = document.createElement('canvas');
    canvas.width = p.width;
    canvas.height = p.height;
    canvas.getContext('2d')!.putImageData(new ImageData(new Uint8ClampedArray(bytes), p.width, p.height), 0, 0);
    return canvas;
  }

  async function openCapture(eventAction?: string): Promise<void> {
    const mine = ++generation;
    closeForm();
    ratio = null;
    drag = null;
    loading = true;
    view.classList.add('loading');
    setGuide(translate('editor.loadingImage'));
    // The capture being opened: a failure before it becomes `payload` must
    // still end this capture, not the one shown before.
    let opening: CapturePayload | null = null;
    try {
      let p: CapturePayload;
      let picture: CanvasImageSource;
      if (demo) {
        p = { id: 'demo', action: 'region', width: SAMPLE_WIDTH, height: SAMPLE_HEIGHT, scaleFactor: 1, monitors: [{ x: 0, y: 0, width: SAMPLE_WIDTH, height: SAMPLE_HEIGHT }], windows: [{ x: 160, y: 120, width: 1280, height: 760 }] };
        picture = drawSample();
      } else {
        p = (await appApi.getCapture()) as unknown as CapturePayload;
        if (mine !== generation) return;
        opening = p;
        picture = await frameImage(p);
      }
      if (mine !== generation) return;
      payload = p;
      action = p.action ?? eventAction ?? 'region';
      width = p.width;
      height = p.height;
      scale = typeof p.scaleFactor === 'number' && p.scaleFactor > 0 ? p.scaleFactor : 1;
      monitors = (p.monitors ?? []).map(asRect).filter((r): r is Rect => r !== null);
      windows = (p.windows ?? []).map(asRect).filter((r): r is Rect => r !== null);
      if (!demo) await waitForViewport(mine);
      if (mine !== generation) return;
      for (const canvas of [backdrop, stage]) {
        canvas.width = width;
        canvas.height = height;
        if (demo) {
          canvas.style.width = '100%';
          canvas.style.height = 'auto';
        } else {
          canvas.style.width = `${width / scale}px`;
          canvas.style.height = `${height / scale}px`;
        }
      }
      if (demo) scale = width / Math.max(1, stage.getBoundingClientRect().width || width);
      backdropCtx.drawImage(picture, 0, 0);
      if (!demo) settings = await appApi.getSettings().catch(() => settings);
      await applyLanguage(settings.language);
      applyAppearance(settings.appearance);
      relabel();

      annotations = Array.isArray(p.draft?.annotations) ? [...p.draft!.annotations] : [];
      cursorOn = p.draft?.cursorOn === true;
      const initial = asRect(p.draft?.selection) ?? asRect(p.repeatSelection) ??
        (settings.rememberRegion ? asRect(p.rememberedSelection) : null);
      selection = initial ? outwardRect(initial, imageRect()) : null;
      if (action === 'activeWindow') {
        const win = asRect(p.windowSelection);
        if (!win) throw new Error(translate('editor.selectAreaFirst'));
        selection = outwardRect(win, imageRect());
      }
      if (action === 'fullscreenSave' || action === 'fullscreenUpload') selection = imageRect();
      if (p.initialPointer) {
        const ip = p.initialPointer as [number, number] | { x: number; y: number };
        pointer = Array.isArray(ip) ? { x: ip[0], y: ip[1] } : { x: ip.x, y: ip.y };
      }
      setGuide(
        pickColour() ? translate('editor.guidePickColour')
          : action === 'captureScrolling' ? translate('capture.scrollingSelect')
            : windows.length ? translate('editor.guideWindowSelect') : translate('editor.guideSelect'),
      );
      paint();
      if (!demo) await appApi.present(p.id);
      if (mine !== generation) return;
      loading = false;
      view.classList.remove('loading');
      updateKeysStatus();
      placeFloating();
      if (p.repeatNotice) showToast(p.repeatNotice);
      if (pickColour()) stage.focus();
      if (p.previewOnly) return;
      if (p.repeatSelection || action === 'fullscreenSave' || action === 'activeWindow') {
        await runOutput(defaultOutput(), { automatic: !p.repeatSelection });
      } else if (action === 'fullscreenUpload') {
        showToast(NOT_AVAILABLE, true);
      }
    } catch (error) {
      if (mine !== generation) return;
      loading = false;
      view.classList.remove('loading');
      const text = failureText(error);
      if (isNoCaptureError(text)) {
        setGuide(translate('editor.waiting'));
        return;
      }
      const message = translate('editor.captureFailed', { error: text });
      showToast(message, true);
      const failed = opening ?? payload;
      if (isShell && !demo && failed) {
        await invoke('abort_capture', { captureId: failed.id, message }).catch(() => {});
        await closeView(false, false);
      }
    }
  }

  // ---- output actions -----------------------------------------------------

  function defaultOutput(): 'copy' | 'save' {
    return settings.imageDestination === 'clipboard' ? 'copy' : 'save';
  }

  async function cropPng(area: Rect): Promise<Uint8Array> {
    const canvas = document.createElement('canvas');
    canvas.width = area.width;
    canvas.height = area.height;
    canvas.getContext('2d')!.drawImage(backdrop, area.x, area.y, area.width, area.height, 0, 0, area.width, area.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    canvas.width = canvas.height = 1;
    if (!blob) throw new Error('Could not encode the image.');
    return new Uint8Array(await blob.arrayBuffer());
  }

  function currentDraft(): Draft {
    return { selection: selection ? outwardRect(selection, imageRect()) : null, annotations, cursorOn };
  }

  async function runOutput(kind: 'copy' | 'save', opts: { automatic?: boolean } = {}): Promise<boolean> {
    if (busy || loading || !payload) return false;
    if (!selection || selection.width < 1 || selection.height < 1) {
      showToast(translate('editor.invalidArea'), true);
      return false;
    }
    closeForm();
    drag = null;
    busy = true;
    view.classList.add('busy');
    const pressed = dock.querySelector<HTMLButtonElement>(`[data-output="${kind}"]`);
    pressed?.classList.add('is-exporting');
    dock.querySelectorAll('button').forEach((b) => (b.disabled = true));
    const mine = generation;
    remember();
    try {
      await rememberChain;
      const area = outwardRect(selection, imageRect());
      const png = await cropPng(area);
      if (mine !== generation) return false;
      if (demo) {
        await demoOutput(kind, png);
        return true;
      }
      const keepEditable = kind === 'copy' ? settings.keepEditableClipboard : settings.keepEditableCaptures;
      const message = buildExportMessage({
        action: kind,
        captureId: payload.id,
        draft: currentDraft(),
        center: [area.x + area.width / 2, area.y + area.height / 2],
        automatic: opts.automatic,
        keepEditable,
        flattened: png,
      });
      const result = await invoke<unknown>('export_capture', message);
      if (mine !== generation) return false;
      if (result === 'copied') {
        await closeView(false);
        return true;
      }
      const saved = result && typeof result === 'object' ? (result as { saved?: unknown }).saved : undefined;
      if (typeof saved === 'string') {
        await closeView(false);
        return true;
      }
      if (payload.repeatSelection) await closeView(true);
      return false;
    } catch (error) {
      if (mine !== generation) return false;
      const text = failureText(error);
      if (payload?.repeatSelection && !demo) {
        await invoke('abort_capture', { captureId: payload.id, message: text }).catch(() => {});
        await closeView(false, false);
      } else {
        showToast(text, true);
      }
      return false;
    } finally {
      busy = false;
      view.classList.remove('busy');
      pressed?.classList.remove('is-exporting');
      dock.querySelectorAll('button').forEach((b) => (b.disabled = false));
      requestPaint();
    }
  }

  async function demoOutput(kind: 'copy' | 'save', png: Uint8Array): Promise<void> {
    const blob = new Blob([png], { type: 'image/png' });
    if (kind === 'copy') {
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
    } else {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `quillex-${Date.now()}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }
    await closeView(false);
  }

  async function completeSelection(): Promise<void> {
    if (!payload || !selection) return;
    const area = outwardRect(selection, imageRect());
    if (area.width < 3 || area.height < 3) return;
    const mine = generation;
    try {
      if (!demo) await appApi.completeSelection(payload.id, area);
      if (mine === generation) await closeView(false);
    } catch (error) {
      if (mine !== generation) return;
      setSelection(null);
      showToast(translate('editor.captureFailed', { error: failureText(error) }), true);
    }
  }

  async function copyPickedColour(close: boolean): Promise<void> {
    if (!pointer || !payload) return;
    const rgb = pixel(Math.floor(pointer.x), Math.floor(pointer.y));
    if (!rgb) return;
    const value = colourText(rgb, settings.colourFormat);
    try {
      await appApi.copyColour(value, demo ? undefined : { captureId: payload.id, rgb });
      if (close) await closeView(true);
      else showToast(translate('editor.colourCopied', { colour: value }), false, 1500);
    } catch {
      showToast(translate('editor.colourCopyFailed'), true);
    }
  }

  // ---- closing --------------------------------------------------------------

  // `tellBackEnd` is false after abort_capture, which already ended the capture.
  async function closeView(withDraft: boolean, tellBackEnd = true): Promise<void> {
    const draft = withDraft ? currentDraft() : null;
    const id = payload?.id;
    const mine = ++generation;
    closeForm();
    drag = null;
    selection = null;
    hovered = null;
    ratio = null;
    annotations = [];
    dock.hidden = true;
    dims.hidden = true;
    loupe.hidden = true;
    if (isShell && !demo && id && tellBackEnd) {
      await rememberChain;
      await appApi.close(id, draft).catch((error) => console.warn('Quillex capture: close failed:', failureText(error)));
    }
    if (mine !== generation) return;
    for (const canvas of [backdrop, stage]) canvas.width = canvas.height = 1;
    width = height = 0;
    payload = null;
    if (demo) {
      if (options.onDemoClose) options.onDemoClose();
      else root.innerHTML = `<p class="demo-ended">${escapeHtml(translate('editor.demoEnded'))}</p>`;
    }
  }

  // ---- typed-size form ---------------------------------------------------------

  function formField(name: string): HTMLInputElement {
    return form.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
  }

  function fillForm(area: Rect): void {
    formField('width').value = String(area.width);
    formField('height').value = String(area.height);
    formField('x').value = String(area.x);
    formField('y').value = String(area.y);
  }

  function openForm(): void {
    if (!selection || selectionOnly() || drag || busy || loading) return;
    fillForm(outwardRect(selection, imageRect()));
    const select = form.querySelector<HTMLSelectElement>('select[name="saved"]')!;
    const sizes = settings.savedSizes;
    select.innerHTML = `<option value="">—</option>` + sizes.map((s, i) => {
      const plain = `${s.width} × ${s.height}`;
      return `<option value="${i}">${escapeHtml(s.name === plain ? s.name : `${s.name} · ${plain}`)}</option>`;
    }).join('');
    form.querySelector<HTMLElement>('.saved-sizes')!.hidden = sizes.length === 0;
    form.querySelector('.form-status')!.textContent = '';
    form.hidden = false;
    const b = sizeButton.getBoundingClientRect();
    const m = monitorUnderPointer();
    const below = b.bottom + 6;
    const top = below + form.offsetHeight <= toCss(m.y + m.height) - 8 ? below : b.top - 6 - form.offsetHeight;
    const left = Math.min(Math.max(b.left, toCss(m.x) + 8), toCss(m.x + m.width) - 8 - form.offsetWidth);
    place(form, left, Math.max(toCss(m.y) + 8, top));
    formField('width').focus();
    formField('width').select();
  }

  function closeForm(returnFocus = false): void {
    if (form.hidden) return;
    form.hidden = true;
    if (returnFocus) stage.focus();
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!selection) return;
    const typed = { width: formField('width').value, height: formField('height').value, x: formField('x').value, y: formField('y').value };
    const { rect, adjusted } = applyTypedSize(typed, outwardRect(selection, imageRect()), imageRect());
    selection = rect;
    if (ratio && rect.width * ratio.h !== rect.height * ratio.w) ratio = null;
    remember();
    requestPaint();
    if (adjusted) {
      fillForm(rect);
      form.querySelector('.form-status')!.textContent = translate('editor.sizeAdjusted');
    } else {
      closeForm(true);
    }
  });
  form.addEventListener('change', (event) => {
    const select = event.target as HTMLSelectElement;
    if (select.name !== 'saved' || select.value === '' || !selection) return;
    const size = settings.savedSizes[Number(select.value)];
    select.value = '';
    if (!size) return;
    const chosen = chooseSavedSize(size, outwardRect(selection, imageRect()), monitors, imageRect(), ratio);
    const rect = chosen.rect;
    selection = rect;
    ratio = chosen.ratio;
    remember();
    requestPaint();
    if (chosen.adjusted) {
      fillForm(rect);
      form.querySelector('.form-status')!.textContent = translate('editor.sizeAdjusted');
    } else {
      closeForm(true);
    }
  });
  form.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      closeForm(true);
    }
  });
  sizeButton.addEventListener('click', openForm);

  // ---- pointer input ----------------------------------------------------------

  function imagePoint(event: { clientX: number; clientY: number }): Point {
    const box = stage.getBoundingClientRect();
    const x = ((event.clientX - box.left) * width) / Math.max(1, box.width);
    const y = ((event.clientY - box.top) * height) / Math.max(1, box.height);
    return { x: Math.min(width, Math.max(0, x)), y: Math.min(height, Math.max(0, y)) };
  }

  function windowAt(p: Point): Rect | null {
    if (!monitors.some((m) => contains(m, p))) return null;
    return windows.find((w) => contains(w, p)) ?? null;
  }

  function snapping(event: PointerEvent): boolean {
    return !options.windowed && settings.snapSelectionEdges && !ratio && !event.altKey;
  }

  function activeRatio(event: PointerEvent, rect: Rect | null): Ratio | number | null {
    if (ratio) return ratio;
    if (event.shiftKey && !selectionOnly() && !options.windowed) return shiftRatio(rect);
    return null;
  }

  stage.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || loading || busy || !width || drag) return;
    const p = imagePoint(event);
    pointer = p;
    virtualPointer = false;
    stage.focus();
    if (pickColour()) {
      void copyPickedColour(true);
      return;
    }
    const before = selection ? { ...selection } : null;
    // Without Alt a press inside would start a marquee over strokes; this
    // build has no annotation tools, so a press inside the area moves it.
    const hit = selection ? areaHit(selection, p, css(HANDLE_RADIUS_CSS)) : null;
    if (selection && hit?.kind === 'resize') {
      drag = { kind: 'resize', handle: hit.handle, origin: { ...selection }, before };
    } else if (selection && hit?.kind === 'move') {
      drag = { kind: 'move', from: p, origin: { ...selection }, before };
    } else {
      drag = { kind: 'select', start: p, startClient: { x: event.clientX, y: event.clientY }, windowPress: windowAt(p), before };
      selection = null;
    }
    stage.setPointerCapture(event.pointerId);
    hovered = null;
    snapped = [];
    snapFadeAt = 0;
    requestPaint();
  });

  stage.addEventListener('pointermove', (event) => {
    if (!width) return;
    const p = imagePoint(event);
    pointer = p;
    virtualPointer = false;
    if (!drag) {
      const hit = selection ? areaHit(selection, p, css(HANDLE_RADIUS_CSS)) : null;
      hovered = !pickColour() && (!hit || hit.kind === 'select') ? windowAt(p) : null;
      stage.style.cursor = pickColour() || !hit || hit.kind === 'select' ? 'crosshair'
        : hit.kind === 'resize' ? handleCursor(hit.handle) : 'move';
      requestPaint();
      return;
    }
    dragTo(p, event);
  });

  function dragTo(p: Point, event: PointerEvent | null): void {
    if (!drag) return;
    const bounds = imageRect();
    if (drag.kind === 'select') {
      if (drag.windowPress && event) {
        const moved = Math.hypot(event.clientX - drag.startClient.x, event.clientY - drag.startClient.y);
        if (moved < CLICK_SLOP_CSS) return;
        drag.windowPress = null;
      }
      const r = activeRatio(event ?? ({} as PointerEvent), null);
      let rect = drawRect(drag.start, p, bounds, r);
      snapped = [];
      if (event && snapping(event) && typeof r !== 'number') {
        const result = snapEdges({ rect, image: bounds, pointer: p, start: drag.start, windows, scale, read: readPixels });
        rect = result.rect;
        snapped = result.snapped;
      }
      selection = rect;
    } else if (drag.kind === 'resize') {
      const r = activeRatio(event ?? ({} as PointerEvent), drag.origin);
      let rect = resizeRect(drag.origin, drag.handle, p, bounds, r);
      snapped = [];
      if (event && snapping(event) && r === null) {
        const result = snapEdges({ rect, image: bounds, pointer: p, handle: drag.handle, windows, scale, read: readPixels });
        rect = result.rect;
        snapped = result.snapped;
      }
      selection = rect;
    } else {
      selection = moveRect(drag.origin, Math.round(p.x - drag.from.x), Math.round(p.y - drag.from.y), bounds);
    }
    requestPaint();
  }

  function endDrag(cancelled: boolean): void {
    const finished = drag;
    drag = null;
    if (!finished) return;
    if (cancelled) {
      selection = selectionOnly() ? null : finished.before;
      snapped = [];
      requestPaint();
      return;
    }
    if (finished.kind === 'select' && finished.windowPress) {
      let win = outwardRect(finished.windowPress, imageRect());
      if (ratio) win = fitToRatio(win, ratio, imageRect()) ?? win;
      selection = win;
    }
    if (selection) {
      const r = outwardRect(selection, imageRect());
      selection = r.width < 3 || r.height < 3 ? null : r;
    }
    snapFadeAt = performance.now();
    if (selection) {
      remember();
      if (selectionOnly()) void completeSelection();
    }
    updateKeysStatus();
    requestPaint();
  }

  stage.addEventListener('pointerup', (event) => {
    if (!drag) return;
    dragTo(imagePoint(event), event);
    endDrag(false);
  });
  stage.addEventListener('pointercancel', () => endDrag(true));
  stage.addEventListener('lostpointercapture', () => drag && endDrag(true));
  stage.addEventListener('pointerleave', () => {
    if (drag) return;
    hovered = null;
    requestPaint();
  });

  // ---- keyboard -----------------------------------------------------------------

  const ARROWS: Record<string, Direction> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };

  function moveVirtualPointer(direction: Direction, steps: number): void {
    if (!pointer) return;
    const dx = direction === 'left' ? -1 : direction === 'right' ? 1 : 0;
    const dy = direction === 'up' ? -1 : direction === 'down' ? 1 : 0;
    let at: Point = { x: Math.floor(pointer.x), y: Math.floor(pointer.y) };
    for (let i = 0; i < steps; i++) {
      const next: Point = { x: at.x + dx, y: at.y + dy };
      if (next.x < 0 || next.y < 0 || next.x >= width || next.y >= height) break;
      if (monitors.length && !monitors.some((m) => next.x >= m.x && next.y >= m.y && next.x < m.x + m.width && next.y < m.y + m.height)) break;
      at = next;
    }
    pointer = at;
    virtualPointer = true;
    if (drag) dragTo(at, null);
    requestPaint();
  }

  function smartSelection(kind: 'shrinkWrap' | 'expandSelection'): void {
    if (!selection || selectionOnly() || drag || options.windowed) return;
    const area = outwardRect(selection, imageRect());
    const monitor = monitors.find((m) => m.x <= area.x && m.y <= area.y && m.x + m.width >= area.x + area.width && m.y + m.height >= area.y + area.height) ?? imageRect();
    const next = kind === 'shrinkWrap' ? shrinkWrap(area, monitor, readPixels) : expandSelection(area, windows, monitor, scale, readPixels);
    if (!next) return;
    snapped = (['left', 'right', 'top', 'bottom'] as Side[]).filter((side) =>
      side === 'left' ? next.x !== area.x : side === 'top' ? next.y !== area.y
        : side === 'right' ? next.x + next.width !== area.x + area.width : next.y + next.height !== area.y + area.height);
    snapFadeAt = performance.now() + 150; // flashes 600 ms in all
    setSelection(next);
    remember();
  }

  function cycleRatio(): void {
    if (selectionOnly() || drag) return;
    ratio = nextRatio(ratio);
    if (selection && ratio) {
      const fitted = fitToRatio(outwardRect(selection, imageRect()), ratio, imageRect());
      if (fitted) {
        selection = fitted;
        remember();
      }
    } else if (!selection) {
      showToast(ratio ? ratioLabel(ratio) : translate('editor.aspectRatioFree'));
    }
    requestPaint();
  }

  window.addEventListener('keydown', (event) => {
    if (!width && !loading) return;
    if (loading || busy) {
      event.preventDefault();
      if (event.key === 'Escape') void closeView(true);
      return;
    }
    const onButton = (event.target as HTMLElement)?.tagName === 'BUTTON';
    const command = event.ctrlKey || event.metaKey;
    if (command && event.key.toLowerCase() === 'a' && (document.activeElement === stage || !selection)) {
      event.preventDefault();
      wholeMonitor();
      return;
    }
    const direction = ARROWS[event.key];
    if (direction && !command) {
      event.preventDefault();
      if (loupeShown() && pointer) return moveVirtualPointer(direction, event.shiftKey ? 10 : 1);
      if (!selection || selectionOnly()) return;
      const bounds = imageRect();
      if (event.shiftKey) {
        setSelection(keyboardResize(outwardRect(selection, bounds), direction, bounds, ratio), true);
      } else {
        const d = { left: [-1, 0], right: [1, 0], up: [0, -1], down: [0, 1] }[direction];
        setSelection(moveRect(selection, d[0], d[1], bounds), true);
      }
      remember();
      return;
    }
    if (!command && event.key.toLowerCase() === 'c' && loupeShown() && pointer) {
      event.preventDefault();
      void copyPickedColour(false);
      return;
    }
    const matched = matchEditorKey(event, settings.editorShortcuts);
    if (matched === 'escape') {
      event.preventDefault();
      if (drag) return endDrag(true);
      const escapeAction = settings.editorEscapeAction;
      if ((escapeAction === 'copy' || escapeAction === 'save') && payload && selection && !selectionOnly() && !pickColour()) {
        void runOutput(escapeAction);
      } else {
        void closeView(true);
      }
      return;
    }
    if (matched === 'enter') {
      if (event.shiftKey || onButton || selectionOnly()) return;
      event.preventDefault();
      if (pickColour()) return void copyPickedColour(true);
      if (selection) void runOutput(defaultOutput());
      return;
    }
    if (selectionOnly() || pickColour()) return;
    if (matched === 'copy' || matched === 'save') {
      event.preventDefault();
      if (selection) void runOutput(matched);
      return;
    }
    if (drag) return;
    if (matched === 'typedSize') {
      event.preventDefault();
      openForm();
    } else if (matched === 'aspectRatio') {
      event.preventDefault();
      cycleRatio();
    } else if (matched === 'shrinkWrap' || matched === 'expandSelection') {
      event.preventDefault();
      smartSelection(matched);
    }
  });

  dock.addEventListener('click', (event) => {
    const button = (event.target as HTMLElement).closest<HTMLButtonElement>('button[data-output]');
    if (!button || button.disabled) return;
    const kind = button.dataset.output;
    if (kind === 'cancel') void closeView(true);
    else if (kind === 'copy' || kind === 'save') void runOutput(kind);
  });
  $('.entire-screen').addEventListener('click', wholeMonitor);
  window.addEventListener('resize', () => {
    if (demo && width) scale = width / Math.max(1, stage.getBoundingClientRect().width || width);
    requestPaint();
  });

  // ---- start --------------------------------------------------------------------

  if (!demo) {
    settings = await appApi.getSettings().catch(() => settings);
    void listen<{ action?: string }>('capture-ready', (e) => void openCapture(e.payload?.action));
    void listen('capture-close-request', () => void closeView(true));
    void listen('settings-changed', async () => {
      settings = await appApi.getSettings().catch(() => settings);
      await applyLanguage(settings.language);
      applyAppearance(settings.appearance);
      relabel();
      updateKeysStatus();
      requestPaint();
    });
    const legacy = localStorage.getItem('quillex.lastRegion');
    if (legacy) {
      const region = asRect((() => { try { return JSON.parse(legacy); } catch { return null; } })());
      if (region) {
        appApi.rememberCaptureRegion(region, null).then(() => localStorage.removeItem('quillex.lastRegion'), () => {});
      } else {
        localStorage.removeItem('quillex.lastRegion');
      }
    }
  }
  await applyLanguage(settings.language);
  relabel();
  await openCapture();
}
