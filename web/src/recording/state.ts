// The recording page's state: the signals the views read, what follows from
// them (a take that runs, one that waits to be saved, a setup that is locked)
// and the few writes each part of the model shares (the stored choice and
// camera, the notice, the error).
import { batch, signal, type ReadonlySignal, type Signal } from '@preact/signals';
import {
  errorMessage,
  failureText,
  readFailure,
  EMPTY_PROFILES,
  type CameraOptions,
  type CommandAnswer,
  type Destination,
  type RecordingProfiles,
} from '../bridge';
import {
  loadStoredCamera,
  mentionsFfmpeg,
  store,
  CAMERA_KEY,
  CHOICE_KEY,
  DEFAULT_CHOICE,
  type CameraProblem,
  type Choice,
  type Operation,
  type RecordableWindow,
  type RecordingStatus,
  type Sources,
} from './choice';
import type { Environment } from './environment';

// The cameras answer with its access as one of the words the page knows.
export type CameraInfo = Omit<CommandAnswer['recording_cameras'], 'access'> & {
  access: 'granted' | 'denied' | 'notDetermined' | 'unknown';
};

export type UploadDestination = CommandAnswer['recording_upload_destinations'][number];

export interface Notice {
  text: string;
  error: boolean;
}

// Try again repeats a failed start; any other failure reads the sources again.
export type ErrorSource = 'start' | 'other';

function createSignals() {
  return {
    sources: signal<Sources | null>(null),
    status: signal<RecordingStatus | null>(null),
    statusAt: signal(0),
    choice: signal<Choice>(DEFAULT_CHOICE),
    camera: signal<CameraOptions>(loadStoredCamera()),
    cameraInfo: signal<CameraInfo | null>(null),
    cameraProblem: signal<CameraProblem | null>(null),
    operation: signal<Operation | null>(null),
    readingSources: signal(false),
    audioBusy: signal(false),
    profileBusy: signal(false),
    profiles: signal<RecordingProfiles>(EMPTY_PROFILES),
    chosenProfile: signal(''),
    settingsDestination: signal<Destination>('folder'),
    destinations: signal<UploadDestination[]>([]),
    uploadBusy: signal(false),
    notice: signal<Notice | null>(null),
    error: signal<{ text: string; from: ErrorSource } | null>(null),
    statusError: signal<string | null>(null),
    windows: signal<RecordableWindow[] | null>(null),
    windowsLoading: signal(false),
    windowId: signal<number | null>(null),
    hevcPlaybackFailed: signal(false),
    // Bumped for each new error, so the view scrolls the box into view once.
    errorRaised: signal(0),
    clock: signal(0),
  };
}

export type RecordingSignals = ReturnType<typeof createSignals>;

// The state as the views see it: each signal to read, none to write; a
// view changes it through the model's intents.
export type RecordingState = {
  readonly [K in keyof RecordingSignals]: RecordingSignals[K] extends Signal<infer T> ? ReadonlySignal<T> : never;
};

// What every part of the model shares.
export interface Core {
  readonly env: Environment;
  readonly s: RecordingSignals;
  // Set when the page goes: answers that come after it are dropped.
  disposed: boolean;
}

export function createCore(env: Environment): Core {
  return { env, s: createSignals(), disposed: false };
}

export const isLive = ({ s }: Core) => s.status.value?.recording === true;

export const isPending = (core: Core) => !isLive(core) && !!core.s.status.value?.pendingPath;

// The setup's sources box explains a missing FFmpeg while nothing is recorded.
export const ffmpegNoteShown = (core: Core) => {
  const sources = core.s.sources.value;
  return !!sources && !sources.available && !isLive(core) && !isPending(core) && mentionsFfmpeg(sources.message);
};

export const isBusy = (core: Core) => {
  const { s } = core;
  return (
    s.operation.value !== null ||
    !!s.status.value?.transition ||
    s.audioBusy.value ||
    s.profileBusy.value ||
    isLive(core)
  );
};

// The setup stays as it is while a take runs, waits or is being changed.
export const isLocked = (core: Core) => isBusy(core) || isPending(core);

export function setChoice({ s }: Core, next: Choice): void {
  s.choice.value = next;
  store(CHOICE_KEY, next);
}

export function setCamera({ s }: Core, next: CameraOptions): void {
  s.camera.value = next;
  store(CAMERA_KEY, next);
}

export function showNotice(core: Core, text: string, error = false): void {
  if (!core.disposed) core.s.notice.value = { text, error };
}

export function showError(core: Core, error: unknown, from: ErrorSource = 'other'): void {
  if (core.disposed) return;
  const { s } = core;
  batch(() => {
    // The camera and microphone codes stay codes: the error box explains them.
    const raw = typeof error === 'string' ? error : errorMessage(error);
    s.error.value = {
      text: readFailure(raw).code?.startsWith('QUILLEX_')
        ? raw
        : typeof error === 'string'
          ? error
          : failureText(error),
      from,
    };
    s.errorRaised.value += 1;
  });
}
