import { describe, expect, it, vi } from 'vitest';
import { MAIN_WINDOW_ANSWERS, emitNow, holdSettingsRead, sent, startIn } from './language-shell';

// The app sends its events to a page that runs as soon as the page is up;
// the main window is up before its settings are read, and a tab asked for
// from the command line while it starts must not be lost.
describe('the main window as it starts', () => {
  it('opens a settings tab asked for while its settings are still being read', async () => {
    const release = holdSettingsRead();
    const content = await startIn('en', MAIN_WINDOW_ANSWERS);
    const { startAppShell } = await import('../src/app-shell/index');
    void startAppShell(content as unknown as HTMLElement);
    await vi.waitFor(() => expect(sent.map((c) => c.command)).toContain('get_settings'), { timeout: 3000 });
    emitNow('open-settings-tab', 'keys');
    release();
    const selected = () =>
      content.find((e) => e.getAttribute('role') === 'tab' && e.getAttribute('aria-selected') === 'true');
    await vi.waitFor(() => expect(selected()?.getAttribute('data-tab')).toBe('keys'), { timeout: 3000 });
  });
});
