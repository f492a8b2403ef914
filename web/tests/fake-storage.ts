// The page's local storage as a map the test can clear and read, for the
// views that keep a choice for the next visit.
import { vi } from 'vitest';

export function stubLocalStorage(): Map<string, string> {
  const stored = new Map<string, string>();
  vi.stubGlobal('localStorage', {
    getItem: (key: string) => stored.get(key) ?? null,
    setItem: (key: string, value: string) => stored.set(key, value),
  });
  return stored;
}
