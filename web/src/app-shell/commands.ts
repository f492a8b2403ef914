// What the main window asks of the back end, and how each answer lands in
// the state. Every read drops an answer that a newer read or a page switch
// has overtaken.
import { batch, effect } from '@preact/signals';
import {
  appApi,
  applyAppearance,
  applyLanguage,
  confirmQuestion,
  documentErrorText,
  failureText,
  invoke,
  isMicrophoneAccessError,
  shortcutFailureMessage,
  isShell,
  failureMessage,
  message,
  translate,
  type Message,
  type Settings,
  type StoredRecordingOptions,
} from '../bridge';
import { historyMediaKind, type HistoryEntry } from '../gallery/model';
import type { Page, ShellState, Status, StepState, Transition } from './state';

// How long a success notice stays without a rule of its own.
export const SUCCESS_NOTICE_MS = 6000;

export function createShellCommands(state: ShellState) {
  let settingsRequest = 0;
  let coloursRequest = 0;
  let delayRequest = 0;
  let refreshing = false;
  let refreshAgain = false;
  let lastRecordingError = '';

  // A plain success notice goes by itself after a few seconds; errors stay
  // until dismissed, and a capture's outcome until the next capture.
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  function setStatus(next: Status | null): void {
    clearTimeout(noticeTimer);
    noticeTimer = undefined;
    state.status.value = next;
    if (next && !next.error && !next.passing) {
      noticeTimer = setTimeout(() => {
        if (state.status.value === next) state.status.value = null;
      }, SUCCESS_NOTICE_MS);
    }
  }

  function showStatus(text: Message, error = false): void {
    setStatus({ text, error });
  }

  // A word on how the last capture went, good until the next one.
  function showOutcome(text: Message): void {
    setStatus({ text, error: false, passing: true });
  }

  // Another capture started or was saved: the word on the last one goes.
  function captureHappened(): void {
    if (state.status.value?.passing) state.status.value = null;
  }

  function stepStateChanged(next: StepState): void {
    if (next.active && !state.steps.value.active) captureHappened();
    state.steps.value = next;
  }

  // A failure the back end sent, a text it worded (a string) or a message
  // of the page's own.
  function showError(error: unknown): void {
    if (isMicrophoneAccessError(error)) {
      state.status.value = { text: message('access.microphoneWindows'), error: true, permission: true };
      return;
    }
    if (typeof error === 'string') return setStatus({ text: () => error, error: true, said: true });
    showStatus(typeof error === 'function' ? (error as Message) : failureMessage(error, failureText), true);
  }

  function hideStatus(): void {
    batch(() => {
      state.status.value = null;
      state.startup.value = [];
    });
  }

  function showStartup(text: Message): void {
    if (state.startup.value.some((s) => s.text() === text())) return;
    state.startup.value = [...state.startup.value, { text, error: true }];
  }

  // The shortcut failure as the native status reports it now, in the page's
  // language: gone once the shortcuts register.
  function showShortcutFailure(error: string | null | undefined): void {
    const others = state.startup.value.filter((s) => !s.shortcut);
    state.startup.value = error
      ? [...others, { text: shortcutFailureMessage(error), error: true, shortcut: true }]
      : others;
  }

  async function readShortcutStatus(): Promise<void> {
    try {
      const status = await appApi.status();
      takeRefusedShortcuts(status);
      showShortcutFailure(status.shortcutError);
    } catch {
      // the line stays as it was
    }
  }

  // The settings page's element while it is shown, for the unsaved test.
  let settingsContent: HTMLElement | null = null;
  let settingsModule: typeof import('../settings/index') | null = null;

  function attachSettings(content: HTMLElement | null, module: typeof import('../settings/index') | null): void {
    settingsContent = content;
    settingsModule = module;
  }

  // The gallery's reload while its page is shown; history changes are
  // gathered for 120 ms, and wait for the window to be seen again.
  let galleryReload: (() => void) | null = null;
  let historyTimer = 0;
  let historyStale = false;

  function attachGallery(gallery: { reload: () => void } | null): void {
    galleryReload = gallery?.reload ?? null;
    historyStale = false;
  }

  function historyChanged(): void {
    captureHappened();
    window.clearTimeout(historyTimer);
    historyTimer = window.setTimeout(() => {
      if (!galleryReload) return;
      if (document.hidden) historyStale = true;
      else galleryReload();
    }, 120);
  }

  function reloadStaleHistory(): void {
    if (!historyStale || !galleryReload || document.hidden) return;
    historyStale = false;
    galleryReload();
  }

  async function useLanguage(setting: string): Promise<void> {
    state.language.value = await applyLanguage(setting);
  }

  // A new language saved, here or from elsewhere: the page's own notice is
  // worded again, the back end's words of the old language go; a failed
  // read no longer matters once the file is written, and the shortcut line
  // comes back with the next shortcut status.
  async function changeLanguage(setting: string): Promise<void> {
    await useLanguage(setting);
    batch(() => {
      if (state.status.value?.said) state.status.value = null;
      state.startup.value = [];
    });
  }

  // ---- the capture page ----------------------------------------------------

  async function readDelay(): Promise<void> {
    if (!isShell) return;
    const request = ++delayRequest;
    try {
      const value = await invoke('next_capture_delay');
      if (request !== delayRequest) return;
      state.delay.value = value ?? null;
    } catch (error) {
      // A late failure belongs to the capture page, not to a page shown since.
      if (request === delayRequest && state.page.value === 'capture') showError(error);
    }
  }

  async function setDelay(delay: number): Promise<void> {
    state.delay.value = delay;
    try {
      await invoke('set_next_capture_delay', { delay });
    } catch (error) {
      showError(error);
      void readDelay();
    }
  }

  async function readPickedColours(): Promise<void> {
    if (!isShell) return;
    const request = ++coloursRequest;
    try {
      const colours = await appApi.pickedColours();
      if (request !== coloursRequest || state.page.value !== 'capture') return;
      state.pickedColours.value = colours;
    } catch (error) {
      if (request === coloursRequest)
        showError(message('app.historyUpdateFailed', { error: failureMessage(error, failureText) }));
    }
  }

  function copyColour(text: string): void {
    appApi.copyColour(text).then(
      () => showStatus(message('editor.colourCopied', { colour: text })),
      () => showStatus(message('editor.colourCopyFailed'), true),
    );
  }

  async function launch(action: string): Promise<void> {
    if (!isShell && action !== 'record' && action !== 'openDocument') {
      location.search = '?demo=1';
      return;
    }
    if (state.launching.value.has(action)) return;
    captureHappened();
    state.launching.value = new Set([...state.launching.value, action]);
    try {
      await runLauncher(action);
    } finally {
      const rest = new Set(state.launching.value);
      rest.delete(action);
      state.launching.value = rest;
    }
  }

  async function runLauncher(action: string): Promise<void> {
    try {
      switch (action) {
        case 'record':
          return state.quickRecordingMode.value ? toggleQuickRecording() : switchPage('recording');
        case 'openDocument':
          try {
            await invoke('open_document_dialog');
          } catch (error) {
            showError(failureMessage(error, documentErrorText));
          }
          return;
        case 'pinClipboard':
          return void (await invoke('pin_clipboard'));
        case 'annotateClipboard':
          return void (await invoke('open_clipboard_image'));
        case 'stepCapture':
          state.steps.value = await invoke('step_capture', { action: 'start' });
          return;
        case 'stepGuides':
          return void (await invoke('step_guide', { request: { kind: 'openWindow' } }));
        default:
          await appApi.capture(action);
      }
    } catch (error) {
      showError(error);
    }
  }

  // ---- recording -------------------------------------------------------------

  async function refreshRecording(force = false): Promise<void> {
    if (!isShell) return;
    if (!force && document.hidden) return;
    if (refreshing) {
      if (force) refreshAgain = true;
      return;
    }
    refreshing = true;
    try {
      const next = await invoke('recording_status');
      batch(() => {
        state.recording.value = next;
        state.recordingAt.value = Date.now();
      });
    } catch (error) {
      const text = failureText(error);
      if (text !== lastRecordingError) {
        lastRecordingError = text;
        showError(failureMessage(error, failureText));
      }
    } finally {
      refreshing = false;
    }
    if (refreshAgain) {
      refreshAgain = false;
      await refreshRecording(true);
    }
  }

  async function runTransition(next: Exclude<Transition, null>, work: () => Promise<unknown>): Promise<void> {
    if (state.transition.value) return;
    state.transition.value = next;
    try {
      await work();
    } catch (error) {
      showError(error);
    } finally {
      state.transition.value = null;
      await refreshRecording(true);
    }
  }

  function toggleQuickRecording(): Promise<void> {
    return runTransition(state.recording.value.recording ? 'stopping' : 'starting', () =>
      invoke('toggle_quick_recording'),
    );
  }

  async function bannerAction(action: 'open' | 'pause' | 'restart' | 'stop'): Promise<void> {
    const recording = state.recording.value;
    if (action === 'open') return switchPage('recording');
    if (action === 'pause') {
      if (!recording.recording || recording.canPause === false) return;
      return runTransition(recording.paused ? 'resuming' : 'pausing', () =>
        invoke(recording.paused ? 'resume_recording' : 'pause_recording'),
      );
    }
    if (action === 'restart') {
      if (!(await confirmQuestion(translate('rec.restartConfirm'), translate('rec.restart')))) return;
      return runTransition('restarting', () => invoke('restart_recording'));
    }
    const quick = recording.quickRecording === true;
    const startedOn = state.generation.value;
    await runTransition('stopping', () => invoke('stop_recording'));
    if (!quick && startedOn === state.generation.value) await switchPage('recording');
  }

  // The banner's clock ticks while a recording runs unpaused and the window is seen.
  function runClock(): () => void {
    return effect(() => {
      const recording = state.recording.value;
      if (!recording.recording || recording.paused || state.transition.value) return;
      const timer = window.setInterval(() => {
        if (!document.hidden) state.clock.value = Date.now();
      }, 1000);
      return () => window.clearInterval(timer);
    });
  }

  // ---- step capture ------------------------------------------------------------

  async function readSteps(): Promise<void> {
    try {
      state.steps.value = await invoke('step_capture', { action: 'status' });
    } catch {
      // the banner stays hidden
    }
  }

  async function stepAction(action: 'pause' | 'resume' | 'stop'): Promise<void> {
    state.stepsBusy.value = true;
    try {
      state.steps.value = await invoke('step_capture', { action });
    } catch (error) {
      showError(error);
    } finally {
      state.stepsBusy.value = false;
    }
  }

  // ---- pages -----------------------------------------------------------------------

  async function switchPage(
    target: Page,
    handover?: { shortcuts?: Settings['shortcuts']; tab?: string },
  ): Promise<void> {
    if (target === 'review' && !state.reviewEntry.value) return;
    if (target === state.page.value) {
      if (target === 'settings' && handover?.tab && settingsContent && settingsModule) {
        settingsModule.selectSettingsTab(settingsContent, handover.tab);
      }
      return;
    }
    if (state.page.value === 'settings' && settingsContent && settingsModule?.hasUnsavedSettings(settingsContent)) {
      const from = state.page.value;
      if (!(await confirmQuestion(translate('app.unsavedConfirm'), translate('settings.editorEscapeDiscard')))) return;
      // Another page may have been chosen while the question was open.
      if (state.page.value !== from) return;
    }
    if (state.page.value === 'settings' && settingsContent && settingsModule) {
      settingsModule.discardSettingsDraft(settingsContent);
      attachSettings(null, null);
    }
    const leavingRecording = state.page.value === 'recording';
    const mine = state.generation.value + 1;
    batch(() => {
      state.handover.value = handover ?? null;
      state.switched.value = true;
      state.page.value = target;
      state.generation.value = mine;
      state.status.value = null;
      state.startup.value = [];
    });
    if (leavingRecording) void refreshRecording(true);
    if (target === 'capture') {
      void readDelay();
      void readPickedColours();
    }
  }

  // A saved medium of the gallery opens on the media review page; other
  // entries have no review there.
  async function openReview(entry: HistoryEntry): Promise<void> {
    if (!historyMediaKind(entry)) return;
    state.reviewEntry.value = entry;
    await switchPage('review');
  }

  // Back from the media review: the gallery, with the reviewed entry focused.
  async function closeReview(): Promise<void> {
    const entry = state.reviewEntry.value;
    state.focusEntry.value = entry?.id ?? null;
    await switchPage('history');
  }

  // The back end asks for a recording setup, with options to start from or
  // null; the recording page is mounted afresh to take options. Without
  // options a shown recording page already follows the take (a stop there
  // leaves a file to save): it keeps its choice, its message and its focus.
  async function openRecordingSetup(options: StoredRecordingOptions | null): Promise<void> {
    if (state.page.value === 'recording') {
      if (!options) return;
      batch(() => {
        state.recordingRequest.value = options;
        state.generation.value += 1;
      });
    } else {
      state.recordingRequest.value = options;
      await switchPage('recording');
    }
    // The page's heading takes the focus once it is drawn.
    globalThis.requestAnimationFrame?.(() => document.querySelector<HTMLElement>('.page-label')?.focus());
  }

  async function openSettingsIfAsked(report: boolean): Promise<void> {
    try {
      if (await invoke('take_launcher_settings')) await switchPage('settings');
    } catch (error) {
      if (report) showError(error);
    }
  }

  async function saveSettingsFromPage(
    next: Settings,
    secrets: Record<string, unknown> = {},
    approved: number | null = null,
  ): Promise<Settings> {
    const readError = state.readError.value;
    if (
      readError &&
      !(await confirmQuestion(translate('app.overwriteConfirm', { error: readError }), translate('settings.save')))
    ) {
      throw new Error(translate('app.saveCancelled'));
    }
    const before = state.settings.value.language;
    const saved = await appApi.saveSettings(next, secrets, approved);
    state.settings.value = saved;
    applyAppearance(saved.appearance);
    state.readError.value = '';
    if (saved.language !== before) await changeLanguage(saved.language);
    return saved;
  }

  async function onSettingsChanged(): Promise<void> {
    const request = ++settingsRequest;
    let next: Settings;
    try {
      next = await appApi.getSettings();
    } catch (error) {
      if (request === settingsRequest) showError(error);
      return;
    }
    if (request !== settingsRequest) return;
    const old = state.settings.value;
    state.settings.value = next;
    if (settingsContent && settingsModule) settingsModule.rebaseSettings(settingsContent, next);
    if (old.appearance !== next.appearance && state.page.value !== 'settings') applyAppearance(next.appearance);
    if (old.language !== next.language) await changeLanguage(next.language);
    // A save registers the shortcuts again: which of them work may have
    // changed, and a change of language rewords the failure line.
    if (request === settingsRequest) await readShortcutStatus();
  }

  function takeRefusedShortcuts(status: { refusedShortcuts?: string[] | null }): void {
    if (status.refusedShortcuts) state.refusedShortcuts.value = status.refusedShortcuts;
  }

  // The start: settings first (the page's language depends on them), the
  // native status after the first render.
  async function readSettings(): Promise<void> {
    try {
      state.settings.value = await appApi.getSettings();
    } catch (error) {
      state.readError.value = failureText(error);
    }
    await useLanguage(state.settings.value.language);
    applyAppearance(state.settings.value.appearance);
    if (state.readError.value) {
      showStartup(message('app.settingsReadFailed', { error: state.readError.value }));
    }
  }

  async function readNativeStatus(): Promise<void> {
    try {
      const status = await appApi.status();
      if (status.recordingSupported !== undefined) state.quickRecordingMode.value = status.recordingSupported;
      if (status.nativeVersion !== undefined) state.version.value = status.nativeVersion;
      if (status.executablePath != null) state.executablePath.value = status.executablePath;
      takeRefusedShortcuts(status);
      if (status.settingsError) {
        if (!state.readError.value) state.readError.value = status.settingsError;
        showStartup(message('app.settingsLoadFailed', { error: status.settingsError }));
      }
      showShortcutFailure(status.shortcutError);
      if (isShell && !state.switched.value && !state.settings.value.onboarded && !state.readError.value) {
        await switchPage('setup');
      }
    } catch (error) {
      showError(error);
    }
  }

  function openMicrophoneSettings(): void {
    invoke('open_recording_microphone_settings').catch((error) => showStatus(failureMessage(error, failureText), true));
  }

  return {
    showStatus,
    showOutcome,
    stepStateChanged,
    showError,
    hideStatus,
    showStartup,
    attachSettings,
    attachGallery,
    historyChanged,
    reloadStaleHistory,
    useLanguage,
    readDelay,
    setDelay,
    readPickedColours,
    copyColour,
    launch,
    refreshRecording,
    toggleQuickRecording,
    openRecordingSetup,
    bannerAction,
    runClock,
    readSteps,
    stepAction,
    switchPage,
    openReview,
    closeReview,
    openSettingsIfAsked,
    saveSettingsFromPage,
    onSettingsChanged,
    readSettings,
    readNativeStatus,
    openMicrophoneSettings,
  };
}

export type ShellCommands = ReturnType<typeof createShellCommands>;
