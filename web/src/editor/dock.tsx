// The tool dock in its fixed mode: a handle drags it anywhere on the screen
// (here: the window), and the place is kept for next time.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { placeDock, readDockPosition, type DockPoint } from './dock-position';

export const WINDOWED_DOCK_KEY = 'quillex.editor.dock.windowed';

export { placeDock, readDockPosition, type DockPoint } from './dock-position';

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// `onDragging` tells the editor a dock drag runs (the editor is then in use).
export function FloatingDock({
  storageKey,
  handleLabel,
  onDragging,
  children,
}: {
  storageKey: string;
  handleLabel: string;
  onDragging: (dragging: boolean) => void;
  children: ComponentChildren;
}) {
  const dock = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<DockPoint | null>(() => readDockPosition(stored(storageKey)));
  const [shown, setShown] = useState<DockPoint | null>(null);
  const drag = useRef<{ from: DockPoint; start: DockPoint; moving: boolean } | null>(null);
  const window_ = () => ({ x: 0, y: 0, width: window.innerWidth, height: window.innerHeight });
  const size = () => ({ width: dock.current?.offsetWidth ?? 0, height: dock.current?.offsetHeight ?? 0 });
  useEffect(() => {
    const place = () => setShown(placeDock(at, size(), window_()));
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [at]);
  const end = (keep: boolean) => {
    const d = drag.current;
    drag.current = null;
    onDragging(false);
    if (!d?.moving) return;
    if (!keep) {
      setShown(placeDock(at, size(), window_()));
      return;
    }
    const next = shown ?? d.start;
    setAt(next);
    try {
      localStorage.setItem(storageKey, JSON.stringify(next));
    } catch {
      // the place then lasts only while the window does
    }
  };
  // Escape during the drag puts the dock back.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !drag.current) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      end(false);
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  });
  return (
    <div
      ref={dock}
      class="capture-dock editor-dock is-floating"
      style={shown ? { left: `${shown.x}px`, top: `${shown.y}px` } : { visibility: 'hidden' }}
    >
      <span
        class="editor-dock-handle"
        role="button"
        aria-label={handleLabel}
        data-tip={handleLabel}
        onPointerDown={(e) => {
          if (e.button !== 0 || !shown) return;
          (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
          drag.current = { from: { x: e.clientX, y: e.clientY }, start: shown, moving: false };
          onDragging(true);
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          const dx = e.clientX - d.from.x,
            dy = e.clientY - d.from.y;
          // it moves once the pointer went 3 px
          if (!d.moving && Math.hypot(dx, dy) < 3) return;
          d.moving = true;
          setShown(placeDock({ x: d.start.x + dx, y: d.start.y + dy }, size(), window_()));
        }}
        onPointerUp={() => end(true)}
        onPointerCancel={() => end(false)}
      />
      {children}
    </div>
  );
}
