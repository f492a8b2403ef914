// The web-view shell's script interface as the views use it. The desktop
// app injects `window.__QUILLEX__` before any script of the page runs; in an
// ordinary browser it is absent and the views run their preview.

import type { CommandAnswer, CommandArgs, CommandName, EventName, EventPayload } from './commands.generated';

export type { CommandAnswer, CommandArgs, CommandName, EventName, EventPayload } from './commands.generated';

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

// A one-way channel from a command back to the page; it is passed as an
// argument, where it travels as the text "__CHANNEL__:<id>".
export interface ShellChannel {
  readonly id: number;
  close(): void;
}

interface ShellInterface {
  readonly label: string;
  Channel: new (onmessage: (message: unknown) => void) => ShellChannel;
  invoke(command: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<Unlisten>;
  convertFileSrc(path: string, scheme: string): string;
}

function shellInterface(): ShellInterface | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as { __QUILLEX__?: ShellInterface }).__QUILLEX__;
}

export const isShell: boolean = shellInterface() !== undefined;

export const OUTSIDE_SHELL = 'This command needs the desktop app.';

export function windowLabel(): string {
  return shellInterface()?.label ?? '';
}

// A command by its snake_case name with one object of camelCase arguments,
// or a raw body (ArrayBuffer / typed array) with request headers. The names,
// arguments and answers are the app's declaration (commands.generated.ts).
type InvokeRest<K extends CommandName> =
  Record<string, never> extends CommandArgs[K]
    ? [args?: CommandArgs[K], options?: InvokeOptions]
    : [args: CommandArgs[K], options?: InvokeOptions];

export function invoke<K extends CommandName>(command: K, ...rest: InvokeRest<K>): Promise<CommandAnswer[K]> {
  const shell = shellInterface();
  if (!shell) return Promise.reject(new Error(OUTSIDE_SHELL));
  const [args, options] = rest;
  return shell.invoke(command, args ?? {}, options) as Promise<CommandAnswer[K]>;
}

// Asks the shell to move the calling window with the pointer while the
// primary button stays down (only the windows granted it may).
export function startDragging(): Promise<unknown> {
  const shell = shellInterface();
  if (!shell) return Promise.reject(new Error(OUTSIDE_SHELL));
  return shell.invoke('window:start_dragging', {});
}

// invoke's own type, for views that take their back end as a parameter (a
// test double stands in for it), so their calls are checked as invoke's are.
export type Invoke = typeof invoke;

// One command of `K` with its arguments as one value, for a wrapper that
// passes them on to invoke.
export type CommandCall<K extends CommandName> = (command: K, args: CommandArgs[K]) => Promise<CommandAnswer[K]>;

// An event by its declared name. A view may state the payload shape it reads
// by annotating its handler's parameter (the declaration leaves the shape of
// some payloads to the subsystem that sends them).
type EventHandler<P> = { handle(event: ShellEvent<P>): void }['handle'];

export function listen<E extends EventName>(event: E, handler: EventHandler<EventPayload[E]>): Promise<Unlisten> {
  const shell = shellInterface();
  if (!shell) return Promise.resolve(() => {});
  return shell.listen(event, handler as (event: ShellEvent) => void);
}

// A channel whose messages go to `onmessage`; outside the shell it never hears.
export function openChannel(onmessage: (message: unknown) => void): ShellChannel {
  const shell = shellInterface();
  if (shell) return new shell.Channel(onmessage);
  return { id: 0, close: () => {} };
}

export function convertFileSrc(path: string, scheme: string): string {
  const shell = shellInterface();
  if (shell) return shell.convertFileSrc(path, scheme);
  return `${scheme}://localhost/${encodeURIComponent(path)}`;
}

export const platformString: string = typeof navigator === 'undefined' ? '' : (navigator.platform ?? '');
export const isMac = /mac/i.test(platformString);

// Platform-bound features (text, scrolling and document capture, pins,
// active-window capture, step capture, quick recording) exist in the desktop
// app only.
export const platformFeatures = {
  captureText: isShell,
  captureScrolling: isShell,
  captureDocument: isShell,
  pins: isShell,
  activeWindow: isShell,
  stepCapture: isShell,
  quickRecording: isShell,
};
