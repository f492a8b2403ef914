// With double-click copy on, a plain click that adds a stroke or opens a note
// waits a moment: it may be the first half of a double-click, which copies
// instead. The wait is the system's double-click time where the app tells
// it, else a usual one.
import type { Point } from './model';

export const DOUBLE_CLICK_WAIT_MS = 500;

// The app's answer for the system's double-click time, or null when it gives none.
export function doubleClickWait(answer: unknown): number | null {
  return typeof answer === 'number' && Number.isFinite(answer) && answer > 0 ? answer : null;
}
// A press farther than this from the waiting click is not its second half.
const FAR_PRESS_CSS = 5;
// A click wanders no farther than this from its press.
const CLICK_SLOP_CSS = 3;

// `unit`: image pixels per CSS pixel.
export function withinClick(from: Point, to: Point, unit: number): boolean {
  return Math.hypot(to.x - from.x, to.y - from.y) <= CLICK_SLOP_CSS * unit;
}

// A press from a mouse with no modifier held, the only kind of press that
// may become a plain click.
export function plainPress(event: {
  pointerType?: string;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}): boolean {
  return (
    (event.pointerType ?? 'mouse') === 'mouse' && !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey
  );
}

interface Waiting {
  at: Point;
  unit: number;
  // whether running it opened the note dialog
  run: () => boolean;
}

export class ClickDeferral {
  // Clicks in order; a second click near the first waits with it, so a slow
  // pair the page does not take for a double-click loses neither.
  private waiting: Waiting[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  waitMs = DOUBLE_CLICK_WAIT_MS;

  get pending(): boolean {
    return this.waiting.length > 0;
  }

  defer(at: Point, unit: number, run: () => boolean): void {
    this.waiting.push({ at, unit, run });
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.settle(), this.waitMs);
  }

  // Runs the waiting clicks now; whether one of them opened the note dialog.
  settle(): boolean {
    const due = this.drop();
    let note = false;
    for (const w of due) note = w.run() || note;
    return note;
  }

  // Forgets the waiting clicks; the ones forgotten.
  drop(): Waiting[] {
    clearTimeout(this.timer);
    this.timer = undefined;
    const gone = this.waiting;
    this.waiting = [];
    return gone;
  }

  // A new press: one far from the waiting click settles it first.
  press(at: Point, unit: number): void {
    const last = this.waiting[this.waiting.length - 1];
    if (last && Math.hypot(at.x - last.at.x, at.y - last.at.y) > FAR_PRESS_CSS * Math.max(unit, last.unit))
      this.settle();
  }
}
