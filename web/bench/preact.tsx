// The capture page as the main window builds it: the Preact component over
// the window's signals.
import { render } from 'preact';
import { CapturePage } from '../src/app-shell/capture-page';
import type { ShellCommands } from '../src/app-shell/commands';
import { createShellState } from '../src/app-shell/state';
import { colours, report, settings } from './fixture';

const state = createShellState();
state.settings.value = settings;
state.pickedColours.value = colours.map((c) => [
  parseInt(c.hex.slice(1, 3), 16),
  parseInt(c.hex.slice(3, 5), 16),
  parseInt(c.hex.slice(5, 7), 16),
]);
// The page's buttons are not pressed here, so no commands are needed behind them.
const commands = {} as ShellCommands;
render(<CapturePage state={state} commands={commands} />, document.getElementById('app')!);
report('preact');
