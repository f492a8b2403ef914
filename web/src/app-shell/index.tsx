// The main window: reads its settings, shows the frame, then asks for the
// recording and step capture state and the native status. It listens to the
// back end before its first call: an event sent once the page is up (a
// settings tab opened from the command line as the app starts) finds no
// listener and is gone, so what arrives early is handled once the frame is
// shown, in order.
import { render } from 'preact';
import { isShell } from '../bridge';
import { createShellCommands } from './commands';
import { listenToBackEnd } from './events';
import { createShellState } from './state';
import { AppShell } from './view';
import '../styles/app-shell.css';

export { formatElapsed } from './state';

export async function startAppShell(root: HTMLElement): Promise<void> {
  const state = createShellState();
  const commands = createShellCommands(state);
  let shown!: () => void;
  const started = new Promise<void>((resolve) => (shown = resolve));
  if (isShell) listenToBackEnd(state, commands, started);
  await commands.readSettings();
  root.textContent = '';
  render(<AppShell state={state} commands={commands} />, root);
  shown();
  void commands.readDelay();
  void commands.readPickedColours();
  if (isShell) {
    const stopClock = commands.runClock();
    window.addEventListener('beforeunload', stopClock);
    void commands.refreshRecording(true);
    void commands.readSteps();
    void commands.openSettingsIfAsked(false);
  }
  await commands.readNativeStatus();
}
