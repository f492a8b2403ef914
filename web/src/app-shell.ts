// The main window: header and navigation, one page at a time, the status
// line, the recording and step capture banners, and the capture launcher.
import {
  appApi, applyAppearance, applyLanguage, documentErrorText, escapeHtml, failureText, icon,
  invoke, isMicrophoneAccessError, isShell, listen, normalizeSettings, platformFeatures, renderIcons,
  shortcutLabel, translate, whileBusy, type Settings, type TextKey,
} from './bridge';
import { unavailableText, type Probe } from './unavailable';
import { colourText } from './capture/colour';
import './styles/app-shell.css';

type Page = 'capture' | 'recording' | 'history' | 'review' | 'settings' | 'setup';

// The read each page that is not built would send first.
const PAGE_PROBES: Partial<Record<Page, Probe>> = {
  recording: { command: 'recording_status' },
  history: { command: 'library_status' },
};

type Transition = 'starting' | 'stopping' | 'pausing' | 'resuming' | 'restarting' | null;

interface RecordingState {
  recording?: boolean;
  paused?: boolean;
  canPause?: boolean;
  elapsedSeconds?: number;
  pendingPath?: string | null;
  error?: string | null;
  quickRecording?: boolean;
}

interface StepState {
  active?: boolean;
  paused?: boolean;
  saved?: number;
}

const NAV: Array<{ page: Page; key: TextKey; icon: string }> = [
  { page: 'capture', key: 'nav.capture', icon: 'scan' },
  { page: 'recording', key: 'nav.recording', icon: 'video' },
  { page: 'history', key: 'nav.history', icon: 'history' },
  { page: 'settings', key: 'nav.settings', icon: 'sliders-horizontal' },
];

const TRANSITION_TEXT: Record<Exclude<Transition, null>, TextKey> = {
  starting: 'banner.starting',
  stopping: 'rec.state.stopping',
  pausing: 'rec.pausing',
  resuming: 'rec.resuming',
  restarting: 'rec.state.restarting',
};

export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export async function startAppShell(root: HTMLElement): Promise<void> {
  let settings: Settings = normalizeSettings({});
  let readError = '';
  let page: Page = 'capture';
  let generation = 0;
  let switched = false;
  let quickRecordingMode = isShell;
  let version = '0.4.3';
  let executablePath = '';
  let recording: RecordingState = {};
  let recordingAt = 0;
  let transition: Transition = null;
  let lastRecordingError = '';
  let steps: StepState = {};
  let stepsBusy = false;
  let settingsRequest = 0;
  let coloursRequest = 0;
  let delayRequest = 0;
  let bannerTimer: number | undefined;
  let pendingStatus: { text: string; error: boolean } | null = null;

  try {
    settings = await appApi.getSettings();
  } catch (error) {
    readError = failureText(error);
    pendingStatus = { text: translate('app.settingsReadFailed', { error: readError }), error: true };
  }
  await applyLanguage(settings.language);
  applyAppearance(settings.appearance);

  root.innerHTML = `
    <div class="app-shell">
      <header class="app-header">
        <button type="button" class="brand" data-action="brand">
          <img src="/brand/quillex-mark.png" width="28" height="28" alt="" /><span>quillex</span>
        </button>
        <nav class="app-nav"></nav>
      </header>
      <main class="workspace">
        <h1 class="sr-only page-label"></h1>
        <div class="recording-banner" hidden></div>
        <div class="step-banner" hidden></div>
        <section class="page-content"></section>
        <div class="status-line" hidden role="status">
          <span class="status-text"></span>
          <button type="button" class="secondary permission" hidden></button>
          <button type="button" class="icon-button dismiss">${icon('x')}</button>
        </div>
      </main>
      <footer class="app-footer"><span class="footer-text"></span><span class="footer-version"></span></footer>
    </div>`;
  const $ = <T extends HTMLElement>(selector: string) => root.querySelector<T>(selector)!;
  const content = $<HTMLElement>('.page-content');
  const statusLine = $<HTMLDivElement>('.status-line');
  const permission = $<HTMLButtonElement>('.permission');

  function showStatus(text: string, error = false): void {
    $('.status-text').textContent = text;
    statusLine.classList.toggle('is-error', error);
    permission.hidden = true;
    statusLine.hidden = false;
  }
  function showError(error: unknown): void {
    if (isMicrophoneAccessError(error)) {
      showStatus(translate('access.microphoneWindows'), true);
      permission.hidden = false;
      return;
    }
    showStatus(typeof error === 'string' ? error : failureText(error), true);
  }
  function hideStatus(): void {
    statusLine.hidden = true;
  }

  function relabel(): void {
    $('.brand').setAttribute('aria-label', translate('app.brandLabel'));
    const nav = $('.app-nav');
    nav.setAttribute('aria-label', translate('nav.main'));
    nav.innerHTML = NAV.map(
      (n) => `<button type="button" data-page="${n.page}">${icon(n.icon)}<span>${escapeHtml(translate(n.key))}</span></button>`,
    ).join('');
    renderIcons(nav);
    const selected = page === 'review' ? 'history' : page;
    nav.querySelectorAll<HTMLButtonElement>('button').forEach((b) => {
      const on = b.dataset.page === selected;
      b.classList.toggle('selected', on);
      if (on) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    });
    const labelKey: TextKey =
      page === 'setup' ? 'setup.title' : page === 'review' ? 'nav.review' : NAV.find((n) => n.page === page)!.key;
    $('.page-label').textContent = translate(labelKey);
    $('.footer-text').textContent = isShell ? '' : translate('app.footerBrowser');
    const versionEl = $('.footer-version');
    versionEl.textContent = version;
    versionEl.title = executablePath;
    $('.dismiss').setAttribute('aria-label', translate('app.dismiss'));
    permission.textContent = translate('access.open');
  }

  // ---- the capture page --------------------------------------------------

  function keys(list: string[]): string {
    return list.map((k) => `<kbd>${escapeHtml(shortcutLabel(k))}</kbd>`).join(' ');
  }

  function launcher(action: string, title: string, hint: string, iconName: string, extra = ''): string {
    return `<button type="button" class="launcher" data-launch="${escapeHtml(action)}">${icon(iconName)}
      <span class="launcher-title">${escapeHtml(title)}</span><span class="launcher-hint">${escapeHtml(hint)}</span>${extra}</button>`;
  }

  function recordLauncher(): string {
    if (!quickRecordingMode) return launcher('record', translate('capture.record'), translate('capture.recordHint'), 'video');
    const live = recording.recording === true;
    const title = transition
      ? translate(TRANSITION_TEXT[transition])
      : live ? translate('rec.stop') : translate('capture.quickRecording');
    const toggle = settings.shortcuts.recordingToggle[0];
    const hint = toggle
      ? translate('capture.quickRecordingShortcut', { key: shortcutLabel(toggle) })
      : live ? translate('capture.quickRecordingActive') : translate('capture.quickRecordingHint');
    return launcher('record', title, hint, live ? 'square' : 'video').replace(
      'class="launcher"', `class="launcher${live ? ' is-recording' : ''}"${transition ? ' disabled' : ''}`);
  }

  function renderCapturePage(): void {
    const s = settings.shortcuts;
    const delay = isShell
      ? `<select class="delay-picker" aria-label="${escapeHtml(translate('capture.captureAfter'))}">
          <option value="" disabled selected>${escapeHtml(translate('capture.captureAfter'))}</option>
          ${[0, 3, 5, 10].map((d) => `<option value="${d}">${escapeHtml(d === 0 ? translate('capture.delayOff') : translate('capture.delaySeconds', { seconds: d }))}</option>`).join('')}
        </select>`
      : '';
    const primary = isShell
      ? `<button type="button" class="primary launcher-primary" data-launch="region">${icon('scan')}
          <span class="launcher-title">${escapeHtml(translate('capture.selectArea'))}</span>
          <span class="launcher-hint">${s.region.length ? keys(s.region) : escapeHtml(translate('capture.noShortcut'))}</span></button>`
      : `<button type="button" class="primary launcher-primary" data-launch="demo">${icon('scan')}
          <span class="launcher-title">${escapeHtml(translate('capture.openDemo'))}</span>
          <span class="launcher-hint">${escapeHtml(translate('capture.demoHint'))}</span></button>`;
    const quick = isShell
      ? launcher('repeatArea', translate('settings.repeatArea'), translate('capture.repeatAreaHint'), 'repeat', keys(s.repeatArea)) +
        launcher('fullscreenSave', translate('capture.fullscreen'), translate('capture.fullscreenHint'), 'monitor')
      : recordLauncher();
    const f = platformFeatures;
    const grid = [
      f.captureText && launcher('captureText', translate('settings.captureText'), translate('capture.captureTextHint'), 'text'),
      f.captureScrolling && launcher('captureScrolling', translate('settings.captureScrolling'), translate('capture.captureScrollingHint'), 'scroll'),
      f.captureDocument && launcher('captureDocument', translate('settings.captureDocument'), translate('capture.captureDocumentHint'), 'file'),
      f.pins && launcher('capturePin', translate('settings.capturePin'), translate('capture.capturePinHint'), 'pin'),
      f.pins && launcher('pinClipboard', translate('capture.pinClipboard'), translate('capture.pinClipboardHint'), 'pin'),
      f.activeWindow && launcher('activeWindow', translate('capture.activeWindow'), translate('capture.activeWindowHint'), 'window'),
      isShell && launcher('pickColour', translate('settings.pickColour'), translate('capture.pickColourHint'), 'pipette'),
      isShell && recordLauncher(),
      launcher('openDocument', translate('capture.openDocument'), translate('capture.openDocumentHint'), 'file'),
      f.stepCapture && launcher('stepCapture', translate('capture.stepCapture'), translate('capture.stepCaptureHint'), 'list'),
      isShell && launcher('stepGuides', translate('capture.stepGuides'), translate('capture.stepGuidesHint'), 'list'),
      isShell && launcher('annotateClipboard', translate('settings.annotateClipboard'), translate('capture.annotateClipboardHint'), 'clipboard'),
    ].filter(Boolean).join('');
    content.innerHTML = `
      <div class="capture-page">
        <div class="page-head"><div><h2>${escapeHtml(translate('capture.title'))}</h2>
          <p class="lead">${escapeHtml(translate('capture.lead'))}</p></div>${delay}</div>
        ${primary}
        <p class="hint-line">${escapeHtml(translate('capture.subtitle'))}</p>
        <div class="quick-launchers">${quick}</div>
        <div class="launcher-grid">${grid}</div>
        ${isShell ? `<section class="picked-colours" hidden><h3>${escapeHtml(translate('capture.pickedColours'))}</h3><div class="swatches"></div></section>` : ''}
      </div>`;
    renderIcons(content);
    if (isShell) {
      void readDelay();
      void readPickedColours();
    }
  }

  async function readDelay(): Promise<void> {
    const request = ++delayRequest;
    try {
      const value = await invoke<number | null>('next_capture_delay');
      const picker = content.querySelector<HTMLSelectElement>('.delay-picker');
      if (request !== delayRequest || !picker) return;
      picker.value = value === null || value === undefined ? '' : String(value);
    } catch (error) {
      if (request === delayRequest) showError(error);
    }
  }

  async function readPickedColours(): Promise<void> {
    const request = ++coloursRequest;
    try {
      const colours = await appApi.pickedColours();
      const section = content.querySelector<HTMLElement>('.picked-colours');
      if (request !== coloursRequest || !section || page !== 'capture') return;
      section.hidden = colours.length === 0;
      section.querySelector('.swatches')!.innerHTML = colours.map((rgb) => {
        const hex = colourText(rgb, 'hex');
        const text = colourText(rgb, settings.colourFormat);
        return `<button type="button" class="swatch" data-colour="${escapeHtml(text)}" aria-label="${escapeHtml(`${translate('editor.copy')} ${text}`)}">
          <span style="background:${escapeHtml(hex)}"></span>${escapeHtml(text)}</button>`;
      }).join('');
    } catch (error) {
      if (request === coloursRequest) showError(translate('app.historyUpdateFailed', { error: failureText(error) }));
    }
  }

  async function launch(action: string, button: HTMLButtonElement): Promise<void> {
    if (!isShell && action !== 'record' && action !== 'openDocument') {
      location.search = '?demo=1';
      return;
    }
    await whileBusy(button, async () => {
      try {
        switch (action) {
          case 'record':
            return quickRecordingMode ? toggleQuickRecording() : switchPage('recording');
          case 'openDocument':
            try {
              await invoke('open_document_dialog');
            } catch (error) {
              showError(documentErrorText(error));
            }
            return;
          case 'pinClipboard':
            return void (await invoke('pin_clipboard'));
          case 'annotateClipboard':
            return void (await invoke('open_clipboard_image'));
          case 'stepCapture':
            steps = (await invoke<StepState>('step_capture', { action: 'start' })) ?? steps;
            return renderStepBanner();
          case 'stepGuides':
            return void (await invoke('step_guide', { request: { kind: 'openWindow' } }));
          default:
            await appApi.capture(action);
        }
      } catch (error) {
        showError(error);
      }
    });
  }

  // ---- recording state and banner ----------------------------------------

  let refreshing = false;
  let refreshAgain = false;
  async function refreshRecording(force = false): Promise<void> {
    if (!isShell) return;
    if (!force && document.hidden) return;
    if (refreshing) {
      if (force) refreshAgain = true;
      return;
    }
    refreshing = true;
    try {
      recording = (await invoke<RecordingState>('recording_status')) ?? {};
      recordingAt = Date.now();
    } catch (error) {
      const text = failureText(error);
      if (text !== lastRecordingError) {
        lastRecordingError = text;
        showError(text);
      }
    } finally {
      refreshing = false;
    }
    renderBanner();
    if (page === 'capture') refreshRecordLauncher();
    if (refreshAgain) {
      refreshAgain = false;
      await refreshRecording(true);
    }
  }

  function refreshRecordLauncher(): void {
    const old = content.querySelector<HTMLButtonElement>('[data-launch="record"]');
    if (!old) return;
    const holder = document.createElement('div');
    holder.innerHTML = recordLauncher();
    renderIcons(holder);
    old.replaceWith(holder.firstElementChild!);
  }

  async function runTransition(next: Exclude<Transition, null>, work: () => Promise<unknown>): Promise<void> {
    if (transition) return;
    transition = next;
    renderBanner();
    refreshRecordLauncher();
    try {
      await work();
    } catch (error) {
      showError(error);
    } finally {
      transition = null;
      await refreshRecording(true);
    }
  }

  function toggleQuickRecording(): Promise<void> {
    return runTransition(recording.recording ? 'stopping' : 'starting', () => invoke('toggle_quick_recording'));
  }

  function elapsed(): number {
    let seconds = recording.elapsedSeconds ?? 0;
    if (recording.recording && !recording.paused && !transition) seconds += Math.floor((Date.now() - recordingAt) / 1000);
    return seconds;
  }

  function renderBanner(): void {
    const banner = $<HTMLDivElement>('.recording-banner');
    const live = recording.recording === true;
    const hidden = page === 'recording' || (!live && !transition && !recording.pendingPath && !recording.error);
    banner.hidden = hidden;
    window.clearInterval(bannerTimer);
    if (hidden) return;
    banner.dataset.state = live || transition ? 'recording' : recording.error ? 'error' : 'pending';
    const time = formatElapsed(elapsed());
    const label = transition
      ? translate(TRANSITION_TEXT[transition])
      : live ? translate(recording.paused ? 'banner.paused' : 'banner.recording', { time })
        : recording.pendingPath ? translate('banner.ready') : translate('banner.stopped');
    const pausable = live && recording.canPause !== false;
    const disabled = transition ? ' disabled' : '';
    banner.innerHTML = `<span class="dot"></span><span class="banner-label">${escapeHtml(label)}</span>
      ${pausable ? `<button type="button" class="secondary" data-banner="pause"${disabled}>${escapeHtml(translate(recording.paused ? 'banner.resume' : 'banner.pause'))}</button>` : ''}
      ${live ? `<button type="button" class="secondary" data-banner="restart"${disabled}>${escapeHtml(translate('rec.restart'))}</button>` : ''}
      ${live || transition === 'stopping' ? `<button type="button" class="secondary" data-banner="stop"${disabled}>${escapeHtml(translate(transition === 'stopping' ? 'banner.stopping' : 'banner.stop'))}</button>` : ''}
      <button type="button" class="secondary" data-banner="open">${escapeHtml(translate('banner.open'))}</button>`;
    if (live && !recording.paused && !transition) {
      bannerTimer = window.setInterval(() => {
        if (document.hidden) return;
        const el = banner.querySelector('.banner-label');
        if (el) el.textContent = translate('banner.recording', { time: formatElapsed(elapsed()) });
      }, 1000);
    }
  }

  async function bannerAction(action: string): Promise<void> {
    if (action === 'open') return switchPage('recording');
    if (action === 'pause') {
      if (!recording.recording || recording.canPause === false) return;
      return runTransition(recording.paused ? 'resuming' : 'pausing', () =>
        invoke(recording.paused ? 'resume_recording' : 'pause_recording'));
    }
    if (action === 'restart') {
      if (!window.confirm(translate('rec.restartConfirm'))) return;
      return runTransition('restarting', () => invoke('restart_recording'));
    }
    if (action === 'stop') {
      const quick = recording.quickRecording === true;
      const startedOn = generation;
      await runTransition('stopping', () => invoke('stop_recording'));
      if (!quick && startedOn === generation) await switchPage('recording');
    }
  }

  // ---- step capture banner -----------------------------------------------

  function renderStepBanner(): void {
    const banner = $<HTMLDivElement>('.step-banner');
    banner.hidden = !steps.active;
    if (!steps.active) return;
    banner.dataset.tone = steps.paused ? 'paused' : 'active';
    const count = steps.saved ?? 0;
    const label = steps.paused
      ? `${translate('steps.hud.paused')} · ${translate('steps.hud.count', { count })}`
      : translate('steps.bannerActive', { count });
    const disabled = stepsBusy ? ' disabled' : '';
    banner.innerHTML = `<span class="banner-label">${escapeHtml(label)}</span>
      <button type="button" class="secondary" data-step="${steps.paused ? 'resume' : 'pause'}"${disabled}>${escapeHtml(translate(steps.paused ? 'steps.hud.resume' : 'steps.hud.pause'))}</button>
      <button type="button" class="secondary" data-step="stop"${disabled}>${escapeHtml(translate('steps.hud.finish'))}</button>`;
  }

  async function stepAction(action: string): Promise<void> {
    stepsBusy = true;
    renderStepBanner();
    try {
      steps = (await invoke<StepState>('step_capture', { action })) ?? steps;
    } catch (error) {
      showError(error);
    } finally {
      stepsBusy = false;
      renderStepBanner();
    }
  }

  // ---- pages -------------------------------------------------------------

  async function switchPage(target: Page): Promise<void> {
    if (target === page && target !== 'capture') return;
    if (target === page) return;
    switched = true;
    page = target;
    const mine = ++generation;
    hideStatus();
    relabel();
    content.scrollTop = 0;
    renderBanner();
    renderStepBanner();
    if (target === 'capture') {
      renderCapturePage();
      return;
    }
    // Pages whose views are not part of this build: the back end's answer to
    // the page's first read is shown where it has one, nothing made up.
    content.innerHTML = '';
    const text = await unavailableText(PAGE_PROBES[target]);
    if (mine === generation) showError(text);
  }

  async function saveSettingsFromPage(next: Settings, secrets: Record<string, unknown> = {}, approved: number | null = null): Promise<Settings> {
    if (readError && !window.confirm(translate('app.overwriteConfirm', { error: readError }))) {
      throw new Error(translate('app.saveCancelled'));
    }
    const before = settings.language;
    settings = await appApi.saveSettings(next, secrets, approved);
    applyAppearance(settings.appearance);
    readError = '';
    if (settings.language !== before) {
      await applyLanguage(settings.language);
      relabel();
      renderBanner();
      renderStepBanner();
      hideStatus();
    }
    return settings;
  }
  void saveSettingsFromPage; // handed to the settings and setup pages once they are built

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
    const old = settings;
    settings = next;
    if (old.appearance !== next.appearance && page !== 'settings') applyAppearance(next.appearance);
    if (old.language !== next.language) {
      await applyLanguage(next.language);
      relabel();
      renderBanner();
      renderStepBanner();
    }
    const shortcutsChanged = JSON.stringify(old.shortcuts) !== JSON.stringify(next.shortcuts);
    if (page === 'capture' && (old.language !== next.language || old.colourFormat !== next.colourFormat || shortcutsChanged)) {
      renderCapturePage();
    }
  }

  // ---- wiring ------------------------------------------------------------

  root.addEventListener('click', (event) => {
    const target = event.target as HTMLElement;
    const button = target.closest<HTMLButtonElement>('button');
    if (!button || button.disabled) return;
    if (button.dataset.action === 'brand') void switchPage('capture');
    else if (button.dataset.page) void switchPage(button.dataset.page as Page);
    else if (button.dataset.launch) void launch(button.dataset.launch, button);
    else if (button.dataset.banner) void bannerAction(button.dataset.banner);
    else if (button.dataset.step) void stepAction(button.dataset.step);
    else if (button.classList.contains('dismiss')) hideStatus();
    else if (button.classList.contains('permission')) {
      invoke('open_recording_microphone_settings').catch((error) => showStatus(failureText(error), true));
    } else if (button.dataset.colour !== undefined) {
      const text = button.dataset.colour;
      appApi.copyColour(text).then(
        () => showStatus(translate('editor.colourCopied', { colour: text })),
        () => showStatus(translate('editor.colourCopyFailed'), true),
      );
    }
  });
  root.addEventListener('change', (event) => {
    const picker = event.target as HTMLSelectElement;
    if (!picker.classList.contains('delay-picker')) return;
    invoke('set_next_capture_delay', { delay: Number(picker.value) }).catch((error) => {
      showError(error);
      void readDelay();
    });
  });

  relabel();
  renderCapturePage();
  if (pendingStatus) showStatus(pendingStatus.text, pendingStatus.error);

  if (isShell) {
    renderBanner();
    void refreshRecording(true);
    invoke<StepState>('step_capture', { action: 'status' }).then((s) => {
      steps = s ?? {};
      renderStepBanner();
    }, () => {});
    const on = (event: string, handler: (payload: unknown) => void) => {
      void listen(event, (e) => handler(e.payload));
    };
    on('recording-changed', () => void refreshRecording(true));
    on('recording-quick-saved', (path) => showStatus(translate('rec.savedTo', { path: String(path) })));
    on('recording-quick-error', (message) => showError(String(message)));
    on('recording-setup-requested', () => void switchPage('recording'));
    on('settings-requested', () => void switchPage('settings'));
    on('open-settings-tab', () => void switchPage('settings'));
    on('next-capture-delay-changed', () => void readDelay());
    on('launcher-settings-requested', () => {
      invoke<boolean>('take_launcher_settings').then((open) => void (open && switchPage('settings')), showError);
    });
    on('capture-error', (message) => showError(String(message)));
    on('image-editor-error', (message) => showError(String(message)));
    on('history-error', (message) => showError(translate('app.historyUpdateFailed', { error: String(message) })));
    on('settings-changed', () => void onSettingsChanged());
    on('picked-colours-changed', () => page === 'capture' && void readPickedColours());
    on('step-capture-state', (state) => {
      steps = (state as StepState) ?? {};
      renderStepBanner();
    });
    on('step-capture-empty', () => showStatus(translate('steps.empty')));
    window.addEventListener('focus', () => page !== 'recording' && void refreshRecording());
    document.addEventListener('visibilitychange', () => !document.hidden && page !== 'recording' && void refreshRecording());
    invoke<boolean>('take_launcher_settings').then((open) => void (open && switchPage('settings')), () => {});
  }
  window.addEventListener('beforeunload', () => window.clearInterval(bannerTimer));

  try {
    const status = await appApi.status();
    if (typeof status.recordingSupported === 'boolean' && status.recordingSupported !== quickRecordingMode) {
      quickRecordingMode = status.recordingSupported;
      if (page === 'capture') renderCapturePage();
    }
    if (typeof status.nativeVersion === 'string') version = status.nativeVersion;
    if (typeof status.executablePath === 'string') executablePath = status.executablePath;
    relabel();
    if (typeof status.settingsError === 'string' && status.settingsError) {
      if (!readError) readError = status.settingsError;
      showError(translate('app.settingsLoadFailed', { error: status.settingsError }));
    }
    if (typeof status.shortcutError === 'string' && status.shortcutError) {
      showError(translate('app.shortcutFailed', { error: status.shortcutError }));
    }
    if (isShell && !switched && !settings.onboarded && !readError) await switchPage('setup');
  } catch (error) {
    showError(error);
  }
}
