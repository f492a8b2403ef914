// What the recording model needs of the page around it: the back end's
// commands and events, the app's own yes-or-no dialog, the clock and the
// window's focus. The desktop's form is the only one that touches the DOM.
import type { EventName } from '../bridge/shell';
import type { Invoke } from '../bridge/shell';
import { confirmQuestion, invoke, listen, onWindowWake, type Unlisten } from '../bridge';

export type Call = Invoke;

export interface Environment {
  call: Call;
  // A yes-or-no question; `button` is the confirming button's text.
  confirm: (text: string, button: string) => boolean | Promise<boolean>;
  now: () => number;
  // Subscriptions to back-end events, focus and visibility.
  listen: (event: EventName, handler: (payload: unknown) => void) => Promise<Unlisten>;
  onWake: (handler: () => void) => () => void;
  hidden: () => boolean;
}

export function desktopEnvironment(): Environment {
  return {
    call: invoke,
    confirm: confirmQuestion,
    now: () => Date.now(),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
    onWake: onWindowWake,
    hidden: () => document.hidden,
  };
}
