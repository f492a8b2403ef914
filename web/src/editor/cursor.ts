// The captured mouse cursor: one pointer stroke the user can hide and show
// again. Hiding keeps it aside so showing puts back the same stroke, moved
// or resized as it was.
import type { Stroke } from './model';

export const isCapturedCursor = (s: Stroke) => s.tool === 'pointer' && s.pointer?.captured === true;

// The first captured pointer of a list acts as the capture's cursor.
export function findCursor(strokes: readonly Stroke[]): Stroke | null {
  return strokes.find(isCapturedCursor) ?? null;
}

// The list with the cursor hidden or shown, and what is kept aside; null
// when there is nothing to show.
export function toggleCursor(
  strokes: readonly Stroke[],
  kept: Stroke | null,
  original: Stroke | null,
): { strokes: Stroke[]; kept: Stroke | null } | null {
  const shown = strokes.find(isCapturedCursor);
  if (shown) return { strokes: strokes.filter((s) => s !== shown), kept: shown };
  const back = kept ?? original;
  if (!back) return null;
  return { strokes: [back, ...strokes], kept };
}
