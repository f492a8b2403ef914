// What the recording page shows and sends, worked out from the back end's
// answers and the user's choice. Nothing here talks to the back end.
import {
  hasAudio,
  type CommandAnswer,
  normalizeAudioSources,
  normalizeAutoUpload,
  normalizeCameraOptions,
  normalizeDestination,
  normalizeRegion,
  normalizeStopAfter,
  normalizeVideoSettings,
  sentenceAndDetails,
  translate,
  NO_AUDIO,
  type AudioSources,
  type AutoUpload,
  type CameraOptions,
  type Destination,
  type RecordingMode,
  type RecordingOptions,
  type Region,
  type StoredRecordingOptions,
  type TextKey,
  type VideoSettings,
} from '../bridge';
import { regionPixelSize as evenPixelSize } from '../region/picker';

export const RESTART_COMMAND = 'restart_recording';
export const CHOICE_KEY = 'quillex.recording.choice';
export const CAMERA_KEY = 'quillex.recording.camera';

// The back end's answers as they come: their types are its declaration.
export type Sources = CommandAnswer['recording_sources'];
export type Monitor = Sources['monitors'][number];
export type RecordingStatus = CommandAnswer['recording_status'];

export type Area = 'full' | 'selected' | 'window';

export interface Choice {
  mode: RecordingMode;
  monitor: string;
  audioSources: AudioSources;
  area: Area;
  region: Region | null;
  videoSettings: VideoSettings;
  destination: Destination | null;
  editableCursor?: true;
  recordShortcuts?: true;
  separateAudio?: true;
  stopAfterMinutes?: number;
  autoUpload?: AutoUpload;
}

// What the page shows of a window it can record.
export type RecordableWindow = Pick<CommandAnswer['recording_windows'][number], 'id' | 'appName' | 'title'>;

type Raw = Record<string, unknown>;
const record = (v: unknown): Raw => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : {});

// The microphones in the answer to an audio change, which is not typed: the
// entries with a text id, named by their id when they have no name.
export function readMicrophones(value: unknown): Array<{ id: string; name: string }> {
  return (Array.isArray(value) ? value : []).flatMap((m) => {
    const r = record(m);
    return typeof r.id === 'string' ? [{ id: r.id, name: typeof r.name === 'string' ? r.name : r.id }] : [];
  });
}

export function windowLabel(w: RecordableWindow): string {
  const parts = [w.appName, w.title].filter((p) => p !== '');
  return parts.length ? parts.join(' · ') : String(w.id);
}

export const DEFAULT_CHOICE: Choice = {
  mode: 'video',
  monitor: '',
  audioSources: NO_AUDIO,
  area: 'full',
  region: null,
  videoSettings: normalizeVideoSettings({}),
  destination: null,
};

// The stored choice as it was written, for resolving against the sources.
export function loadStoredChoice(storage: Pick<Storage, 'getItem'> | null = safeStorage()): Raw {
  try {
    return record(JSON.parse(storage?.getItem(CHOICE_KEY) ?? 'null'));
  } catch {
    return {};
  }
}

export function loadStoredCamera(storage: Pick<Storage, 'getItem'> | null = safeStorage()): CameraOptions {
  try {
    return normalizeCameraOptions(JSON.parse(storage?.getItem(CAMERA_KEY) ?? 'null'));
  } catch {
    return normalizeCameraOptions(null);
  }
}

export function store(key: string, value: unknown, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // the choice is only a convenience for the next visit
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// The audio of a stored choice; an older one carried `audio` as a text.
function storedAudio(raw: Raw): AudioSources {
  if (typeof raw.audio === 'string' && raw.audioSources === undefined) {
    return raw.audio === 'system'
      ? { ...NO_AUDIO, systemAudio: true }
      : normalizeAudioSources({ inputDevice: raw.audio });
  }
  return normalizeAudioSources(raw.audioSources);
}

// The audio kept of a selection for these sources. A direct input stands
// alone: the toggles beside one go with it, also when it is gone (the back
// end's remembered selection comes from a file and may carry both).
function checkedAudio(audio: AudioSources, sources: Sources, mode: RecordingMode): AudioSources {
  const offered = sources.audioSources;
  if (audio.inputDevice) {
    if (offered.inputDevices.includes(audio.inputDevice)) return { ...NO_AUDIO, inputDevice: audio.inputDevice };
    audio = NO_AUDIO;
  }
  const kept: AudioSources = {
    systemAudio: audio.systemAudio && offered.systemAudio,
    microphone: audio.microphone && offered.microphone,
    microphoneDeviceId: offered.microphone ? audio.microphoneDeviceId || null : null,
    inputDevice: null,
  };
  if (mode === 'audio' && !offered.systemAudio && !offered.microphone && offered.inputDevices.length > 0) {
    return { ...NO_AUDIO, inputDevice: offered.inputDevices[0] };
  }
  return kept;
}

// A choice (stored, current or from a profile) made valid for these sources.
// `useSelection`: take the back end's remembered audio selection when it has one.
export function resolveChoice(value: unknown, sources: Sources, useSelection = true): Choice {
  const raw = record(value);
  const mode: RecordingMode = raw.mode === 'audio' && sources.canRecordAudioOnly ? 'audio' : 'video';
  const ids = sources.monitors.map((m) => String(m.id));
  const asked = typeof raw.monitor === 'string' || typeof raw.monitor === 'number' ? String(raw.monitor) : '';
  const monitor = ids.includes(asked)
    ? asked
    : String(sources.monitors.find((m) => m.primary)?.id ?? sources.monitors[0]?.id ?? '');
  const audio = useSelection && sources.audioSelection ? sources.audioSelection : storedAudio(raw);
  let area: Area = 'full';
  if (mode === 'video' && raw.area === 'window') area = 'window';
  if (mode === 'video' && raw.area === 'selected' && sources.canSelectRegion) area = 'selected';
  const region = area === 'selected' && monitor === asked ? normalizeRegion(raw.region) : null;
  const choice: Choice = {
    mode,
    monitor,
    area,
    region,
    audioSources: checkedAudio(audio, sources, mode),
    videoSettings: normalizeVideoSettings(raw.videoSettings),
    destination: normalizeDestination(raw.destination),
  };
  for (const flag of ['editableCursor', 'recordShortcuts', 'separateAudio'] as const)
    if (raw[flag] === true) choice[flag] = true;
  const stopAfter = normalizeStopAfter(raw.stopAfterMinutes);
  if (stopAfter !== undefined) choice.stopAfterMinutes = stopAfter;
  const upload = normalizeAutoUpload(raw.autoUpload);
  if (upload) choice.autoUpload = upload;
  return choice;
}

export function choiceFromOptions(options: StoredRecordingOptions): Raw {
  return {
    ...options,
    monitor: options.monitorId === null ? '' : String(options.monitorId),
    area: options.areaKind === 'window' ? 'window' : options.region ? 'selected' : 'full',
  };
}

// A profile's setup as a choice, or null when one of its sources is gone or
// it records in a mode the page does not offer.
export function resolveProfileChoice(options: StoredRecordingOptions, sources: Sources): Choice | null {
  const offered = sources.audioSources;
  const audio = options.audioSources ?? NO_AUDIO;
  if (options.mode !== 'video' && options.mode !== 'audio') return null;
  if (
    options.mode === 'video' &&
    options.areaKind === 'display' &&
    !sources.monitors.some((m) => m.id === options.monitorId)
  )
    return null;
  if (options.region && !sources.canSelectRegion) return null;
  if (options.mode === 'audio' && !sources.canRecordAudioOnly) return null;
  if (audio.inputDevice !== null && !offered.inputDevices.includes(audio.inputDevice)) return null;
  if ((audio.systemAudio && !offered.systemAudio) || (audio.microphone && !offered.microphone)) return null;
  return resolveChoice(choiceFromOptions(options), sources, false);
}

// The options `start_recording` and a profile save receive.
export function optionsOfChoice(
  choice: Choice,
  camera: CameraOptions | null,
  windowId: number | null,
): RecordingOptions {
  const video = choice.mode === 'video';
  const window = video && choice.area === 'window';
  const options: RecordingOptions = {
    mode: choice.mode,
    areaKind: window ? 'window' : 'display',
    monitorId: video && !window && choice.monitor !== '' ? Number(choice.monitor) : null,
    audioSources: choice.audioSources,
    region: video && choice.area === 'selected' ? choice.region : null,
    videoSettings: choice.videoSettings,
    destination: choice.destination,
  };
  if (video && camera) options.camera = camera;
  if (video && !window && choice.editableCursor) options.editableCursor = true;
  if (video && choice.recordShortcuts) options.recordShortcuts = true;
  if (video && choice.separateAudio && choice.audioSources.inputDevice === null) options.separateAudio = true;
  if (choice.stopAfterMinutes !== undefined) options.stopAfterMinutes = choice.stopAfterMinutes;
  if (choice.autoUpload) options.autoUpload = choice.autoUpload;
  if (window && windowId !== null) options.windowId = windowId;
  return options;
}

// ---- texts -------------------------------------------------------------------

const DISPLAY_NAME = /^(?:\\\\\.\\)?display(\d+)$/i;

export function monitorLabel(monitor: Pick<Monitor, 'name' | 'id'>): string {
  const match = DISPLAY_NAME.exec(monitor.name);
  if (match) return translate('rec.screenNumber', { number: match[1] });
  return monitor.name || translate('rec.screenNumber', { number: monitor.id });
}

export function monitorOption(monitor: Monitor): string {
  return `${monitorLabel(monitor)} (${monitor.width} × ${monitor.height})`;
}

// The direct-input select's entries: "No audio" leads only for a screen
// recording, since an audio-only one needs a source.
export function directInputOptions(sources: Sources, mode: RecordingMode): Array<[string, string]> {
  const inputs = sources.audioSources.inputDevices.map((d) => [d, d] as [string, string]);
  return mode === 'video' ? [['', translate('rec.noAudio')], ...inputs] : inputs;
}

export function elapsedLabel(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${String(Math.floor(whole / 60)).padStart(2, '0')}:${String(whole % 60).padStart(2, '0')}`;
}

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return '';
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB'];
  // Rounded as it is shown, so 9.96 reads 10 and 1023.9 moves to the next unit.
  const shown = (v: number) => (v < 10 ? Math.round(v * 10) / 10 : Math.round(v));
  let value = bytes / 1024;
  let unit = 0;
  while (unit < units.length - 1 && shown(value) >= 1024) {
    value /= 1024;
    unit += 1;
  }
  const rounded = shown(value);
  return `${rounded < 10 ? rounded.toFixed(1) : rounded} ${units[unit]}`;
}

// The region's size in pixels of its monitor, or null when it is too small.
export function regionPixelSize(
  region: Region | null,
  monitor: Monitor | undefined,
): { width: number; height: number } | null {
  if (!region || !monitor) return null;
  return evenPixelSize(region, monitor.scaleFactor, monitor);
}

export function pixelSizeText(size: { width: number; height: number }): string {
  return `${size.width} × ${size.height} px`;
}

export type Operation =
  'starting' | 'stopping' | 'pausing' | 'resuming' | 'restarting' | 'saving' | 'deleting' | 'picking' | 'marking';

export function phaseOf(operation: Operation | null, status: RecordingStatus | null): Operation | null {
  return operation ?? status?.transition ?? null;
}

// Where focus goes once an operation ends (when it was in the page): the
// control that carries on from it.
export function focusAfter(
  ended: Operation,
  { live, pending, startEnabled }: { live: boolean; pending: boolean; startEnabled: boolean },
): '.rec-mark' | '.rec-stop' | '.rec-save-as' | '.rec-start-button' | '.rec-pick' {
  if (live) return ended === 'marking' ? '.rec-mark' : '.rec-stop';
  if (pending) return '.rec-save-as';
  return ended === 'picking' && !startEnabled ? '.rec-pick' : '.rec-start-button';
}

const PHASE_TEXT: Record<Operation, TextKey> = {
  starting: 'rec.state.starting',
  stopping: 'rec.state.stopping',
  pausing: 'rec.pausing',
  resuming: 'rec.resuming',
  restarting: 'rec.state.restarting',
  saving: 'rec.state.saving',
  deleting: 'rec.deleting',
  picking: 'rec.selectingArea',
  marking: 'rec.state.recording',
};

export function stateText(phase: Operation | null, status: RecordingStatus | null, sources: Sources | null): string {
  if (phase) return translate(PHASE_TEXT[phase]);
  if (status?.recording) return translate(status.paused ? 'rec.state.paused' : 'rec.state.recording');
  if (status?.pendingPath) return translate('rec.state.pending');
  if (!status || !sources) return translate('rec.preparing');
  return translate(sources.available ? 'rec.ready' : 'rec.unavailable');
}

export interface ReadinessInput {
  status: RecordingStatus | null;
  sources: Sources | null;
  readingSources: boolean;
  choice: Choice;
  chosenWindow: RecordableWindow | null;
  codecHint: string | null;
}

export interface Readiness {
  blocker: string | null;
  waiting: boolean;
  text: string;
}

export function codecHint(choice: Choice, sources: Sources | null, playbackFailed: boolean): string | null {
  if (choice.mode !== 'video' || choice.videoSettings.codec !== 'hevc' || !sources) return null;
  if (!sources.canRecordHevc) return translate('rec.hevcUnsupported');
  return playbackFailed ? translate('rec.hevcPlayback') : null;
}

export function missingAudioText(sources: Sources): string {
  const a = sources.audioSources;
  return a.inputDevices.length === 0 && !a.systemAudio && !a.microphone
    ? translate('rec.noAudioInput')
    : translate('rec.chooseAudioInput');
}

export function readiness({
  status,
  sources,
  readingSources,
  choice,
  chosenWindow,
  codecHint: hint,
}: ReadinessInput): Readiness {
  const blocked = (blocker: string, waiting = false): Readiness => ({ blocker, waiting, text: blocker });
  if (!status || readingSources) return blocked(translate('rec.preparing'), true);
  if (!sources || !sources.available) return blocked(translate('rec.unavailable'));
  const video = choice.mode === 'video';
  if (video && choice.area === 'selected' && !regionPixelSize(choice.region, monitorOf(choice, sources))) {
    return blocked(translate('rec.selectAreaFirst'));
  }
  if (video && choice.area === 'window' && !chosenWindow) return blocked(translate('rec.chooseWindow'));
  if (!video && !hasAudio(choice.audioSources)) return blocked(missingAudioText(sources));
  const noScreen = video && choice.area !== 'window' && !monitorOf(choice, sources);
  const noHevc = video && choice.videoSettings.codec === 'hevc' && !sources.canRecordHevc;
  if (noHevc || noScreen) {
    if (noHevc && hint) return blocked(hint);
    return blocked(translate(noScreen ? 'rec.noScreen' : 'rec.unavailable'));
  }
  const ready = translate('rec.ready');
  if (!video) return { blocker: null, waiting: false, text: [ready, translate('rec.audioOnly')].join(' · ') };
  let areaText = translate('rec.fullScreen');
  if (choice.area === 'window' && chosenWindow) areaText = windowLabel(chosenWindow);
  if (choice.area === 'selected') areaText = pixelSizeText(regionPixelSize(choice.region, monitorOf(choice, sources))!);
  const parts = [ready, areaText];
  if (!hasAudio(choice.audioSources)) parts.push(translate('rec.noAudio'));
  return { blocker: null, waiting: false, text: parts.join(' · ') };
}

export function monitorOf(choice: Choice, sources: Sources | null): Monitor | undefined {
  return sources?.monitors.find((m) => String(m.id) === choice.monitor);
}

export type CameraProblem = 'access' | 'notFound' | 'busy' | 'failed';

const CAMERA_CODES: Record<string, CameraProblem> = {
  QUILLEX_CAMERA_ACCESS: 'access',
  QUILLEX_CAMERA_NOT_FOUND: 'notFound',
  QUILLEX_CAMERA_BUSY: 'busy',
  QUILLEX_CAMERA_FAILED: 'failed',
};

const CAMERA_TEXT: Record<CameraProblem, TextKey> = {
  access: 'rec.camera.access',
  notFound: 'rec.camera.notFound',
  busy: 'rec.camera.busy',
  failed: 'rec.camera.failed',
};

export function cameraProblemText(problem: CameraProblem): string {
  return translate(CAMERA_TEXT[problem]);
}

export interface ErrorBox {
  message: string;
  settings: 'camera' | 'microphone' | null;
  // The system's words and FFmpeg's log, behind a details control.
  details?: string;
}

// The error box's text for a back-end message: the known codes become their
// explanations with a settings button, any other message is shown as it is.
export function errorBox(message: string): ErrorBox {
  const camera = CAMERA_CODES[message];
  if (camera) return { message: cameraProblemText(camera), settings: camera === 'access' ? 'camera' : null };
  if (message === 'QUILLEX_MICROPHONE_ACCESS')
    return { message: translate('access.microphoneWindows'), settings: 'microphone' };
  const { sentence, details } = sentenceAndDetails(message);
  return details ? { message: sentence, settings: null, details } : { message, settings: null };
}

export function mentionsFfmpeg(message: string | null): boolean {
  return /ffmpeg/i.test(message ?? '');
}
