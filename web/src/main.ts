// The page's entry: picks the view from the address and mounts it.
import './styles/main.css';
import { isShell } from './bridge/shell';
import './bridge/theme';
import './bridge/tab-wrap';
import './bridge/focus-keeper';
import './bridge/field-names';

const query = new URLSearchParams(location.search);
const root = document.getElementById('app')!;
const has = (key: string) => query.has(key);

function captureMode(): void {
  document.documentElement.classList.add('capture-mode');
  document.body.classList.add('capture-mode');
}

async function route(): Promise<void> {
  if (has('pickRegion')) return (await import('./region/index')).mountRegionPicker(root);
  if (isShell && has('stepHud')) return (await import('./steps/hud')).mountStepHud(root);
  if (isShell && has('stepGuide')) return (await import('./steps/guide')).mountStepGuide(root);
  if (isShell && has('scrollingCapture')) return (await import('./scrolling/index')).mountScrollingCapture(root);
  if (isShell && has('documentReview')) return (await import('./document-review/index')).mountDocumentReview(root);
  if (isShell && has('documentChooser')) return (await import('./document-chooser/index')).mountDocumentChooser(root);
  if (isShell && has('imageEditor')) {
    const { mountImageEditor } = await import('./editor/index');
    return mountImageEditor(root);
  }
  if (has('capture') || has('demo')) {
    captureMode();
    const { mountEditor } = await import('./capture/editor');
    const fromSetup = has('fromSetup');
    return mountEditor(root, {
      demo: has('demo'),
      onDemoClose: fromSetup ? () => location.replace(location.pathname) : undefined,
    });
  }
  const { startAppShell } = await import('./app-shell/index');
  return startAppShell(root);
}

route().catch((error: unknown) => {
  root.textContent = error instanceof Error ? error.message : String(error);
});
