// A window set up in a fake desktop shell and document, for tests of what
// it shows when the language changes.
import { expect, vi } from 'vitest';
import { FakeElement, installFakeDocument } from './fake-dom';

// A desktop shell whose `settings-changed` carries no settings, as the app
// sends it; `get_settings` answers what was saved last, as a whole settings
// record. A command given an answer gets it (a function's promise, given
// the command's arguments: its refusal too); every other stays unanswered, so the windows show their
// first state.
type Handler = (event: { event: string; payload: unknown }) => void;
export const handlers = new Map<string, Set<Handler>>();
let saved: Record<string, unknown> = { language: 'en', appearance: 'light' };
let answers: Record<string, unknown> = {};
let settingsRead: Promise<void> = Promise.resolve();
// Every command the window sent, with its arguments, in order.
export const sent: Array<{ command: string; args: Record<string, unknown> }> = [];
function answer(command: string, args: Record<string, unknown>): Promise<unknown> {
  if (command === 'get_settings')
    return Promise.all([settingsRead, import('../src/bridge/settings')]).then(([, { DEFAULT_SETTINGS }]) => ({
      ...structuredClone(DEFAULT_SETTINGS),
      onboarded: true,
      ...saved,
    }));
  if (!(command in answers)) return new Promise<never>(() => {});
  const given = answers[command];
  return typeof given === 'function'
    ? (given as (args: Record<string, unknown>) => Promise<unknown>)(args)
    : Promise.resolve(given);
}
const shell = {
  label: 'test',
  invoke: (command: string, args: Record<string, unknown> = {}) => {
    sent.push({ command, args });
    return answer(command, args);
  },
  listen: async (event: string, handler: Handler) => {
    const set = handlers.get(event) ?? new Set<Handler>();
    set.add(handler);
    handlers.set(event, set);
    return () => set.delete(handler);
  },
  convertFileSrc: (path: string) => path,
};
// The window's own listeners (focus), which `emitToWindow` reaches.
const windowListeners = new Map<string, Set<() => void>>();
vi.stubGlobal('window', {
  __QUILLEX__: shell,
  addEventListener(type: string, listener: () => void) {
    const set = windowListeners.get(type) ?? new Set();
    set.add(listener);
    windowListeners.set(type, set);
  },
  removeEventListener(type: string, listener: () => void) {
    windowListeners.get(type)?.delete(listener);
  },
  setTimeout,
  clearTimeout,
  setInterval,
  clearInterval,
  matchMedia: () => ({ matches: false, addEventListener() {}, removeEventListener() {} }),
});
vi.stubGlobal('location', { search: '' });
vi.stubGlobal(
  'ResizeObserver',
  class {
    observe() {}
    unobserve() {}
    disconnect() {}
  },
);
vi.stubGlobal('requestAnimationFrame', (run: () => void) => setTimeout(run, 0));
vi.stubGlobal('cancelAnimationFrame', (id: ReturnType<typeof setTimeout>) => clearTimeout(id));
const { body } = installFakeDocument();

// The language is saved and the bare event reaches the window.
export function changeTo(language: string): void {
  saved = { ...saved, language, appearance: 'light' };
  for (const handler of handlers.get('settings-changed') ?? []) handler({ event: 'settings-changed', payload: null });
}

// `get_settings` stays unanswered until the returned function is called.
export function holdSettingsRead(): () => void {
  let release!: () => void;
  settingsRead = new Promise<void>((resolve) => (release = resolve));
  return release;
}

// An event as the app sends one to a page that runs: only its listeners of
// this moment hear it.
export function emitNow(event: string, payload: unknown): void {
  for (const handler of handlers.get(event) ?? []) handler({ event, payload });
}

// The window takes the focus again, or another event of the window itself.
export function emitToWindow(type: string): void {
  for (const listener of [...(windowListeners.get(type) ?? [])]) listener();
}

export function changeToGerman(): void {
  changeTo('de-DE');
}

// `settings` adds to the saved settings ({ aiProvider: 'openai' }).
export async function startIn(
  language: string,
  answered: Record<string, unknown> = {},
  settings: Record<string, unknown> = {},
): Promise<FakeElement> {
  handlers.clear();
  sent.length = 0;
  answers = answered;
  saved = { ...settings, language, appearance: 'light' };
  const { applyLanguage } = await import('../src/bridge');
  await applyLanguage(language);
  const content = new FakeElement('div');
  body.appendChild(content);
  return content;
}

// The main window as the app starts it: its own shell, header and pages,
// following `settings-changed` itself.
export const MAIN_WINDOW_ANSWERS = {
  next_capture_delay: null,
  get_picked_colours: [],
  get_history: [],
  recording_status: { recording: false },
  step_capture: { active: false, paused: false, saved: 0 },
  take_launcher_settings: false,
  get_native_status: { recordingSupported: false },
};

export async function mainWindowIn(
  language: string,
  more: Record<string, unknown> = {},
  settings: Record<string, unknown> = {},
): Promise<FakeElement> {
  const content = await startIn(language, { ...MAIN_WINDOW_ANSWERS, ...more }, settings);
  const { startAppShell } = await import('../src/app-shell/index');
  void startAppShell(content as unknown as HTMLElement);
  await vi.waitFor(() => expect(content.texts()).toContain('Screen capture'), { timeout: 3000 });
  return content;
}

// What the studio asks as it opens, for a 10-second 1000 × 500 recording
// with the given project fields and pointer track.
export function studioAnswers(project: Record<string, unknown>, pointer: unknown = null): Record<string, unknown> {
  return {
    studio_load: {
      project: { version: 1, zoom: [], ...project },
      pointer,
      source: { width: 1000, height: 500, duration: 10, fps: 30 },
      keys: [],
      audio: { mic: false, system: false },
    },
    studio_capabilities: { export: true },
    studio_save: null,
    studio_preview_plan: () => Promise.reject(new Error('no plan here')),
  };
}

// The studio panel mounted in `content` with stand-in parts, as the media
// review mounts it for the recording `h1`.
export async function mountStudioPanelIn(content: FakeElement, more: Record<string, unknown> = {}) {
  const [container, exports, lane, stage, video] = ['div', 'div', 'div', 'div', 'video'].map(
    (name) => new FakeElement(name),
  );
  [container, exports, lane, stage].forEach((part) => content.appendChild(part));
  const { mountStudioPanel } = await import('../src/studio/panel');
  return mountStudioPanel({
    id: 'h1',
    container,
    exports,
    lane,
    stage,
    video,
    edit: () => null,
    ...more,
  } as unknown as Parameters<typeof mountStudioPanel>[0]);
}

// The media review of the 10-second 1920 × 1080 recording `h1` (an .mp4),
// its studio loaded and its video's size read; `answered` adds to the back
// end's answers. The review mounts its studio on its video element.
export const VIDEO_REVIEW_ANSWERS = {
  studio_load: {
    project: { version: 1, zoom: [], look: { kind: 'none' } },
    pointer: null,
    source: { width: 1920, height: 1080, duration: 10, fps: 30 },
    keys: [],
    audio: { mic: false, system: false },
  },
  studio_capabilities: { export: true },
  studio_save: null,
  recording_review_points: [],
  recording_pointer_track: { clicks: [] },
};

export async function videoReviewIn(answered: Record<string, unknown> = {}) {
  vi.stubGlobal('HTMLVideoElement', { [Symbol.hasInstance]: (e: FakeElement) => e?.localName === 'video' });
  const content = await startIn('en', { ...VIDEO_REVIEW_ANSWERS, ...answered });
  const { mountMediaReview } = await import('../src/media-review/index');
  const dispose = mountMediaReview(
    content as unknown as HTMLElement,
    { id: 'h1', location: '/v/a.mp4' },
    'video',
    () => {},
  );
  const video = content.find((e) => e.localName === 'video')!;
  const metadata = { duration: 10, videoWidth: 1920, videoHeight: 1080, currentTime: 0, paused: true };
  Object.assign(video, { ...metadata, pause() {}, load() {} });
  video.dispatch('loadedmetadata');
  return { content, dispose };
}

// The main window on the page `name` ('history' for the gallery), its
// pages' answers added to the window's.
export async function mainPageIn(
  name: string,
  more: Record<string, unknown> = {},
  settings: Record<string, unknown> = {},
): Promise<FakeElement> {
  const content = await mainWindowIn('en', more, settings);
  const tab = () => content.find((e) => e.getAttribute('data-page') === name);
  await vi.waitFor(() => expect(tab()).not.toBeNull(), { timeout: 5000 });
  tab()!.dispatch('click');
  return content;
}

// The gallery page alone, as the main window draws it, into `root`, its
// hooks doing nothing.
export async function renderGalleryPage(root: FakeElement): Promise<void> {
  const { h, render } = await import('preact');
  const { GalleryPage } = await import('../src/gallery/page');
  const { createGalleryState } = await import('../src/gallery/state');
  const { invoke } = await import('../src/bridge');
  const hooks = {
    notice: () => {},
    showError: () => {},
    isShown: () => true,
    repaint: () => {},
    openSettings: () => {},
    startRegionCapture: () => {},
    openReview: () => {},
    takeFocus: () => null,
  };
  render(h(GalleryPage, { gallery: createGalleryState(invoke), hooks }), root as unknown as Element);
}

// The gallery with one saved picture, `shot.png`.
export const GALLERY_ENTRY = {
  id: 'e1',
  location: '/pictures/shot.png',
  kind: 'save',
  createdAt: '2026-12-30T10:00:00Z',
  editable: false,
};
export async function galleryIn(more: Record<string, unknown> = {}): Promise<FakeElement> {
  const content = await mainPageIn('history', {
    get_history: [GALLERY_ENTRY],
    library_view: { entries: {}, tags: [], apps: [], textSearch: false },
    ...more,
  });
  await vi.waitFor(() => expect(content.find((e) => e.getAttribute('data-rename') !== null)).not.toBeNull(), {
    timeout: 5000,
  });
  return content;
}

// The element that carries the attribute `name` (with `value`, if given),
// once it is there.
export async function marked(root: FakeElement, name: string, value?: string): Promise<FakeElement> {
  const find = () =>
    root.find((e) => (value === undefined ? e.getAttribute(name) !== null : e.getAttribute(name) === value));
  await vi.waitFor(() => expect(find()).not.toBeNull(), { timeout: 5000 });
  return find()!;
}

// The settings page on its tab `tab`, the back end answering `more`.
export async function settingsIn(
  tab: string,
  more: Record<string, unknown> = {},
  settings: Record<string, unknown> = {},
): Promise<FakeElement> {
  const content = await mainPageIn('settings', more, settings);
  (await marked(content, 'data-tab', tab)).dispatch('click');
  return content;
}

// A shortcut taken off the draft and the settings saved from the footer.
export async function saveWithoutShortcut(content: FakeElement): Promise<void> {
  (await marked(content, 'data-remove-shortcut', 'fullscreenSave:0')).dispatch('click');
  const save = await marked(content, 'data-save');
  await vi.waitFor(() => expect(save.getAttribute('disabled')).toBeNull(), { timeout: 5000 });
  save.closest('form')!.dispatch('submit');
}

// The document chooser's view of a Firefox window, two routes offered.
export const CHOOSER_VIEW = {
  displayName: 'Firefox',
  title: 'report - Firefox',
  appClass: 'browser',
  browserFamily: 'firefox',
  showCompanionHint: false,
  companionSeen: true,
  autoScrollSupported: true,
  routes: [{ route: 'autoScroll' }, { route: 'manualScroll' }],
};
