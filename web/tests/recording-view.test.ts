import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { stubLocalStorage } from './fake-storage';
import { asInvoke } from './fake-invoke';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { en } from '../src/bridge/texts/en';
import {
  DEFAULT_VIDEO_SETTINGS,
  NO_AUDIO,
  normalizeRecordingOptions,
  type StoredRecordingOptions,
} from '../src/bridge/recording-options';
import { DEFAULT_SETTINGS, type Settings } from '../src/bridge/settings';
import {
  directInputOptions,
  elapsedLabel,
  errorBox,
  focusAfter,
  formatBytes,
  monitorLabel,
  readiness,
  regionPixelSize,
  resolveChoice,
  resolveProfileChoice,
  type Choice,
  type Sources,
} from '../src/recording/choice';
import type { Environment } from '../src/recording/environment';
import { createRecordingModel, forgetCachedSourcesForTests } from '../src/recording/model';
import { pendingCalls, settle } from './pending-calls';
import { NO_CAMERAS, sourcesAnswer, statusAnswer, windowAnswer } from './recording-answers';
import type { CommandAnswer, CommandName } from '../src/bridge/shell';

const stored = stubLocalStorage();

beforeAll(async () => {
  await applyLanguage('en');
});

const monitors = [
  { id: 0, name: 'DVI-0', width: 1920, height: 1080, primary: false, scaleFactor: 1 },
  { id: 1, name: '\\\\.\\DISPLAY2', width: 1280, height: 720, primary: true, scaleFactor: 1 },
];
const sources = (extra: Partial<Sources> = {}, audio: Partial<Sources['audioSources']> = {}): Sources =>
  sourcesAnswer(
    { monitors, canRecordShortcuts: true, ...extra },
    { microphone: true, inputDevices: ['Line in', 'Cable'], microphones: [{ id: 'usb', name: 'USB mic' }], ...audio },
  );
const region = { x: 10, y: 10, width: 300, height: 200 };

describe('resolving a choice against the sources', () => {
  it.each([
    [
      'a monitor that is gone falls back to the primary and drops the region',
      { monitor: '7', area: 'selected', region },
      sources(),
      { monitor: '1', area: 'selected', region: null },
    ],
    [
      'a region is kept on its own monitor',
      { monitor: '0', area: 'selected', region },
      sources(),
      { monitor: '0', region },
    ],
    [
      'selected area without region support becomes full screen',
      { monitor: '0', area: 'selected', region },
      sources({ canSelectRegion: false }),
      { area: 'full', region: null },
    ],
    [
      'a window area in audio mode becomes full screen',
      { mode: 'audio', area: 'window' },
      sources(),
      { mode: 'audio', area: 'full' },
    ],
    [
      'audio mode without audio-only support becomes video',
      { mode: 'audio' },
      sources({ canRecordAudioOnly: false }),
      { mode: 'video' },
    ],
    [
      'a direct input that is gone is dropped',
      { audioSources: { inputDevice: 'USB line' } },
      sources(),
      { audioSources: NO_AUDIO },
    ],
    [
      'a listed direct input stands alone',
      { audioSources: { inputDevice: 'Cable' } },
      sources(),
      { audioSources: { ...NO_AUDIO, inputDevice: 'Cable' } },
    ],
    [
      'toggles that are not offered are turned off',
      { audioSources: { systemAudio: true, microphone: true, microphoneDeviceId: 'usb' } },
      sources({}, { systemAudio: false, microphone: false }),
      { audioSources: NO_AUDIO },
    ],
    [
      'audio mode without toggles takes the first direct input',
      { mode: 'audio' },
      sources({}, { systemAudio: false, microphone: false }),
      { audioSources: { ...NO_AUDIO, inputDevice: 'Line in' } },
    ],
    [
      'an older stored text "system" means system audio',
      { audio: 'system' },
      sources(),
      { audioSources: { ...NO_AUDIO, systemAudio: true } },
    ],
    [
      'an older stored text names a direct input',
      { audio: 'Cable' },
      sources(),
      { audioSources: { ...NO_AUDIO, inputDevice: 'Cable' } },
    ],
    [
      'the remembered selection of the back end wins',
      { audioSources: { systemAudio: true } },
      sources({ audioSelection: { ...NO_AUDIO, microphone: true, microphoneDeviceId: 'usb' } }),
      { audioSources: { ...NO_AUDIO, microphone: true, microphoneDeviceId: 'usb' } },
    ],
    [
      'a remembered microphone with an empty device id takes the default one',
      {},
      sources({ audioSelection: { ...NO_AUDIO, microphone: true, microphoneDeviceId: '' } }),
      { audioSources: { ...NO_AUDIO, microphone: true } },
    ],
    [
      'a remembered direct input stands alone',
      {},
      sources({ audioSelection: { ...NO_AUDIO, systemAudio: true, inputDevice: 'Cable' } }),
      { audioSources: { ...NO_AUDIO, inputDevice: 'Cable' } },
    ],
    [
      'a remembered direct input that is gone takes its toggles along',
      {},
      sources({ audioSelection: { ...NO_AUDIO, systemAudio: true, inputDevice: 'Old mixer' } }),
      { audioSources: NO_AUDIO },
    ],
  ])('%s', (_name, stored, given, expected) => {
    expect(resolveChoice(stored, given)).toMatchObject(expected);
  });

  it('ignores the remembered selection when asked to', () => {
    const given = sources({ audioSelection: { ...NO_AUDIO, microphone: true } });
    expect(resolveChoice({ audioSources: { systemAudio: true } }, given, false).audioSources).toEqual({
      ...NO_AUDIO,
      systemAudio: true,
    });
  });
});

// The settings answer, and a profile's options, as the back end writes them.
const settings: Settings = structuredClone(DEFAULT_SETTINGS);
const storedOptions = (extra: Partial<StoredRecordingOptions> = {}): StoredRecordingOptions => ({
  mode: 'video',
  monitorId: null,
  audioSources: null,
  region: null,
  areaKind: 'display',
  videoSettings: { ...DEFAULT_VIDEO_SETTINGS },
  destination: null,
  ...extra,
});

describe('resolving a profile', () => {
  const profile = (extra: Partial<StoredRecordingOptions>) => storedOptions({ monitorId: 0, ...extra });
  it.each([
    ['its monitor is gone', profile({ monitorId: 5 }), sources()],
    ['it asks for a region that cannot be selected', profile({ region }), sources({ canSelectRegion: false })],
    ['it is audio only and that is unsupported', profile({ mode: 'audio' }), sources({ canRecordAudioOnly: false })],
    ['it was saved in a mode the page does not record', profile({ mode: 'screen' }), sources()],
    ['its direct input is missing', profile({ audioSources: { ...NO_AUDIO, inputDevice: 'Old mixer' } }), sources()],
    [
      'it asks for system audio that is not offered',
      profile({ audioSources: { ...NO_AUDIO, systemAudio: true } }),
      sources({}, { systemAudio: false }),
    ],
  ])('gives none when %s', (_name, options, given) => {
    expect(resolveProfileChoice(options, given)).toBeNull();
  });

  it('takes a window profile without a monitor, and ignores the remembered audio', () => {
    const given = sources({ audioSelection: { ...NO_AUDIO, microphone: true } });
    expect(
      resolveProfileChoice(
        profile({ areaKind: 'window', monitorId: null, audioSources: { ...NO_AUDIO, inputDevice: 'Cable' } }),
        given,
      ),
    ).toMatchObject({ area: 'window', audioSources: { ...NO_AUDIO, inputDevice: 'Cable' } });
    // A profile kept without audio sources records none.
    expect(resolveProfileChoice(profile({ audioSources: null }), given)).toMatchObject({ audioSources: NO_AUDIO });
    expect(resolveProfileChoice(profile({ region, stopAfterMinutes: 25 }), given)).toMatchObject({
      monitor: '0',
      area: 'selected',
      region,
      stopAfterMinutes: 25,
    });
  });
});

describe('texts and sizes', () => {
  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [10485760, '10 MB'],
    [0, '0 B'],
    [1024 * 1024 * 1024 * 12.4, '12 GB'],
    [10188, '9.9 KB'],
    [10230, '10 KB'],
    [1048575, '1.0 MB'],
    [1024 * 1024 * 1024 * 1024 * 3, '3072 GB'],
    [-1, ''],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
  ])('formatBytes(%s) is %j', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [0, '00:00'],
    [65.9, '01:05'],
    [6000, '100:00'],
    [-3, '00:00'],
  ])('elapsedLabel(%s) is %s', (seconds, text) => {
    expect(elapsedLabel(seconds)).toBe(text);
  });

  it.each([
    ['\\\\.\\DISPLAY2', 'Screen 2'],
    ['display10', 'Screen 10'],
    ['DISPLAY', 'DISPLAY'],
    ['HDMI-1', 'HDMI-1'],
    ['', 'Screen 4'],
  ])('monitorLabel(%j) is %j', (name, text) => {
    expect(monitorLabel({ name, id: 4 })).toBe(text);
  });

  it.each([
    [
      'video',
      [
        ['', 'No audio'],
        ['Line in', 'Line in'],
        ['Cable', 'Cable'],
      ],
    ],
    [
      'audio',
      [
        ['Line in', 'Line in'],
        ['Cable', 'Cable'],
      ],
    ],
  ] as const)('the direct inputs offered in %s mode', (mode, expected) => {
    expect(directInputOptions(sources(), mode)).toEqual(expected);
  });

  it.each([
    ['whole pixels', { x: 10, y: 10, width: 300, height: 200 }, 1, { width: 300, height: 200 }],
    ['an odd size is rounded down to even', { x: 0, y: 0, width: 301, height: 201 }, 1, { width: 300, height: 200 }],
    [
      'scaled, with the start down and the end up',
      { x: 0.3, y: 0, width: 10, height: 10 },
      1.5,
      { width: 16, height: 14 },
    ],
    [
      'a product within 1e-8 of a whole pixel is snapped',
      { x: 0, y: 0, width: 100 / 3, height: 10 },
      3,
      { width: 100, height: 30 },
    ],
    ['clamped to the monitor', { x: 1200, y: 700, width: 500, height: 500 }, 1, { width: 80, height: 20 }],
    ['below two pixels the region is missing', { x: 0.2, y: 0, width: 0.7, height: 50 }, 1, null],
  ])('region pixel size: %s', (_name, r, scaleFactor, expected) => {
    expect(regionPixelSize(r, { ...monitors[1], scaleFactor })).toEqual(expected);
  });

  it.each([
    ['QUILLEX_CAMERA_ACCESS', en['rec.camera.access'], 'camera'],
    ['QUILLEX_CAMERA_BUSY', 'The camera is in use by another app. Close that app and try again.', null],
    ['QUILLEX_MICROPHONE_ACCESS', en['access.microphoneWindows'], 'microphone'],
    ['open_recording_region: not available in this build', 'open_recording_region: not available in this build', null],
  ])('the error box for %s', (message, text, settings) => {
    expect(errorBox(message)).toEqual({ message: text, settings });
  });
});

describe('focus after an operation', () => {
  it.each([
    ['a mark while recording', 'marking', { live: true, pending: false, startEnabled: false }, '.rec-mark'],
    ['a pause while recording', 'pausing', { live: true, pending: false, startEnabled: false }, '.rec-stop'],
    ['a start that took', 'starting', { live: true, pending: false, startEnabled: false }, '.rec-stop'],
    ['a stop that left a file', 'stopping', { live: false, pending: true, startEnabled: false }, '.rec-save-as'],
    ['a save', 'saving', { live: false, pending: false, startEnabled: true }, '.rec-start-button'],
    [
      'an area picked that can start',
      'picking',
      { live: false, pending: false, startEnabled: true },
      '.rec-start-button',
    ],
    [
      'an area pick that cannot start yet',
      'picking',
      { live: false, pending: false, startEnabled: false },
      '.rec-pick',
    ],
  ] as const)('%s', (_name, ended, state, selector) => {
    expect(focusAfter(ended, state)).toBe(selector);
  });
});

describe('readiness', () => {
  const status = { recording: false } as never;
  const base: Choice = resolveChoice({ monitor: '0' }, sources());
  const check = (choice: Partial<Choice>, given: Sources | null = sources(), extra: object = {}) =>
    readiness({
      status,
      sources: given,
      readingSources: false,
      choice: { ...base, ...choice },
      chosenWindow: null,
      codecHint: null,
      ...extra,
    });
  it.each([
    ['before the first status read', () => check({}, sources(), { status: null }), 'Preparing to record'],
    ['while sources are read', () => check({}, sources(), { readingSources: true }), 'Preparing to record'],
    ['unavailable', () => check({}, sources({ available: false })), 'Recording unavailable'],
    [
      'a selected area without a region',
      () => check({ area: 'selected', region: null }),
      'Select the area to record before starting.',
    ],
    ['a window area without a window', () => check({ area: 'window' }), 'Choose a window'],
    [
      'audio mode with nothing to record',
      () => check({ mode: 'audio' }, sources({}, { systemAudio: false, microphone: false, inputDevices: [] })),
      'No audio input found. Connect a microphone and press Refresh.',
    ],
    [
      'audio mode with inputs but none chosen',
      () => check({ mode: 'audio' }),
      'Choose an audio input to start recording.',
    ],
    [
      'HEVC without support shows the codec hint',
      () =>
        check({ videoSettings: { ...base.videoSettings, codec: 'hevc' } }, sources(), {
          codecHint: 'This device cannot record HEVC.',
        }),
      'This device cannot record HEVC.',
    ],
    ['no screen chosen', () => check({ monitor: '' }, sources({ monitors: [] })), 'No screen found'],
  ])('blocks %s', (_name, result, text) => {
    expect(result().blocker).toBe(text);
    expect(result().text).toBe(text);
  });

  it.each([
    ['a silent full screen', {}, 'Ready to record · Full screen · No audio'],
    [
      'a region with system audio',
      { area: 'selected' as const, region, audioSources: { ...NO_AUDIO, systemAudio: true } },
      'Ready to record · 300 × 200 px',
    ],
    [
      'audio only',
      { mode: 'audio' as const, audioSources: { ...NO_AUDIO, inputDevice: 'Cable' } },
      'Ready to record · Audio only',
    ],
  ])('is ready for %s', (_name, choice, text) => {
    expect(check(choice)).toEqual({ blocker: null, waiting: false, text });
  });
});

const backEnd = pendingCalls();
const { calls, answer } = backEnd;
let confirmed = true;
// The questions asked, with their button; `asking`, when set, is the app's
// own dialog, which answers later.
let asking: (() => Promise<boolean>) | null = null;
const questions: Array<[string, string]> = [];
let now = 0;
const handlers = new Map<string, (payload: unknown) => void>();
const env: Environment = {
  call: asInvoke((command, args) => backEnd.invoke(command, args)),
  confirm: (text, button) => {
    questions.push([text, button]);
    return asking ? asking() : confirmed;
  },
  now: () => now,
  listen: async (event, handler) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  },
  onWake: () => () => {},
  hidden: () => false,
};
const idle = statusAnswer();
// The back end's answer to `command`, of the type it declares; each one a
// fresh copy, as the shell parses every answer anew.
const reply = <K extends CommandName>(command: K, value: CommandAnswer[K]) => answer(command, structuredClone(value));

const live: Array<{ dispose(): void }> = [];
async function mounted(given: Sources = sources(), settingsAnswer: Settings = settings) {
  const rec = createRecordingModel(env);
  live.push(rec);
  rec.mount();
  await reply('recording_status', idle);
  await reply('recording_sources', given);
  await answer('get_settings', settingsAnswer);
  await reply('recording_cameras', NO_CAMERAS);
  await reply('recording_upload_destinations', []);
  return rec;
}

describe('the recording page against the back end', () => {
  beforeEach(() => {
    backEnd.clear();
    confirmed = true;
    asking = null;
    questions.length = 0;
    now = 0;
    handlers.clear();
    forgetCachedSourcesForTests();
    stored.clear();
  });
  afterEach(() => {
    for (const rec of live.splice(0)) rec.dispose();
  });

  it('keeps the choice for the next visit, checked against the sources then', async () => {
    const first = await mounted();
    first.setMonitor('0');
    first.setArea('selected');
    first.dispose();
    const again = createRecordingModel(env);
    live.push(again);
    again.mount();
    // The cached answer of the first visit shows at once.
    expect(again.state.choice.value).toMatchObject({ monitor: '0', area: 'selected' });
    await reply('recording_status', idle);
    await reply('recording_sources', sources({ monitors: [monitors[1]] }));
    await answer('get_settings', settings);
    expect(again.state.choice.value).toMatchObject({ monitor: '1', area: 'selected', region: null });
  });

  it('sends no second read of the sources while the quiet read of a re-mount runs', async () => {
    (await mounted()).dispose();
    const again = createRecordingModel(env);
    live.push(again);
    again.mount();
    await reply('recording_status', idle);
    void again.refreshSources();
    await settle();
    expect(backEnd.open('recording_sources')).toBe(1);
    await reply('recording_sources', sources({ monitors: [monitors[0]] }));
    await answer('get_settings', settings);
    expect(again.state.choice.value.monitor).toBe('0');
    expect(backEnd.open('recording_sources')).toBe(0);
    // Once it is over, Refresh reads again.
    void again.refreshSources();
    await reply('recording_sources', sources());
    await answer('get_settings', settings);
    expect(again.state.readingSources.value).toBe(false);
  });

  it('keeps the audio the user chose when the page is mounted again while the take waits to be saved', async () => {
    // The back end remembers no audio until the user turns system audio on.
    const before = sources({ audioSelection: NO_AUDIO });
    const first = await mounted(before);
    first.setMode('audio');
    void first.setSystemAudio(true);
    await answer('set_recording_audio', []);
    expect(first.state.choice.value.audioSources).toEqual({ ...NO_AUDIO, systemAudio: true });
    void first.start();
    await answer('start_recording', null);
    await reply('recording_status', { ...idle, recording: true });
    first.dispose();

    const again = createRecordingModel(env);
    live.push(again);
    again.mount();
    expect(again.state.choice.value).toMatchObject({ mode: 'audio', audioSources: { systemAudio: true } });
    await reply('recording_status', { ...idle, pendingPath: '/v/take.wav' });
    await reply('recording_sources', sources({ audioSelection: { ...NO_AUDIO, systemAudio: true } }));
    await answer('get_settings', settings);
    void again.discard();
    await answer('discard_recording', null);
    await reply('recording_status', idle);
    expect(again.pending()).toBe(false);
    expect(again.state.choice.value.audioSources).toEqual({ ...NO_AUDIO, systemAudio: true });
    expect(again.readinessNow().text).toBe('Ready to record · Audio only');
  });

  it('starts the chosen full screen with its monitor and reports the start', async () => {
    const rec = await mounted();
    expect(rec.state.choice.value.monitor).toBe('1');
    expect(rec.canStart()).toBe(true);
    void rec.start();
    void rec.start();
    const started = await answer('start_recording', null);
    expect(started.args).toEqual({ options: normalizeRecordingOptions({ mode: 'video', monitorId: 1 }) });
    expect(calls.filter((c) => c.command === 'start_recording')).toHaveLength(0);
    await reply('recording_status', { ...idle, recording: true, elapsedSeconds: 1 });
    expect(rec.state.operation.value).toBeNull();
    expect(rec.live()).toBe(true);
    expect(rec.state.notice.value?.text).toBe('Recording started. You can minimize this window.');
    // Stopped elsewhere (the controls, the tray, the tool): the start's
    // notice goes with the recording; a stop in passing leaves it.
    handlers.get('recording-changed')?.(null);
    await reply('recording_status', { ...idle, transition: 'stopping' });
    expect(rec.state.notice.value?.text).toBe('Recording started. You can minimize this window.');
    handlers.get('recording-changed')?.(null);
    await reply('recording_status', idle);
    expect(rec.state.notice.value).toBeNull();
  });

  it.each([
    [
      'a file that waits',
      { ...idle, pendingPath: '/v/take.mp4' },
      '/v/take.mp4',
      'Recording ready. Choose where to save it.',
    ],
    ['a saved file', idle, '/v/saved.mp4', 'Saved: /v/saved.mp4'],
  ])('stopping with %s', async (_name, after, path, text) => {
    const rec = await mounted();
    void rec.stop();
    await answer('stop_recording', path);
    await reply('recording_status', after);
    await reply('recording_status', after);
    expect(rec.state.notice.value?.text).toBe(text);
  });

  it.each([
    ['clipboard', '/v/a.mp4', 'Recording file copied to the clipboard.'],
    ['ask', null, 'Save cancelled. The recording is kept.'],
    ['folder', '/v/a.mp4', 'Saved: /v/a.mp4'],
  ] as const)('saving the waiting file to %s', async (target, path, text) => {
    const rec = await mounted();
    void rec.save(target);
    expect((await answer('save_recording', path)).args).toEqual({ target });
    await reply('recording_status', idle);
    expect(rec.state.notice.value?.text).toBe(text);
  });

  it('maps a camera code of a failed start and repeats the start from Try again', async () => {
    const rec = await mounted();
    void rec.start();
    await answer('start_recording', 'QUILLEX_CAMERA_ACCESS', true);
    await reply('recording_status', idle);
    expect(rec.errorShown()).toEqual({
      message: en['rec.camera.access'],
      settings: 'camera',
    });
    void rec.tryAgain();
    await answer('start_recording', null);
    await reply('recording_status', idle);
    expect(rec.errorShown()).toBeNull();
  });

  it.each([
    [
      'a missing FFmpeg is said once, by the note above the setup',
      'FFmpeg was not found.',
      'Could not start the recording: FFmpeg was not found.',
      null,
    ],
    [
      'another failure beside a missing FFmpeg keeps its own card',
      'FFmpeg was not found.',
      'The settings file is read-only.',
      'The settings file is read-only.',
    ],
  ])('%s', async (_, sourcesMessage, error, shown) => {
    const rec = await mounted(sources({ available: false, message: sourcesMessage }));
    void rec.refreshStatus(true);
    await reply('recording_status', { ...idle, error });
    expect(rec.ffmpegNoteShown()).toBe(true);
    expect(rec.errorShown()?.message ?? null).toBe(shown);
  });

  it('keeps a start failure’s log behind the details of its card', async () => {
    const rec = await mounted();
    void rec.start();
    const log = '[x11grab @ 0x562ab9103400] Stream #0: not enough frames to estimate rate';
    await answer('start_recording', `Could not start the recording (exit code: 1). ${log}\nConversion failed!`, true);
    await reply('recording_status', idle);
    expect(rec.errorShown()).toEqual({
      message: 'Could not start the recording.',
      settings: null,
      details: `exit code: 1\n${log}\nConversion failed!`,
    });
  });

  it('shows a command that is not built as the failure it is', async () => {
    const rec = await mounted();
    rec.setArea('selected');
    void rec.pickArea();
    expect((await answer('open_recording_region', 'not available in this build', true)).args).toEqual({ monitorId: 1 });
    await reply('recording_status', idle);
    expect(rec.errorShown()?.message).toBe('not available in this build');
    expect(rec.state.choice.value.region).toBeNull();
    expect(rec.readinessNow().blocker).toBe('Select the area to record before starting.');
  });

  it('drops a window list that answers after the user went back to full screen', async () => {
    const rec = await mounted();
    rec.setArea('window');
    await settle();
    rec.setArea('full');
    await reply('recording_windows', [windowAnswer(9, 'Editor', 'notes')]);
    expect(rec.state.windows.value).toBeNull();
    rec.setArea('window');
    await reply('recording_windows', [windowAnswer(9, 'Editor', 'notes')]);
    expect(rec.state.windows.value).toMatchObject([{ id: 9, appName: 'Editor', title: 'notes' }]);
  });

  it('takes its word on the window list away with the list', async () => {
    const rec = await mounted();
    rec.setArea('window');
    await reply('recording_windows', []);
    expect(rec.state.notice.value?.text).toBe('No open windows found.');
    rec.setMode('audio');
    expect(rec.state.notice.value).toBeNull();
    // Left while it is still read: "Reading…" goes too.
    rec.setMode('video');
    rec.setArea('window');
    await settle();
    expect(rec.state.notice.value?.text).toBe('Reading…');
    rec.setArea('full');
    expect(rec.state.notice.value).toBeNull();
  });

  it('sends a window recording with its window id', async () => {
    const rec = await mounted();
    rec.setArea('window');
    await reply('recording_windows', [windowAnswer(9, 'Editor', '')]);
    expect(rec.canStart()).toBe(false);
    rec.chooseWindow(9);
    expect(rec.readinessNow().text).toBe('Ready to record · Editor · No audio');
    void rec.start();
    const started = await answer('start_recording', null);
    expect((started.args as { options: unknown }).options).toMatchObject({
      areaKind: 'window',
      monitorId: null,
      windowId: 9,
    });
  });

  it('switches audio with the exclusion rule and keeps the selection when the change fails', async () => {
    const rec = await mounted();
    void rec.setInputDevice('Cable');
    expect((await answer('set_recording_audio', [])).args).toEqual({
      audio: { ...NO_AUDIO, inputDevice: 'Cable' },
      requestMicrophone: false,
    });
    void rec.setMicrophone(true);
    const call = await answer('set_recording_audio', [
      { id: 'usb', name: 'USB mic' },
      { id: 'new', name: 'New mic' },
    ]);
    expect(call.args).toEqual({ audio: { ...NO_AUDIO, microphone: true }, requestMicrophone: true });
    expect(rec.state.sources.value?.audioSources.microphones.map((m) => m.id)).toEqual(['usb', 'new']);
    void rec.setSystemAudio(true);
    await answer('set_recording_audio', 'QUILLEX_MICROPHONE_ACCESS', true);
    expect(rec.state.choice.value.audioSources).toEqual({ ...NO_AUDIO, microphone: true });
    expect(rec.errorShown()?.settings).toBe('microphone');
  });

  it('leaves the setup unchanged when a profile source is gone', async () => {
    const rec = await mounted(sources(), {
      ...settings,
      recordingProfiles: { items: [{ name: 'Old', options: storedOptions({ monitorId: 8 }) }], quickProfile: null },
    });
    expect(rec.state.profiles.value.items.map((p) => p.name)).toEqual(['Old']);
    const before = rec.state.choice.value;
    await rec.applyProfile('Old');
    expect(rec.state.choice.value).toBe(before);
    expect(rec.errorShown()?.message).toBe('A capture source in this profile is unavailable.');
  });

  it("reads the page's own notice and error again in a language chosen after them", async () => {
    const rec = await mounted(sources(), {
      ...settings,
      recordingProfiles: { items: [{ name: 'Old', options: storedOptions({ monitorId: 8 }) }], quickProfile: null },
    });
    await rec.applyProfile('Old');
    void rec.setRecordShortcuts(true);
    await answer('recording_request_shortcuts', false);
    const shown = () => [rec.errorShown()?.message, rec.state.notice.value?.text];
    expect(shown()).toEqual([en['rec.profileUnavailable'], en['rec.shortcutsDenied']]);
    resetCatalogueForTests(async () => ({
      'rec.profileUnavailable': 'Eine Quelle dieses Profils fehlt.',
      'rec.shortcutsDenied': 'Eingabeüberwachung erlauben.',
    }));
    try {
      await applyLanguage('de-DE');
      expect(shown()).toEqual(['Eine Quelle dieses Profils fehlt.', 'Eingabeüberwachung erlauben.']);
    } finally {
      resetCatalogueForTests();
      await applyLanguage('en');
    }
    expect(shown()).toEqual([en['rec.profileUnavailable'], en['rec.shortcutsDenied']]);
  });

  it('saves a profile with the settings destination when none is chosen', async () => {
    const rec = await mounted();
    const saved = rec.saveProfile('  Demo ');
    const call = await answer('edit_recording_profiles', {
      items: [{ name: 'Demo', options: storedOptions() }],
      quickProfile: null,
    });
    expect((call.args as { edit: unknown }).edit).toMatchObject({
      action: 'save',
      name: 'Demo',
      options: { destination: 'folder', monitorId: 1 },
    });
    expect(await saved).toBe(true);
    expect(rec.state.profiles.value.items.map((p) => p.name)).toEqual(['Demo']);
  });

  it('keeps a turned-down shortcut recording off with the hint', async () => {
    const rec = await mounted();
    void rec.setRecordShortcuts(true);
    await answer('recording_request_shortcuts', false);
    expect(rec.state.choice.value.recordShortcuts).toBeUndefined();
    expect(rec.state.notice.value).toMatchObject({
      text: 'Allow Input Monitoring in System Settings to record shortcuts.',
      error: true,
    });
  });

  it.each([
    ['counts on from the last report while recording', { recording: true }, 7],
    ['holds the reported time while paused', { recording: true, paused: true }, 5],
    ['holds it during a transition', { recording: true, transition: 'pausing' }, 5],
  ] as const)('the clock %s', async (_name, status, seconds) => {
    const rec = await mounted();
    handlers.get('recording-changed')?.(null);
    await reply('recording_status', { ...idle, ...status, elapsedSeconds: 5 });
    now = 2999;
    expect(rec.shownSeconds()).toBe(seconds);
  });

  it('keeps counting while a marker is added, so the clock never steps back', async () => {
    const rec = await mounted();
    handlers.get('recording-changed')?.(null);
    await reply('recording_status', { ...idle, recording: true, elapsedSeconds: 5 });
    now = 2999;
    void rec.mark();
    expect(rec.state.operation.value).toBe('marking');
    expect(rec.shownSeconds()).toBe(7);
    await answer('mark_recording', null);
    now = 3500;
    await reply('recording_status', { ...idle, recording: true, elapsedSeconds: 8 });
    expect(rec.shownSeconds()).toBe(8);
  });

  it.each<[string, (rec: ReturnType<typeof createRecordingModel>) => Promise<unknown>, string, string, string]>([
    [
      'restart',
      (rec) => rec.restart(),
      'Discard this recording and start again with the same setup?',
      'Restart',
      'restart_recording',
    ],
    [
      'delete',
      (rec) => rec.discard(),
      'Delete this recording permanently? This cannot be undone.',
      'Delete',
      'discard_recording',
    ],
    [
      'profile delete',
      (rec) => rec.deleteProfile('Talk'),
      'Delete the recording profile “Talk”?',
      'Delete',
      'edit_recording_profiles',
    ],
  ])('waits for the dialog’s answer to the %s question', async (_name, act, text, button, command) => {
    for (const yes of [false, true]) {
      backEnd.clear();
      questions.length = 0;
      const rec = await mounted();
      if (command === 'restart_recording') {
        handlers.get('recording-changed')?.(null);
        await reply('recording_status', { ...idle, recording: true });
      }
      let answerDialog: (yes: boolean) => void = () => {};
      asking = () => new Promise((resolve) => (answerDialog = resolve));
      const done = act(rec);
      expect(questions).toEqual([[text, button]]);
      await settle();
      expect(calls.some((c) => c.command === command)).toBe(false);
      answerDialog(yes);
      if (yes) {
        // `answer` fails when the command never goes out.
        await answer(command, command === 'edit_recording_profiles' ? { items: [], quickProfile: null } : null);
      } else {
        await done;
        await settle();
        expect(calls.some((c) => c.command === command)).toBe(false);
      }
      rec.dispose();
    }
  });

  it('asks before deleting and reads the status when the back end reports a change', async () => {
    const rec = await mounted();
    confirmed = false;
    await rec.discard();
    expect(calls.some((c) => c.command === 'discard_recording')).toBe(false);
    handlers.get('recording-changed')?.(null);
    await reply('recording_status', { ...idle, recording: true, paused: true });
    expect(rec.live()).toBe(true);
    expect(rec.state.status.value?.paused).toBe(true);
    rec.dispose();
    expect(handlers.size).toBe(0);
  });
});
