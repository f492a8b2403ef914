// A dialog takes the keyboard focus when it opens, so its keys (Escape
// above all) reach it and not the view behind; the ref goes on the control
// that takes it. When it closes, the focus goes back to the control that
// opened it, if that is still there, instead of falling to the page.
import { useEffect, useRef } from 'preact/hooks';

export function useFocusOnOpen<T extends HTMLElement>() {
  const first = useRef<T>(null);
  // Read as the dialog first renders: by the time it is drawn, the view
  // behind may have disabled its opener, which drops the focus.
  const opened = useRef(document.activeElement as HTMLElement | null);
  useEffect(() => {
    const opener = opened.current;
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
