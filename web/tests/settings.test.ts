import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, normalizeSettings, pageSettings, SHORTCUT_ACTIONS } from '../src/bridge/settings';
import { normalizeEditorShortcuts, matchEditorKey } from '../src/bridge/editor-keys';
import { DEFAULT_LOOK } from '../src/editor/background';

describe('normalizing settings', () => {
  it.each([
    ['captureDelay 4', { captureDelay: 4 }, (s: any) => s.captureDelay, 0],
    ['jpegQuality as text', { jpegQuality: '90' }, (s: any) => s.jpegQuality, 90],
    ['jpegQuality 150 stays', { jpegQuality: 150 }, (s: any) => s.jpegQuality, 150],
    ['no onboarded counts as onboarded', {}, (s: any) => s.onboarded, true],
    ['onboarded false stays', { onboarded: false }, (s: any) => s.onboarded, false],
    ['saveDirectory without imageDestination asks', { saveDirectory: '/x' }, (s: any) => s.imageDestination, 'ask'],
    ['maxHeight 1500', { autoScroll: { maxHeight: 1500 } }, (s: any) => s.autoScroll.maxHeight, 2000],
    ['maxPages 2000.4', { pageWatch: { maxPages: 2000.4 } }, (s: any) => s.pageWatch.maxPages, 2000],
    ['editableCaptureDays 400', { editableCaptureDays: 400 }, (s: any) => s.editableCaptureDays, 365],
    ['editableCaptureDays 7.5', { editableCaptureDays: 7.5 }, (s: any) => s.editableCaptureDays, 30],
    ['unknown language', { language: 'xx' }, (s: any) => s.language, 'system'],
    ['known language', { language: 'he' }, (s: any) => s.language, 'he'],
    ['unknown retention', { historyRetention: 'days:7' }, (s: any) => s.historyRetention, 'count:1000'],
  ])('%s', (_, raw, pick, expected) => {
    expect(pick(normalizeSettings(raw))).toEqual(expected);
  });

  it('keeps the first delayed-area shortcut and drops unknown actions', () => {
    const s = normalizeSettings({ shortcuts: { delayedAreaCapture: ['A', 'B'], bogus: ['C'], region: ['F1', 3] } });
    expect(s.shortcuts.delayedAreaCapture).toEqual(['A']);
    expect(s.shortcuts.region).toEqual(['F1']);
    expect('bogus' in s.shortcuts).toBe(false);
    expect(s.shortcuts.fullscreenSave).toEqual(DEFAULT_SETTINGS.shortcuts.fullscreenSave);
  });

  it('reads the stored presets as the back end reads the settings file: valid ones kept, others dropped', () => {
    const kept = { id: 'a', name: 'Sea', look: { ...DEFAULT_LOOK, kind: 'solid' as const, color: '#102030' } };
    const presets = { items: [kept, { id: 'b', look: { kind: 'solid' } }], autoApply: 'a', revision: 4 };
    expect(normalizeSettings({ backgroundPresets: presets }).backgroundPresets).toEqual({
      items: [kept],
      autoApply: 'a',
      revision: 4,
    });
    const naming = { items: [kept], autoApply: 'b', revision: 4 };
    expect(normalizeSettings({ backgroundPresets: naming }).backgroundPresets.autoApply).toBeNull();
  });

  it('reads the upload destinations as the upload tab does', () => {
    const http = (id: string, name: string) => ({
      id,
      name,
      endpoint: 'https://up.example.org',
      kind: 'customHttp',
      response: { type: 'body' },
    });
    const s = normalizeSettings({
      uploadDestinations: [http('a', 'first'), http('a', 'same id'), { id: 'b', kind: 'ftp' }, http('c', 'third'), 'x'],
      defaultUploadDestination: 'gone',
    });
    expect(s.uploadDestinations.map((d: any) => d.name)).toEqual(['first', 'third']);
    // Without a valid default the first destination is the default.
    expect(s.defaultUploadDestination).toBe('a');
    expect(normalizeSettings({ uploadEndpoint: 'https://img.example.org/up' }).defaultUploadDestination).toBe(
      'legacy-upload',
    );
  });

  it('gives defaults for anything that is not an object', () => {
    for (const raw of [null, 3, 'x', [1]]) expect(normalizeSettings(raw)).toEqual(DEFAULT_SETTINGS);
  });

  it('skips invalid saved sizes and keeps at most eight', () => {
    const sizes = [
      { name: ' Wide ', width: 1000, height: 500 },
      { name: '', width: 10, height: 10 },
      { name: 'Big', width: 40000, height: 10 },
      { name: 'Frac', width: 10.5, height: 10 },
      ...Array.from({ length: 10 }, (_, i) => ({ name: `S${i}`, width: 10 + i, height: 10 })),
    ];
    const result = normalizeSettings({ savedSizes: sizes }).savedSizes;
    expect(result).toHaveLength(8);
    expect(result[0]).toEqual({ name: 'Wide', width: 1000, height: 500 });
    expect(result[1].name).toBe('S0');
  });
});

describe('a settings answer as the views use it', () => {
  it('keeps what the back end answered, lists every shortcut action and applies the editor key rules', () => {
    // A settings file that names only some actions, as the back end answers it.
    const answer = {
      ...structuredClone(DEFAULT_SETTINGS),
      onboarded: true,
      colourFormat: 'oklch' as const,
      shortcuts: { captureText: ['F9'], recordingMark: [] },
      editorShortcuts: { pen: 'KeyD', bogus: 'KeyQ' },
    };
    const shown = pageSettings(answer);
    expect(Object.keys(shown.shortcuts).sort()).toEqual([...SHORTCUT_ACTIONS].sort());
    expect(shown.shortcuts.captureText).toEqual(['F9']);
    // An action the file leaves out has no keys: the back end registers none for it.
    expect(shown.shortcuts.region).toEqual([]);
    expect(shown.editorShortcuts).toEqual({ pen: 'KeyD', typedSize: 'KeyJ' });
    expect(shown.colourFormat).toBe('oklch');
    expect(answer.shortcuts).toEqual({ captureText: ['F9'], recordingMark: [] });
  });

  // The back end keeps any whole number of seconds; the overlay and the
  // thumbnail choice know six.
  it.each([
    [7, 15],
    [30, 30],
    [0, 0],
    [65535, 15],
  ])('reads a stored thumbnail duration of %s s as %s s', (stored, shown) => {
    const answer = { ...structuredClone(DEFAULT_SETTINGS), quickAccessTimeout: stored };
    expect(pageSettings(answer).quickAccessTimeout).toBe(shown);
  });
});

describe('editor keys', () => {
  it('moves a later-added action off a key the user took, then drops conflicts', () => {
    expect(normalizeEditorShortcuts({ pen: 'KeyD' })).toEqual({ pen: 'KeyD', typedSize: 'KeyJ' });
    expect(normalizeEditorShortcuts({ pen: 'KeyC', arrow: 'Digit1', select: 'KeyP' })).toEqual({});
  });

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
    [key('KeyD', 'd'), 'typedSize'],
    [key('KeyX', 'x'), 'aspectRatio'],
    [key('KeyC', 'c', { ctrlKey: true }), 'copy'],
    [key('KeyZ', 'Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [key('KeyD', 'd', { ctrlKey: true }), null],
    [key('Escape', 'Escape', { shiftKey: true }), 'escape'],
    [key('BracketLeft', '[', { altKey: true }), null],
    [key('Digit3', '3'), 'palette'],
  ])('%o gives %s', (event, action) => {
    expect(matchEditorKey(event, {})).toBe(action);
  });
});
