// Compile-time checks of the typed command bridge, run by every `tsc` of the
// front end: each marked call must fail to compile (a marked line that
// compiles makes its @ts-expect-error an error itself).
import { invoke, listen } from '../src/bridge/shell';

export function commandChecks(): void {
  // @ts-expect-error a command name the app does not declare
  void invoke('open_locaton', { location: '/tmp' });
  // @ts-expect-error a misspelt argument
  void invoke('open_location', { locaton: '/tmp' });
  // @ts-expect-error a missing required argument
  void invoke('rename_gallery_file', { id: 'a' });
  // @ts-expect-error an argument of the wrong type
  void invoke('document_edit_page', { id: 'a', index: '1' });
  // @ts-expect-error arguments to a command that reads none
  void invoke('get_history', { all: true });
  // @ts-expect-error named arguments to a raw-body command
  void invoke('scan_sensitive_crop_binary', { literal: 'x' });
  // Optional arguments may be absent or null; a command without arguments needs none.
  void invoke('document_unlock', { id: 'a', password: null });
  void invoke('get_history');
}

export function eventChecks(): void {
  // @ts-expect-error an event name the app does not declare
  void listen('history-changd', () => {});
  // @ts-expect-error a handler of another payload than the declared one
  void listen('document-progress', (e: { payload: number }) => e.payload);
  void listen('document-progress', (e) => e.payload.done + e.payload.total);
}
