// The recording back end's answers, of the types it declares, for the tests
// of the recording page.
import type { CommandAnswer } from '../src/bridge/shell';

type Sources = CommandAnswer['recording_sources'];
type Status = CommandAnswer['recording_status'];

// Sources that can record: the given fields and audio offer over a default one.
export function sourcesAnswer(extra: Partial<Sources> = {}, audio: Partial<Sources['audioSources']> = {}): Sources {
  const audioSources = {
    systemAudio: true,
    microphone: false,
    microphones: [],
    inputDevices: [],
    ...audio,
  };
  return {
    monitors: [{ id: 0, name: 'DVI-0', width: 1920, height: 1080, primary: true, scaleFactor: 1 }],
    audioDevices: audioSources.inputDevices,
    audioSources,
    audioSelection: null,
    audioMessage: null,
    available: true,
    message: null,
    canSelectRegion: true,
    canRecordAudioOnly: true,
    canRecordHevc: false,
    canRecordWindow: true,
    canRecordShortcuts: false,
    ...extra,
  };
}

// Nothing recorded, nothing waiting; the given fields over it.
export function statusAnswer(extra: Partial<Status> = {}): Status {
  return {
    recording: false,
    area: null,
    canPause: true,
    quickRecording: false,
    transition: null,
    pendingName: null,
    pendingBytes: null,
    pendingModified: null,
    paused: false,
    pendingPath: null,
    elapsedSeconds: 0,
    error: null,
    ...extra,
  };
}

export const NO_CAMERAS: CommandAnswer['recording_cameras'] = {
  supported: false,
  windowSupported: false,
  access: 'unknown',
  cameras: [],
};

export function windowAnswer(id: number, appName: string, title: string): CommandAnswer['recording_windows'][number] {
  return { id, appName, title, rect: { x: 0, y: 0, width: 800, height: 600 } };
}
