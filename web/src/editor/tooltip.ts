// The tooltips of the dock and the guide bar. A layer of our own rather than
// the web view's title tooltips: those keep their own delays, stay on screen
// over a menu that opened from their control, and come back at the slightest
// move after a press. A control names its tooltip in `data-tip`.
import type { Box } from './geometry';

const DELAY_MS = 400;
// Moving on from one tooltip to the next control shows the next one almost at once.
const WARM_DELAY_MS = 60;
const WARM_WINDOW_MS = 300;
const GAP_PX = 8;
const AREAS = ['editor-dock', 'guide-bar'];
const MODIFIER_KEYS = new Set([
  'Shift',
  'Control',
  'Alt',
  'AltGraph',
  'Meta',
  'OS',
  'Super',
  'Hyper',
  'Fn',
  'CapsLock',
]);

// Above the control with the gap, below it when there is no room above;
// centred on it and held inside the view.
export function placeTooltip(
  control: Box,
  tip: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const above = control.y - GAP_PX - tip.height;
  const top = above >= 0 ? above : control.y + control.height + GAP_PX;
  const centred = control.x + (control.width - tip.width) / 2;
  return { left: Math.max(0, Math.min(centred, view.width - tip.width)), top };
}

interface TipNode {
  getAttribute(name: string): string | null;
  parentNode: unknown;
}

const isNode = (value: unknown): value is TipNode => typeof (value as TipNode | null)?.getAttribute === 'function';

// The control an event is about: the nearest element with a tooltip, when it
// lies in the dock or the guide bar. Other controls keep no tooltip layer.
export function tipControl<T extends TipNode>(target: unknown): T | null {
  let control: TipNode | null = null;
  for (let at: unknown = target; isNode(at); at = at.parentNode) {
    if (!control && at.getAttribute('data-tip') !== null) control = at;
    const classes = at.getAttribute('class')?.split(/\s+/) ?? [];
    if (control && classes.some((name) => AREAS.includes(name))) return control as T;
  }
  return null;
}

export interface TooltipLayer<T> {
  show(control: T, text: string): void;
  hide(): void;
}

export class Tooltips<T extends TipNode> {
  private shown: T | null = null;
  private pending: { control: T; timer: ReturnType<typeof setTimeout> } | null = null;
  // A pressed control shows no tooltip again until the pointer leaves it.
  private pressed: T | null = null;
  private closedAt = -Infinity;

  constructor(
    private readonly layer: TooltipLayer<T>,
    private readonly now: () => number = () => performance.now(),
  ) {}

  hover(control: T): void {
    if (control === this.shown || control === this.pending?.control || control === this.pressed) return;
    this.cancel();
    this.close();
    const delay = this.now() - this.closedAt < WARM_WINDOW_MS ? WARM_DELAY_MS : DELAY_MS;
    const timer = setTimeout(() => {
      this.pending = null;
      this.open(control);
    }, delay);
    this.pending = { control, timer };
  }

  focus(control: T): void {
    this.cancel();
    if (control === this.shown) return;
    this.close();
    this.open(control);
  }

  leave(control: T): void {
    if (this.pressed === control) this.pressed = null;
    if (this.pending?.control === control) this.cancel();
    if (this.shown === control) this.close();
  }

  press(control: T | null): void {
    this.pressed = control;
    this.dismiss();
  }

  dismiss(): void {
    this.cancel();
    this.close();
  }

  private open(control: T): void {
    const text = control.getAttribute('data-tip');
    if (!text) return;
    this.shown = control;
    this.layer.show(control, text);
  }

  private close(): void {
    if (!this.shown) return;
    this.shown = null;
    this.closedAt = this.now();
    this.layer.hide();
  }

  private cancel(): void {
    if (!this.pending) return;
    clearTimeout(this.pending.timer);
    this.pending = null;
  }
}

// The one tooltip element of a page, placed by `placeTooltip`; while it shows,
// it describes its control to assistive technology.
function pageLayer(doc: Document, win: Window): TooltipLayer<Element> {
  let tip: HTMLDivElement | null = null;
  let owner: Element | null = null;
  return {
    show(control, text) {
      if (!tip) {
        tip = doc.createElement('div');
        tip.className = 'editor-tooltip';
        tip.id = 'editor-tooltip';
        tip.setAttribute('role', 'tooltip');
        doc.body.appendChild(tip);
      }
      tip.textContent = text;
      tip.hidden = false;
      const box = control.getBoundingClientRect();
      const size = tip.getBoundingClientRect();
      const at = placeTooltip(
        { x: box.left, y: box.top, width: box.width, height: box.height },
        { width: size.width, height: size.height },
        { width: win.innerWidth, height: win.innerHeight },
      );
      tip.style.left = `${at.left}px`;
      tip.style.top = `${at.top}px`;
      owner = control;
      control.setAttribute('aria-describedby', tip.id);
    },
    hide() {
      if (tip) tip.hidden = true;
      owner?.removeAttribute('aria-describedby');
      owner = null;
    },
  };
}

// Wires a page's pointer, focus, key, scroll and blur events to one layer.
// Listening in the capture phase sees the events the editor's own handlers stop.
export function installTooltips(doc: Document = document, win: Window = window): () => void {
  const tips = new Tooltips<Element>(pageLayer(doc, win));
  let byKeyboard = false;
  const listeners: [EventTarget, string, (event: Event) => void][] = [
    [
      doc,
      'pointerover',
      (e) => {
        const control = tipControl<Element>(e.target);
        if (control) tips.hover(control);
      },
    ],
    [
      doc,
      'pointerout',
      (e) => {
        const control = tipControl<Element>(e.target);
        const into = (e as PointerEvent).relatedTarget as Node | null;
        if (control && !(into && control.contains(into))) tips.leave(control);
      },
    ],
    [
      doc,
      'pointerdown',
      (e) => {
        byKeyboard = false;
        tips.press(tipControl<Element>(e.target));
      },
    ],
    [
      doc,
      'keydown',
      (e) => {
        byKeyboard = true;
        if (!MODIFIER_KEYS.has((e as KeyboardEvent).key)) tips.dismiss();
      },
    ],
    [
      doc,
      'focusin',
      (e) => {
        const control = tipControl<Element>(e.target);
        if (control && byKeyboard) tips.focus(control);
      },
    ],
    [
      doc,
      'focusout',
      (e) => {
        const control = tipControl<Element>(e.target);
        if (control) tips.leave(control);
      },
    ],
    [doc, 'scroll', () => tips.dismiss()],
    [doc, 'wheel', () => tips.dismiss()],
    [win, 'blur', () => tips.dismiss()],
  ];
  for (const [target, type, listener] of listeners) target.addEventListener(type, listener, true);
  return () => {
    tips.dismiss();
    for (const [target, type, listener] of listeners) target.removeEventListener(type, listener, true);
  };
}
