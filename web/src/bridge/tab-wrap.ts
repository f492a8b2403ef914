// Tab past a window's last control would leave the page for the web view's
// own widget, an invisible stop before the focus comes back at the top;
// a window walks round instead, and an open modal dialog keeps Tab inside
// itself.
const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex], [contenteditable="true"]';

export interface TabRoot {
  activeElement: Element | null;
  body: Element | null;
  querySelectorAll(selector: string): ArrayLike<Element>;
  addEventListener(type: 'keydown' | 'keyup', listener: (event: KeyboardEvent) => void): void;
  addEventListener(type: 'focusout' | 'pointerdown', listener: (event: Event) => void): void;
}

// The element the Tab key itself brought the focus to carries this mark
// until the focus leaves it or a pointer is pressed: the engine also counts a
// script's focus as visible, so a control that a script focuses all the time
// (the capture overlay's full-screen stage) rings on this mark instead.
export const TAB_FOCUS = 'data-tab-focus';

// Focus a script gives on behalf of the keys (a menu closed by Escape gives
// it back to its button) is not visible to the engine: the mark rings it.
export function focusFromKeys(element: HTMLElement | null | undefined): void {
  if (!element?.isConnected) return;
  element.focus();
  if (document.activeElement === element) element.setAttribute(TAB_FOCUS, '');
}

// Shown, enabled and inside no hidden or inert part: a control the focus can
// stay on, whether or not Tab stops at it.
export function usable(element: Element): boolean {
  if (!element.isConnected || (element as HTMLButtonElement).disabled) return false;
  if (element.closest('[hidden], [inert], fieldset:disabled')) return false;
  if (element.getClientRects().length === 0) return false;
  return getComputedStyle(element).visibility !== 'hidden';
}

// The stops in Tab order, a radio group counted once at its checked radio.
export function tabStops(scope: ParentNode): HTMLElement[] {
  const all = Array.from(scope.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((e) => e.tabIndex >= 0 && usable(e));
  const groups = new Set<string>();
  const stops = all.filter((element) => {
    const radio = element as HTMLInputElement;
    if (radio.type !== 'radio' || !radio.name) return true;
    const checked = all.some(
      (other) => (other as HTMLInputElement).name === radio.name && (other as HTMLInputElement).checked,
    );
    if (checked ? !radio.checked : groups.has(radio.name)) return false;
    groups.add(radio.name);
    return true;
  });
  // Positive tab indexes go first, in their order, as the engine walks them.
  const positive = stops.filter((e) => e.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex);
  return [...positive, ...stops.filter((e) => e.tabIndex === 0)];
}

// Where Tab (or Shift+Tab) goes from `active` when it would leave the
// stops; null when the engine's own step stays inside.
export function wrapTarget(stops: readonly Element[], active: Element | null, back: boolean): Element | null {
  if (stops.length === 0) return null;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const at = active === null ? -1 : stops.indexOf(active);
  if (back) return at === 0 || at < 0 ? last : null;
  return at === stops.length - 1 ? first : null;
}

// The engine's own Tab walk passes over colour fields, which only the mouse
// would then reach: the window steps onto one itself.
export function skippedStep(stops: readonly Element[], active: Element | null, back: boolean): Element | null {
  const at = active === null ? -1 : stops.indexOf(active);
  const next = at < 0 ? undefined : stops[at + (back ? -1 : 1)];
  return next?.localName === 'input' && (next as HTMLInputElement).type === 'color' ? next : null;
}

export function keepTabInWindow(root: TabRoot): void {
  root.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab' || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    const active = root.activeElement;
    const modal = active?.closest('[aria-modal="true"]') ?? null;
    const stops = tabStops(modal ?? (root as unknown as ParentNode));
    // Outside a dialog, focus on the page itself lets the engine start at
    // the top or the end as usual.
    if (!modal && (active === null || active === root.body)) return;
    const target = (wrapTarget(stops, active, event.shiftKey) ??
      skippedStep(stops, active, event.shiftKey)) as HTMLElement | null;
    if (!target) return;
    event.preventDefault();
    target.focus();
  });
  root.addEventListener('keyup', (event) => {
    if (event.key === 'Tab') root.activeElement?.setAttribute(TAB_FOCUS, '');
  });
  root.addEventListener('focusout', (event) => (event.target as Element | null)?.removeAttribute?.(TAB_FOCUS));
  root.addEventListener('pointerdown', () => root.activeElement?.removeAttribute(TAB_FOCUS));
}

if (typeof document !== 'undefined' && typeof document.addEventListener === 'function') keepTabInWindow(document);
