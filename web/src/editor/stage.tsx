// The zoomable viewport around the editor canvas and its zoom bar.
import type { ComponentChildren, RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { formatLocale, translate } from '../bridge/i18n';
import {
  actualSize,
  fitted,
  panBy,
  resized,
  wheelStep,
  zoomPercent,
  zoomStep,
  type Frame,
  type Viewport,
} from './zoom';
import { Fingers } from './touch';

// The windowed editor's options row, which wraps over the stage's top
// rather than moving the picture whenever a tool brings options in.
const OPTIONS_SLOT = '.editor-options-slot';

function coveredTop(stage: HTMLElement): number {
  const row = stage.ownerDocument.querySelector(OPTIONS_SLOT)?.firstElementChild;
  if (!row) return 0;
  return Math.max(0, Math.round(row.getBoundingClientRect().bottom - stage.getBoundingClientRect().top));
}

export interface StageState {
  view: Viewport;
  frame: Frame;
  set: (v: Viewport) => void;
  // Pans while the middle button, or the left one with Space held, drags;
  // fingers pan and pinch on their own.
  panning: boolean;
  spaceHeld: boolean;
}

export function useStage(
  stage: RefObject<HTMLDivElement>,
  imageWidth: number,
  imageHeight: number,
  // Asked at each event: a drag can end without this view drawing again.
  enabled: () => boolean,
): StageState {
  const ratio = typeof devicePixelRatio === 'number' && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const [size, setSize] = useState({ width: 0, height: 0, covered: 0 });
  const frame: Frame = {
    imageWidth,
    imageHeight,
    width: size.width || imageWidth,
    height: size.height || imageHeight,
    ratio,
    covered: size.covered,
  };
  const [view, setView] = useState<Viewport>(() => fitted(frame));
  const last = useRef(frame);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const [panning, setPanning] = useState(false);

  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const measure = () => {
      const next = { width: el.clientWidth, height: el.clientHeight, covered: coveredTop(el) };
      setSize((was) =>
        was.width === next.width && was.height === next.height && was.covered === next.covered ? was : next,
      );
    };
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    // The options row that wraps over the stage is drawn anew with each
    // tool: its height is watched through whichever row is there.
    const slot = el.ownerDocument.querySelector(OPTIONS_SLOT);
    let row: Element | null = null;
    const watchRow = () => {
      const now = slot?.firstElementChild ?? null;
      if (now !== row) {
        if (row) observer.unobserve(row);
        if (now) observer.observe(now);
        row = now;
      }
      measure();
    };
    const rows = typeof MutationObserver === 'function' ? new MutationObserver(watchRow) : null;
    if (slot) rows?.observe(slot, { childList: true });
    watchRow();
    return () => {
      observer.disconnect();
      rows?.disconnect();
    };
  }, []);
  useEffect(() => {
    setView(fitted(frame));
    last.current = frame;
  }, [imageWidth, imageHeight]);
  useEffect(() => {
    setView((v) => resized(v, last.current, frame));
    last.current = frame;
  }, [size.width, size.height, size.covered, ratio]);

  // The wheel zooms with Control or Command and pans otherwise.
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (!enabled() || e.altKey) return;
      e.preventDefault();
      const rect = el.getBoundingClientRect();
      const at = { x: e.clientX - rect.left, y: e.clientY - rect.top };
      setView((v) => wheelStep(v, frame, e, at));
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  });

  // Space held means the left button pans.
  useEffect(() => {
    const typing = (t: EventTarget | null) => t instanceof HTMLElement && /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName);
    const down = (e: KeyboardEvent) => {
      if (e.code === 'Space' && !typing(e.target) && !e.repeat) setSpaceHeld(true);
    };
    const up = (e: KeyboardEvent) => {
      if (e.code === 'Space') setSpaceHeld(false);
    };
    const blur = () => setSpaceHeld(false);
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
      window.removeEventListener('blur', blur);
    };
  }, []);

  // A drag that pans, started on the stage, and the fingers on it.
  // Where the panning pointer was last: kept across renders, which each
  // listen anew.
  const from = useRef<{ x: number; y: number } | null>(null);
  const [fingers] = useState(() => new Fingers(setView));
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const finger = (e: PointerEvent) => {
      const rect = el.getBoundingClientRect();
      return fingers.take(e, { x: rect.left, y: rect.top }, frame, enabled());
    };
    const press = (e: PointerEvent) => {
      if (finger(e)) return;
      if (!enabled() || !(e.button === 1 || (e.button === 0 && spaceHeld))) return;
      e.preventDefault();
      e.stopPropagation();
      from.current = { x: e.clientX, y: e.clientY };
      setPanning(true);
      el.setPointerCapture?.(e.pointerId);
    };
    const move = (e: PointerEvent) => {
      const last = from.current;
      if (finger(e) || !last) return;
      const dx = e.clientX - last.x,
        dy = e.clientY - last.y;
      from.current = { x: e.clientX, y: e.clientY };
      setView((v) => panBy(v, frame, dx, dy));
    };
    const end = (e: PointerEvent) => {
      if (finger(e)) return;
      from.current = null;
      setPanning(false);
    };
    // Captured, so a finger's events never reach the canvas.
    el.addEventListener('pointerdown', press, { capture: true });
    el.addEventListener('pointermove', move, { capture: true });
    el.addEventListener('pointerup', end, { capture: true });
    el.addEventListener('pointercancel', end, { capture: true });
    return () => {
      el.removeEventListener('pointerdown', press, { capture: true });
      el.removeEventListener('pointermove', move, { capture: true });
      el.removeEventListener('pointerup', end, { capture: true });
      el.removeEventListener('pointercancel', end, { capture: true });
    };
  });

  return { view, frame, set: setView, panning, spaceHeld };
}

// The canvas's place in the viewport, on whole device pixels so the
// picture is not resampled at 100%.
export function canvasStyle(s: StageState): Record<string, string> {
  const snap = (v: number) => `${Math.round(v * s.frame.ratio) / s.frame.ratio}px`;
  return {
    position: 'absolute',
    left: snap(s.view.x),
    top: snap(s.view.y),
    width: snap(s.frame.imageWidth * s.view.scale),
    height: snap(s.frame.imageHeight * s.view.scale),
  };
}

// `children`: the dimensions badge at its end.
export function ZoomBar({
  stage,
  disabled,
  children,
}: {
  stage: StageState;
  disabled: boolean;
  children?: ComponentChildren;
}) {
  const { view, frame } = stage;
  return (
    <div class="editor-zoom" role="group" aria-label={translate('editor.zoom')}>
      <button
        type="button"
        class={`dock-button${view.mode === 'fit' ? ' is-active' : ''}`}
        aria-pressed={view.mode === 'fit'}
        disabled={disabled}
        onClick={() => stage.set(fitted(frame))}
      >
        {translate('media.fit')}
      </button>
      <button
        type="button"
        class={`dock-button${view.mode === 'actual' ? ' is-active' : ''}`}
        aria-pressed={view.mode === 'actual'}
        disabled={disabled}
        onClick={() => stage.set(actualSize(frame))}
      >
        100%
      </button>
      <button
        type="button"
        class="dock-button"
        disabled={disabled}
        aria-label={translate('editor.zoomOut')}
        title={translate('editor.zoomOut')}
        onClick={() => stage.set(zoomStep(view, frame, -1))}
      >
        −
      </button>
      <output class="editor-zoom-value">{zoomPercent(view, frame, formatLocale())}</output>
      <button
        type="button"
        class="dock-button"
        disabled={disabled}
        aria-label={translate('editor.zoomIn')}
        title={translate('editor.zoomIn')}
        onClick={() => stage.set(zoomStep(view, frame, 1))}
      >
        +
      </button>
      {children}
    </div>
  );
}
