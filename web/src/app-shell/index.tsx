// The main window: reads its settings, shows the frame, then asks for the
// recording and step capture state and the native status.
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
  await commands.readSettings();
  root.textContent = '';
  render(<AppShell state={state} commands={commands} />, root);
  void commands.readDelay();
  void commands.readPickedColours();
  if (isShell) {
    const stopClock = commands.runClock();
    window.addEventListener('beforeunload', stopClock);
    void commands.refreshRecording(true);
    void commands.readSteps();
    listenToBackEnd(state, commands);
    void commands.openSettingsIfAsked(false);
  }
  await commands.readNativeStatus();
}
