// The page's entry: picks the view from the address and mounts it.
import './styles/main.css';
import { isShell } from './bridge/shell';
import './bridge/theme';

const query = new URLSearchParams(location.search);
const root = document.getElementById('app')!;
const has = (key: string) => query.has(key);

function captureMode(): void {
  document.documentElement.classList.add('capture-mode');
  document.body.classList.add('capture-mode');
}

async function route(): Promise<void> {
  if (has('pickRegion')) return (await import('./unavailable')).mountUnavailable(root);
  if (isShell && (has('stepGuide') || has('stepHud'))) return (await import('./unavailable')).mountUnavailable(root);
  if (isShell && has('scrollingCapture')) return (await import('./unavailable')).mountUnavailable(root);
  if (isShell && has('documentReview')) return (await import('./unavailable')).mountUnavailable(root);
  if (isShell && has('documentChooser')) return (await import('./unavailable')).mountUnavailable(root);
  if (isShell && has('imageEditor')) {
    captureMode();
    return (await import('./unavailable')).mountUnavailable(root);
  }
  if (has('capture') || has('demo')) {
    captureMode();
    const { mountEditor } = await import('./capture/editor');
    const fromSetup = has('fromSetup');
    return mountEditor(root, {
      demo: has('demo') || !isShell,
      onDemoClose: fromSetup ? () => location.replace(location.pathname) : undefined,
    });
  }
  const { startAppShell } = await import('./app-shell');
  return startAppShell(root);
}

route().catch((error: unknown) => {
  root.textContent = error instanceof Error ? error.message : String(error);
});
