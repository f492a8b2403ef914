// The control the focus keeper fell back to because no view named one. A
// view that places the focus itself once its own work ends (a stop that
// draws the page anew, a save that enables its controls again) takes it from
// there as from nowhere: the fallback only bridges the gap.
let fallback: Element | null = null;

export function heldAsFallback(element: Element | null): void {
  fallback = element;
}

export function isFallback(element: Element): boolean {
  return element === fallback;
}

export function focusIsLost(doc: { activeElement: unknown; body: unknown } = document): boolean {
  const active = doc.activeElement;
  return active === null || active === doc.body || (active === fallback && fallback !== null && fallback.isConnected);
}
