// The capture overlay: shows the frozen desktop the back end grabbed, lets
// the user pick an area (drag, window click, handles, keys, typed size) and
// hands the area and the flattened image back to the back end. Its modules
// under overlay/: state, chrome (the controls), paint and placement, pointer
// and keyboard input, area commands, the typed-size form, opening and output.
import { appApi, applyLanguage, followSettingsChanges, invoke, isShell, listen } from '../bridge';
import { answeredPresets } from '../editor/background';
import { doubleClickWait } from '../editor/deferral';
import { onPointerImageLoad } from '../editor/marks';
import { installTooltips } from '../editor/tooltip';
import { setChromeParts } from './overlay/chrome';
import { OverlayDock, OverlayDialogs } from './overlay/dock';
import { wholeMonitor } from './overlay/area';
import { wireKeyboard } from './overlay/keyboard';
import { asRect, openCapture } from './overlay/open';
import { closeView } from './overlay/output';
import { repaintOnChange, requestPaint } from './overlay/paint';
import { relabel, updateKeysStatus } from './overlay/placement';
import { wirePointer } from './overlay/pointer';
import { createOverlay, type EditorOptions, type Overlay } from './overlay/state';
import { wireTypedSizeForm } from './overlay/typed-size';
import '../styles/editor.css';
import '../styles/capture.css';

export type { EditorOptions };

function wireControls(o: Overlay): void {
  o.el.entireScreen.addEventListener('click', () => wholeMonitor(o));
  window.addEventListener('resize', () => {
    if (o.demo && o.width.value)
      o.scale.value = o.width.value / Math.max(1, o.el.stage.getBoundingClientRect().width || o.width.value);
    requestPaint(o);
  });
}

// An area remembered by an older front end in local storage moves to the back end once.
function moveLegacyRegion(): void {
  const legacy = localStorage.getItem('quillex.lastRegion');
  if (!legacy) return;
  const region = asRect(
    (() => {
      try {
        return JSON.parse(legacy);
      } catch {
        return null;
      }
    })(),
  );
  if (region) {
    appApi.rememberCaptureRegion(region, null).then(
      () => localStorage.removeItem('quillex.lastRegion'),
      () => {},
    );
  } else {
    localStorage.removeItem('quillex.lastRegion');
  }
}

export async function mountEditor(root: HTMLElement, options: EditorOptions = {}): Promise<void> {
  const o = createOverlay(root, options, options.demo === true || !isShell);
  setChromeParts(root, { dock: () => <OverlayDock o={o} />, dialogs: () => <OverlayDialogs o={o} /> });
  // every change of what the stage shows repaints, and a cursor picture that arrives late too
  repaintOnChange(o);
  onPointerImageLoad(() => o.session.changed());
  wireTypedSizeForm(o);
  wirePointer(o);
  wireKeyboard(o);
  wireControls(o);
  installTooltips();
  if (!o.demo) {
    o.settings.value = await appApi.getSettings().catch(() => o.settings.value);
    // a click that may be half of a double-click waits the system's time
    void invoke('editor_double_click_interval').then(
      (answer) => {
        const wait = doubleClickWait(answer);
        if (wait !== null) o.session.deferral.waitMs = wait;
      },
      () => {},
    );
    o.canScan.value = await invoke('can_scan_sensitive_data').then(
      (v) => v,
      () => false,
    );
    void listen('capture-ready', (e) => void openCapture(o, e.payload.action));
    void listen('capture-close-request', () => void closeView(o, true));
    void followSettingsChanges((settings) => {
      o.settings.value = settings;
      o.presets.value = answeredPresets(settings.backgroundPresets);
      relabel(o);
      updateKeysStatus(o);
      requestPaint(o);
    });
    moveLegacyRegion();
  }
  await applyLanguage(o.settings.value.language);
  relabel(o);
  await openCapture(o);
}
