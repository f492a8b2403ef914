// The preview's drawn marks: click rings and the key badge, in the sizes
// and timings the export uses.

export const RING_LIFE = 0.45;
export const BADGE_LIFE = 1.35;
export const BADGE_FADE_IN = 0.15;

export interface Ring {
  radius: number;
  width: number;
  opacity: number;
}

// A click ring `age` seconds after its click, or null outside its life.
export function clickRing(age: number, size: number, outputHeight: number): Ring | null {
  if (!(age >= 0 && age <= RING_LIFE)) return null;
  const p = age / RING_LIFE;
  const eased = 1 - (1 - p) ** 3;
  const k = (size * outputHeight) / 1080;
  return { radius: (6 + 18 * eased) * k, width: 3 * k, opacity: 0.85 * (1 - p) };
}

// The newest key event at or before t (milliseconds, label), while it is
// less than 1.35 s old, with its fade-in opacity.
export function activeBadge(
  keys: ReadonlyArray<readonly [number, string]>,
  t: number,
): { label: string; opacity: number } | null {
  let found: readonly [number, string] | null = null;
  for (const key of keys) {
    if (key[0] / 1000 <= t) found = key;
    else break;
  }
  if (!found) return null;
  const age = t - found[0] / 1000;
  if (age >= BADGE_LIFE) return null;
  return { label: found[1], opacity: Math.min(1, age / BADGE_FADE_IN) };
}

// The badge's font size in pixels for an output of this size.
export function badgeFontSize(width: number, height: number): number {
  return Math.min(Math.max(0.03 * height, 10), width / 20);
}
