// A dialog takes the keyboard focus when it opens, so its keys (Escape
// above all) reach it and not the view behind; the ref goes on the control
// that takes it.
import { useEffect, useRef } from 'preact/hooks';

export function useFocusOnOpen<T extends HTMLElement>() {
  const first = useRef<T>(null);
  useEffect(() => first.current?.focus({ preventScroll: true }), []);
  return first;
}
