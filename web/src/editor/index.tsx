// The windowed image editor: takes the waiting request, loads its image
// through the editor scheme, and hands the annotated result back.
import { render } from 'preact';
import { signal } from '@preact/signals';
import { appApi, confirmQuestion, followSettingsChanges } from '../bridge/api';
import { applyAppearance } from '../bridge/theme';
import { errorMessage, uploaderErrorText } from '../bridge/errors';
import { failureMessage, message, type Message } from '../bridge/message';
import { applyLanguage, translate } from '../bridge/i18n';
import { convertFileSrc, invoke, isShell, listen, platformFeatures } from '../bridge/shell';
import type { Bindings } from '../bridge/editor-keys';
import type { Settings } from '../bridge/settings';
import {
  agentMessage,
  closesEditor,
  flatten,
  keepsEditableCopy,
  pngDataUrl,
  savedPdfText,
  sendEditorExport,
  shareLinkText,
  type ExportResult,
} from './export';
import { comparisonSheetPng } from './comparison-sheet';
import { sameRect, strokesInCrop } from './crop';
import { destinationAddress, type Destination } from '../settings/upload-destinations';
import { guideColour, guideStrokes } from './guides';
import { escapeStep, handleEditorKey, runEscapeStep, typingIn } from './input';
import { doubleClickWait } from './deferral';
import { markPressed } from './pressed';
import { loadPointerImages, onPointerImageLoad } from './marks';
import type { Stroke } from './model';
import type { Pixels } from './pixels';
import { answeredPresets, DEFAULT_LOOK, noPresets, sameLook, type BackgroundPresets, type Look } from './background';
import { createSurface, shrinkSurface, surfaceContext } from './surface';
import { EditorSession } from './session';
import type { ScanSnapshot } from './scan';
import { EditorView } from './view';
import type { OutputAction } from './view-props';
import { saveQuickChange, type QuickKey } from './view-dialogs';
import { shareOffer } from './share';
import { installTooltips } from './tooltip';
import '../styles/editor.css';

interface EditorRequest {
  id: string;
  annotations: Stroke[];
  document: boolean;
  allowText: boolean;
  // no file or history entry holds the image: only the editor has it
  unsaved?: boolean;
}

const LOAD_TIMEOUT_MS = 60_000;

function loadImage(id: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const timer = setTimeout(() => {
      image.src = '';
      reject(new Error('timeout'));
    }, LOAD_TIMEOUT_MS);
    // The scheme answers with a CORS grant, so the canvas stays readable.
    image.crossOrigin = 'anonymous';
    image.onload = () => {
      clearTimeout(timer);
      if (image.naturalWidth > 0) resolve(image);
      else reject(new Error('empty image'));
    };
    image.onerror = () => {
      clearTimeout(timer);
      reject(new Error('undecodable image'));
    };
    image.src = convertFileSrc(id, 'quillex-editor');
  });
}

// The picture's pixels once, for the ruler's runs and the contrast samples.
function readPixels(image: HTMLImageElement): Pixels {
  const canvas = createSurface(image.naturalWidth, image.naturalHeight);
  try {
    const ctx = surfaceContext(canvas);
    ctx.drawImage(image, 0, 0);
    return ctx.getImageData(0, 0, canvas.width, canvas.height);
  } finally {
    shrinkSurface(canvas);
  }
}

export async function mountImageEditor(root: HTMLElement): Promise<void> {
  const session = new EditorSession();
  session.doubleClickCopy = () => settings?.editorDoubleClickCopy === true;
  onPointerImageLoad(() => session.changed());
  const image = signal<HTMLImageElement | null>(null);
  const busy = signal(false);
  const toast = signal<{ text: Message; error: boolean; link?: string } | null>(null);
  const overview = signal(false);
  const look = signal<Look>(DEFAULT_LOOK);
  const presets = signal<BackgroundPresets>(noPresets());
  let settings: Settings | null = null;
  let bindings: Bindings = {};
  let current: EditorRequest | null = null;
  let toastTimer: ReturnType<typeof setTimeout> | undefined;

  // `lasts` null: the toast stays until the next one.
  const show = (text: Message, error = false, lasts: number | null = 4000, link?: string) => {
    clearTimeout(toastTimer);
    toast.value = { text, error, link };
    if (!error && lasts !== null) toastTimer = setTimeout(() => (toast.value = null), lasts);
  };

  const take = (next: Settings) => {
    settings = next;
    bindings = next.editorShortcuts;
    presets.value = answeredPresets(next.backgroundPresets);
  };
  const loadSettings = async () => {
    try {
      const next = await appApi.getSettings();
      applyAppearance(next.appearance);
      await applyLanguage(next.language);
      take(next);
    } catch (error) {
      show(failureMessage(error, errorMessage), true);
    }
  };
  await loadSettings();

  // a click that may be half of a double-click waits the system's time
  void invoke('editor_double_click_interval').then(
    (answer) => {
      const wait = doubleClickWait(answer);
      if (wait !== null) session.deferral.waitMs = wait;
    },
    () => {},
  );

  let canScan = false;
  try {
    canScan = await invoke('can_scan_sensitive_data');
  } catch {
    // no scan offered
  }

  // The scan works on a snapshot of the picture and its strokes; an answer
  // for an older one closes the panel.
  const scanSnapshot = (): ScanSnapshot | null => {
    const picture = image.value;
    const request = current;
    if (!picture || !request || busy.value || session.drag) return null;
    const strokes = session.history.strokes;
    const crop = session.area();
    return {
      crop,
      render: async () => (await flatten(picture, strokes, false, null, crop)).flattened,
      current: () =>
        current === request &&
        image.value === picture &&
        session.history.strokes === strokes &&
        sameRect(session.area(), crop),
    };
  };

  // The state the unsaved-changes question compares with: the strokes, the
  // area and the look when the image was opened or last uploaded. An image
  // that exists nowhere else (a scrolling result) counts as unsaved from the
  // start: closing it would lose it.
  let saved: { strokes: readonly Stroke[]; look: Look; area: ReturnType<typeof session.area>; held: boolean } = {
    strokes: [],
    look: DEFAULT_LOOK,
    area: session.area(),
    held: true,
  };
  const markSaved = (held = true) =>
    (saved = { strokes: session.history.strokes, look: look.value, area: session.area(), held });
  const unsaved = () =>
    image.value !== null &&
    (!saved.held ||
      session.history.strokes !== saved.strokes ||
      !sameLook(look.value, saved.look) ||
      !sameRect(session.area(), saved.area));
  let loading = false;
  let closing = false;
  const inUse = () =>
    busy.value ||
    loading ||
    closing ||
    session.drag !== null ||
    session.dockDrag ||
    // the unsaved-changes question is one of its dialogs: a second close or
    // request while it is open would ask again over it
    questionOpen.value ||
    document.querySelector('.editor-dialog, .editor-popover') !== null;

  const clear = () => {
    image.value = null;
    current = null;
    session.reset([]);
    look.value = DEFAULT_LOOK;
    markSaved();
  };

  const questionOpen = signal(false);
  const discardAsked = async () => {
    questionOpen.value = true;
    try {
      return await confirmQuestion(translate('editor.unsavedImage'), translate('settings.editorEscapeDiscard'));
    } finally {
      questionOpen.value = false;
    }
  };

  // `ask` is false after a finished output: the editor hides without asking.
  const close = async (ask = true) => {
    if (ask && inUse()) return;
    if (ask && unsaved() && !(await discardAsked())) return;
    closing = true;
    try {
      await invoke('hide_image_editor');
      clear();
    } catch (error) {
      show(failureMessage(error, errorMessage), true);
    } finally {
      closing = false;
    }
  };

  // What an answer shows when the editor stays open.
  const report = (result: ExportResult) => {
    if (typeof result !== 'object') return;
    if ('savedPdf' in result) {
      if (result.savedPdf === null) return;
      show(() => savedPdfText(result.savedPdf!.path, result.savedPdf!.warnings), false, 8000);
    } else if ('uploaded' in result) {
      const { url, copied } = result.uploaded;
      show(() => shareLinkText(url, copied), false, null, url);
    }
  };

  const output = async (action: OutputAction | 'upload', destination?: Destination) => {
    const picture = image.value;
    const request = current;
    if (!picture || !request || busy.value) return;
    // only a document page has a page to write back into
    if (action === 'document' && !request.document) return;
    // a waiting click lands first, then a drag ends as if released; one
    // that opens the note dialog stops the output
    if (session.settle() || session.finishDrag()) return;
    busy.value = true;
    const pressed = markPressed(root);
    try {
      const keep = settings ? keepsEditableCopy(action, settings) : false;
      const strokes = session.history.strokes;
      // guides go into the flattened image only, never into the editable copy
      const crop = session.area();
      const drawn = session.inspect.value.includeGuides
        ? [...strokes, ...guideStrokes(session.guides, crop, guideColour())]
        : strokes;
      const { flattened, source } = await flatten(picture, drawn, keep, look.value, crop);
      if (current !== request) return;
      if (destination) show(message('editor.uploading'), false, null);
      const result = await sendEditorExport({
        action,
        flattened,
        source,
        annotations: keep ? strokesInCrop(strokes, crop) : undefined,
        destinationId: destination?.id,
        confirmedTarget: destination ? destinationAddress(destination) : undefined,
      });
      if (current !== request) return;
      // an upload counts as saved even when the editor stays open
      if (typeof result === 'object' && 'uploaded' in result) markSaved();
      if (closesEditor(result)) {
        busy.value = false;
        toast.value = null;
        await close(false);
      } else report(result);
    } catch (error) {
      if (current === request) show(failureMessage(error, uploaderErrorText), true);
    } finally {
      busy.value = false;
      pressed();
    }
  };

  // The share confirmation offers the configured destinations.
  const offerShare = () => {
    const offer = settings ? shareOffer(settings, false) : null;
    if (!offer) show(message('upload.destinationMissing'), true);
    return offer;
  };

  // The colour-vision comparison of the flattened crop, saved where the user chooses.
  const compare = async () => {
    const picture = image.value;
    const request = current;
    if (!picture || !request || busy.value || session.drag) return;
    busy.value = true;
    try {
      const png = await comparisonSheetPng(picture, session.history.strokes, session.area());
      const result = await sendEditorExport({ action: 'saveAs', flattened: png });
      if (current === request && typeof result === 'object' && 'saved' in result && result.saved !== null) {
        show(message('editor.vision.exported'));
      }
    } catch (error) {
      if (current === request) show(message('editor.vision.exportFailed', { error: errorMessage(error) }), true);
    } finally {
      busy.value = false;
    }
  };

  const saveQuickSetting = (change: Partial<Pick<Settings, QuickKey>>) =>
    saveQuickChange(change, (saved) => (settings = saved));

  // The agent output: the framed composition or the flattened image, with
  // where the picture sits in it and the strokes.
  const sendToAgent = async (): Promise<Message | null> => {
    const picture = image.value;
    const request = current;
    if (!picture || !request || busy.value) return message('editor.sendToAgentFailed');
    busy.value = true;
    try {
      await invoke(
        'send_to_agent',
        await agentMessage(picture, session.history.strokes, look.value, session.area(), request.id),
      );
      if (current === request) show(message('editor.sentToAgent'));
      return null;
    } catch {
      return message('editor.sendToAgentFailed');
    } finally {
      busy.value = false;
    }
  };

  const finish = (id: string, outcome: 'opened' | 'busy' | 'cancelled' | 'invalid') =>
    invoke('finish_editor_request', { id, outcome });

  const handleOne = async (): Promise<void> => {
    const request = await (invoke('pending_editor_image') as Promise<EditorRequest | null>);
    if (!request) return;
    try {
      if (inUse()) {
        await finish(request.id, 'busy');
        return;
      }
      if (unsaved() && !(await discardAsked())) {
        await finish(request.id, 'cancelled');
        return;
      }
      loading = true;
      const previous = { image: image.value, current };
      image.value = null;
      let picture: HTMLImageElement;
      try {
        picture = await loadImage(request.id);
      } catch {
        throw new Error(translate('media.loadFailed'));
      }
      const annotations = Array.isArray(request.annotations) ? request.annotations : [];
      await loadPointerImages(annotations);
      if ((await finish(request.id, 'opened')) !== true) {
        // withdrawn meanwhile: the editor stays as it was
        image.value = previous.image;
        return;
      }
      current = request;
      session.reset(annotations, 1, readPixels(picture), request.allowText !== false);
      session.chooseTool('select');
      // this window never applies a preset by itself
      look.value = DEFAULT_LOOK;
      image.value = picture;
      markSaved(request.unsaved !== true);
    } catch (error) {
      await finish(request.id, 'invalid').catch(() => false);
      if (image.value === null) clear();
      show(failureMessage(error, errorMessage), true);
    } finally {
      loading = false;
    }
  };

  // Requests strictly one after the other; one that arrives meanwhile makes
  // the loop run once more.
  let handling = false;
  let again = false;
  const open = async () => {
    if (handling) {
      again = true;
      return;
    }
    handling = true;
    try {
      do {
        again = false;
        await handleOne().catch((error) => show(failureMessage(error, errorMessage), true));
      } while (again);
    } finally {
      handling = false;
    }
  };

  const primary = () => (settings?.imageDestination === 'clipboard' ? 'copy' : 'save');
  // One component reads every signal, so any change renders the view again.
  const App = () => (
    <EditorView
      session={session}
      image={image.value}
      bindings={bindings}
      busy={busy.value}
      toast={toast.value}
      revision={session.revision.value}
      primary={primary()}
      pins={platformFeatures.pins}
      documentPage={current?.document === true}
      onOutput={(a) => void output(a)}
      onCancel={() => void close()}
      questionOpen={questionOpen.value}
      notify={(text, lasts) => show(text, false, lasts ?? 4000)}
      scan={canScan && current?.allowText !== false ? scanSnapshot : null}
      ai={
        isShell && settings
          ? {
              settings: {
                aiProvider: settings.aiProvider,
                aiModel: settings.aiModel,
                aiDefaultPrompt: settings.aiDefaultPrompt,
              },
              image: async () =>
                pngDataUrl(
                  (await flatten(image.value!, session.history.strokes, false, look.value, session.area())).flattened,
                ),
              sendToAgent,
            }
          : null
      }
      shell={isShell}
      share={{ offer: offerShare, upload: (d) => void output('upload', d) }}
      onCompare={() => void compare()}
      quickSettings={{ settings, save: saveQuickSetting, notify: show }}
      overview={{ open: overview.value, setOpen: (o) => (overview.value = o) }}
      background={{
        look: look.value,
        presets: presets.value,
        onLook: (l) => (look.value = l),
        onPresets: (p) => (presets.value = p),
        onReload: () => void loadSettings(),
      }}
    />
  );
  render(<App />, root);
  installTooltips();

  document.addEventListener('keydown', (event) => {
    // an open dialog (note, scan, background) takes no editor keys
    if (event.defaultPrevented || !image.value || document.querySelector('.editor-dialog')) return;
    const target = event.target as HTMLElement | null;
    if (typingIn(target as HTMLInputElement | null) && event.key !== 'Escape') return;
    // Enter and Space on a focused button or menu item press that button.
    if ((event.key === 'Enter' || event.key === ' ') && target?.closest('button, [role="menu"]')) return;
    const used = handleEditorKey(event, session, bindings, {
      output: (action) => void output(action === 'enter' ? primary() : action),
      escape: () =>
        runEscapeStep(session, escapeStep(session, settings?.editorEscapeAction, image.value !== null), {
          close: () => void close(),
          output: (action) => void output(action),
        }),
      overview: () => {
        if (!session.drag && !session.dockDrag) overview.value = true;
      },
    });
    if (used) event.preventDefault();
  });

  await listen('image-editor-request', () => void open());
  await listen('image-editor-close-request', () => {
    if (!handling) void close();
  });
  await followSettingsChanges(take);
  await open();
}
