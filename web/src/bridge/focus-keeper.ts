// The focus never falls to the page. When the focused control is removed,
// disabled or hidden (a menu, dialog or confirmation around it closed by a
// key, a click or a time-out), a screen reader would say nothing and the next
// Tab would start at the top; the keeper moves the focus on instead: to the
// place the view named for that part of the window, else to the nearest
// control left in the same group, else to the window's first control. It
// rings where the keys brought the change about.
import { TAB_FOCUS, tabStops, usable } from './tab-wrap';
import { heldAsFallback, isFallback } from './focus-lost';

// Parts of a window whose controls belong together: the nearest one still
// shown holds the control that takes the focus. The window's main area is
// one, so a page's control lost stays on the page, not on the window's
// navigation.
const GROUP = [
  'toolbar',
  'menu',
  'menubar',
  'group',
  'radiogroup',
  'tablist',
  'tabpanel',
  'dialog',
  'alertdialog',
  'listbox',
]
  .map((role) => `[role="${role}"]`)
  .concat(['dialog', 'fieldset', 'form', 'main', '[aria-modal="true"]', '[data-focus-group]'])
  .join(', ');

const MODAL = 'dialog[open], [aria-modal="true"]';

// A control disabled while its own action runs gets the focus back when it
// is enabled again; one still disabled after this long hands it on.
export const DISABLED_GRACE_MILLIS = 1500;

type Target = () => Element | null | undefined;
const named = new WeakMap<Node, Target>();

// The view names where the focus goes when it is lost inside `scope` (or
// with `scope` itself): its opener, the control that replaced it. The name
// lasts as long as the scope.
export function nameFocusTarget(scope: Node, target: Target): void {
  named.set(scope, target);
}

// The control a popup's keys come back to: a row of an open menu stands for
// the menu's own button, which outlives it.
export function openerOf(element: Element | null): HTMLElement | null {
  const menu = element?.closest?.('[role="menu"]');
  const button = menu?.parentNode ? ownerButton(menu) : null;
  return (button ?? element) as HTMLElement | null;
}

function ownerButton(menu: Element): Element | null {
  for (let at = menu.parentNode as Element | null; at && at.nodeType === 1; at = at.parentNode as Element | null) {
    const button = Array.from(at.querySelectorAll('[aria-haspopup]')).find((b) => !menu.contains(b));
    if (button) return button;
  }
  return null;
}

function reachable(element: Element | null | undefined): boolean {
  return !!element && usable(element);
}

interface Loss {
  element: HTMLElement;
  // The ancestors the element had while it was focused, nearest first.
  path: Node[];
  // Where a removed element stood: its former parent and next sibling.
  place: { parent: Node; next: Node | null } | null;
  since: number;
}

export interface FocusRoot {
  activeElement: Element | null;
  body: HTMLElement | null;
  documentElement: HTMLElement;
  querySelector(selector: string): Element | null;
  addEventListener(type: string, listener: (event: Event) => void, capture?: boolean): void;
}

export interface KeeperClock {
  now(): number;
  later(work: () => void, ms: number): void;
}

const systemClock: KeeperClock = {
  now: () => Date.now(),
  // After the view's own effects, which may place the focus themselves.
  later: (work, ms) => {
    if (ms === 0 && typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(work, 0));
    else setTimeout(work, ms);
  },
};

function ancestors(node: Node): Node[] {
  const path: Node[] = [];
  for (let at = node.parentNode; at; at = at.parentNode) path.push(at);
  return path;
}

// Stops of `scope` in document order, from the place of the lost control:
// the nearest before it, else the nearest after it.
function nearest(stops: HTMLElement[], loss: Loss): HTMLElement | null {
  const FOLLOWING = 4;
  const after = (stop: Node): boolean => {
    if (loss.element.isConnected) return (loss.element.compareDocumentPosition(stop) & FOLLOWING) !== 0;
    const place = loss.place;
    if (!place) return false;
    if (place.next)
      return (
        place.next === stop || place.next.contains(stop) || (place.next.compareDocumentPosition(stop) & FOLLOWING) !== 0
      );
    return !place.parent.contains(stop) && (place.parent.compareDocumentPosition(stop) & FOLLOWING) !== 0;
  };
  const before = stops.filter((stop) => !after(stop) && stop !== loss.element);
  return before[before.length - 1] ?? stops.find((stop) => after(stop) && stop !== loss.element) ?? null;
}

export function keepFocus(root: FocusRoot, clock: KeeperClock = systemClock): void {
  let last: HTMLElement | null = null;
  let path: Node[] = [];
  let loss: Loss | null = null;
  let byKeys = false;
  let checking = false;

  const lost = (active: Element | null): boolean =>
    active === null || active === root.body || active === root.documentElement || !reachable(active);

  const remember = (element: Element | null) => {
    if (!element || element === root.body || !reachable(element)) return;
    last = element as HTMLElement;
    if (!isFallback(element)) heldAsFallback(null);
    path = ancestors(element);
    loss = null;
  };

  const give = ({ target, chosen }: { target: HTMLElement; chosen: boolean }) => {
    loss = null;
    target.focus({ preventScroll: false });
    if (root.activeElement !== target) return;
    if (byKeys) target.setAttribute(TAB_FOCUS, '');
    remember(target);
    if (!chosen) heldAsFallback(target);
  };

  // `chosen`: the place a view named, or the control itself back again.
  const targetFor = (now: Loss): { target: HTMLElement; chosen: boolean } | null => {
    const chain = now.element.isConnected
      ? ancestors(now.element)
      : [...ancestors(now.element), ...(now.place ? [now.place.parent, ...ancestors(now.place.parent)] : [])];
    const walk = [now.element, ...new Set([...chain, ...now.path])];
    // a modal dialog still open keeps the focus inside itself
    const modal = root.querySelector(MODAL);
    const inside = (e: Element) => !modal || modal.contains(e);
    for (const scope of walk) {
      const target = named.get(scope)?.() as HTMLElement | null | undefined;
      if (target && reachable(target) && inside(target)) return { target, chosen: true };
    }
    if (reachable(now.element)) return { target: now.element, chosen: true };
    const disabledOnly = now.element.isConnected && (now.element as HTMLButtonElement).disabled === true;
    if (disabledOnly && clock.now() - now.since < DISABLED_GRACE_MILLIS) return null;
    for (const scope of walk) {
      if (!(scope as Element).isConnected || !(scope as Element).matches?.(GROUP)) continue;
      if (!inside(scope as Element)) continue;
      const found = nearest(tabStops(scope as ParentNode), now);
      if (found) return { target: found, chosen: false };
    }
    const first = tabStops((modal ?? root.documentElement) as ParentNode)[0];
    return first ? { target: first, chosen: false } : null;
  };

  const settle = () => {
    checking = false;
    const now = loss;
    if (!now) return;
    if (!lost(root.activeElement)) {
      // back on the control the keys left, enabled again: ringed as well
      if (root.activeElement === now.element && byKeys) now.element.setAttribute(TAB_FOCUS, '');
      remember(root.activeElement);
      return;
    }
    const target = targetFor(now);
    if (target) give(target);
    else if ((now.element as HTMLButtonElement).disabled === true && now.element.isConnected)
      clock.later(check, DISABLED_GRACE_MILLIS);
  };

  const check = () => {
    const active = root.activeElement;
    if (!lost(active)) {
      if (active !== last) remember(active);
      else path = ancestors(active!);
      return;
    }
    // Focus the user took off a control still there (a press on the
    // page's ground) stays where the user put it.
    if (!last || (!loss && reachable(last))) return;
    if (!loss) loss = { element: last, path, place: null, since: clock.now() };
    if (checking) return;
    checking = true;
    clock.later(settle, 0);
  };

  root.addEventListener('focusin', (event) => remember(event.target as Element), true);
  root.addEventListener('focusout', () => clock.later(check, 0), true);
  root.addEventListener(
    'keydown',
    (event) => {
      const key = (event as KeyboardEvent).key;
      if (key !== 'Shift' && key !== 'Control' && key !== 'Alt' && key !== 'Meta') byKeys = true;
    },
    true,
  );
  root.addEventListener('pointerdown', () => (byKeys = false), true);

  if (typeof MutationObserver !== 'function') return;
  new MutationObserver((records) => {
    if (last && !last.isConnected && !loss?.place)
      for (const record of records)
        for (const node of Array.from(record.removedNodes))
          if (node === last || node.contains(last)) {
            loss = {
              element: last,
              path,
              place: { parent: record.target, next: record.nextSibling },
              since: clock.now(),
            };
          }
    check();
  }).observe(root.documentElement, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['disabled', 'hidden', 'inert', 'style', 'class', 'open', 'tabindex'],
  });
}

if (typeof document !== 'undefined' && typeof document.addEventListener === 'function' && document.documentElement)
  keepFocus(document as unknown as FocusRoot);
