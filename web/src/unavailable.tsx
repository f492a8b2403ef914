// Views whose front end is not part of this build say so instead of showing
// anything made up. Where the view's own first read exists in the back end,
// it is asked, so a back end that is not built either speaks for itself.
import type { CommandArgs, CommandCall, CommandName } from './bridge/shell';
import { render } from 'preact';
import { failureText, invoke, isShell, startInSavedSettings } from './bridge';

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

// Shown in the saved language, and worded again in the language saved next
// while the window is open: the probe is asked again, so the back end's own
// refusal comes in that language too. An older answer than the latest ask
// draws nothing.
export async function mountUnavailable(root: HTMLElement, probe?: Probe): Promise<void> {
  let asks = 0;
  let drawn = false;
  const draw = async () => {
    const ask = ++asks;
    const text = await unavailableText(probe);
    if (ask !== asks) return;
    // What the page held before the first draw goes; later draws update it.
    if (!drawn) root.textContent = '';
    drawn = true;
    render(
      <p class="unavailable" role="status">
        {text}
      </p>,
      root,
    );
  };
  // Without readable settings the notice is drawn in the default language.
  await startInSavedSettings(() => void draw());
  await draw();
}
