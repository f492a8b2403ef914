// The recording page's state and every call it makes. Each control maps to
// one back-end command; answers that a newer request or the page's disposal
// has overtaken are dropped.
import type { EventName } from '../bridge/shell';
import type { Invoke } from '../bridge/shell';
import { batch, signal } from '@preact/signals';
import {
  confirmQuestion,
  errorMessage,
  failureText,
  hasAudio,
  invoke,
  listen,
  normalizeRecordingOptions,
  normalizeRecordingProfiles,
  readFailure,
  translate,
  uploaderErrorText,
  withInputDevice,
  withMicrophone,
  withSystemAudio,
  EMPTY_PROFILES,
  type AudioSources,
  type AutoUpload,
  type CameraOptions,
  type Destination,
  type RecordingOptions,
  type RecordingProfiles,
  type Unlisten,
  type VideoSettings,
} from '../bridge';
import {
  codecHint,
  errorBox,
  loadStoredCamera,
  loadStoredChoice,
  optionsOfChoice,
  phaseOf,
  readiness,
  readMicrophones,
  readSources,
  readStatus,
  readWindows,
  resolveChoice,
  resolveProfileChoice,
  store,
  CAMERA_KEY,
  CHOICE_KEY,
  RESTART_COMMAND,
  type Area,
  type CameraProblem,
  type Choice,
  type Operation,
  type RecordableWindow,
  type RecordingStatus,
  type Sources,
  DEFAULT_CHOICE,
} from './choice';

export interface CameraInfo {
  supported: boolean;
  windowSupported: boolean;
  access: 'granted' | 'denied' | 'notDetermined' | 'unknown';
  cameras: Array<{ id: string; name: string }>;
}

export interface UploadDestination {
  id: string;
  name: string;
  consent: string;
}

export interface Notice {
  text: string;
  error: boolean;
}

// The cached sources answer lives as long as the page, so a re-mounted view
// shows it at once.
let cachedSources: Sources | null = null;

export function forgetCachedSourcesForTests(): void {
  cachedSources = null;
}

export type Call = Invoke;

export interface Environment {
  call: Call;
  // A yes-or-no question; `button` is the confirming button's text.
  confirm: (text: string, button: string) => boolean | Promise<boolean>;
  now: () => number;
  // Subscriptions to back-end events, focus and visibility.
  listen: (event: EventName, handler: (payload: unknown) => void) => Promise<Unlisten>;
  onWake: (handler: () => void) => () => void;
  hidden: () => boolean;
}

export function desktopEnvironment(): Environment {
  return {
    call: invoke,
    confirm: confirmQuestion,
    now: () => Date.now(),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
    onWake: (handler) => {
      const visible = () => !document.hidden && handler();
      window.addEventListener('focus', handler);
      document.addEventListener('visibilitychange', visible);
      return () => {
        window.removeEventListener('focus', handler);
        document.removeEventListener('visibilitychange', visible);
      };
    },
    hidden: () => document.hidden,
  };
}

type ErrorSource = 'start' | 'other';

export function createRecordingController(env: Environment, requested: RecordingOptions | null = null) {
  const s = {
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

  let disposed = false;
  let firstRead = true;
  let requestedPending = requested;
  let audioChangedMeanwhile = false;
  let windowGeneration = 0;
  let statusReading: Promise<void> | null = null;
  let statusAgain = false;
  let lastStatusJson = '';
  let lastStatusError = '';
  const cleanups: Array<() => void> = [];

  const live = () => s.status.value?.recording === true;
  const pending = () => !live() && !!s.status.value?.pendingPath;
  const busy = () =>
    s.operation.value !== null || !!s.status.value?.transition || s.audioBusy.value || s.profileBusy.value || live();
  const locked = () => busy() || pending();

  function setChoice(next: Choice): void {
    s.choice.value = next;
    store(CHOICE_KEY, next);
  }

  function setCamera(next: CameraOptions): void {
    s.camera.value = next;
    store(CAMERA_KEY, next);
  }

  function showNotice(text: string, error = false): void {
    if (!disposed) s.notice.value = { text, error };
  }

  function showError(error: unknown, from: ErrorSource = 'other'): void {
    if (disposed) return;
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

  // ---- status ----------------------------------------------------------------

  async function readStatusOnce(): Promise<void> {
    try {
      const next = readStatus(await env.call('recording_status'));
      if (disposed) return;
      const previous = s.status.value;
      // While the back end finishes a stop it reports no recording; the
      // counted seconds and the area stay as they were.
      if (next.transition === 'stopping' && !next.recording && previous) {
        next.elapsedSeconds = Math.max(next.elapsedSeconds, shownSeconds());
        next.area = next.area ?? previous.area;
      }
      const { elapsedSeconds: _ignored, ...rest } = next;
      const json = JSON.stringify(rest);
      batch(() => {
        s.statusAt.value = env.now();
        if (json !== lastStatusJson || !previous) {
          lastStatusJson = json;
          s.status.value = next;
        } else {
          previous.elapsedSeconds = next.elapsedSeconds;
          s.clock.value += 1;
        }
        s.statusError.value = null;
        // The start's notice speaks of a recording that runs: one stopped
        // from elsewhere takes it along.
        if (!next.recording && !next.transition && s.notice.value?.text === translate('rec.started'))
          s.notice.value = null;
      });
      lastStatusError = '';
      // Sources are not read while a recording runs; once it is over the
      // setup needs them.
      if (!s.sources.value && !busy() && !s.readingSources.value) void refreshSources();
    } catch (error) {
      if (disposed) return;
      const text = failureText(error);
      if (text !== lastStatusError) {
        lastStatusError = text;
        s.statusError.value = text;
        s.errorRaised.value += 1;
      }
    }
  }

  // Reads are coalesced: a forced read waits for the running one, then reads again.
  async function refreshStatus(force = false): Promise<void> {
    if (statusReading) {
      if (!force) return statusReading;
      statusAgain = true;
      await statusReading;
      if (statusReading) return statusReading;
    }
    statusReading = (async () => {
      do {
        statusAgain = false;
        await readStatusOnce();
      } while (statusAgain && !disposed);
    })();
    try {
      await statusReading;
    } finally {
      statusReading = null;
    }
  }

  function shownSeconds(): number {
    const status = s.status.value;
    if (!status) return 0;
    if (status.recording && !status.paused && !status.transition && s.operation.value === null) {
      return status.elapsedSeconds + Math.floor((env.now() - s.statusAt.value) / 1000);
    }
    return status.elapsedSeconds;
  }

  // ---- sources ------------------------------------------------------------------

  async function readCameras(request: boolean): Promise<CameraInfo | null> {
    try {
      const raw = (await env.call('recording_cameras', { request })) as Record<string, unknown> | null;
      const access = ['granted', 'denied', 'notDetermined', 'unknown'].includes(raw?.access as string)
        ? (raw!.access as CameraInfo['access'])
        : 'unknown';
      const info: CameraInfo = {
        supported: raw?.supported === true,
        windowSupported: raw?.windowSupported === true,
        access,
        cameras: readMicrophones(raw?.cameras),
      };
      if (disposed) return null;
      batch(() => {
        s.cameraInfo.value = info;
        if (info.access === 'denied' && s.camera.value.enabled) s.cameraProblem.value = 'access';
      });
      return info;
    } catch {
      return null;
    }
  }

  async function readDestinations(): Promise<void> {
    let list: UploadDestination[] = [];
    try {
      const raw = await env.call('recording_upload_destinations');
      list = (Array.isArray(raw) ? raw : []).flatMap((d) => {
        const r = d as Record<string, unknown>;
        return typeof r?.id === 'string'
          ? [
              {
                id: r.id,
                name: typeof r.name === 'string' ? r.name : '',
                consent: typeof r.consent === 'string' ? r.consent : '',
              },
            ]
          : [];
      });
    } catch {
      // an unreadable list offers no destination
    }
    if (!disposed) s.destinations.value = list;
  }

  function takeSettings(raw: unknown): void {
    const settings = (raw ?? {}) as Record<string, unknown>;
    const profiles = normalizeRecordingProfiles(settings.recordingProfiles);
    const destination = settings.recordingDestination;
    batch(() => {
      s.profiles.value = profiles;
      if (!profiles.items.some((p) => p.name === s.chosenProfile.value)) s.chosenProfile.value = '';
      if (destination === 'folder' || destination === 'ask' || destination === 'clipboard')
        s.settingsDestination.value = destination;
    });
    void readDestinations();
  }

  async function refreshSources(quiet = false): Promise<void> {
    if (s.readingSources.value || busy()) return;
    const audioBefore = audioChangedMeanwhile;
    if (!quiet) s.readingSources.value = true;
    audioChangedMeanwhile = false;
    try {
      const [rawSources, rawSettings] = await Promise.all([env.call('recording_sources'), env.call('get_settings')]);
      if (disposed) return;
      const sources = readSources(rawSources);
      cachedSources = sources.available ? sources : null;
      if (quiet && (busy() || pending())) {
        takeSettings(rawSettings);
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
          if (options.camera) setCamera(options.camera);
        } else {
          next = { ...next, mode: 'video', area: 'window', region: null };
          profileFailed = true;
        }
      }
      batch(() => {
        s.sources.value = sources;
        setChoice(next);
        if (!quiet) s.readingSources.value = false;
      });
      if (options) {
        if (profileFailed) showError(translate('rec.profileUnavailable'));
        if (next.area === 'window') void openWindowList();
      }
      takeSettings(rawSettings);
      void readCameras(false);
      if (sources.available && sources.monitors.length === 0 && next.mode === 'video' && next.area !== 'window') {
        showNotice(translate('rec.noScreenFound'), true);
      } else if (!quiet) {
        s.notice.value = null;
        if (!options) s.error.value = null;
      }
    } catch (error) {
      if (!quiet && !disposed) showError(error);
    } finally {
      if (!quiet) s.readingSources.value = false;
    }
  }

  // ---- operations ------------------------------------------------------------

  async function operate(
    op: Operation,
    work: () => Promise<string | null>,
    from: ErrorSource = 'other',
  ): Promise<void> {
    if (s.operation.value !== null || s.status.value?.transition) return;
    batch(() => {
      s.operation.value = op;
      s.notice.value = null;
      s.error.value = null;
    });
    try {
      const message = await work();
      if (message && !disposed) showNotice(message);
    } catch (error) {
      showError(error, from);
    } finally {
      await refreshStatus(true);
      if (!disposed) s.operation.value = null;
    }
  }

  const chosenWindow = () => s.windows.value?.find((w) => w.id === s.windowId.value) ?? null;

  function readinessNow() {
    return readiness({
      status: s.status.value,
      sources: s.sources.value,
      readingSources: s.readingSources.value,
      choice: s.choice.value,
      chosenWindow: chosenWindow(),
      codecHint: codecHint(s.choice.value, s.sources.value, s.hevcPlaybackFailed.value),
    });
  }

  function canStart(): boolean {
    return (
      readinessNow().blocker === null &&
      s.operation.value === null &&
      s.status.value !== null &&
      s.sources.value?.available === true &&
      !locked()
    );
  }

  function startOptions(): RecordingOptions {
    const info = s.cameraInfo.value;
    const withCamera = info?.supported && s.camera.value.enabled ? s.camera.value : null;
    return optionsOfChoice(s.choice.value, withCamera, s.choice.value.area === 'window' ? s.windowId.value : null);
  }

  function start(): Promise<void> {
    if (!canStart()) return Promise.resolve();
    closeWindowList();
    const options = startOptions();
    return operate(
      'starting',
      async () => {
        await env.call('start_recording', { options });
        return translate('rec.started');
      },
      'start',
    );
  }

  function stop(): Promise<void> {
    return operate('stopping', async () => {
      const path = await env.call('stop_recording');
      await refreshStatus(true);
      if (s.status.value?.pendingPath) return translate('rec.readyToSave');
      return path ? translate('rec.savedTo', { path }) : null;
    });
  }

  function pauseOrResume(): Promise<void> {
    const paused = s.status.value?.paused === true;
    return operate(paused ? 'resuming' : 'pausing', async () => {
      await env.call(paused ? 'resume_recording' : 'pause_recording');
      return null;
    });
  }

  async function restart(): Promise<void> {
    // The recording may have ended while the question was open.
    if (!live() || !(await env.confirm(translate('rec.restartConfirm'), translate('rec.restart'))) || !live()) return;
    return operate('restarting', async () => {
      await env.call(RESTART_COMMAND);
      return null;
    });
  }

  function mark(): Promise<void> {
    return operate('marking', async () => {
      await env.call('mark_recording');
      return translate('rec.markerAdded');
    });
  }

  function save(target: 'ask' | 'folder' | 'clipboard'): Promise<void> {
    return operate('saving', async () => {
      const path = await env.call('save_recording', { target });
      if (path === null) return translate('rec.saveCancelled');
      if (target === 'clipboard') return translate('rec.copiedFile');
      return translate('rec.savedTo', { path });
    });
  }

  async function discard(): Promise<void> {
    if (!(await env.confirm(translate('rec.deleteConfirm'), translate('rec.delete')))) return;
    return operate('deleting', async () => {
      await env.call('discard_recording');
      return translate('rec.deleted');
    });
  }

  function pickArea(): Promise<void> {
    const choice = s.choice.value;
    if (choice.monitor === '') return Promise.resolve();
    return operate('picking', async () => {
      const region = await env.call('open_recording_region', { monitorId: Number(choice.monitor) });
      if (region && !disposed) {
        setChoice({
          ...s.choice.value,
          region: { x: region.x, y: region.y, width: region.width, height: region.height },
        });
      }
      return null;
    });
  }

  // ---- setup changes ------------------------------------------------------------

  function changeSetup(patch: Partial<Choice>): void {
    if (locked()) return;
    const sources = s.sources.value;
    const merged = { ...s.choice.value, ...patch };
    setChoice(sources ? resolveChoice(merged, sources, false) : merged);
  }

  function setMode(mode: 'video' | 'audio'): void {
    closeWindowList();
    changeSetup({ mode });
  }

  function setMonitor(monitor: string): void {
    changeSetup({ monitor, region: monitor === s.choice.value.monitor ? s.choice.value.region : null });
  }

  function setArea(area: Area): void {
    closeWindowList();
    changeSetup({ area });
    if (area === 'window' && s.sources.value?.canRecordWindow) void openWindowList();
  }

  function setVideo(patch: Partial<VideoSettings>): void {
    changeSetup({ videoSettings: { ...s.choice.value.videoSettings, ...patch } });
  }

  function setDestination(destination: Destination | null): void {
    changeSetup({ destination });
  }

  function setStopAfter(minutes: number | null): void {
    const { stopAfterMinutes: _old, ...rest } = s.choice.value;
    if (locked()) return;
    setChoice(minutes === null ? rest : { ...rest, stopAfterMinutes: minutes });
  }

  function setFlag(flag: 'editableCursor' | 'separateAudio', on: boolean): void {
    if (locked()) return;
    const { [flag]: _old, ...rest } = s.choice.value;
    setChoice(on ? { ...rest, [flag]: true } : rest);
  }

  async function setRecordShortcuts(on: boolean): Promise<void> {
    if (locked()) return;
    if (!on) {
      dropShortcuts();
      return;
    }
    let allowed = false;
    try {
      allowed = await env.call('recording_request_shortcuts');
    } catch {
      allowed = false;
    }
    if (disposed) return;
    if (!allowed) {
      showNotice(translate('rec.shortcutsDenied'), true);
      return;
    }
    setChoice({ ...s.choice.value, recordShortcuts: true });
  }

  function dropShortcuts(): void {
    const { recordShortcuts: _old, ...rest } = s.choice.value;
    setChoice(rest);
  }

  async function changeAudio(next: AudioSources, requestMicrophone: boolean): Promise<void> {
    if (s.audioBusy.value || locked()) return;
    s.audioBusy.value = true;
    audioChangedMeanwhile = true;
    try {
      const answer = await env.call('set_recording_audio', { audio: next, requestMicrophone });
      if (disposed) return;
      batch(() => {
        setChoice({ ...s.choice.value, audioSources: next });
        const sources = s.sources.value;
        if (next.microphone && sources) {
          s.sources.value = {
            ...sources,
            audioSources: { ...sources.audioSources, microphones: readMicrophones(answer) },
          };
        }
      });
    } catch (error) {
      showError(error);
    } finally {
      if (!disposed) s.audioBusy.value = false;
    }
  }

  const audio = () => s.choice.value.audioSources;
  const setSystemAudio = (on: boolean) => changeAudio(withSystemAudio(audio(), on), false);
  const setMicrophone = (on: boolean) => changeAudio(withMicrophone(audio(), on), on);
  const setMicrophoneDevice = (id: string | null) => changeAudio(withMicrophone(audio(), true, id), false);
  const setInputDevice = (name: string | null) => changeAudio(withInputDevice(audio(), name), false);

  // ---- windows -------------------------------------------------------------------

  async function openWindowList(): Promise<void> {
    const sources = s.sources.value;
    if (s.choice.value.area !== 'window' || !sources?.canRecordWindow) return;
    const mine = ++windowGeneration;
    batch(() => {
      s.windowsLoading.value = true;
      s.notice.value = { text: translate('rec.reading'), error: false };
    });
    try {
      const list = readWindows(await env.call('recording_windows'));
      if (disposed || mine !== windowGeneration) return;
      batch(() => {
        s.windows.value = list;
        if (!list.some((w) => w.id === s.windowId.value)) s.windowId.value = null;
        s.notice.value = list.length ? null : { text: translate('rec.noWindows'), error: false };
      });
    } catch (error) {
      if (!disposed && mine === windowGeneration) {
        s.notice.value = null;
        showError(error);
      }
    } finally {
      if (!disposed && mine === windowGeneration) s.windowsLoading.value = false;
    }
  }

  function closeWindowList(): void {
    windowGeneration += 1;
    batch(() => {
      s.windows.value = null;
      s.windowsLoading.value = false;
    });
  }

  // ---- camera ---------------------------------------------------------------------

  async function setCameraOn(on: boolean): Promise<void> {
    if (locked()) return;
    if (!on) {
      batch(() => {
        setCamera({ ...s.camera.value, enabled: false });
        s.cameraProblem.value = null;
      });
      return;
    }
    const info = await readCameras(true);
    if (!info || disposed) return;
    if (info.access === 'denied') s.cameraProblem.value = 'access';
    else if ((info.access === 'granted' || info.access === 'unknown') && info.cameras.length === 0)
      s.cameraProblem.value = 'notFound';
    else {
      batch(() => {
        s.cameraProblem.value = null;
        setCamera({ ...s.camera.value, enabled: true });
      });
    }
  }

  function setCameraOption(patch: Partial<CameraOptions>): void {
    if (!locked()) setCamera({ ...s.camera.value, ...patch });
  }

  async function openSettings(which: 'camera' | 'microphone' | 'screen'): Promise<void> {
    const command =
      which === 'camera'
        ? 'open_recording_camera_settings'
        : which === 'microphone'
          ? 'open_recording_microphone_settings'
          : 'open_screen_recording_settings';
    try {
      await env.call(command);
    } catch (error) {
      showError(error);
    }
  }

  // ---- upload ----------------------------------------------------------------------

  async function chooseUpload(destination: string | null): Promise<void> {
    if (locked() || s.uploadBusy.value) return;
    if (destination === null) {
      const { autoUpload: _old, ...rest } = s.choice.value;
      setChoice(rest);
      return;
    }
    s.uploadBusy.value = true;
    try {
      const raw = (await env.call('confirm_recording_upload', { destination })) as Record<string, unknown> | null;
      if (disposed) return;
      const answer: AutoUpload | undefined = normalizeRecordingOptions({ autoUpload: raw }).autoUpload;
      if (answer && answer.destination === destination) setChoice({ ...s.choice.value, autoUpload: answer });
    } catch (error) {
      showError(uploaderErrorText(error));
    } finally {
      if (!disposed) s.uploadBusy.value = false;
    }
  }

  // ---- profiles ----------------------------------------------------------------------

  async function editProfiles(edit: Record<string, unknown>): Promise<boolean> {
    if (s.profileBusy.value || busy() || pending()) return false;
    s.profileBusy.value = true;
    try {
      const answer = normalizeRecordingProfiles(await env.call('edit_recording_profiles', { edit }));
      if (disposed) return false;
      batch(() => {
        s.profiles.value = answer;
        if (!answer.items.some((p) => p.name === s.chosenProfile.value)) s.chosenProfile.value = '';
      });
      return true;
    } catch (error) {
      showError(error);
      return false;
    } finally {
      if (!disposed) s.profileBusy.value = false;
    }
  }

  function saveProfile(name: string): Promise<boolean> {
    const options = optionsOfChoice(s.choice.value, s.cameraInfo.value?.supported ? s.camera.value : null, null);
    if (options.destination === null) options.destination = s.settingsDestination.value;
    return editProfiles({ action: 'save', name: name.trim(), options });
  }

  const renameProfile = (name: string, replacement: string) =>
    editProfiles({ action: 'rename', name, replacement: replacement.trim() });

  async function deleteProfile(name: string): Promise<boolean> {
    if (!(await env.confirm(translate('rec.profileDeleteConfirm', { name }), translate('rec.delete')))) return false;
    return editProfiles({ action: 'delete', name });
  }

  const setQuickProfile = (name: string | null) => editProfiles({ action: 'setQuick', name });

  async function applyProfile(name: string): Promise<void> {
    const profile = s.profiles.value.items.find((p) => p.name === name);
    const sources = s.sources.value;
    if (!profile || !sources || locked()) return;
    const next = resolveProfileChoice(profile.options, sources);
    if (!next) {
      showError(translate('rec.profileUnavailable'));
      return;
    }
    closeWindowList();
    batch(() => {
      s.error.value = null;
      setChoice({ ...next, audioSources: s.choice.value.audioSources });
      if (profile.options.camera) setCamera(profile.options.camera);
    });
    await changeAudio(next.audioSources, next.audioSources.microphone && !s.choice.value.audioSources.microphone);
    if (next.area === 'window') void openWindowList();
  }

  function tryAgain(): Promise<void> {
    if (s.error.value?.from === 'start' && canStart()) return start();
    return refreshSources();
  }

  // ---- lifecycle ------------------------------------------------------------------------

  function mount(): void {
    void env
      .listen('recording-changed', () => void refreshStatus(true))
      .then((off) => (disposed ? off() : cleanups.push(off)));
    void env
      .listen('recording-camera-lost', () => showNotice(translate('rec.cameraLost')))
      .then((off) => (disposed ? off() : cleanups.push(off)));
    void refreshStatus(true);
    if (cachedSources && !requested) {
      s.sources.value = cachedSources;
      setChoice(resolveChoice(loadStoredChoice(), cachedSources, true));
      firstRead = false;
      void readCameras(false);
      void refreshSources(true);
    } else {
      void refreshSources();
    }
    cleanups.push(env.onWake(() => void refreshStatus(true)));
    const timer = setInterval(() => {
      if (!env.hidden() && live()) s.clock.value += 1;
    }, 1000);
    cleanups.push(() => clearInterval(timer));
  }

  function dispose(): void {
    disposed = true;
    for (const off of cleanups.splice(0)) off();
  }

  return {
    state: s,
    mount,
    dispose,
    refreshStatus,
    refreshSources,
    start,
    stop,
    pauseOrResume,
    restart,
    mark,
    save,
    discard,
    pickArea,
    setMode,
    setMonitor,
    setArea,
    setVideo,
    setDestination,
    setStopAfter,
    setFlag,
    setRecordShortcuts,
    setSystemAudio,
    setMicrophone,
    setMicrophoneDevice,
    setInputDevice,
    openWindowList,
    chooseWindow: (id: number | null) => {
      s.windowId.value = id;
    },
    setCameraOn,
    setCameraOption,
    openSettings,
    chooseUpload,
    saveProfile,
    renameProfile,
    deleteProfile,
    setQuickProfile,
    applyProfile,
    tryAgain,
    live,
    pending,
    busy,
    locked,
    canStart,
    readinessNow,
    shownSeconds,
    startOptions,
    errorShown: () => {
      const text = s.error.value?.text ?? s.statusError.value ?? s.status.value?.error ?? null;
      return text ? errorBox(text) : null;
    },
    phase: () => phaseOf(s.operation.value, s.status.value),
    hasAudio: () => hasAudio(s.choice.value.audioSources),
  };
}

export type RecordingController = ReturnType<typeof createRecordingController>;
