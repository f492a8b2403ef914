// Where a dock moved by hand sits: a kept place read back, and kept inside
// the area it is shown in. Shared by the image editor and the capture overlay.
import type { Box } from './geometry';

export interface DockPoint {
  x: number;
  y: number;
}

export function readDockPosition(text: string | null): DockPoint | null {
  try {
    const raw = text === null ? null : JSON.parse(text);
    if (raw && Number.isFinite(raw.x) && Number.isFinite(raw.y)) return { x: raw.x, y: raw.y };
  } catch {
    // an unreadable place: the default one
  }
  return null;
}

// Wholly inside the area where it fits, else at its top-left; without a
// kept place 8 px inside the top-left corner.
export function placeDock(at: DockPoint | null, size: { width: number; height: number }, area: Box): DockPoint {
  const p = at ?? { x: area.x + 8, y: area.y + 8 };
  const clamp = (v: number, lo: number, span: number) => Math.max(lo, Math.min(v, lo + span));
  return {
    x: clamp(p.x, area.x, Math.max(0, area.width - size.width)),
    y: clamp(p.y, area.y, Math.max(0, area.height - size.height)),
  };
}

// A separator that a wrap put at the start of a line separates nothing
// there: it is hidden (class `is-line-start`) until the dock is laid out
// again. Its neighbour before it is the one in its bar, or the last of the
// bar before.
export function hideLineStartSeparators(root: ParentNode): void {
  const separators = [...root.querySelectorAll<HTMLElement>('.editor-separator')];
  for (const s of separators) s.classList.remove('is-line-start');
  for (const s of separators) {
    const before = s.previousElementSibling ?? s.parentElement?.previousElementSibling?.lastElementChild ?? null;
    const top = s.getBoundingClientRect().top;
    const lineStart = before === null || before.getBoundingClientRect().bottom <= top;
    s.classList.toggle('is-line-start', lineStart);
  }
}
