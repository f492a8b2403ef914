import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellCommands } from '../src/app-shell/commands';
import { pendingCalls, settle } from './pending-calls';
import { normalizeRecordingOptions } from '../src/bridge/recording-options';
import type { ShellState } from '../src/app-shell/state';

// A desktop shell whose commands stay open until the test answers them.
const backEnd = pendingCalls();
const { calls, answer, open } = backEnd;
const shell = {
  label: 'main',
  invoke: backEnd.invoke,
  listen: async () => () => {},
  convertFileSrc: (path: string) => path,
};
const windowStub = {
  __QUILLEX__: shell,
  addEventListener() {},
  confirm: () => true,
  setInterval,
  clearInterval,
  setTimeout,
  clearTimeout,
};
const documentStub = {
  hidden: false,
  documentElement: { dataset: {}, lang: '', dir: '' },
  addEventListener() {},
};
vi.stubGlobal('window', windowStub);
vi.stubGlobal('document', documentStub);

let createShellState: () => ShellState;
let createShellCommands: (state: ShellState) => ShellCommands;
let workingShortcuts: typeof import('../src/app-shell/capture-page').workingShortcuts;
beforeAll(async () => {
  // The shell must be in place before the modules read it.
  ({ createShellState } = await import('../src/app-shell/state'));
  ({ createShellCommands } = await import('../src/app-shell/commands'));
  ({ workingShortcuts } = await import('../src/app-shell/capture-page'));
});

let state: ShellState;
let commands: ShellCommands;
beforeEach(() => {
  backEnd.clear();
  state = createShellState();
  commands = createShellCommands(state);
});

describe('main window commands', () => {
  it('keeps a launcher busy until its command settles and never starts it twice', async () => {
    void commands.launch('pinClipboard');
    void commands.launch('pinClipboard');
    await settle();
    expect(open('pin_clipboard')).toBe(1);
    expect(state.launching.value.has('pinClipboard')).toBe(true);
    await answer('pin_clipboard', 'Clipboard has no image', true);
    expect(state.launching.value.size).toBe(0);
    expect(state.status.value).toMatchObject({ error: true });
    expect(state.status.value?.text()).toBe('Clipboard has no image');
  });

  it('shows a saved medium on the media review page and comes back to the gallery on it', async () => {
    await commands.switchPage('history');
    const shown = state.generation.value;
    // No review without an entry, nor for an entry that is not a medium.
    await commands.switchPage('review');
    await commands.openReview({
      id: 'doc',
      location: '/home/me/notes.txt',
      kind: 'save',
      createdAt: '',
      editable: false,
    });
    expect(state.page.value).toBe('history');
    expect(state.generation.value).toBe(shown);

    const clip = { id: 'rec', location: '/home/me/Videos/demo.mp4', kind: 'save', createdAt: '', editable: false };
    await commands.openReview(clip);
    expect(state.page.value).toBe('review');
    expect(state.reviewEntry.value).toBe(clip);
    expect(state.generation.value).toBe(shown + 1);

    await commands.closeReview();
    expect(state.page.value).toBe('history');
    expect(state.focusEntry.value).toBe('rec');
  });

  it.each([
    ['a step capture starts', () => commands.stepStateChanged({ active: true })],
    ['a capture is saved', () => commands.historyChanged()],
    ['a capture is launched', () => void commands.launch('pinClipboard')],
  ])('the word on an empty step capture goes when %s', (_, next) => {
    commands.stepStateChanged({ active: true, saved: 0 });
    commands.stepStateChanged({ active: false, saved: 0 });
    commands.showOutcome(() => 'No steps were captured.');
    // Other words stay, and so does this one while nothing new happens.
    commands.stepStateChanged({ active: false, saved: 0 });
    expect(state.status.value?.text()).toBe('No steps were captured.');
    next();
    expect(state.status.value).toBeNull();
    commands.showStatus(() => 'Copied #112233 to the clipboard.');
    next();
    expect(state.status.value?.text()).toBe('Copied #112233 to the clipboard.');
  });

  it('lets a success notice go after a few seconds, and keeps errors and a capture’s outcome', async () => {
    const { SUCCESS_NOTICE_MS } = await import('../src/app-shell/commands');
    vi.useFakeTimers();
    try {
      commands.showStatus(() => 'Saved: /videos/a.mp4');
      vi.advanceTimersByTime(SUCCESS_NOTICE_MS - 1);
      expect(state.status.value?.text()).toBe('Saved: /videos/a.mp4');
      vi.advanceTimersByTime(1);
      expect(state.status.value).toBeNull();
      // A newer notice is not cut short by the timer of the one it replaced.
      commands.showStatus(() => 'first');
      vi.advanceTimersByTime(SUCCESS_NOTICE_MS - 10);
      commands.showStatus(() => 'second');
      vi.advanceTimersByTime(100);
      expect(state.status.value?.text()).toBe('second');
      commands.showStatus(() => 'Recording failed', true);
      vi.advanceTimersByTime(10 * SUCCESS_NOTICE_MS);
      expect(state.status.value).toMatchObject({ error: true });
      expect(state.status.value?.text()).toBe('Recording failed');
      commands.showOutcome(() => 'No steps were captured.');
      vi.advanceTimersByTime(10 * SUCCESS_NOTICE_MS);
      expect(state.status.value?.text()).toBe('No steps were captured.');
    } finally {
      vi.useRealTimers();
    }
  });

  it('the gallery button leads from a media review back to the gallery, and leaves a shown gallery alone', async () => {
    await commands.openReview({ id: 'rec', location: '/home/me/a.mp4', kind: 'save', createdAt: '', editable: false });
    expect(state.page.value).toBe('review');
    await commands.switchPage('history');
    expect(state.page.value).toBe('history');
    const shown = state.generation.value;
    await commands.switchPage('history');
    expect(state.generation.value).toBe(shown);
  });

  it('hands the options of a setup request to the recording page, and leaves a shown page alone without them', async () => {
    const focused: string[] = [];
    const frames: Array<() => void> = [];
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => frames.push(run));
    vi.stubGlobal('document', {
      ...document,
      querySelector: (selector: string) => ({ focus: () => focused.push(selector) }),
    });
    try {
      const options = normalizeRecordingOptions({ mode: 'audio', audioSources: { systemAudio: true } });
      await commands.openRecordingSetup(options);
      expect(state.page.value).toBe('recording');
      expect(state.recordingRequest.value).toEqual(options);
      frames.splice(0).forEach((run) => run());
      expect(focused).toEqual(['.page-label']);
      // New options mount the shown page afresh to take them.
      state.recordingRequest.value = null;
      const shown = state.generation.value;
      await commands.openRecordingSetup(options);
      expect(state.recordingRequest.value).toEqual(options);
      expect(state.generation.value).toBe(shown + 1);
      // A stop on the shown page that leaves a file to save asks without
      // options: the page stays as it is, and so does the focus.
      state.recordingRequest.value = null;
      frames.splice(0);
      focused.length = 0;
      await commands.openRecordingSetup(null);
      frames.splice(0).forEach((run) => run());
      expect(state.generation.value).toBe(shown + 1);
      expect(state.recordingRequest.value).toBeNull();
      expect(focused).toEqual([]);
      // From another page the request opens the recording page.
      await commands.switchPage('history');
      await commands.openRecordingSetup(null);
      expect(state.page.value).toBe('recording');
      expect(state.generation.value).toBe(shown + 3);
    } finally {
      vi.unstubAllGlobals();
      vi.stubGlobal('window', windowStub);
      vi.stubGlobal('document', documentStub);
    }
  });

  it('keeps the newest settings when an older read answers last', async () => {
    void commands.onSettingsChanged();
    void commands.onSettingsChanged();
    await settle();
    expect(open('get_settings')).toBe(2);
    const [older, newer] = calls;
    newer.resolve({ ...state.settings.value, colourFormat: 'rgb' });
    await settle();
    older.resolve({ ...state.settings.value, colourFormat: 'hsl' });
    await settle();
    expect(state.settings.value.colourFormat).toBe('rgb');
  });

  it('shows a recording status failure once until the text changes', async () => {
    const refresh = async (error: string) => {
      const done = commands.refreshRecording(true);
      await answer('recording_status', error, true);
      await done;
    };
    await refresh('E1');
    expect(state.status.value?.text()).toBe('E1');
    commands.hideStatus();
    await refresh('E1');
    expect(state.status.value).toBeNull();
    await refresh('E2');
    expect(state.status.value?.text()).toBe('E2');
  });

  it.each([
    ['a recording set up on the recording page returns to it', false, 'recording'],
    ['a quick recording stays on the page it was stopped from', true, 'capture'],
  ] as const)('stopping from the banner: %s', async (_, quickRecording, page) => {
    state.recording.value = { recording: true, quickRecording };
    const stopped = commands.bannerAction('stop');
    await settle();
    expect(state.transition.value).toBe('stopping');
    await answer('stop_recording', null);
    expect(state.transition.value).toBeNull();
    await answer('recording_status', { recording: false });
    await stopped;
    expect(state.page.value).toBe(page);
  });

  // Another program holds PrintScreen: the capture page offers only the
  // shortcuts that work, and learns again after every save.
  it('shows only the shortcuts the system registered, as the app reports them', async () => {
    const started = commands.readNativeStatus();
    await answer('get_native_status', { shortcutError: 'PrintScreen is held', refusedShortcuts: ['PrintScreen'] });
    await started;
    expect(state.refusedShortcuts.value).toEqual(['PrintScreen']);
    const shown = workingShortcuts(state.settings.value.shortcuts, state.refusedShortcuts.value);
    expect(shown.region).toEqual(['CommandOrControl+Shift+S']);
    expect(shown.fullscreenSave).toEqual(['Shift+PrintScreen']);

    const changed = commands.onSettingsChanged();
    await answer('get_settings', { ...state.settings.value });
    await answer('get_native_status', { shortcutError: 'PrintScreen is held', refusedShortcuts: [] });
    await changed;
    expect(state.refusedShortcuts.value).toEqual([]);
    expect(workingShortcuts(state.settings.value.shortcuts, []).region).toEqual([
      'PrintScreen',
      'CommandOrControl+Shift+S',
    ]);
  });

  it.each([
    ['a page switch', () => void commands.switchPage('history')],
    ['the dismiss button', () => commands.hideStatus()],
  ])('keeps a start-up message over later messages until %s hides every line', async (_, hide) => {
    const started = commands.readNativeStatus();
    await answer('get_native_status', {
      shortcutError: 'The shortcut "PrintScreen" could not be registered: BadValue',
    });
    await started;
    const startup = state.startup.value.map((s) => s.text());
    expect(startup).toHaveLength(1);
    expect(startup[0]).toContain('The shortcut "PrtSc" could not be registered: BadValue');

    commands.showError('Clipboard has no image');
    commands.showStatus(() => 'Copied #112233 to the clipboard.');
    expect(state.startup.value.map((s) => s.text())).toEqual(startup);
    hide();
    await settle();
    expect(state.startup.value).toEqual([]);
    expect(state.status.value).toBeNull();
  });

  it('opens the setup page for a new user with no line of the start left over it', async () => {
    state.settings.value = { ...state.settings.value, onboarded: false };
    const started = commands.readNativeStatus();
    await answer('get_native_status', { shortcutError: 'PrintScreen is held by another program' });
    await started;
    expect(state.page.value).toBe('setup');
    expect(state.startup.value).toEqual([]);
  });

  it('rewords the shortcut failure in the new language and drops it once the saved shortcuts register', async () => {
    const taken = 'The shortcut "Shift+PrintScreen" is already in use by another program.';
    const started = commands.readNativeStatus();
    await answer('get_native_status', { shortcutError: taken });
    await started;
    expect(state.startup.value.map((s) => s.text())).toEqual([
      'Sistem kısayolu kaydedilemedi: “Shift + PrtSc” kısayolu başka bir program tarafından kullanılıyor. ' +
        'Ayarlar → Kısayollar bölümünden başka bir tuş seçin.',
    ]);

    const changed = commands.onSettingsChanged();
    await answer('get_settings', { ...state.settings.value, language: 'en' });
    await answer('get_native_status', { shortcutError: taken });
    await changed;
    expect(state.startup.value.map((s) => s.text())).toEqual([
      'Could not register the system shortcut: the shortcut “Shift + PrtSc” is already in use by another program. ' +
        'Choose a different key under Settings → Shortcuts.',
    ]);

    const mended = commands.onSettingsChanged();
    await answer('get_settings', { ...state.settings.value, shortcuts: { region: ['CommandOrControl+Shift+S'] } });
    await answer('get_native_status', { shortcutError: null });
    await mended;
    expect(state.startup.value).toEqual([]);
  });
});

describe('saving settings from a page', () => {
  it.each([
    ['a new language clears every line worded in the old one', 'de-DE', 0],
    ['the same language leaves the start-up lines', 'tr', 1],
  ] as const)('%s', async (_, language, left) => {
    state.settings.value = { ...state.settings.value, language: 'tr' };
    const started = commands.readNativeStatus();
    await answer('get_native_status', { shortcutError: 'Shift+PrintScreen is held' });
    await started;
    commands.showError('Clipboard has no image');
    expect(state.startup.value).toHaveLength(1);

    const saved = commands.saveSettingsFromPage({ ...state.settings.value, language });
    await answer('save_settings', { ...state.settings.value, language });
    await saved;
    expect(state.settings.value.language).toBe(language);
    expect(state.startup.value).toHaveLength(left);
    if (left === 0) expect(state.status.value).toBeNull();
  });
});

describe('a language changed from elsewhere', () => {
  it('takes the lines worded in the old language along and rewords the shortcut line', async () => {
    const taken = 'The shortcut "PrintScreen" is already in use by another program.';
    state.settings.value = { ...state.settings.value, language: 'de-DE' };
    await commands.useLanguage('de-DE');
    const started = commands.readNativeStatus();
    await answer('get_native_status', { shortcutError: taken });
    await started;
    // A back-end text in the language it was said in.
    commands.showError('Es ist kein aufnehmbares Fenster sichtbar.');

    const changed = commands.onSettingsChanged();
    await answer('get_settings', { ...state.settings.value, language: 'en' });
    await answer('get_native_status', { shortcutError: taken });
    await changed;
    expect(state.status.value).toBeNull();
    expect(state.startup.value.map((s) => s.text())).toEqual([
      'Could not register the system shortcut: the shortcut “PrtSc” is already in use by another program. ' +
        'Choose a different key under Settings → Shortcuts.',
    ]);
  });
});

describe('the recording banner’s tone', () => {
  it.each([
    ['a live take', { recording: true }, null, 'recording'],
    ['a take being finished', {}, 'stopping', 'recording'],
    ['a take that failed with nothing left to save', { error: 'Could not stop the recording.' }, null, 'error'],
    ['a finished take', { pendingPath: '/rec/take.mp4' }, null, 'pending'],
    [
      'a recovered take whose finish left a warning',
      { pendingPath: '/rec/take.mp4', error: 'The segments could not be joined.' },
      null,
      'pending',
    ],
  ] as const)('%s', async (_, recording, transition, tone) => {
    const { bannerTone } = await import('../src/app-shell/banners');
    expect(bannerTone(recording, transition)).toBe(tone);
  });
});
