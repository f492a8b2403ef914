import { describe, expect, it } from 'vitest';
import { keyLabel, matchEditorKey, normalizeEditorShortcuts, validateCode } from '../src/bridge/editor-keys';

describe('normalising stored editor keys', () => {
  it.each<[string, unknown, Record<string, string>]>([
    ['not an object', 'KeyA', {}],
    ['an array', ['KeyA'], {}],
    ['a reserved key is dropped', { select: 'KeyC' }, {}],
    ['a non-letter code is dropped', { pen: 'Digit4' }, {}],
    ['a value that is not a string is dropped', { pen: 7 }, {}],
    ['a later-added action moves to the first free letter', { pen: 'KeyD' }, { pen: 'KeyD', typedSize: 'KeyJ' }],
    ['a conflict with a default is removed', { pen: 'KeyV' }, {}],
    ['two entries on one key: the first in table order goes', { pen: 'KeyS', arrow: 'KeyS' }, { arrow: 'KeyS' }],
    ['punctuation is allowed', { cursor: 'Slash' }, { cursor: 'Slash' }],
    ['unknown actions are dropped', { teleport: 'KeyJ' }, {}],
  ])('%s', (_, stored, expected) => expect(normalizeEditorShortcuts(stored)).toEqual(expected));

  it.each([
    ['pen', 'KeyC', 'reserved'],
    ['pen', 'F2', 'reserved'],
    ['pen', 'KeyV', 'conflict'],
    ['pen', 'KeyJ', 'ok'],
    ['pen', 'IntlBackslash', 'ok'],
    ['pen', 'KeyP', 'ok'],
  ] as const)('%s on %s is %s', (action, code, verdict) => expect(validateCode(action, code, {})).toBe(verdict));

  it.each([
    ['KeyQ', 'Q'],
    ['IntlBackslash', '\\ (ISO)'],
    ['Semicolon', ';'],
    ['BracketRight', ']'],
  ])('%s shows as %s', (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });
});

describe('matching editor keys', () => {
  const key = (
    code: string,
    key: string,
    mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {},
  ) => ({
    code,
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    [key('Slash', '?', { shiftKey: true }), 'overview'],
    [key('F1', 'F1'), 'overview'],
    [key('KeyV', 'v', { altKey: true }), 'select'],
    [key('KeyY', 'y', { metaKey: true }), 'redo'],
    [key('KeyZ', 'z', { ctrlKey: true }), 'undo'],
    [key('KeyS', 's', { ctrlKey: true }), 'save'],
    [key('Semicolon', ';'), 'guide'],
    [key('Semicolon', ';', { ctrlKey: true }), null],
    [key('Enter', 'Enter', { altKey: true }), null],
    [key('Digit7', '7'), null],
    [key('BracketRight', ']'), 'wider'],
  ])('%o gives %s', (event, action) => expect(matchEditorKey(event, {})).toBe(action));

  it('the guide key follows the user key before the fixed keys', () => {
    expect(matchEditorKey(key('KeyJ', 'j'), { guide: 'KeyJ' })).toBe('guide');
    expect(matchEditorKey(key('Semicolon', ';'), { guide: 'KeyJ' })).toBeNull();
  });
});
