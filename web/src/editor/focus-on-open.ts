// A dialog takes the keyboard focus when it opens, so its keys (Escape
// above all) reach it and not the view behind; the ref goes on the control
// that takes it. When it closes, the focus goes back to the control that
// opened it, if that is still there, instead of falling to the page.
import { useEffect, useRef } from 'preact/hooks';
import { nameFocusTarget, openerOf } from '../bridge/focus-keeper';

export function useFocusOnOpen<T extends HTMLElement>() {
  const first = useRef<T>(null);
  // Read as the dialog first renders: by the time it is drawn, the view
  // behind may have disabled its opener, which drops the focus. A row of a
  // menu goes with its menu: its button stands for it.
  const opened = useRef(openerOf(document.activeElement));
  useEffect(() => {
    const opener = opened.current;
    // named to the window's focus keeper, which looks once the dialog is gone
    const box = first.current?.closest('[role="dialog"], dialog') ?? first.current;
    if (box) nameFocusTarget(box, () => opener);
    first.current?.focus({ preventScroll: true });
    return () => {
      // the dialog's nodes go after this runs
      setTimeout(() => {
        const root = document.documentElement;
        const active = document.activeElement;
        const lost = active === null || active === document.body || !root.contains(active);
        if (lost && opener && opener !== document.body && root.contains(opener)) opener.focus({ preventScroll: true });
      }, 0);
    };
  }, []);
  return first;
}

// A popover or panel kept hidden until it is placed takes the focus only
// once it shows: `pick` names the control (by default the box itself), and
// `focus` gives it (focusFromKeys where the keys opened it, to ring it).
export function useFocusWhenPlaced(
  box: { current: HTMLElement | null },
  placed: boolean,
  pick: (box: HTMLElement) => HTMLElement | null = (b) => b,
  focus: (control: HTMLElement) => void = (c) => c.focus({ preventScroll: true }),
) {
  useEffect(() => {
    const el = box.current;
    const control = placed && el && !el.contains(document.activeElement) ? pick(el) : null;
    if (control) focus(control);
  }, [placed]);
}
