// What reaches the main window from outside its page: the back end's events
// and the window regaining focus or coming into view.
import type { EventName, EventPayload } from '../bridge/shell';
import { listen, message, onWindowWake } from '../bridge';
import type { ShellCommands } from './commands';
import type { ShellState } from './state';

// Events heard before `started` wait for it.
export function listenToBackEnd(state: ShellState, commands: ShellCommands, started: Promise<void>): void {
  const on = <E extends EventName>(event: E, handler: (payload: EventPayload[E]) => void) => {
    void listen(event, (e) => void started.then(() => handler(e.payload)));
  };
  on('recording-changed', () => void commands.refreshRecording(true));
  on('recording-quick-saved', (path) => commands.showStatus(message('rec.savedTo', { path: String(path) })));
  on('recording-quick-error', (message) => commands.showError(String(message)));
  on('recording-setup-requested', (options) => void commands.openRecordingSetup(options));
  on('settings-requested', () => void commands.switchPage('settings'));
  on('open-settings-tab', (tab) => void commands.switchPage('settings', typeof tab === 'string' ? { tab } : undefined));
  on('next-capture-delay-changed', () => void commands.readDelay());
  on('launcher-settings-requested', () => void commands.openSettingsIfAsked(true));
  on('capture-error', (message) => commands.showError(String(message)));
  on('image-editor-error', (message) => commands.showError(String(message)));
  on('history-error', (said) => commands.showError(message('app.historyUpdateFailed', { error: String(said) })));
  on('settings-changed', () => void commands.onSettingsChanged());
  on('history-changed', () => commands.historyChanged());
  on('picked-colours-changed', () => state.page.value === 'capture' && void commands.readPickedColours());
  on('step-capture-state', (steps) => commands.stepStateChanged(steps));
  on('step-capture-empty', () => commands.showOutcome(message('steps.empty')));
  // What changed behind the window's back: the history that changed while
  // it was hidden, and the recording's state.
  onWindowWake(
    () =>
      void started.then(() => {
        commands.reloadStaleHistory();
        if (state.page.value !== 'recording') void commands.refreshRecording();
      }),
  );
}
