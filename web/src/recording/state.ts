// The recording page's state: the signals the views read, what follows from
// them (a take that runs, one that waits to be saved, a setup that is locked)
// and the few writes each part of the model shares (the stored choice and
// camera, the notice, the error).
import { batch, signal, type ReadonlySignal, type Signal } from '@preact/signals';
import {
  errorMessage,
  failureText,
  readFailure,
  translate,
  type Message,
  EMPTY_PROFILES,
  type CameraOptions,
  type CommandAnswer,
  type Destination,
  type RecordingProfiles,
  type TextKey,
  type Values,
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

// A text of the page's own: kept as its key, so that it is read again in the
// language of the moment each time it is shown.
const SAID = Symbol('said');

export interface Said {
  readonly [SAID]: true;
  readonly key: TextKey;
  readonly values?: Values;
}

export const said = (key: TextKey, values?: Values): Said => ({ [SAID]: true, key, values });

export interface Notice {
  readonly key: TextKey;
  readonly text: string;
  readonly error: boolean;
}

function noticeOf({ key, values }: Said, error: boolean): Notice {
  return {
    key,
    get text() {
      return translate(key, values);
    },
    error,
  };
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

export function showNotice(core: Core, text: Said, error = false): void {
  if (!core.disposed) core.s.notice.value = noticeOf(text, error);
}

// An error of the page's own words, as the error box keeps it.
const isSaid = (error: unknown): error is Said => typeof error === 'object' && error !== null && SAID in error;

export function showError(core: Core, error: unknown, from: ErrorSource = 'other'): void {
  if (core.disposed) return;
  const { s } = core;
  if (isSaid(error)) {
    const { key, values } = error;
    batch(() => {
      s.error.value = {
        get text() {
          return translate(key, values);
        },
        from,
      };
      s.errorRaised.value += 1;
    });
    return;
  }
  batch(() => {
    // The camera and microphone codes stay codes: the error box explains them.
    const raw = typeof error === 'string' ? error : errorMessage(error);
    const kept = readFailure(raw).code?.startsWith('QUILLEX_') || typeof error === 'string';
    s.error.value = {
      // A back-end failure (or the message a step made of it) is worded
      // when drawn, in the page's language then.
      get text() {
        if (typeof error === 'function') return (error as Message)();
        return kept ? raw : failureText(error);
      },
      from,
    };
    s.errorRaised.value += 1;
  });
}
