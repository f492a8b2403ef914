// The recording page's model: its state and every call it makes, put
// together from the files beside it. Each control of the views sends one
// intent here; answers that a newer request or the page's disposal has
// overtaken are dropped. Nothing here touches the DOM: the environment
// brings the back end, the dialogs and the window's focus.
import { hasAudio, type StoredRecordingOptions } from '../bridge';
import { errorBox, mentionsFfmpeg, phaseOf } from './choice';
import { deviceChanges } from './devices';
import type { Environment } from './environment';
import { profileChanges } from './profiles';
import { setupChanges } from './setup';
import { sourceReading } from './sources';
import {
  createCore,
  ffmpegNoteShown,
  isBusy,
  isLive,
  isLocked,
  isPending,
  said,
  showNotice,
  type Core,
  type RecordingState,
} from './state';
import { statusReading } from './status';
import { takeCommands } from './take';
import { windowList } from './windows';

export { forgetCachedSourcesForTests } from './sources';
export type { CameraInfo, Notice, RecordingState, UploadDestination } from './state';

// Listens to the back end's news of the recording and of the settings, the
// window's wake-up and the one-second tick of the clock while a take runs;
// `add` keeps what ends each of them.
function follow(core: Core, refreshStatus: () => void, readSettings: () => void, add: (off: () => void) => void): void {
  const { env, s } = core;
  const keep = (off: () => void) => (core.disposed ? off() : add(off));
  void env.listen('recording-changed', refreshStatus).then(keep);
  void env.listen('settings-changed', readSettings).then(keep);
  void env.listen('recording-camera-lost', () => showNotice(core, said('rec.cameraLost'))).then(keep);
  add(env.onWake(refreshStatus));
  const timer = setInterval(() => {
    if (!env.hidden() && isLive(core)) s.clock.value += 1;
  }, 1000);
  add(() => clearInterval(timer));
}

export function createRecordingModel(env: Environment, requested: StoredRecordingOptions | null = null) {
  const core = createCore(env);
  const { s } = core;
  const windows = windowList(core);
  const sources = sourceReading(core, requested, windows);
  const status = statusReading(core, () => void sources.refresh());
  const take = takeCommands(core, status, sources, windows);
  const devices = deviceChanges(core, sources);
  const { changeAudio: _inner, ...audioAndCamera } = devices;
  const cleanups: Array<() => void> = [];

  function mount(): void {
    const refreshStatus = () => void status.refresh(true);
    follow(
      core,
      refreshStatus,
      () => void sources.readSettings(),
      (off) => cleanups.push(off),
    );
    refreshStatus();
    sources.begin();
  }

  function dispose(): void {
    core.disposed = true;
    for (const off of cleanups.splice(0)) off();
  }

  return {
    state: s as RecordingState,
    mount,
    dispose,
    refreshStatus: status.refresh,
    refreshSources: sources.refresh,
    shownSeconds: status.shownSeconds,
    ...take,
    ...setupChanges(core, windows),
    ...audioAndCamera,
    ...profileChanges(core, devices, windows),
    openWindowList: windows.open,
    chooseWindow: windows.choose,
    live: () => isLive(core),
    pending: () => isPending(core),
    busy: () => isBusy(core),
    locked: () => isLocked(core),
    ffmpegNoteShown: () => ffmpegNoteShown(core),
    errorShown: () => {
      const text = s.error.value?.text ?? s.statusError.value ?? s.status.value?.error ?? null;
      // The FFmpeg note above the setup already says what is wrong.
      if (!text || (mentionsFfmpeg(text) && ffmpegNoteShown(core))) return null;
      return errorBox(text);
    },
    phase: () => phaseOf(s.operation.value, s.status.value),
    hasAudio: () => hasAudio(s.choice.value.audioSources),
  };
}

export type RecordingModel = ReturnType<typeof createRecordingModel>;
