// The mouse cursor grabbed with the screen, as a pointer stroke, and the
// first strokes of a capture. The editor session hides and shows it.
import { isCapturedCursor } from '../../editor/cursor';
import type { Stroke } from '../../editor/model';

export interface CapturedCursor {
  x?: number;
  y?: number;
  hotX?: number;
  hotY?: number;
  dataUrl?: string | null;
  scale?: number;
  density?: number;
  fixed?: boolean;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const positive = (v: unknown) => (finite(v) && v > 0 ? v : 1);

// The stroke at the cursor's hot spot: its picture when one was loaded
// (`image` is its decoded size), else the vector arrow.
export function capturedCursorStroke(
  cursor: CapturedCursor | null | undefined,
  image: { width: number; height: number } | null,
): Stroke | null {
  if (!cursor || !finite(cursor.x) || !finite(cursor.y)) return null;
  const hotX = finite(cursor.hotX) ? cursor.hotX : 0;
  const hotY = finite(cursor.hotY) ? cursor.hotY : 0;
  const at = { x: cursor.x + hotX, y: cursor.y + hotY };
  const base = { tool: 'pointer' as const, points: [at], color: '#000000', width: 1 };
  if (cursor.dataUrl && image && image.width > 0 && image.height > 0) {
    const scale = positive(cursor.scale);
    const pointer: NonNullable<Stroke['pointer']> = {
      shape: 'image',
      captured: true,
      image: {
        dataUrl: cursor.dataUrl,
        width: image.width,
        height: image.height,
        hotX: hotX / scale,
        hotY: hotY / scale,
      },
    };
    if (cursor.fixed) pointer.fixed = true;
    return { ...base, scale, pointer };
  }
  return { ...base, scale: positive(cursor.density), pointer: { shape: 'arrow', captured: true } };
}

// A draft's strokes (with the cursor first when it was shown and the draft
// lacks it), else the cursor alone when the setting shows it, else none.
export function initialStrokes(
  draft: { annotations?: unknown; cursorOn?: boolean } | null | undefined,
  cursor: Stroke | null,
  showCursor: boolean,
): Stroke[] {
  if (draft && Array.isArray(draft.annotations)) {
    const strokes = draft.annotations as Stroke[];
    if (draft.cursorOn && cursor && !strokes.some(isCapturedCursor)) return [cursor, ...strokes];
    return [...strokes];
  }
  return cursor && showCursor ? [cursor] : [];
}
