// What the overlay asks of the back end at its end: copy or save the area,
// hand a command-line selection back, copy a picked colour, and close.
import { appApi, failureText, invoke, isShell, translate } from '../../bridge';
import { colourText } from '../colour';
import { buildExportMessage, type Draft } from '../export';
import { outwardRect, type Rect } from '../geometry';
import { remember, setSelection } from './area';
import { renderDemoEnded } from './chrome';
import { pixel, requestPaint } from './paint';
import { showToast } from './placement';
import { imageRect, type Overlay } from './state';
import { closeForm } from './typed-size';

export function defaultOutput(o: Overlay): 'copy' | 'save' {
  return o.settings.imageDestination === 'clipboard' ? 'copy' : 'save';
}

async function cropPng(o: Overlay, area: Rect): Promise<Uint8Array> {
  const canvas = document.createElement('canvas');
  canvas.width = area.width;
  canvas.height = area.height;
  canvas.getContext('2d')!.drawImage(o.el.backdrop, area.x, area.y, area.width, area.height, 0, 0, area.width, area.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  canvas.width = canvas.height = 1;
  if (!blob) throw new Error('Could not encode the image.');
  return new Uint8Array(await blob.arrayBuffer());
}

function currentDraft(o: Overlay): Draft {
  return { selection: o.selection ? outwardRect(o.selection, imageRect(o)) : null, annotations: o.annotations, cursorOn: o.cursorOn };
}

function setDockBusy(o: Overlay, kind: string, busy: boolean): void {
  o.el.dock.querySelector(`[data-output="${kind}"]`)?.classList.toggle('is-exporting', busy);
  o.el.dock.querySelectorAll('button').forEach((b) => (b.disabled = busy));
}

export async function runOutput(o: Overlay, kind: 'copy' | 'save', opts: { automatic?: boolean } = {}): Promise<boolean> {
  const payload = o.payload;
  if (o.busy || o.loading || !payload) return false;
  if (!o.selection || o.selection.width < 1 || o.selection.height < 1) {
    showToast(o, translate('editor.invalidArea'), true);
    return false;
  }
  closeForm(o);
  o.drag = null;
  o.busy = true;
  o.el.view.classList.add('busy');
  setDockBusy(o, kind, true);
  const mine = o.generation;
  remember(o);
  try {
    await o.rememberChain;
    const area = outwardRect(o.selection, imageRect(o));
    const png = await cropPng(o, area);
    if (mine !== o.generation) return false;
    if (o.demo) {
      await demoOutput(o, kind, png);
      return true;
    }
    const keepEditable = kind === 'copy' ? o.settings.keepEditableClipboard : o.settings.keepEditableCaptures;
    const message = buildExportMessage({
      action: kind,
      captureId: payload.id,
      draft: currentDraft(o),
      center: [area.x + area.width / 2, area.y + area.height / 2],
      automatic: opts.automatic,
      keepEditable,
      flattened: png,
    });
    const result = await invoke<unknown>('export_capture', message);
    if (mine !== o.generation) return false;
    if (result === 'copied') {
      await closeView(o, false);
      return true;
    }
    const saved = result && typeof result === 'object' ? (result as { saved?: unknown }).saved : undefined;
    if (typeof saved === 'string') {
      await closeView(o, false);
      return true;
    }
    if (payload.repeatSelection) await closeView(o, true);
    return false;
  } catch (error) {
    if (mine !== o.generation) return false;
    const text = failureText(error);
    if (payload.repeatSelection && !o.demo) {
      await invoke('abort_capture', { captureId: payload.id, message: text }).catch(() => {});
      await closeView(o, false, false);
    } else {
      showToast(o, text, true);
    }
    return false;
  } finally {
    o.busy = false;
    o.el.view.classList.remove('busy');
    setDockBusy(o, kind, false);
    requestPaint(o);
  }
}

async function demoOutput(o: Overlay, kind: 'copy' | 'save', png: Uint8Array): Promise<void> {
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
  await closeView(o, false);
}

// A selection-only capture hands the area to the back end and closes.
export async function completeSelection(o: Overlay): Promise<void> {
  if (!o.payload || !o.selection) return;
  const area = outwardRect(o.selection, imageRect(o));
  if (area.width < 3 || area.height < 3) return;
  const mine = o.generation;
  try {
    if (!o.demo) await appApi.completeSelection(o.payload.id, area);
    if (mine === o.generation) await closeView(o, false);
  } catch (error) {
    if (mine !== o.generation) return;
    setSelection(o, null);
    showToast(o, translate('editor.captureFailed', { error: failureText(error) }), true);
  }
}

export async function copyPickedColour(o: Overlay, close: boolean): Promise<void> {
  if (!o.pointer || !o.payload) return;
  const rgb = pixel(o, Math.floor(o.pointer.x), Math.floor(o.pointer.y));
  if (!rgb) return;
  const value = colourText(rgb, o.settings.colourFormat);
  try {
    await appApi.copyColour(value, o.demo ? undefined : { captureId: o.payload.id, rgb });
    if (close) await closeView(o, true);
    else showToast(o, translate('editor.colourCopied', { colour: value }), false, 1500);
  } catch {
    showToast(o, translate('editor.colourCopyFailed'), true);
  }
}

// `tellBackEnd` is false after abort_capture, which already ended the capture.
export async function closeView(o: Overlay, withDraft: boolean, tellBackEnd = true): Promise<void> {
  const draft = withDraft ? currentDraft(o) : null;
  const id = o.payload?.id;
  const mine = ++o.generation;
  closeForm(o);
  o.drag = null;
  o.selection = null;
  o.hovered = null;
  o.ratio = null;
  o.annotations = [];
  o.el.dock.hidden = true;
  o.el.dims.hidden = true;
  o.el.loupe.hidden = true;
  if (isShell && !o.demo && id && tellBackEnd) {
    await o.rememberChain;
    await appApi.close(id, draft).catch((error) => console.warn('Quillex capture: close failed:', failureText(error)));
  }
  if (mine !== o.generation) return;
  for (const canvas of [o.el.backdrop, o.el.stage]) canvas.width = canvas.height = 1;
  o.width = o.height = 0;
  o.payload = null;
  if (o.demo) {
    if (o.options.onDemoClose) o.options.onDemoClose();
    else renderDemoEnded(o.el.root);
  }
}
