// Changes to the setup: what to record, how, and what follows the stop.
// None is taken while the setup is locked; each is stored for the next visit.
import { failureMessage, uploaderErrorText, type Destination, type VideoSettings } from '../bridge';
import { resolveChoice, type Area, type Choice } from './choice';
import { isLocked, said, setChoice, showError, showNotice, type Core } from './state';
import type { WindowList } from './windows';

export interface SetupChanges {
  setMode(mode: 'video' | 'audio'): void;
  setMonitor(monitor: string): void;
  setArea(area: Area): void;
  setVideo(patch: Partial<VideoSettings>): void;
  setDestination(destination: Destination | null): void;
  setStopAfter(minutes: number | null): void;
  setFlag(flag: 'editableCursor' | 'separateAudio', on: boolean): void;
  setRecordShortcuts(on: boolean): Promise<void>;
  chooseUpload(destination: string | null): Promise<void>;
  // Whether this web view failed to play HEVC, which the codec hint tells.
  setHevcPlayback(ok: boolean): void;
}

// A choice without one of its optional keys.
function without<K extends 'stopAfterMinutes' | 'editableCursor' | 'separateAudio' | 'recordShortcuts' | 'autoUpload'>(
  choice: Choice,
  key: K,
): Omit<Choice, K> {
  const { [key]: _old, ...rest } = choice;
  return rest;
}

export function setupChanges(core: Core, windows: WindowList): SetupChanges {
  const { env, s } = core;

  function changeSetup(patch: Partial<Choice>): void {
    if (isLocked(core)) return;
    const sources = s.sources.value;
    const merged = { ...s.choice.value, ...patch };
    setChoice(core, sources ? resolveChoice(merged, sources, false) : merged);
  }

  async function setRecordShortcuts(on: boolean): Promise<void> {
    if (isLocked(core)) return;
    if (!on) {
      setChoice(core, without(s.choice.value, 'recordShortcuts'));
      return;
    }
    let allowed = false;
    try {
      allowed = await env.call('recording_request_shortcuts');
    } catch {
      allowed = false;
    }
    if (core.disposed) return;
    if (!allowed) {
      showNotice(core, said('rec.shortcutsDenied'), true);
      return;
    }
    setChoice(core, { ...s.choice.value, recordShortcuts: true });
  }

  async function chooseUpload(destination: string | null): Promise<void> {
    if (isLocked(core) || s.uploadBusy.value) return;
    if (destination === null) {
      setChoice(core, without(s.choice.value, 'autoUpload'));
      return;
    }
    s.uploadBusy.value = true;
    try {
      const answer = await env.call('confirm_recording_upload', { destination });
      if (core.disposed) return;
      if (answer && answer.destination === destination) setChoice(core, { ...s.choice.value, autoUpload: answer });
    } catch (error) {
      showError(core, failureMessage(error, uploaderErrorText));
    } finally {
      if (!core.disposed) s.uploadBusy.value = false;
    }
  }

  return {
    setMode: (mode) => {
      windows.close();
      changeSetup({ mode });
    },
    setMonitor: (monitor) =>
      changeSetup({ monitor, region: monitor === s.choice.value.monitor ? s.choice.value.region : null }),
    setArea: (area) => {
      windows.close();
      changeSetup({ area });
      if (area === 'window' && s.sources.value?.canRecordWindow) void windows.open();
    },
    setVideo: (patch) => changeSetup({ videoSettings: { ...s.choice.value.videoSettings, ...patch } }),
    setDestination: (destination) => changeSetup({ destination }),
    setStopAfter: (minutes) => {
      if (isLocked(core)) return;
      const rest = without(s.choice.value, 'stopAfterMinutes');
      setChoice(core, minutes === null ? rest : { ...rest, stopAfterMinutes: minutes });
    },
    setFlag: (flag, on) => {
      if (isLocked(core)) return;
      const rest = without(s.choice.value, flag);
      setChoice(core, on ? { ...rest, [flag]: true } : rest);
    },
    setRecordShortcuts,
    chooseUpload,
    setHevcPlayback: (ok) => {
      s.hevcPlaybackFailed.value = !ok;
    },
  };
}
