// Opening a capture: the payload and its frame from the back end (or the
// sample picture in the demo), the window fitted to it, the starting area,
// and the automatic outputs of repeat, full-screen and window captures.
import {
  appApi,
  applyAppearance,
  applyLanguage,
  failureMessage,
  failureText,
  invoke,
  isMac,
  isShell,
  message as said,
  translate,
} from '../../bridge';
import { answeredPresets, DEFAULT_LOOK } from '../../editor/background';
import { automaticLook } from './decisions';
import { loadPointerImages } from '../../editor/marks';
import { rulerMeasure } from '../../editor/inspect';
import { capturedCursorStroke, initialStrokes } from './cursor';
import { isNoCaptureError } from '../export';
import { outwardRect, type Rect } from '../geometry';
import { drawSample, SAMPLE_HEIGHT, SAMPLE_WIDTH } from '../sample';
import { waitForFit } from '../viewport';
import { closeView, defaultOutput, openShare, runOutput } from './output';
import { paint } from './paint';
import { placeFloating, relabel, setGuide, showToast, updateKeysStatus } from './placement';
import { closeForm, imageRect, pickColour, type CapturePayload, type Overlay } from './state';

function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    promise.then(
      (v) => (clearTimeout(timer), resolve(v)),
      (e) => (clearTimeout(timer), reject(e)),
    );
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

export function asRect(value: unknown): Rect | null {
  if (!value || typeof value !== 'object') return null;
  const { x, y, width, height } = value as Record<string, unknown>;
  return [x, y, width, height].every((n) => typeof n === 'number' && Number.isFinite(n))
    ? { x: x as number, y: y as number, width: width as number, height: height as number }
    : null;
}

async function waitForViewport(o: Overlay, mine: number): Promise<void> {
  const wantW = o.width.value / o.scale.value,
    wantH = o.height.value / o.scale.value;
  await waitForFit(
    {
      fits: () => Math.abs(window.innerWidth - wantW) <= 1 && Math.abs(window.innerHeight - wantH) <= 1,
      stale: () => mine !== o.bookkeeping.generation,
      onResize: (listener) => {
        window.addEventListener('resize', listener);
        return () => window.removeEventListener('resize', listener);
      },
      now: () => performance.now(),
    },
    1500,
    () => new Error(translate('editor.viewportTimeout')),
  );
}

async function frameImage(p: CapturePayload): Promise<CanvasImageSource> {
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

function demoPayload(): CapturePayload {
  return {
    id: 'demo',
    action: 'region',
    selectionOnly: false,
    skipBackground: false,
    originX: 0,
    originY: 0,
    width: SAMPLE_WIDTH,
    height: SAMPLE_HEIGHT,
    scaleFactor: 1,
    monitors: [{ x: 0, y: 0, width: SAMPLE_WIDTH, height: SAMPLE_HEIGHT }],
    windows: [{ x: 160, y: 120, width: 1280, height: 760 }],
    windowSelection: null,
    activeMonitor: null,
    cursor: null,
  };
}

export async function openCapture(o: Overlay, eventAction?: string): Promise<void> {
  const { view, backdrop, stage } = o.el;
  const demo = o.demo;
  const mine = ++o.bookkeeping.generation;
  closeForm(o);
  o.ratio.value = null;
  o.drag.value = null;
  o.loading.value = true;
  view.classList.add('loading');
  setGuide(o, 'editor.loadingImage');
  // The capture being opened: a failure before it becomes `payload` must
  // still end this capture, not the one shown before.
  let opening: CapturePayload | null = null;
  try {
    let p: CapturePayload;
    let picture: CanvasImageSource;
    if (demo) {
      p = demoPayload();
      picture = drawSample();
    } else {
      p = await appApi.getCapture();
      if (mine !== o.bookkeeping.generation) return;
      opening = p;
      picture = await frameImage(p);
    }
    if (mine !== o.bookkeeping.generation) return;
    o.payload.value = p;
    o.action.value = p.action ?? eventAction ?? 'region';
    o.width.value = p.width;
    o.height.value = p.height;
    o.scale.value = p.scaleFactor > 0 ? p.scaleFactor : 1;
    o.monitors.value = p.monitors;
    o.windows.value = p.windows;
    if (!demo) await waitForViewport(o, mine);
    if (mine !== o.bookkeeping.generation) return;
    for (const canvas of [backdrop, stage, o.picture]) {
      canvas.width = o.width.value;
      canvas.height = o.height.value;
      if (demo) {
        canvas.style.width = '100%';
        canvas.style.height = 'auto';
      } else {
        canvas.style.width = `${o.width.value / o.scale.value}px`;
        canvas.style.height = `${o.height.value / o.scale.value}px`;
      }
    }
    if (demo) o.scale.value = o.width.value / Math.max(1, stage.getBoundingClientRect().width || o.width.value);
    o.pictureCtx.drawImage(picture, 0, 0);
    if (!demo) o.settings.value = await appApi.getSettings().catch(() => o.settings.value);
    o.presets.value = answeredPresets(o.settings.value.backgroundPresets);
    await applyLanguage(o.settings.value.language);
    applyAppearance(o.settings.value.appearance);
    relabel(o);

    // the cursor is optional: a picture that does not load drops it
    const cursorImage = p.cursor?.dataUrl
      ? await loadImage(p.cursor.dataUrl, 1000).then(
          (img) => ({ width: img.naturalWidth, height: img.naturalHeight }),
          () => null,
        )
      : null;
    const cursor = p.cursor?.dataUrl && !cursorImage ? null : capturedCursorStroke(p.cursor, cursorImage);
    const annotations = initialStrokes(p.draft, cursor, o.settings.value.showCursor);
    await loadPointerImages(annotations);
    if (mine !== o.bookkeeping.generation) return;
    o.painter.reset();
    o.session.reset(annotations, o.scale.value, o.pictureCtx.getImageData(0, 0, o.width.value, o.height.value));
    const monitors = o.monitors.value;
    const pointScales = p.pointScales ?? [];
    const resampled = p.resampled ?? false;
    o.session.resampled = resampled;
    o.session.measureFor = (a, b) => rulerMeasure(a, b, monitors, pointScales, resampled, isMac ? 'pt' : 'dip');
    o.session.monitorAt = (at) =>
      monitors.find((m) => at.x >= m.x && at.x < m.x + m.width && at.y >= m.y && at.y < m.y + m.height) ?? null;
    // the toggle shows the capture's own cursor, also when it starts hidden
    o.session.cursor = cursor;
    o.session.chooseTool('select');
    o.look.value = automaticLook(o.presets.value, { ...p, action: o.action.value });
    o.bookkeeping.autoLook = o.look.value !== DEFAULT_LOOK;
    o.found.value = [];
    o.dialog.value = null;
    const initial =
      p.draft?.selection ??
      p.repeatSelection ??
      (o.settings.value.rememberRegion ? p.rememberedSelection : null) ??
      null;
    o.selection.value = initial ? outwardRect(initial, imageRect(o)) : null;
    if (o.action.value === 'activeWindow') {
      const win = p.windowSelection;
      if (!win) throw new Error(translate('editor.selectAreaFirst'));
      o.selection.value = outwardRect(win, imageRect(o));
    }
    if (o.action.value === 'fullscreenSave' || o.action.value === 'fullscreenUpload') o.selection.value = imageRect(o);
    if (p.initialPointer) {
      const [x, y] = p.initialPointer;
      o.pointer.value = { x, y };
    }
    setGuide(
      o,
      pickColour(o)
        ? 'editor.guidePickColour'
        : o.action.value === 'captureScrolling'
          ? 'capture.scrollingSelect'
          : o.windows.value.length
            ? 'editor.guideWindowSelect'
            : 'editor.guideSelect',
    );
    paint(o);
    if (!demo) await appApi.present(p.id);
    if (mine !== o.bookkeeping.generation) return;
    o.loading.value = false;
    view.classList.remove('loading');
    updateKeysStatus(o);
    placeFloating(o);
    if (p.repeatNotice) showToast(o, p.repeatNotice);
    if (pickColour(o)) stage.focus();
    if (p.previewOnly) return;
    if (p.repeatSelection || o.action.value === 'fullscreenSave' || o.action.value === 'activeWindow') {
      await runOutput(o, defaultOutput(o), { automatic: !p.repeatSelection });
    } else if (o.action.value === 'fullscreenUpload') {
      openShare(o, true);
    }
  } catch (error) {
    if (mine !== o.bookkeeping.generation) return;
    o.loading.value = false;
    view.classList.remove('loading');
    const text = failureText(error);
    if (isNoCaptureError(error)) {
      setGuide(o, 'editor.waiting');
      return;
    }
    const message = translate('editor.captureFailed', { error: text });
    showToast(o, said('editor.captureFailed', { error: failureMessage(error, failureText) }), true);
    const failed = opening ?? o.payload.value;
    if (isShell && !demo && failed) {
      await invoke('abort_capture', { captureId: failed.id, message }).catch(() => {});
      await closeView(o, false, false);
    }
  }
}
