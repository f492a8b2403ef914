import { focusIsLost } from '../bridge/focus-lost';

// The button that started an output shows it while the output runs, and
// gets the focus back afterwards when the focus was lost meanwhile (the
// controls are disabled while busy, which drops the focus).
interface Focusable {
  tagName: string;
  isConnected: boolean;
  classList: { add(name: string): void; remove(name: string): void };
  focus(): void;
}

interface FocusDocument {
  activeElement: unknown;
  body: unknown;
}

// `root` holds the view's controls. The returned call ends the output.
export function markPressed(
  root: { contains(node: never): boolean },
  doc: FocusDocument = document,
  later: (run: () => void) => void = (run) => setTimeout(run, 0),
): () => void {
  const active = doc.activeElement as Focusable | null;
  const button = active && active.tagName === 'BUTTON' && root.contains(active as never) ? active : null;
  button?.classList.add('is-exporting');
  return () => {
    button?.classList.remove('is-exporting');
    giveFocusBack(button, doc, later);
  };
}

// Once the view has rendered its controls enabled again, the control that
// had the focus before they were disabled takes it back, when nothing else
// took it meanwhile.
export function giveFocusBack<T extends { isConnected: boolean; focus(): void }>(
  control: T | null,
  doc: FocusDocument = document,
  later: (run: () => void) => void = (run) => setTimeout(run, 0),
  focus: (control: T) => void = (c) => c.focus(),
): void {
  later(() => {
    if (control?.isConnected && focusIsLost(doc)) focus(control);
  });
}
