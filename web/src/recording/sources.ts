// Reading what can be recorded: the sources, the settings the page follows
// (profiles, the default destination, the upload destinations) and the
// cameras. A setup the back end asked for is applied on the first read.
import { batch } from '@preact/signals';
import { type AudioSources, type Settings, type StoredRecordingOptions } from '../bridge';
import { loadStoredChoice, resolveChoice, resolveProfileChoice, type Sources } from './choice';
import {
  isBusy,
  isPending,
  setCamera,
  said,
  setChoice,
  showError,
  showNotice,
  type CameraInfo,
  type Core,
  type UploadDestination,
} from './state';
import type { WindowList } from './windows';

// The cached sources answer lives as long as the page, so a re-mounted view
// shows it at once.
let cachedSources: Sources | null = null;

export function forgetCachedSourcesForTests(): void {
  cachedSources = null;
}

export interface SourceReading {
  // The page's first read: the cached answer at once where there is one.
  begin(): void;
  refresh(quiet?: boolean): Promise<void>;
  // The settings saved again, here or elsewhere: the profiles, the
  // destination and the upload destinations they hold are read again.
  readSettings(): Promise<void>;
  readCameras(request: boolean): Promise<CameraInfo | null>;
  // An audio change while the sources are read keeps the user's audio.
  noteAudioChange(): void;
  // The back end took this audio: it is now the selection it remembers,
  // and with the microphone on, its answer is the microphone list.
  audioTaken(audio: AudioSources, microphones: Sources['audioSources']['microphones'] | null): void;
}

// The camera access as a word the page knows; the answer carries it as a text.
const ACCESS: ReadonlyArray<CameraInfo['access']> = ['granted', 'denied', 'notDetermined', 'unknown'];
const cameraAccess = (text: string): CameraInfo['access'] => ACCESS.find((word) => word === text) ?? 'unknown';

async function readCameras(core: Core, request: boolean): Promise<CameraInfo | null> {
  const { env, s } = core;
  try {
    const answer = await env.call('recording_cameras', { request });
    const info: CameraInfo = { ...answer, access: cameraAccess(answer.access) };
    if (core.disposed) return null;
    batch(() => {
      s.cameraInfo.value = info;
      if (info.access === 'denied' && s.camera.value.enabled) s.cameraProblem.value = 'access';
    });
    return info;
  } catch {
    return null;
  }
}

async function readDestinations(core: Core): Promise<void> {
  const { env, s } = core;
  let list: UploadDestination[] = [];
  try {
    list = await env.call('recording_upload_destinations');
  } catch {
    // an unreadable list offers no destination
  }
  if (!core.disposed) s.destinations.value = list;
}

function takeSettings(core: Core, settings: Settings): void {
  const { s } = core;
  const profiles = settings.recordingProfiles;
  batch(() => {
    s.profiles.value = profiles;
    if (!profiles.items.some((p) => p.name === s.chosenProfile.value)) s.chosenProfile.value = '';
    s.settingsDestination.value = settings.recordingDestination;
  });
  void readDestinations(core);
}

export function sourceReading(
  core: Core,
  requested: StoredRecordingOptions | null,
  windows: WindowList,
): SourceReading {
  const { env, s } = core;
  let firstRead = true;
  let requestedPending = requested;
  let audioChangedMeanwhile = false;
  // A quiet read shows no reading state, yet a second read beside it could
  // land first and be overwritten by the older answer.
  let running = false;

  async function refresh(quiet = false): Promise<void> {
    if (running || s.readingSources.value || isBusy(core)) return;
    running = true;
    const audioBefore = audioChangedMeanwhile;
    if (!quiet) s.readingSources.value = true;
    audioChangedMeanwhile = false;
    try {
      const [sources, rawSettings] = await Promise.all([env.call('recording_sources'), env.call('get_settings')]);
      if (core.disposed) return;
      cachedSources = sources.available ? sources : null;
      if (quiet && (isBusy(core) || isPending(core))) {
        takeSettings(core, rawSettings);
        return;
      }
      const useSelection = firstRead || (quiet && !audioChangedMeanwhile && !audioBefore);
      const base = firstRead ? loadStoredChoice() : s.choice.value;
      firstRead = false;
      let next = resolveChoice(base, sources, useSelection);
      let profileFailed = false;
      const options = requestedPending;
      requestedPending = null;
      if (options) {
        const fromProfile = resolveProfileChoice(options, sources);
        if (fromProfile) {
          next = fromProfile;
          if (options.camera) setCamera(core, options.camera);
        } else {
          next = { ...next, mode: 'video', area: 'window', region: null };
          profileFailed = true;
        }
      }
      batch(() => {
        s.sources.value = sources;
        setChoice(core, next);
        if (!quiet) s.readingSources.value = false;
      });
      if (options) {
        if (profileFailed) showError(core, said('rec.profileUnavailable'));
        if (next.area === 'window') void windows.open();
      }
      takeSettings(core, rawSettings);
      void readCameras(core, false);
      if (sources.available && sources.monitors.length === 0 && next.mode === 'video' && next.area !== 'window') {
        showNotice(core, said('rec.noScreenFound'), true);
      } else if (!quiet) {
        s.notice.value = null;
        if (!options) s.error.value = null;
      }
    } catch (error) {
      if (!quiet && !core.disposed) showError(core, error);
    } finally {
      running = false;
      if (!quiet) s.readingSources.value = false;
    }
  }

  // Only the latest answer counts: an older one would bring back profiles
  // or destinations that a later save changed.
  let settingsRequest = 0;
  async function readSettings(): Promise<void> {
    const request = ++settingsRequest;
    try {
      const settings = await env.call('get_settings');
      if (!core.disposed && request === settingsRequest) takeSettings(core, settings);
    } catch {
      // the block keeps what it shows until the next read
    }
  }

  function begin(): void {
    if (cachedSources && !requested) {
      s.sources.value = cachedSources;
      setChoice(core, resolveChoice(loadStoredChoice(), cachedSources, true));
      firstRead = false;
      void readCameras(core, false);
      void refresh(true);
    } else {
      void refresh();
    }
  }

  return {
    begin,
    refresh,
    readSettings,
    readCameras: (request) => readCameras(core, request),
    noteAudioChange: () => {
      audioChangedMeanwhile = true;
    },
    audioTaken: (audio, microphones) => {
      // The cached answer stands for the back end until the next read: a
      // view mounted again from it resolves the stored choice against the
      // selection the user made, not the one from before.
      const taken = (read: Sources): Sources => ({
        ...read,
        audioSelection: audio,
        audioSources: microphones ? { ...read.audioSources, microphones } : read.audioSources,
      });
      if (cachedSources) cachedSources = taken(cachedSources);
      if (s.sources.value) s.sources.value = taken(s.sources.value);
    },
  };
}
