// Global shortcuts as the keys tab records them: a key press becomes a
// combination such as "CommandOrControl+Shift+S", or the reason it cannot be
// one; combinations compare in one canonical form.
import type { KeyLike } from '../bridge';

export interface KeyPress extends KeyLike {
  repeat?: boolean;
  isComposing?: boolean;
}

export type Recorded =
  | { kind: 'ignore' } // keep listening (modifier alone, repeat, dead key)
  | { kind: 'pass' } // let the key through (Tab)
  | { kind: 'cancel' }
  | { kind: 'refuse'; reason: 'unsupported' | 'modifier' }
  | { kind: 'combination'; combination: string };

const NUMPAD = new Set([
  'NumpadAdd',
  'NumpadSubtract',
  'NumpadMultiply',
  'NumpadDivide',
  'NumpadDecimal',
  'NumpadEnter',
  'NumpadEqual',
]);
const NAMED = new Set([
  'PrintScreen',
  'Space',
  'Insert',
  'Delete',
  'Home',
  'End',
  'PageUp',
  'PageDown',
  'ArrowUp',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
  'Tab',
  'Enter',
  'Backspace',
]);
const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'OS', 'Super', 'Hyper', 'CapsLock']);

function keyName(event: KeyPress): string | null {
  if (event.key === 'PrintScreen' || event.code === 'PrintScreen') return 'PrintScreen';
  if (event.code.startsWith('Numpad')) {
    if (/^Numpad[0-9]$/.test(event.code) || NUMPAD.has(event.code)) return event.code;
    return null;
  }
  if (/^Key[A-Z]$/.test(event.code)) return event.code.slice(3);
  if (/^Digit[0-9]$/.test(event.code)) return event.code.slice(5);
  if (event.code === 'Space' || event.key === ' ') return 'Space';
  return event.key;
}

const isFunctionKey = (name: string) => /^F([1-9]|1[0-9]|2[0-4])$/.test(name);

function isAllowed(name: string): boolean {
  return /^[A-Z0-9]$/.test(name) || isFunctionKey(name) || name.startsWith('Numpad') || NAMED.has(name);
}

// What one key event means while a global shortcut is being recorded.
// `release` is true for key releases (only PrintScreen's count: the system
// may swallow its press).
export function recordGlobalKey(event: KeyPress, release = false): Recorded {
  const command = event.ctrlKey || event.altKey || event.metaKey;
  if (event.key === 'Tab' && !command) return { kind: 'pass' };
  if (!release && event.key === 'Escape') return { kind: 'cancel' };
  const printScreen = event.key === 'PrintScreen' || event.code === 'PrintScreen';
  if (release && !printScreen) return { kind: 'ignore' };
  if (event.repeat || event.isComposing) return { kind: 'ignore' };
  if (MODIFIER_KEYS.has(event.key) || event.key === 'Dead' || event.key === 'Unidentified') return { kind: 'ignore' };
  const name = keyName(event);
  if (name === null || !isAllowed(name)) return { kind: 'refuse', reason: 'unsupported' };
  if (!command && name !== 'PrintScreen' && !isFunctionKey(name)) return { kind: 'refuse', reason: 'modifier' };
  const parts: string[] = [];
  if (event.ctrlKey) parts.push('CommandOrControl');
  if (event.metaKey) parts.push('Super');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  parts.push(name);
  return { kind: 'combination', combination: parts.join('+') };
}

const ALIASES = new Map([
  ['commandorcontrol', 'ctrl'],
  ['control', 'ctrl'],
  ['command', 'meta'],
  ['cmd', 'meta'],
  ['super', 'meta'],
  ['option', 'alt'],
]);

export function canonicalCombination(combination: string): string {
  return combination
    .split('+')
    .map((part) => part.trim().toLowerCase())
    .map((part) => ALIASES.get(part) ?? part)
    .sort()
    .join('+');
}

// The first combination that appears twice among the lists, if any.
export function duplicateCombination(lists: readonly (readonly string[])[]): string | null {
  const seen = new Set<string>();
  for (const list of lists) {
    for (const combination of list) {
      const canonical = canonicalCombination(combination);
      if (seen.has(canonical)) return combination;
      seen.add(canonical);
    }
  }
  return null;
}

export function isTaken(combination: string, lists: readonly (readonly string[])[]): boolean {
  const canonical = canonicalCombination(combination);
  return lists.some((list) => list.some((c) => canonicalCombination(c) === canonical));
}

export const MAX_COMBINATIONS = 12;

export function hasPrintScreen(shortcuts: Record<string, readonly string[]>): boolean {
  return Object.values(shortcuts).some((list) =>
    list.some((c) => c.split('+').some((part) => part.trim().toLowerCase() === 'printscreen')),
  );
}
