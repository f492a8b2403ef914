// Every window, by the keyboard alone: each button, menu item and
// confirmation pressed, each menu left by Tab and Escape, each dialog by
// Escape and each time-out run. Afterwards the focus is on a control that is
// there and shown, never on the page itself, where a screen reader says
// nothing and the next Tab starts from the top.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { FakeElement, FakeText } from './fake-dom';
import {
  emitNow,
  GALLERY_ENTRY,
  MAIN_WINDOW_ANSWERS,
  renderGalleryPage,
  VIDEO_REVIEW_ANSWERS,
  mountStudioPanelIn,
  sent,
  startIn,
  studioAnswers,
} from './language-shell';
import { stubLocalStorage } from './fake-storage';
import { record } from './hud-state';
import { reviewState } from './review-state';
import '@preact/signals';

vi.stubGlobal('getComputedStyle', (e: FakeElement) => ({
  visibility: e.style?.visibility === 'hidden' ? 'hidden' : 'visible',
  direction: 'ltr',
  position: 'absolute',
  getPropertyValue: () => '',
}));
// the views ask what kind of element they hold
for (const [name, tag] of [
  ['HTMLButtonElement', 'button'],
  ['HTMLVideoElement', 'video'],
])
  vi.stubGlobal(name, { [Symbol.hasInstance]: (e: FakeElement) => e?.localName === tag });
await import('../src/bridge/focus-keeper');
await import('../src/bridge/field-names');
const { tabStops } = await import('../src/bridge/tab-wrap');
const page = globalThis.document as unknown as { activeElement: FakeElement | null; body: FakeElement };

// What is wrong with where the focus is, or null when it is on a control.
function focusProblem(): string | null {
  const at = page.activeElement;
  if (!at || at === page.body) return 'the focus fell to the page';
  if (!at.isConnected) return `the focus stayed on a removed ${nameOf(at)}`;
  if (at.disabled) return `the focus stayed on the disabled ${nameOf(at)}`;
  if (at.getClientRects().length === 0 || at.closest('[hidden]')) return `the focus stayed on the hidden ${nameOf(at)}`;
  return null;
}

function nameOf(e: FakeElement): string {
  const name = e.getAttribute('aria-label') ?? e.getAttribute('title') ?? e.textContent.trim();
  return `<${e.localName}> "${name.slice(0, 40)}"`;
}

// The focus settles within a moment on a control and stays there while
// the window finishes drawing (five looks in a row), or the problem it keeps.
async function settled(): Promise<string | null> {
  let good = 0;
  try {
    await vi.waitFor(
      () => {
        good = focusProblem() === null ? good + 1 : 0;
        expect(good).toBeGreaterThanOrEqual(5);
      },
      { timeout: 3000, interval: 10 },
    );
    return null;
  } catch {
    return focusProblem() ?? 'the focus kept moving';
  }
}

// A key as the engine hands it over: to the focused control and up, then
// its default: Enter presses a button (and a form's submit button submits
// the form); Tab moves to the next stop.
function key(name: string, shift = false): void {
  const at = page.activeElement;
  if (!at) return;
  const go = at.fire('keydown', { key: name, shiftKey: shift });
  if (go && name === 'Enter' && at.localName === 'button') {
    const form = at.closest('form');
    const type = at.getAttribute('type');
    if (form && (type === 'submit' || type === null)) form.fire('submit');
    else at.fire('click', { button: 0, detail: 0 });
  } else if (go && name === 'Tab') {
    // the engine's own walk passes over colour fields
    const stops = (tabStops(page.body as unknown as ParentNode) as unknown as FakeElement[]).filter(
      (e) => e === at || !(e.localName === 'input' && e.getAttribute('type') === 'color'),
    );
    const next = stops[(stops.indexOf(at) + (shift ? -1 : 1) + stops.length) % stops.length];
    next?.focus();
  }
  (page.activeElement ?? at).fire('keyup', { key: name });
}

const PRESSABLE = 'button, [role="menuitem"], [role="menuitemradio"], [role="tab"]';
function pressable(content: FakeElement): FakeElement[] {
  return content.querySelectorAll(PRESSABLE).filter((e) => !e.disabled && e.getClientRects().length > 0);
}

const POPUP = '[role="menu"], [role="dialog"], [role="alertdialog"], dialog, [aria-modal="true"]';
function popup(control: FakeElement, before: Set<FakeElement>): boolean {
  const box = control.closest(POPUP);
  return box !== null && ![...before].some((e) => box.contains(e));
}

interface Window {
  kind: string;
  answers?: Record<string, unknown>;
  mount: (root: HTMLElement) => Promise<unknown> | unknown;
  // drawn and ready for the keys
  ready: (content: FakeElement) => boolean;
  // brings the window to the part swept (a page, a tab), by the keys
  reach?: (content: FakeElement) => Promise<void>;
  // commands after which the app closes the window: no focus is left to keep
  closes?: string[];
}

// Unanswered commands keep a window waiting for good: once it is drawn, a
// command the window names no answer for is answered with nothing, as a
// press's command gets its answer in the app. What it reads as it opens
// stays as it is in the other window tests.
let drawn = false;
// Reads whose answer a page draws from: nothing would be a broken record.
const READS = new Set(['library_status', 'library_view', 'get_history', 'setup_status']);
const answering = (given: Record<string, unknown> = {}) =>
  new Proxy(given, {
    has: (answers, command: string) => command in answers || (drawn && !READS.has(command)),
    get: (answers, command: string) => (command in answers ? answers[command] : null),
  });

async function open(window: Window): Promise<FakeElement> {
  drawn = false;
  const content = await startIn('en', answering(window.answers));
  void window.mount(content as unknown as HTMLElement);
  await vi.waitFor(() => expect(window.ready(content)).toBe(true), { timeout: 15_000 });
  await window.reach?.(content);
  drawn = true;
  return content;
}

const mounted: FakeElement[] = [];
// A window's own document holds nothing of the one before: what a window
// put beside its content (a question, a dialog) goes with it.
function closeAll(): void {
  mounted.length = 0;
  for (const child of [...page.body.childNodes]) child.remove();
  page.activeElement = null;
}
afterEach(closeAll);

// One keyboard action: the key, on the control at `index` of the window's
// pressable controls at that moment.
interface Step {
  index: number;
  key: 'Enter' | 'Escape' | 'Tab';
}

// Opens the window afresh and takes the steps; answers the problem the
// last one left the focus with, what it brought up and the controls pressed.
async function replay(window: Window, path: Step[]) {
  const content = await open(window);
  mounted.push(content);
  let fresh: number[] = [];
  let problem: string | null = null;
  const names: string[] = [];
  for (const step of path) {
    const before = new Set(pressable(content));
    const control = pressable(content)[step.index];
    if (!control) return { content, problem: null, fresh: [], names, missing: true };
    names.push(`${step.key} on ${nameOf(control)}`);
    control.focus();
    const said = sent.length;
    key(step.key);
    problem = await settled();
    if (problem && sent.slice(said).some(({ command }) => window.closes?.includes(command))) problem = null;
    if (problem) break;
    // what came up: the controls of a menu, dialog or confirmation that
    // was not there before the key
    fresh = pressable(content).flatMap((e, i) => (before.has(e) || !popup(e, before) ? [] : [i]));
  }
  return { content, problem, fresh, names, missing: false };
}

// Every control of a freshly opened window pressed by Enter; what a press
// brought up (a menu, a dialog, a confirmation) has each of its controls
// pressed and is left by Escape and by Tab; a dialog opened from there is
// left by Escape.
async function sweep(window: Window): Promise<string[]> {
  const found: string[] = [];
  const explore = async (path: Step[]): Promise<boolean> => {
    const { problem, fresh, names, missing } = await replay(window, path);
    closeAll();
    if (missing) return false;
    if (problem) {
      found.push(`${window.kind}: ${names.join(', then ')}: ${problem}`);
      return true;
    }
    if (fresh.length === 0 || path.length > 2) return true;
    const next: Step[] =
      path.length === 1
        ? [
            ...fresh.map((index) => ({ index, key: 'Enter' as const })),
            { index: fresh[0], key: 'Escape' },
            { index: fresh[0], key: 'Tab' },
          ]
        : [{ index: fresh[0], key: 'Escape' }];
    for (const step of next) await explore([...path, step]);
    return true;
  };
  for (let i = 0; await explore([{ index: i, key: 'Enter' }]); i++);
  return found;
}

const mainWindow = async (root: HTMLElement) => (await import('../src/app-shell/index')).startAppShell(root);
const pressWhenThere = async (content: FakeElement, match: (e: FakeElement) => boolean) => {
  await vi.waitFor(() => expect(content.find(match)).not.toBeNull(), { timeout: 15_000 });
  content.find(match)!.focus();
  key('Enter');
};
const mainPage = (page: string, shown: (content: FakeElement) => boolean) => async (content: FakeElement) => {
  await pressWhenThere(content, (e) => e.getAttribute('data-page') === page);
  await vi.waitFor(() => expect(shown(content)).toBe(true), { timeout: 15_000 });
};
const settingsTab = (tab: number) => async (content: FakeElement) => {
  await mainPage('settings', (c) => c.find((e) => e.getAttribute('role') === 'tab') !== null)(content);
  const tabs = content.querySelectorAll('[role="tab"]');
  tabs[tab].focus();
  key('Enter');
  await vi.waitFor(() => expect(tabs[tab].getAttribute('aria-selected')).toBe('true'), { timeout: 15_000 });
};
const SETTINGS_TABS = ['General', 'Shortcuts', 'Files', 'Upload', 'AI & MCP'];

const GUIDE_SUMMARY = {
  id: 'g1',
  title: 'Sign in',
  createdAt: '2026-12-30T10:00:00Z',
  updatedAt: '2026-12-30T10:00:00Z',
  state: 'ready' as const,
  readable: true,
  count: 0,
};

const TAGGED_LIBRARY = {
  entries: { e1: { favourite: true, tags: ['trip'] } },
  tags: ['trip'],
  apps: [],
  textSearch: false,
};

// A review of two pages, ready.
const DOCUMENT_REVIEW: Window = {
  kind: 'document review',
  answers: {
    document_state: reviewState({
      id: 's2',
      phase: 'ready',
      documentId: 'd2',
      progress: [2, 2],
      pages: [0, 1].map((n) => ({ file: `p000${n}.png`, width: 4, height: 3, section: 0, continues: false })),
    }),
  },
  mount: async (root) => (await import('../src/document-review/index')).mountDocumentReview(root),
  ready: (content) => content.texts().includes('Delete pages'),
  closes: ['document_close', 'document_cancel'],
};

const WINDOWS: Window[] = [
  {
    kind: 'main window',
    answers: MAIN_WINDOW_ANSWERS,
    mount: mainWindow,
    ready: (content) => content.texts().includes('Screen capture'),
  },
  {
    kind: 'recording page',
    answers: MAIN_WINDOW_ANSWERS,
    mount: mainWindow,
    ready: (content) => content.texts().includes('Screen capture'),
    reach: mainPage('recording', (c) => c.find((e) => e.localName === 'select') !== null),
  },
  {
    kind: 'gallery',
    answers: MAIN_WINDOW_ANSWERS,
    mount: mainWindow,
    ready: (content) => content.texts().includes('Screen capture'),
    reach: mainPage('history', (c) => c.texts().includes('Search captures')),
  },
  {
    kind: 'gallery with a tagged picture',
    answers: {
      ...MAIN_WINDOW_ANSWERS,
      get_history: [GALLERY_ENTRY],
      library_view: TAGGED_LIBRARY,
      // a change (the star, tags) answers the library as it now stands
      library_update: TAGGED_LIBRARY,
    },
    // the page alone: the main window keeps the history it read for the
    // windows before
    mount: (root) => renderGalleryPage(root as unknown as FakeElement),
    ready: (content) => content.texts().includes('trip'),
  },
  ...SETTINGS_TABS.map((name, tab) => ({
    kind: `settings, ${name}`,
    answers: MAIN_WINDOW_ANSWERS,
    mount: mainWindow,
    ready: (content: FakeElement) => content.texts().includes('Screen capture'),
    reach: settingsTab(tab),
  })),
  {
    // A draft changed: "Save changes" is there to press.
    kind: 'settings, General, changed',
    // the app keeps what it was sent
    answers: {
      ...MAIN_WINDOW_ANSWERS,
      save_settings: async () => structuredClone(sent[sent.length - 1].args.settings),
    },
    mount: mainWindow,
    ready: (content: FakeElement) => content.texts().includes('Screen capture'),
    reach: async (content) => {
      await settingsTab(0)(content);
      const toggle = content.find((e) => e.getAttribute('role') === 'switch' && !e.disabled)!;
      (toggle as unknown as { checked: boolean }).checked = !(toggle as unknown as { checked: boolean }).checked;
      toggle.dispatch('input', { currentTarget: toggle });
      await vi.waitFor(() => expect(content.find((e) => e.getAttribute('data-save') !== null)?.disabled).toBe(false), {
        timeout: 15_000,
      });
    },
  },
  {
    // The second step, with a folder chosen: "Use default" is there.
    kind: 'first-run setup, step 2',
    answers: { setup_status: { shortcutError: '', printScreenOpensSnipping: false } },
    mount: async (root) => {
      const { DEFAULT_SETTINGS } = await import('../src/bridge/settings');
      const settings = { ...structuredClone(DEFAULT_SETTINGS), saveDirectory: '/home/u/Shots', onboarded: false };
      (await import('../src/first-run/index')).mountFirstRun(root, {
        settings,
        platform: 'linux',
        onSaved: () => {},
        onSaveShortcuts: async (record) => record,
        onFinish: () => {},
        onShortcuts: () => {},
        onError: () => {},
      });
    },
    ready: (content) => content.texts().includes('Next'),
    reach: async (content) => {
      await pressWhenThere(content, (e) => e.localName === 'button' && e.textContent.trim() === 'Next');
      await vi.waitFor(() => expect(content.texts()).toContain('Where screenshots go'), { timeout: 15_000 });
    },
  },
  {
    kind: 'step capture counter',
    answers: { step_capture: { active: true, guideId: 'g1', paused: false, saved: 2, skipped: 0, excluded: true } },
    mount: async (root) => (await import('../src/steps/hud')).mountStepHud(root),
    ready: (content) => content.texts().includes('Finish'),
  },
  {
    kind: 'recording region picker',
    mount: async (root) => (await import('../src/region/index')).mountRegionPicker(root),
    ready: (content) => content.texts().includes('Cancel'),
    closes: ['finish_recording_region'],
  },
  {
    kind: 'scrolling capture controls',
    mount: async (root) => (await import('../src/scrolling/index')).mountScrollingCapture(root),
    ready: (content) => content.texts().includes('Stop'),
  },
  {
    kind: 'image editor',
    answers: { can_scan_sensitive_data: false },
    mount: async (root) => (await import('../src/editor/index')).mountImageEditor(root),
    ready: (content) => content.texts().includes('Annotation tools'),
  },
  {
    kind: 'document chooser',
    answers: {
      document_chooser_state: {
        displayName: 'Firefox',
        title: 'report - Firefox',
        appClass: 'browser',
        browserFamily: 'firefox',
        showCompanionHint: true,
        companionSeen: false,
        autoScrollSupported: true,
        routes: [{ route: 'autoScroll' }, { route: 'manualScroll' }],
      },
    },
    mount: async (root) => (await import('../src/document-chooser/index')).mountDocumentChooser(root),
    ready: (content) => content.texts().includes('Recommended'),
    closes: ['document_chooser_cancel', 'document_chooser_select'],
  },
  DOCUMENT_REVIEW,
  {
    ...DOCUMENT_REVIEW,
    kind: 'document review, page viewer',
    reach: async (content) => {
      const page = () => content.querySelectorAll('li[role="option"]')[0];
      await vi.waitFor(() => expect(page()).toBeTruthy(), { timeout: 15_000 });
      page().dispatch('dblclick');
      await vi.waitFor(() => expect(content.find((e) => e.classList.contains('review-viewer'))).not.toBeNull(), {
        timeout: 15_000,
      });
    },
  },
  {
    kind: 'step guides window',
    answers: {
      step_guide: {
        guides: [GUIDE_SUMMARY],
        guide: { ...GUIDE_SUMMARY, revision: 1, strokeFormat: 1, steps: [] },
        strokes: [],
      },
    },
    mount: async (root) => {
      await (await import('../src/steps/guide')).mountStepGuide(root);
      emitNow('step-guide-select', { id: GUIDE_SUMMARY.id, limitReached: false });
    },
    ready: (content) => content.texts().includes('Delete guide'),
  },
  {
    kind: 'media review of a video',
    answers: VIDEO_REVIEW_ANSWERS,
    mount: async (root) => {
      (await import('../src/media-review/index')).mountMediaReview(
        root,
        { id: 'h1', location: '/v/a.mp4' },
        'video',
        () => {},
      );
      const video = (root as unknown as FakeElement).find((e) => e.localName === 'video')!;
      Object.assign(video, {
        duration: 10,
        videoWidth: 1920,
        videoHeight: 1080,
        currentTime: 0,
        paused: true,
        pause() {},
        play: async () => {},
        load() {},
      });
      video.dispatch('loadedmetadata');
    },
    ready: (content) => content.texts().includes('Save a copy'),
  },
];

describe('the focus after every keyboard action', () => {
  it.each(WINDOWS)(
    'of the $kind stays on a control',
    async (window) => {
      stubLocalStorage();
      expect(await sweep(window)).toEqual([]);
    },
    120_000,
  );
});

// The page's own markup, as the app serves it: tags, attributes and texts.
function drawMarkup(html: string, into: FakeElement): void {
  const body = /<body>([\s\S]*)<\/body>/.exec(html)![1];
  let at = into;
  for (const [, close, tag, attributes, text] of body.matchAll(/<(\/?)([a-z0-9]+)([^>]*)>|([^<]+)/g)) {
    if (text !== undefined) {
      if (text.trim()) at.appendChild(new FakeText(text));
    } else if (close) at = at.parentNode as FakeElement;
    else {
      const element = new FakeElement(tag);
      for (const [, name, value] of attributes.matchAll(/([\w-]+)(?:="([^"]*)")?/g))
        element.setAttribute(name, value ?? '');
      at.appendChild(element);
      at = element;
    }
  }
}

describe('the recording controls’ restart question', () => {
  it('keeps the focus on a control whichever way it closes', async () => {
    const state = record({ elapsedMillis: 1000, running: false });
    const content = await startIn('en', answering({ recording_hud_state: state }));
    drawMarkup(readFileSync(new URL('../recording-hud.html', import.meta.url), 'utf8'), content);
    await import('../src/recording-hud/hud');
    const button = (id: string) => content.find((e) => e.getAttribute('id') === id)!;
    await vi.waitFor(() => expect(button('hud').hidden).toBe(false), { timeout: 15_000 });
    const ask = async () => {
      button('hud-restart').focus();
      key('Enter');
      await vi.waitFor(() => expect(button('confirm-restart').closest('[hidden]')).toBeNull(), { timeout: 3000 });
    };
    const found: string[] = [];
    const after = async (what: string) => {
      const problem = await settled();
      if (problem) found.push(`${what}: ${problem}`);
    };
    await ask();
    await after('Enter on "Discard and restart recording"');
    // the question is shown: both its answers are there to take the focus
    expect(['confirm-restart', 'cancel-restart']).toContain(page.activeElement?.getAttribute('id'));
    button('cancel-restart').focus();
    key('Enter');
    await after('Enter on "Cancel"');
    await ask();
    // left alone, the question goes after six seconds
    await vi.waitFor(() => expect(button('confirm-restart').closest('[hidden]')).not.toBeNull(), { timeout: 10_000 });
    await after('the question’s time-out');
    await ask();
    button('confirm-restart').focus();
    key('Enter');
    // the next record the app sends ends the wait
    await vi.waitFor(() => expect(sent.some(({ args }) => args.action === 'restart')).toBe(true), { timeout: 3000 });
    emitNow('recording-hud-state', state);
    await after('Enter on "Restart"');
    // Pause by Enter: the controls wait for the app's next record, then
    // offer Resume in its place
    button('hud-pause').focus();
    key('Enter');
    await vi.waitFor(() => expect(sent.some(({ args }) => args.action === 'pause')).toBe(true), { timeout: 3000 });
    // every control waits while it pauses; the engine takes the focus
    // off the disabled button, to the page
    emitNow('recording-hud-state', { ...state, phase: 'pausing' });
    await vi.waitFor(() => expect(button('hud-pause').disabled).toBe(true), { timeout: 3000 });
    if (page.activeElement?.disabled) page.activeElement = page.body;
    emitNow('recording-hud-state', { ...state, phase: 'paused' });
    await after('Enter on "Pause", once paused');
    expect(page.activeElement).toBe(button('hud-pause'));
    expect(found).toEqual([]);
  }, 30_000);
});

describe('the Record page’s profile form sent by Enter', () => {
  it('gives the focus to the profile list, enabled once the form has gone', async () => {
    const window = WINDOWS.find((w) => w.kind === 'recording page')!;
    const { NO_CAMERAS, sourcesAnswer, statusAnswer } = await import('./recording-answers');
    const content = await open({
      ...window,
      answers: {
        ...MAIN_WINDOW_ANSWERS,
        recording_sources: sourcesAnswer(),
        recording_status: statusAnswer(),
        recording_cameras: NO_CAMERAS,
        recording_windows: [],
        // the saved profile's options are not read here
        edit_recording_profiles: async () => ({ items: [{ name: 'Demo', options: {} }], quickProfile: null }),
      },
    });
    mounted.push(content);
    const save = () => content.find((e) => e.localName === 'button' && e.textContent.trim() === 'Save current setup');
    await vi.waitFor(() => expect(save()?.disabled).toBe(false), { timeout: 15_000 });
    save()!.focus();
    key('Enter');
    const field = () => content.find((e) => e.closest('.rec-profile-form') !== null && e.localName === 'input');
    await vi.waitFor(() => expect(page.activeElement).toBe(field()), { timeout: 15_000 });
    (field() as unknown as { value: string }).value = 'Demo';
    field()!.dispatch('input', { currentTarget: field(), target: field() });
    content.find((e) => e.localName === 'form' && e.classList.contains('rec-profile-form'))!.fire('submit');
    await vi.waitFor(() => expect(sent.some(({ command }) => command === 'edit_recording_profiles')).toBe(true), {
      timeout: 15_000,
    });
    expect(await settled()).toBeNull();
    const list = content.find((e) => e.localName === 'select' && e.texts().includes('Demo'));
    const at = page.activeElement;
    expect(at === list ? 'the profile list' : at && nameOf(at)).toBe('the profile list');
  });
});

describe('the AI key saved by Enter in its field', () => {
  it('gives the focus back to the field, ringed', async () => {
    const window = WINDOWS.find((w) => w.kind === 'settings, AI & MCP')!;
    const content = await open({
      ...window,
      answers: { ...MAIN_WINDOW_ANSWERS, ai_key_status: {} },
    });
    mounted.push(content);
    const provider = content.find((e) => e.getAttribute('type') === 'radio' && e.getAttribute('value') === 'openai');
    provider!.dispatch('input', { currentTarget: provider, target: provider });
    const field = () => content.find((e) => e.getAttribute('type') === 'password');
    await vi.waitFor(() => expect(field()?.disabled).toBe(false), { timeout: 15_000 });
    const typed = field()!;
    (typed as unknown as { value: string }).value = 'sk-test';
    typed.dispatch('input', { currentTarget: typed, target: typed });
    const save = () => content.find((e) => e.getAttribute('data-save-key') !== null);
    await vi.waitFor(() => expect(save()?.disabled).toBe(false), { timeout: 15_000 });
    typed.focus();
    key('Enter');
    await vi.waitFor(() => expect(sent.some(({ command }) => command === 'ai_set_key')).toBe(true), {
      timeout: 15_000,
    });
    expect(await settled()).toBeNull();
    expect(page.activeElement).toBe(field());
    expect(field()!.getAttribute('data-tab-focus')).not.toBeNull();
  });
});

// What a screen reader says for a control: its own name, its label's
// words, its text, its tooltip.
function spokenName(e: FakeElement): string {
  const own = e.getAttribute('aria-label');
  if (own) return own.trim();
  const by = e.getAttribute('aria-labelledby');
  if (by)
    return by
      .split(' ')
      .map((id) => page.body.find((x) => x.id === id)?.textContent ?? '')
      .join(' ')
      .trim();
  const label =
    e.closest('label') ??
    (e.id
      ? page.body.find((x) => x.localName === 'label' && (x.getAttribute('for') ?? x.getAttribute('htmlFor')) === e.id)
      : null);
  // The engine names a field inside its label after the label's whole
  // text, the field's own value with it.
  const value = e.closest('label') === label ? ownValue(e) : '';
  if (label)
    return [label.textContent.replace(e.textContent, ' ').replace(/\s+/g, ' ').trim(), value].filter(Boolean).join(' ');
  return (e.textContent.trim() || e.getAttribute('title')) ?? '';
}

// What the engine adds to the name of a field its label wraps: a text
// field's value, a list's chosen option.
function ownValue(e: FakeElement): string {
  if (e.localName === 'select') {
    const chosen = e
      .querySelectorAll('option')
      .find((o) => (o as unknown as { value: string }).value === (e as unknown as { value: string }).value);
    return chosen?.textContent.trim() ?? '';
  }
  if (
    e.localName === 'textarea' ||
    (e.localName === 'input' && !['checkbox', 'radio', 'button', 'submit'].includes(e.getAttribute('type') ?? ''))
  )
    return String((e as unknown as { value?: unknown }).value ?? '').trim();
  return '';
}

const CONTROLS =
  'button, input, select, textarea, a[href], [role="slider"], [role="spinbutton"], [role="switch"], [role="combobox"], [tabindex="0"]';
// Groups the arrow keys walk hold one Tab stop between them.
const ARROW_GROUPS = '[role="radiogroup"], [role="tablist"], [role="menu"], [role="listbox"]';

// Walks the window with Tab from its first stop round to it again; answers
// the enabled controls it never reached and those it reached with no name
// worth saying, or drawn as the current choice without saying so.
function tabWalk(window: FakeElement): string[] {
  const found: string[] = [];
  // An open modal dialog keeps Tab inside itself: it is what is walked.
  const content =
    window
      .querySelectorAll('dialog[open], [aria-modal="true"]')
      .find((box) => box.getClientRects().length > 0 && !box.closest('[hidden]')) ?? window;
  const stops = tabStops(content as unknown as ParentNode) as unknown as FakeElement[];
  if (stops.length === 0) return found;
  const reached = new Set<FakeElement>();
  stops[0].focus();
  for (let i = 0; i < stops.length * 2 + 2 && page.activeElement && !reached.has(page.activeElement); i++) {
    reached.add(page.activeElement);
    key('Tab');
  }
  const radios = new Set([...reached].map((e) => e.getAttribute('name')).filter(Boolean));
  for (const control of content.querySelectorAll(CONTROLS)) {
    if (control.disabled || control.getClientRects().length === 0 || control.getAttribute('type') === 'hidden')
      continue;
    if (
      control.closest(ARROW_GROUPS) ||
      (control.getAttribute('type') === 'radio' && radios.has(control.getAttribute('name')))
    )
      continue;
    if (!reached.has(control)) found.push(`${nameOf(control)} is not reached by Tab`);
  }
  // A dialog says what it is as the focus enters it.
  for (const box of window.querySelectorAll('dialog, [role="dialog"], [role="alertdialog"]'))
    // its words are no name: a dialog takes one only from its label
    if (
      box.getClientRects().length > 0 &&
      !box.closest('[hidden]') &&
      !box.getAttribute('aria-label') &&
      !box.getAttribute('aria-labelledby')
    )
      found.push(`the dialog with ${nameOf(box)} has no name`);
  for (const control of reached) {
    const name = spokenName(control);
    if (name === '') found.push(`${nameOf(control)} has no name`);
    else if (/^#[0-9a-f]{3,8}$/i.test(name)) found.push(`${nameOf(control)} is named by its colour code`);
    else if (ownValue(control) && name.endsWith(` ${ownValue(control)}`))
      found.push(`${nameOf(control)} is named with its own value ("${name}")`);
    // a letter drawn on a button whose words are only in its tooltip
    else if (control.localName === 'button' && name.length === 1 && control.getAttribute('data-tip'))
      found.push(`${nameOf(control)} is named by one letter, its tooltip not read`);
    // A part with a name of its own stands for its text in the control's
    // name: what it holds is never said.
    const standIn =
      control.getAttribute('aria-label') === null &&
      control.querySelectorAll('[aria-label]').find((part) => {
        const held = part.textContent.trim();
        return held !== '' && held !== part.getAttribute('aria-label');
      });
    if (standIn)
      found.push(
        `${nameOf(control)} says "${standIn.getAttribute('aria-label')}" in place of "${standIn.textContent.trim()}"`,
      );
    const current = control.classList.contains('is-active');
    const says = ['aria-pressed', 'aria-checked', 'aria-current', 'aria-selected'].some(
      (a) => control.getAttribute(a) !== null,
    );
    if (current && !says) found.push(`${nameOf(control)} is drawn as current without saying so`);
  }
  return found;
}

const editorWith = (tool: string): Window => ({
  kind: `image editor, ${tool}`,
  answers: { can_scan_sensitive_data: false },
  mount: async (root) => (await import('../src/editor/index')).mountImageEditor(root),
  ready: (content) => content.texts().includes('Annotation tools'),
  reach: async (content) => {
    await pressWhenThere(content, (e) => e.getAttribute('data-tool') === tool);
    await vi.waitFor(() => expect(content.find((e) => e.getAttribute('class') === 'editor-options')).not.toBeNull(), {
      timeout: 15_000,
    });
  },
});

const TAB_WINDOWS: Window[] = [
  ...WINDOWS,
  editorWith('arrow'),
  editorWith('marker'),
  editorWith('pixelate'),
  {
    kind: 'studio panel',
    // the recording's clicks and a zoom and a redaction to select
    answers: studioAnswers(
      {
        look: { kind: 'solid', color: '#112233', padding: 40 },
        zoom: [{ start: 1, end: 3, scale: 2, focus: [0.5, 0.5], auto: false }],
        redactions: [{ start: 1, end: 3, rect: [0.1, 0.2, 0.3, 0.4], mode: 'blackout' }],
      },
      { clicks: [[1, 0.5, 0.5, 0]], hasMoves: false },
    ),
    mount: async (root) => (await mountStudioPanelIn(root as unknown as FakeElement)).setOpen(true),
    // the project loaded: the solid look's colour is drawn
    ready: (content) => content.texts().includes('Ring color') && content.texts().includes('Pick another colour'),
  },
];

describe('every window walked with Tab', () => {
  it.each(TAB_WINDOWS)('reaches every control of the $kind, each named', async (window) => {
    stubLocalStorage();
    const content = await open(window);
    mounted.push(content);
    expect(tabWalk(content)).toEqual([]);
  });
});

describe('a view that places the focus once its own work ends', () => {
  it('takes it from where the keeper fell back, as from nowhere', async () => {
    const { focusIsLost } = await import('../src/bridge/focus-lost');
    const button = (name: string) => {
      const b = new FakeElement('button');
      b.append(new FakeText(name));
      return b;
    };
    // a page drawn anew while its operation runs: the Stop that had the
    // focus goes, and the page's own control comes only when the stop ends
    const brand = button('quillex');
    const view = new FakeElement('div');
    const stop = button('Stop');
    view.append(stop);
    page.body.append(brand, view);
    mounted.push(brand, view);
    stop.focus();
    view.removeChild(stop);
    await vi.waitFor(() => expect(page.activeElement).toBe(brand), { timeout: 3000 });
    expect(focusIsLost()).toBe(true);

    const saveAs = button('Save as');
    view.append(saveAs);
    saveAs.focus();
    expect(focusIsLost()).toBe(false);
    // a control the user chose is theirs, even the one the keeper once chose
    brand.focus();
    expect(focusIsLost()).toBe(false);
  });
});
