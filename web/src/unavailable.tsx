// Views whose front end is not part of this build say so instead of showing
// anything made up. Where the view's own first read exists in the back end,
// it is asked, so a back end that is not built either speaks for itself.
import type { CommandArgs, CommandCall, CommandName } from './bridge/shell';
import { render } from 'preact';
import { applyLanguage, failureText, invoke, isShell } from './bridge';
import { appApi } from './bridge/api';

export const NOT_AVAILABLE = 'not available in this build';

// A read-only command the view would send first, with its arguments.
export type Probe = { [K in CommandName]: { command: K; args?: CommandArgs[K] } }[CommandName];

// The text to show for a view that is not built: the back end's refusal of
// the probe when it refuses, else the notice.
// Outside the desktop app there is no back end to ask.
export async function unavailableText(
  probe?: Probe,
  call: typeof invoke | null = isShell ? invoke : null,
): Promise<string> {
  if (!probe || !call) return NOT_AVAILABLE;
  try {
    await (call as CommandCall<CommandName>)(probe.command, probe.args ?? {});
  } catch (error) {
    return failureText(error) || NOT_AVAILABLE;
  }
  return NOT_AVAILABLE;
}

export async function mountUnavailable(root: HTMLElement, probe?: Probe): Promise<void> {
  try {
    await applyLanguage((await appApi.getSettings()).language);
  } catch {
    // the notice reads the same in every language
  }
  const text = await unavailableText(probe);
  root.textContent = '';
  render(
    <p class="unavailable" role="status">
      {text}
    </p>,
    root,
  );
}
