import { describe, expect, it } from 'vitest';
import { addShortcut } from '../src/settings/draft';
import {
  canonicalCombination,
  duplicateCombination,
  hasPrintScreen,
  recordGlobalKey,
  type KeyPress,
} from '../src/settings/shortcut-keys';
import { normalizeSettings } from '../src/bridge/settings';

const press = (code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('turning a key press into a global shortcut', () => {
  it.each<[string, KeyPress, ReturnType<typeof recordGlobalKey>]>([
    ['F5 alone', press('F5', 'F5'), { kind: 'combination', combination: 'F5' }],
    ['PrintScreen alone', press('PrintScreen', 'PrintScreen'), { kind: 'combination', combination: 'PrintScreen' }],
    [
      'Ctrl+Shift+S from the code, whatever the layout prints',
      press('KeyS', 'Ş', { ctrlKey: true, shiftKey: true }),
      { kind: 'combination', combination: 'CommandOrControl+Shift+S' },
    ],
    [
      'all modifiers in their fixed order',
      press('Digit4', '$', { ctrlKey: true, metaKey: true, altKey: true, shiftKey: true }),
      { kind: 'combination', combination: 'CommandOrControl+Super+Alt+Shift+4' },
    ],
    [
      'a numpad key by its code',
      press('NumpadAdd', '+', { altKey: true }),
      { kind: 'combination', combination: 'Alt+NumpadAdd' },
    ],
    [
      'the space bar',
      press('Space', ' ', { ctrlKey: true }),
      { kind: 'combination', combination: 'CommandOrControl+Space' },
    ],
    ['K alone needs a modifier', press('KeyK', 'k'), { kind: 'refuse', reason: 'modifier' }],
    [
      'Shift is no modifier for that rule',
      press('KeyK', 'K', { shiftKey: true }),
      { kind: 'refuse', reason: 'modifier' },
    ],
    ['punctuation is refused', press('Comma', ',', { ctrlKey: true }), { kind: 'refuse', reason: 'unsupported' }],
    ['F25 is refused', press('F25', 'F25'), { kind: 'refuse', reason: 'unsupported' }],
    [
      'a numpad code outside the list',
      press('NumpadComma', ',', { ctrlKey: true }),
      { kind: 'refuse', reason: 'unsupported' },
    ],
    ['Tab passes through', press('Tab', 'Tab'), { kind: 'pass' }],
    [
      'Ctrl+Tab is recorded',
      press('Tab', 'Tab', { ctrlKey: true }),
      { kind: 'combination', combination: 'CommandOrControl+Tab' },
    ],
    ['Escape cancels', press('Escape', 'Escape'), { kind: 'cancel' }],
    ['a modifier alone waits', press('ControlLeft', 'Control', { ctrlKey: true }), { kind: 'ignore' }],
    ['a dead key waits', press('BracketLeft', 'Dead', { altKey: true }), { kind: 'ignore' }],
    ['a repeat waits', press('KeyA', 'a', { ctrlKey: true, repeat: true }), { kind: 'ignore' }],
  ])('%s', (_, event, expected) => {
    expect(recordGlobalKey(event)).toEqual(expected);
  });

  it('counts only the release of PrintScreen', () => {
    expect(recordGlobalKey(press('KeyA', 'a', { ctrlKey: true }), true)).toEqual({ kind: 'ignore' });
    expect(recordGlobalKey(press('PrintScreen', 'PrintScreen', { shiftKey: true }), true)).toEqual({
      kind: 'combination',
      combination: 'Shift+PrintScreen',
    });
  });
});

describe('comparing combinations', () => {
  it.each([
    ['CommandOrControl+Shift+S', 'shift+control+s'],
    ['Super+K', 'Cmd+k'],
    ['Command+Option+P', 'alt+meta+p'],
  ])('%s equals %s', (a, b) => {
    expect(canonicalCombination(a)).toBe(canonicalCombination(b));
  });

  it('finds the first combination given twice across actions', () => {
    expect(duplicateCombination([['PrintScreen', 'Ctrl+Shift+S'], ['Alt+F'], ['CommandOrControl+Shift+S']])).toBe(
      'CommandOrControl+Shift+S',
    );
    expect(duplicateCombination([['PrintScreen'], ['Shift+PrintScreen']])).toBeNull();
  });

  it('adds a combination unless it is taken or the action is full', () => {
    const draft = normalizeSettings({});
    expect(addShortcut(draft, 'captureText', 'Control+Shift+S', true)).toBe('taken');
    expect(draft.shortcuts.captureText).toEqual([]);
    for (let i = 1; i <= 12; i++) expect(addShortcut(draft, 'captureText', `F${i}`, true)).toBe('added');
    expect(addShortcut(draft, 'captureText', 'F13', true)).toBe('full');
    expect(draft.shortcuts.captureText).toHaveLength(12);
  });

  it('sees PrintScreen in any part of any action, without case', () => {
    expect(hasPrintScreen({ region: ['Ctrl+Shift+S'], fullscreenSave: [' shift + printscreen '] })).toBe(true);
    expect(hasPrintScreen({ region: ['Ctrl+P'], fullscreenSave: [] })).toBe(false);
  });
});
