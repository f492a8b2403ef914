// The capture page as every variant shows it: the same texts, shortcuts,
// launchers and picked colours, and the report of the page's first paint.
import { applyLanguageNow, normalizeSettings, translate, type TextKey } from '../src/bridge';
import { benchReport } from './report';
import '../src/styles/main.css';
import '../src/styles/app-shell.css';

export const startedAt = performance.now();
applyLanguageNow('en');

export const settings = normalizeSettings({ language: 'en', colourFormat: 'hex' });
// A key name with markup in it, which every way must show as text.
export const MARKUP = '<b>&amp;</b>';
settings.shortcuts.region = [`CommandOrControl+Shift+${MARKUP}`];

export interface LauncherData {
  action: string;
  title: string;
  hint: string;
  icon: string;
  keys?: string[];
}

const launcher = (action: string, title: TextKey, hint: TextKey, icon: string, keys?: string[]): LauncherData => ({
  action,
  title: translate(title),
  hint: translate(hint),
  icon,
  keys,
});

export const quick: LauncherData[] = [
  launcher('repeatArea', 'settings.repeatArea', 'capture.repeatAreaHint', 'repeat', settings.shortcuts.repeatArea),
  launcher('fullscreenSave', 'capture.fullscreen', 'capture.fullscreenHint', 'monitor'),
];

export const grid: LauncherData[] = [
  launcher('captureText', 'settings.captureText', 'capture.captureTextHint', 'text'),
  launcher('captureScrolling', 'settings.captureScrolling', 'capture.captureScrollingHint', 'scroll'),
  launcher('captureDocument', 'settings.captureDocument', 'capture.captureDocumentHint', 'file'),
  launcher('capturePin', 'settings.capturePin', 'capture.capturePinHint', 'pin'),
  launcher('pinClipboard', 'capture.pinClipboard', 'capture.pinClipboardHint', 'pin'),
  launcher('activeWindow', 'capture.activeWindow', 'capture.activeWindowHint', 'window'),
  launcher('pickColour', 'settings.pickColour', 'capture.pickColourHint', 'pipette'),
  launcher('record', 'capture.quickRecording', 'capture.quickRecordingHint', 'video'),
  launcher('openDocument', 'capture.openDocument', 'capture.openDocumentHint', 'file'),
  launcher('stepCapture', 'capture.stepCapture', 'capture.stepCaptureHint', 'list'),
  launcher('stepGuides', 'capture.stepGuides', 'capture.stepGuidesHint', 'list'),
  launcher('annotateClipboard', 'settings.annotateClipboard', 'capture.annotateClipboardHint', 'clipboard'),
];

export const colours: Array<{ hex: string; text: string }> = [
  '#1f6feb',
  '#d73a49',
  '#28a745',
  '#f9c513',
  '#6f42c1',
  '#0b7285',
  '#e8590c',
  '#343a40',
].map((hex) => ({ hex, text: hex }));

export const DELAYS = [0, 3, 5, 10];
export const delayText = (d: number) =>
  d === 0 ? translate('capture.delayOff') : translate('capture.delaySeconds', { seconds: d });

// Reports when the page was built and when it was first painted.
export function report(variant: string): void {
  const builtAt = performance.now();
  let sent = false;
  const send = (paint: number | null) => {
    if (sent) return;
    sent = true;
    void benchReport({
      variant,
      startedAt,
      builtAt,
      firstPaint: paint,
      escaped: document.body.textContent?.includes(MARKUP) === true,
    });
  };
  const found = () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null;
  if (found() !== null) return send(found());
  try {
    new PerformanceObserver(() => found() !== null && send(found())).observe({ type: 'paint', buffered: true });
  } catch {
    // no paint timing: the frame after the build is the closest measure
  }
  requestAnimationFrame(() => setTimeout(() => send(found()), 500));
}
