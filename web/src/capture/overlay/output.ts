// What the overlay asks of the back end at its end: copy or save the area,
// hand a command-line selection back, copy a picked colour, and close.
import {
  appApi,
  failureMessage,
  failureText,
  fill,
  invoke,
  isShell,
  message,
  translate,
  uploaderErrorText,
} from '../../bridge';
import { comparisonSheetPng } from '../../editor/comparison-sheet';
import { DEFAULT_LOOK, isActive } from '../../editor/background';
import { strokesInCrop } from '../../editor/crop';
import { flatten, savedPdfText, shareLinkText } from '../../editor/export';
import { markPressed } from '../../editor/pressed';
import { createSurface, shrinkSurface, surfaceContext } from '../../editor/surface';
import { shareOffer } from '../../editor/share';
import { guideColour, guideStrokes } from '../../editor/guides';
import type { Destination } from '../../settings/upload-destinations';
import { colourText } from '../colour';
import { buildExportMessage, type Draft } from '../export';
import {
  demoSaveFile,
  exportRequest,
  keepsEditable,
  needsSource,
  pngSize,
  settleAnswer,
  type ExportAnswer,
  type OverlayAction,
} from './decisions';
import { fitToRatio, outwardRect, type Point, type Rect } from '../geometry';
import { renderDemoEnded } from './chrome';
import { pixel, requestPaint } from './paint';
import { showToast, updateKeysStatus } from './placement';
import { remember, setSelection } from './selection';
import {
  closeForm,
  css,
  cursorShown,
  exportArea,
  imageRect,
  outputsBlocked,
  selectionOnly,
  type Overlay,
} from './state';

export function defaultOutput(o: Overlay): 'copy' | 'save' {
  return o.settings.value.imageDestination === 'clipboard' ? 'copy' : 'save';
}

export type { OverlayAction };

export interface RunOptions {
  automatic?: boolean;
  // save: the user chooses the file location
  target?: 'ask';
  // upload: the confirmed destination
  destination?: Destination;
}

function currentDraft(o: Overlay): Draft {
  const annotations = o.session.history.strokes as unknown[];
  return {
    selection: o.selection.value ? outwardRect(o.selection.value, imageRect(o)) : null,
    annotations,
    cursorOn: cursorShown(o),
  };
}

function setDockBusy(o: Overlay, busy: boolean): void {
  o.busy.value = busy;
  o.el.view.classList.toggle('busy', busy);
}

// The guides drawn into the flattened image when the ruler option asks for
// them; the editable copy never has them.
function exportGuides(o: Overlay, area: Rect) {
  return o.session.inspect.value.includeGuides ? guideStrokes(o.session.guides, area, guideColour()) : [];
}

// The flattened image with the strokes drawn (framed when a background
// look is on), and the editable source when one is kept and the image is
// not plain.
async function buildOverlayExport(o: Overlay, kind: OverlayAction, area: Rect, opts: RunOptions): Promise<Uint8Array> {
  const session = o.session;
  const keep = keepsEditable(kind, o.settings.value, o.demo);
  const strokes = session.history.strokes;
  const guides = exportGuides(o, area);
  const framed = isActive(o.look.value);
  const withSource = needsSource(keep, strokes.length, guides.length, framed);
  const { flattened, source } = await flatten(o.picture, [...strokes, ...guides], withSource, o.look.value, area);
  return buildExportMessage(
    exportRequest(
      {
        kind,
        captureId: o.payload.value!.id,
        draft: currentDraft(o),
        area,
        strokes,
        keep,
        framed,
        flattened,
        source,
        framedSize: framed ? pngSize(flattened) : undefined,
        automatic: opts.automatic,
        target: opts.target,
        destination: opts.destination,
      },
      strokesInCrop,
    ),
  );
}

// Whether the overlay closes after this answer; otherwise what it shows.
function settle(o: Overlay, result: ExportAnswer): boolean {
  const settled = settleAnswer(result);
  if (settled.close) return true;
  const toast = settled.toast;
  if (toast?.key === 'pdf') {
    showToast(o, () => savedPdfText(toast.path, toast.warnings), false, 8000);
  } else if (toast?.key === 'link') {
    showToast(o, () => shareLinkText(toast.url, toast.copied), false, null, toast.url);
  }
  return false;
}

export async function runOutput(o: Overlay, kind: OverlayAction, opts: RunOptions = {}): Promise<boolean> {
  const payload = o.payload.value;
  if (o.busy.value || o.loading.value || !payload || outputsBlocked(o)) return false;
  // a waiting click lands first, then a drag ends as if released; one that
  // opens the note dialog stops the output
  if (o.session.settle()) return false;
  endDrag(o, false);
  if (o.session.settle() || o.dialog.value?.kind === 'note') return false;
  const area = exportArea(o);
  if (!area) {
    showToast(o, message('editor.invalidArea'), true);
    return false;
  }
  if (kind === 'upload' && !opts.destination) {
    showToast(o, message('upload.destinationMissing'), true);
    return false;
  }
  closeForm(o);
  const pressed = markPressed(o.el.dock);
  setDockBusy(o, true);
  const mine = o.bookkeeping.generation;
  remember(o);
  try {
    await o.bookkeeping.rememberChain;
    if (o.demo) {
      if (kind === 'upload') throw new Error(translate('editor.uploadDemo'));
      const drawn = [...o.session.history.strokes, ...exportGuides(o, area)];
      const { flattened } = await flatten(o.picture, drawn, false, o.look.value, area);
      if (mine !== o.bookkeeping.generation) return false;
      if (kind === 'copy' || kind === 'save') await demoOutput(o, kind, flattened);
      return true;
    }
    const request = await buildOverlayExport(o, kind, area, opts);
    if (mine !== o.bookkeeping.generation) return false;
    if (kind === 'upload') showToast(o, message('editor.uploading'), false, null);
    const result = await invoke('export_capture', request);
    if (mine !== o.bookkeeping.generation) return false;
    if (settle(o, result)) {
      if (kind === 'upload') o.el.toast.hidden = true;
      setDockBusy(o, false);
      await closeView(o, false);
      return true;
    }
    // a repeat capture that saved nothing ends with its draft
    if (kind === 'save' && payload.repeatSelection) await closeView(o, true);
    return false;
  } catch (error) {
    if (mine !== o.bookkeeping.generation) return false;
    const text = uploaderErrorText(error);
    if (payload.repeatSelection && !o.demo) {
      await invoke('abort_capture', { captureId: payload.id, message: text }).catch(() => {});
      await closeView(o, false, false);
    } else {
      showToast(o, failureMessage(error, uploaderErrorText), true);
    }
    return false;
  } finally {
    if (o.busy.value) setDockBusy(o, false);
    pressed();
    requestPaint(o);
  }
}

// The colour-vision comparison of the area: saved where the user chooses,
// with the draft, and the overlay closes once it is written; a
// demonstration downloads it.
export async function exportComparison(o: Overlay): Promise<void> {
  const payload = o.payload.value;
  const area = exportArea(o);
  if (!payload || !area || o.busy.value || o.loading.value || o.session.drag || o.drag.value) return;
  setDockBusy(o, true);
  const mine = o.bookkeeping.generation;
  try {
    const png = await comparisonSheetPng(o.picture, o.session.history.strokes, area);
    if (mine !== o.bookkeeping.generation) return;
    if (o.demo || !payload.id) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
      link.download = `quillex-comparison-${Date.now()}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
      return;
    }
    const message = buildExportMessage({
      action: 'save',
      captureId: payload.id,
      draft: currentDraft(o),
      target: 'ask',
      keepEditable: false,
      flattened: png,
    });
    const result = await invoke('export_capture', message);
    if (mine !== o.bookkeeping.generation) return;
    if (settleAnswer(result).close) {
      setDockBusy(o, false);
      await closeView(o, false);
    }
  } catch (error) {
    if (mine === o.bookkeeping.generation)
      showToast(o, () => fill(translate('editor.vision.exportFailed'), { error: failureText(error) }), true);
  } finally {
    if (o.busy.value) setDockBusy(o, false);
    requestPaint(o);
  }
}

// The share confirmation: the configured destinations with the default
// preselected; an automatic upload offers only that one.
export function openShare(o: Overlay, automatic: boolean): void {
  if (o.demo) {
    showToast(o, message('editor.shareDemo'), true);
    return;
  }
  const offer = shareOffer(o.settings.value, automatic);
  if (!offer) {
    showToast(o, message('upload.destinationMissing'), true);
    return;
  }
  o.dialog.value = { kind: 'share', offer, automatic };
}

// The PNG again in another format; null when the page cannot write it.
async function reencode(png: Blob, type: string, quality?: number): Promise<Blob | null> {
  const bitmap = await createImageBitmap(png);
  const canvas = createSurface(bitmap.width, bitmap.height);
  try {
    surfaceContext(canvas).drawImage(bitmap, 0, 0);
    const out = await new Promise<Blob | null>((done) => canvas.toBlob(done, type, quality));
    // a page that cannot write the format gives PNG instead
    return out && out.type === type ? out : null;
  } finally {
    bitmap.close();
    shrinkSurface(canvas);
  }
}

async function demoOutput(o: Overlay, kind: 'copy' | 'save', png: Uint8Array): Promise<void> {
  const blob = new Blob([png], { type: 'image/png' });
  if (kind === 'copy') {
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
  } else {
    let file = demoSaveFile(o.settings.value, isActive(o.look.value), Date.now());
    let saved: Blob = blob;
    if (file.type !== 'image/png') {
      const other = await reencode(blob, file.type, file.quality);
      if (other) saved = other;
      else file = { name: file.name.replace(/\.\w+$/, '.png'), type: 'image/png' };
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(saved);
    link.download = file.name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }
  setDockBusy(o, false);
  await closeView(o, false);
}

// A selection-only capture hands the area to the back end and closes.
export async function completeSelection(o: Overlay): Promise<void> {
  if (!o.payload.value || !o.selection.value) return;
  const area = outwardRect(o.selection.value, imageRect(o));
  if (area.width < 3 || area.height < 3) return;
  // a framed pin goes out as the framed image, through the pin export
  if (o.action.value === 'capturePin' && isActive(o.look.value)) {
    await runOutput(o, 'pin');
    return;
  }
  const mine = o.bookkeeping.generation;
  try {
    if (!o.demo) await appApi.completeSelection(o.payload.value.id, area);
    if (mine === o.bookkeeping.generation) await closeView(o, false);
  } catch (error) {
    if (mine !== o.bookkeeping.generation) return;
    setSelection(o, null);
    showToast(o, message('editor.captureFailed', { error: failureMessage(error, failureText) }), true);
  }
}

export async function copyPickedColour(o: Overlay, close: boolean): Promise<void> {
  if (!o.pointer.value || !o.payload.value) return;
  const rgb = pixel(o, Math.floor(o.pointer.value.x), Math.floor(o.pointer.value.y));
  if (!rgb) return;
  const value = colourText(rgb, o.settings.value.colourFormat);
  try {
    await appApi.copyColour(value, o.demo ? undefined : { captureId: o.payload.value.id, rgb });
    if (close) await closeView(o, true);
    else showToast(o, message('editor.colourCopied', { colour: value }), false, 1500);
  } catch {
    showToast(o, message('editor.colourCopyFailed'), true);
  }
}

// `tellBackEnd` is false after abort_capture, which already ended the capture.
export async function closeView(o: Overlay, withDraft: boolean, tellBackEnd = true): Promise<void> {
  const draft = withDraft ? currentDraft(o) : null;
  const id = o.payload.value?.id;
  const mine = ++o.bookkeeping.generation;
  closeForm(o);
  o.drag.value = null;
  o.selection.value = null;
  o.hovered.value = null;
  o.ratio.value = null;
  // the draft above keeps the strokes; the view drops them with the capture
  o.session.reset([]);
  o.painter.reset();
  o.look.value = DEFAULT_LOOK;
  o.dialog.value = null;
  o.found.value = [];
  o.bookkeeping.dockDrag = null;
  o.dockAt.value = null;
  o.el.dock.hidden = true;
  o.el.dims.hidden = true;
  o.el.loupe.hidden = true;
  if (isShell && !o.demo && id && tellBackEnd) {
    await o.bookkeeping.rememberChain;
    await appApi.close(id, draft).catch((error) => console.warn('Quillex capture: close failed:', failureText(error)));
  }
  if (mine !== o.bookkeeping.generation) return;
  for (const canvas of [o.el.backdrop, o.el.stage, o.picture]) canvas.width = canvas.height = 1;
  o.session.pixels = null;
  o.width.value = o.height.value = 0;
  o.payload.value = null;
  if (o.demo) {
    if (o.options.onDemoClose) o.options.onDemoClose();
    else renderDemoEnded(o.el.root);
  }
}

// A press, move or release handed to the editor session ends here; a new
// text or bubble waits for its text in the note dialog.
function endAnnotation(o: Overlay, p: Point | null, shift: boolean): void {
  if (p) o.session.release(p, shift, css(o, 1));
  // nothing of a cancelled one stays, also not the guide it made
  else o.session.cancelDrag();
}

export function endDrag(o: Overlay, cancelled: boolean, at: Point | null = null, shift = false): void {
  const finished = o.drag.value;
  o.drag.value = null;
  if (!finished) return;
  if (finished.kind === 'annotate') {
    endAnnotation(o, cancelled ? null : (at ?? o.pointer.value), shift);
    return;
  }
  if (cancelled) {
    o.selection.value = selectionOnly(o) ? null : finished.before;
    o.snapped.value = [];
    return;
  }
  if (finished.kind === 'select' && finished.windowPress) {
    let win = outwardRect(finished.windowPress, imageRect(o));
    if (o.ratio.value) win = fitToRatio(win, o.ratio.value, imageRect(o)) ?? win;
    o.selection.value = win;
  }
  if (o.selection.value) {
    const r = outwardRect(o.selection.value, imageRect(o));
    o.selection.value = r.width < 3 || r.height < 3 ? null : r;
  }
  o.bookkeeping.snapFadeAt = performance.now();
  if (o.selection.value) {
    remember(o);
    if (selectionOnly(o)) void completeSelection(o);
  }
  updateKeysStatus(o);
}
