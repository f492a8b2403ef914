// A view that shows what the back end holds reads it again after its own
// actions that change it, on the back end's change events and when the
// window comes back (for what no event reports); a busy state disables
// every action it covers. Each view mounted as its window mounts it, over a
// fake back end the rows change.
import { render } from 'preact';
import { describe, expect, it, vi } from 'vitest';
import { FakeElement } from './fake-dom';
import { emitNow, emitToWindow, mainWindowIn, renderGalleryPage, sent, startIn, videoReviewIn } from './language-shell';

const text = (e: FakeElement) => e.textContent.trim();
const button = (root: FakeElement, label: string) =>
  root.find((e) => e.localName === 'button' && (text(e) === label || e.getAttribute('aria-label') === label));
const byAttribute = (root: FakeElement, name: string) => root.find((e) => e.attributes.has(name));
// Disabled, by itself or by a disabled fieldset around it.
const disabled = (e: FakeElement | null): boolean => {
  if (e === null) return false;
  for (let at: FakeElement | null = e; at; at = at.parentNode as FakeElement | null)
    if ((at === e || at.localName === 'fieldset') && at.getAttribute?.('disabled') != null) return true;
  return false;
};
// a field's text selected with its focus, as the rename dialog opens
(FakeElement.prototype as unknown as { select: () => void }).select = () => {};
// One drawing of the view.
const drawn = () => new Promise((done) => setTimeout(done, 20));
// Types into a field, as the keyboard does: the typing is drawn before the
// next key.
const typeInto = async (field: FakeElement, value: string) => {
  (field as unknown as { value: string }).value = value;
  field.dispatch('input');
  await drawn();
};

// The settings page on its AI tab over a back end whose key store and agent
// inbox the rows change.
async function aiTab() {
  const back = { keys: { openai: false } as Record<string, boolean>, inbox: 2 };
  const content = await startIn('en', {
    ai_key_status: () => Promise.resolve({ ...back.keys }),
    ai_set_key: () => {
      const { args } = sent.at(-1)!;
      back.keys[args.provider as string] = args.key !== '';
      return Promise.resolve(null);
    },
    mcp_setup_info: () =>
      Promise.resolve({ cliPath: '/usr/bin/quillex-cli', configJson: '{}', inboxCount: back.inbox }),
    mcp_clear_inbox: () => {
      const cleared = back.inbox;
      back.inbox = 0;
      return Promise.resolve(cleared);
    },
  });
  const { normalizeSettings } = await import('../src/bridge/settings');
  const { mountSettings, selectSettingsTab } = await import('../src/settings/index');
  const saved = normalizeSettings({ onboarded: true, aiProvider: 'openai' });
  const element = content as unknown as HTMLElement;
  mountSettings(element, saved, async (record) => record);
  selectSettingsTab(element, 'ai');
  await vi.waitFor(() => expect(byAttribute(content, 'data-key-status')).not.toBeNull(), { timeout: 3000 });
  return { content, back, unmount: () => render(null, element) };
}
type AiTab = Awaited<ReturnType<typeof aiTab>>;
// The key's status and whether "Clear" is off.
const keyShown = ({ content }: AiTab) => [
  text(byAttribute(content, 'data-key-status')!),
  disabled(byAttribute(content, 'data-clear-key')),
];
// The inbox count and whether "Clear inbox" is off.
const inboxShown = ({ content }: AiTab) => [
  text(byAttribute(content, 'data-inbox-count')!),
  disabled(button(content, 'Clear inbox')),
];

// The settings page on its General tab over a back end whose browser
// companion and tag store the rows change.
async function generalTab() {
  const back = {
    browser: { available: true, seen: [] as Array<{ browser: string; at: string }> },
    library: 'damaged' as string | null,
    // what the tag store says once it is reset
    reset: null as string | null,
  };
  const content = await startIn('en', {
    browser_integration_status: () => Promise.resolve(structuredClone(back.browser)),
    library_status: () => Promise.resolve(back.library),
    library_reset: () => {
      back.library = back.reset;
      return Promise.resolve(null);
    },
    confirm_question: true,
  });
  const { normalizeSettings } = await import('../src/bridge/settings');
  const { mountSettings, selectSettingsTab } = await import('../src/settings/index');
  const element = content as unknown as HTMLElement;
  mountSettings(element, normalizeSettings({ onboarded: true }), async (record) => record);
  selectSettingsTab(element, 'general');
  await vi.waitFor(() => expect(button(content, 'Delete tags and favourites')).not.toBeNull(), { timeout: 3000 });
  return { content, back, unmount: () => render(null, element) };
}
type GeneralTab = Awaited<ReturnType<typeof generalTab>>;
// The companion's line.
const companionShown = ({ content }: GeneralTab) =>
  content.texts().filter((t) => t.startsWith('Companion') || t.startsWith('The Companion'));
// Whether the tag store's problem shows.
const libraryShown = ({ content }: GeneralTab) => !content.find((e) => e.classList.contains('library-problem'))!.hidden;

// The main window on its Record page, over a back end whose recording
// status the rows change.
async function recordPage() {
  const { NO_CAMERAS, sourcesAnswer, statusAnswer } = await import('./recording-answers');
  const back = { status: statusAnswer(), destinations: [] as Array<{ id: string; name: string; consent: string }> };
  const content = await mainWindowIn('en', {
    recording_status: () => Promise.resolve(structuredClone(back.status)),
    recording_upload_destinations: () => Promise.resolve(structuredClone(back.destinations)),
    recording_sources: sourcesAnswer(),
    recording_cameras: NO_CAMERAS,
    recording_windows: [],
  });
  const page = () => content.find((e) => e.getAttribute('data-page') === 'recording');
  await vi.waitFor(() => expect(page()).not.toBeNull(), { timeout: 3000 });
  page()!.dispatch('click');
  await vi.waitFor(() => expect(content.find((e) => e.classList.contains('rec-start-button'))).not.toBeNull(), {
    timeout: 3000,
  });
  return { content, back, statusAnswer, unmount: () => render(null, content as unknown as Element) };
}
type RecordPage = Awaited<ReturnType<typeof recordPage>>;
// What "Upload after stop" offers, whether it can be chosen, and whether
// the page says to configure a destination first.
const uploadOffered = ({ content }: RecordPage) => {
  const upload = content.querySelector('.rec-after')?.querySelectorAll('select')[1] ?? null;
  return [
    upload?.texts() ?? [],
    disabled(upload),
    content.texts().includes('Configure an upload destination in Settings → Upload first.'),
  ];
};
// Whether a take waits to be saved ("Save as" shows).
const takeShown = ({ content }: RecordPage) => content.find((e) => e.classList.contains('rec-save-as')) !== null;

// The first-run setup on its shortcut step, over a back end whose setup
// status the rows change.
async function firstRun() {
  const back = {
    status: { screenAccess: null, printScreenOpensSnipping: false, shortcutError: null as string | null },
  };
  const content = await startIn('en', { setup_status: () => Promise.resolve({ ...back.status }) });
  const { normalizeSettings } = await import('../src/bridge/settings');
  const { mountFirstRun } = await import('../src/first-run/index');
  const settings = normalizeSettings({ onboarded: false });
  const dispose = mountFirstRun(content as unknown as HTMLElement, {
    settings,
    platform: 'Linux x86_64',
    onSaved: () => {},
    onSaveShortcuts: async (record) => record,
    onFinish: () => {},
    onShortcuts: () => {},
    onError: () => {},
  });
  await vi.waitFor(() => expect(sent.some((s) => s.command === 'setup_status')).toBe(true), { timeout: 3000 });
  return { content, back, unmount: dispose };
}
type FirstRun = Awaited<ReturnType<typeof firstRun>>;
// Whether the shortcut failure line shows.
const shortcutFailureShown = ({ content }: FirstRun) =>
  content.texts().some((t) => t.includes('PrintScreen is in use'));

// The main window on Settings → Shortcuts, over a back end whose refused
// shortcuts (those another program holds) the rows change.
async function shortcutsTab() {
  const back = { refused: [] as string[] };
  const content = await mainWindowIn('en', {
    get_native_status: () => Promise.resolve({ recordingSupported: false, refusedShortcuts: [...back.refused] }),
  });
  const page = () => content.find((e) => e.getAttribute('data-page') === 'settings');
  await vi.waitFor(() => expect(page()).not.toBeNull(), { timeout: 3000 });
  page()!.dispatch('click');
  const tab = () => content.find((e) => e.getAttribute('role') === 'tab' && text(e) === 'Shortcuts');
  await vi.waitFor(() => expect(tab()).not.toBeNull(), { timeout: 3000 });
  tab()!.dispatch('click');
  await vi.waitFor(() => expect(chips(content).length).toBeGreaterThan(0), { timeout: 3000 });
  return { content, back, unmount: () => render(null, content as unknown as Element) };
}
type ShortcutsTab = Awaited<ReturnType<typeof shortcutsTab>>;
const chips = (content: FakeElement) => content.querySelectorAll('span.shortcut-key');
// The shortcuts marked as held by another program.
const refusedShown = ({ content }: ShortcutsTab) =>
  chips(content)
    .filter((c) => c.getAttribute('data-refused') === 'true')
    .map((c) => c.childNodes[0].textContent.trim());

// The settings page on its Upload tab with one S3 destination whose secret
// key is not stored yet; "Save changes" stores it as the back end does,
// answering the record with the key's credential.
async function uploadTab() {
  const content = await startIn('en');
  const { normalizeSettings } = await import('../src/bridge/settings');
  const { mountSettings, selectSettingsTab } = await import('../src/settings/index');
  const destination = {
    id: 'd1',
    kind: 's3',
    name: 'Bucket',
    endpoint: '',
    proxyUrl: '',
    region: 'us-east-1',
    bucket: 'shots',
    accessKey: 'AKIA1',
    keyTemplate: '{name}',
    publicUrlTemplate: 'https://shots.example/{key}',
  };
  const element = content as unknown as HTMLElement;
  mountSettings(
    element,
    normalizeSettings({ onboarded: true, uploadDestinations: [destination], uploadDestination: 'd1' }),
    async (record, secrets) => {
      const stored = Object.keys(secrets ?? {});
      return normalizeSettings({
        ...record,
        uploadDestinations: record.uploadDestinations.map((d) =>
          stored.includes(d.id) ? { ...d, credentialId: `credential-${d.id}` } : d,
        ),
      });
    },
  );
  selectSettingsTab(element, 'upload');
  await vi.waitFor(() => expect(secretField(content)).not.toBeNull(), { timeout: 3000 });
  return { content, unmount: () => render(null, element) };
}
type UploadTab = Awaited<ReturnType<typeof uploadTab>>;
const secretField = (content: FakeElement) => content.find((e) => e.getAttribute('id') === 'upload-secret-key');
// The secret key's field: what it holds and whether it says the key is stored.
const secretShown = ({ content }: UploadTab) => {
  const field = secretField(content)!;
  return [(field as unknown as { value?: string }).value ?? '', field.getAttribute('placeholder') ?? ''];
};

type Entry = import('../src/gallery/model').HistoryEntry;
// A back end holding a history of two saved pictures, and its answers to
// the gallery.
function galleryBackEnd() {
  const back = {
    history: [
      { id: 'a', kind: 'save', location: '/home/me/Pictures/a.png', createdAt: '2026-03-10T12:00:00' },
      { id: 'b', kind: 'save', location: '/home/me/Pictures/b.png', createdAt: '2026-03-10T11:00:00' },
    ] as Entry[],
    favourites: new Set<string>(),
    tags: new Map<string, string[]>(),
  };
  const library = () => ({
    entries: Object.fromEntries(
      back.history.map((e) => [e.id, { favourite: back.favourites.has(e.id), tags: back.tags.get(e.id) ?? [] }]),
    ),
    tags: [...new Set([...back.tags.values()].flat())],
    apps: [],
    textSearch: false,
  });
  const answers = {
    get_history: () => Promise.resolve(structuredClone(back.history)),
    library_view: () => Promise.resolve(library()),
    rename_gallery_file: () => {
      const { id, name } = sent.at(-1)!.args as { id: string; name: string };
      const entry = back.history.find((e) => e.id === id)!;
      entry.location = `/home/me/Pictures/${name}.png`;
      return Promise.resolve(null);
    },
    delete_history_entry: () => {
      const { id } = sent.at(-1)!.args as { id: string };
      back.history = back.history.filter((e) => e.id !== id);
      return Promise.resolve(null);
    },
    library_update: () => {
      const { ids, change } = sent.at(-1)!.args as {
        ids: string[];
        change: { favourite?: boolean; setTags?: string[] };
      };
      for (const id of ids) {
        if (change.favourite) back.favourites.add(id);
        if (change.setTags) back.tags.set(id, change.setTags);
      }
      return Promise.resolve(library());
    },
  };
  return { back, answers };
}

// The gallery page as the main window draws it.
async function gallery() {
  const { back, answers } = galleryBackEnd();
  const content = await startIn('en', answers);
  await renderGalleryPage(content);
  await vi.waitFor(() => expect(cards(content)).toHaveLength(2), { timeout: 3000 });
  return { content, back, unmount: () => render(null, content as unknown as Element) };
}

// The main window on its gallery page, following the back end's events.
async function mainGallery() {
  const { back, answers } = galleryBackEnd();
  const content = await mainWindowIn('en', answers);
  const page = () => content.find((e) => e.getAttribute('data-page') === 'history');
  await vi.waitFor(() => expect(page()).not.toBeNull(), { timeout: 3000 });
  page()!.dispatch('click');
  await vi.waitFor(() => expect(cards(content)).toHaveLength(2), { timeout: 3000 });
  return { content, back, unmount: () => render(null, content as unknown as Element) };
}
type Gallery = Awaited<ReturnType<typeof gallery>>;
const cards = (content: FakeElement) => content.querySelectorAll('li.gallery-card');
const card = (content: FakeElement, id: string) => cards(content).find((c) => c.getAttribute('data-id') === id)!;
// Each card's file name, and whether its star is pressed.
const galleryShown = ({ content }: Gallery) =>
  cards(content).map((c) => [
    c.getAttribute('aria-label')!.split(', ')[0],
    c.find((e) => e.classList.contains('gallery-star'))?.getAttribute('aria-pressed'),
  ]);

// The tags each card shows.
const tagsShown = ({ content }: Gallery) =>
  cards(content).map((c) => c.querySelectorAll('.gallery-chip').map((t) => t.textContent.trim()));

// What the gallery shows of the two pictures at first.
const TWO_PICTURES = [
  ['a.png', 'false'],
  ['b.png', 'false'],
];

interface Row<M> {
  view: string;
  change: string;
  mount(): Promise<M & { unmount(): void }>;
  shown(m: M): unknown;
  before: unknown;
  // The view's own action, or the back end's change with its event or the
  // window's wake.
  act(m: M): Promise<void> | void;
  after: unknown;
}
const row = <M>(r: Row<M>) => r as unknown as Row<unknown>;
const aiRow = (r: Omit<Row<AiTab>, 'view' | 'mount'>) =>
  row<AiTab>({ view: 'Settings → AI & MCP', mount: aiTab, ...r });

const ROWS: Array<Row<unknown>> = [
  aiRow({
    change: 'a key stored by "Save changes"',
    shown: keyShown,
    before: ['Not set', true],
    act: async ({ content }) => {
      await typeInto(
        content.find((e) => e.getAttribute('id') === 'ai-key')!,
        'sk-typed',
      );
      await vi.waitFor(() => expect(disabled(button(content, 'Save changes'))).toBe(false), { timeout: 3000 });
      content.find((e) => e.localName === 'form')!.dispatch('submit');
    },
    after: ['Saved', false],
  }),
  aiRow({
    change: '"Clear inbox"',
    shown: inboxShown,
    before: ['2 image(s) in agent inbox', false],
    act: ({ content }) => button(content, 'Clear inbox')!.dispatch('click'),
    after: ['0 image(s) in agent inbox', true],
  }),
  aiRow({
    change: 'an image the editor sent to the agent inbox, the window coming back',
    shown: inboxShown,
    before: ['2 image(s) in agent inbox', false],
    act: ({ back }) => {
      back.inbox = 3;
      emitToWindow('focus');
    },
    after: ['3 image(s) in agent inbox', false],
  }),
  aiRow({
    change: 'a key the command line stored, the window coming back',
    shown: keyShown,
    before: ['Not set', true],
    act: ({ back }) => {
      back.keys.openai = true;
      emitToWindow('focus');
    },
    after: ['Saved', false],
  }),
  row<GeneralTab>({
    view: 'Settings → General',
    change: 'the browser companion connecting, the window coming back',
    mount: generalTab,
    shown: companionShown,
    before: ['The Companion has not connected yet.'],
    act: ({ back }) => {
      back.browser.seen = [{ browser: 'firefox', at: new Date().toISOString() }];
      emitToWindow('focus');
    },
    after: ['Companion last seen in Firefox, now.'],
  }),
  row<GeneralTab>({
    view: 'Settings → General',
    change: '"Delete tags and favourites" that leaves the tag store unreadable',
    mount: async () => {
      const tab = await generalTab();
      tab.back.reset = 'still damaged';
      return tab;
    },
    shown: libraryShown,
    before: true,
    act: async ({ content }) => {
      button(content, 'Delete tags and favourites')!.dispatch('click');
      await vi.waitFor(() => expect(sent.some((s) => s.command === 'library_reset')).toBe(true), { timeout: 3000 });
      // the reset done: its button is on again
      await vi.waitFor(() => expect(disabled(button(content, 'Delete tags and favourites'))).toBe(false), {
        timeout: 3000,
      });
    },
    after: true,
  }),
  row<GeneralTab>({
    view: 'Settings → General',
    change: '"Delete tags and favourites"',
    mount: generalTab,
    shown: libraryShown,
    before: true,
    act: ({ content }) => button(content, 'Delete tags and favourites')!.dispatch('click'),
    after: false,
  }),
  row<RecordPage>({
    view: 'the Record page',
    change: 'a take stopped from the recording controls, with its change event',
    mount: recordPage,
    shown: takeShown,
    before: false,
    act: (m) => {
      m.back.status = m.statusAnswer({
        pendingName: 'take.mp4',
        pendingPath: '/tmp/take.mp4',
        pendingBytes: 1000,
        pendingModified: '2026-03-10T12:00:00Z',
      });
      emitNow('recording-changed', null);
    },
    after: true,
  }),
  row<RecordPage>({
    view: 'the Record page',
    change: 'an upload destination added elsewhere, with the settings’ change event',
    mount: recordPage,
    shown: uploadOffered,
    before: [['Off'], true, true],
    act: (m) => {
      m.back.destinations = [{ id: 'team', name: 'Team share', consent: 'c1' }];
      emitNow('settings-changed', null);
    },
    after: [['Off', 'Team share'], false, false],
  }),
  row<UploadTab>({
    view: 'Settings → Upload',
    change: 'a secret key stored by "Save changes"',
    mount: uploadTab,
    shown: secretShown,
    before: ['', ''],
    act: async ({ content }) => {
      await typeInto(secretField(content)!, 'secret');
      content.find((e) => e.localName === 'form')!.dispatch('submit');
    },
    after: ['', 'Saved'],
  }),
  row<ShortcutsTab>({
    view: 'Settings → Shortcuts',
    change: 'a shortcut another program took at a save elsewhere, with its change event',
    mount: shortcutsTab,
    shown: refusedShown,
    before: [],
    act: ({ back }) => {
      back.refused = ['Shift+PrintScreen'];
      emitNow('settings-changed', null);
    },
    after: ['Shift + PrtSc'],
  }),
  row<FirstRun>({
    view: 'the first-run setup',
    change: 'a shortcut another program took, the window coming back',
    mount: firstRun,
    shown: shortcutFailureShown,
    before: false,
    act: ({ back }) => {
      back.status.shortcutError = 'Could not register the shortcuts: PrintScreen is in use.';
      emitToWindow('focus');
    },
    after: true,
  }),
  row<Gallery>({
    view: 'the gallery',
    change: '"Rename"',
    mount: gallery,
    shown: galleryShown,
    before: TWO_PICTURES,
    act: async ({ content }) => {
      card(content, 'a')
        .find((e) => e.attributes.has('data-rename'))!
        .dispatch('click');
      const form = () => content.find((e) => e.localName === 'form');
      await vi.waitFor(() => expect(form()).not.toBeNull(), { timeout: 3000 });
      await typeInto(
        form()!.find((e) => e.localName === 'input')!,
        'c',
      );
      form()!.dispatch('submit');
    },
    after: [
      ['c.png', 'false'],
      ['b.png', 'false'],
    ],
  }),
  row<Gallery>({
    view: 'the gallery',
    change: '"Delete this entry"',
    mount: gallery,
    shown: galleryShown,
    before: TWO_PICTURES,
    act: ({ content }) => button(card(content, 'b'), 'Delete this entry')!.dispatch('click'),
    after: [['a.png', 'false']],
  }),
  row<Gallery>({
    view: 'the gallery',
    change: '"Add to favourites"',
    mount: gallery,
    shown: galleryShown,
    before: TWO_PICTURES,
    act: ({ content }) =>
      card(content, 'b')
        .find((e) => e.classList.contains('gallery-star'))!
        .dispatch('click'),
    after: [
      ['a.png', 'false'],
      ['b.png', 'true'],
    ],
  }),
  row<Gallery>({
    view: 'the gallery',
    change: '"Edit tags"',
    mount: gallery,
    shown: tagsShown,
    before: [[], []],
    act: async ({ content }) => {
      card(content, 'b')
        .find((e) => e.attributes.has('data-edit-tags'))!
        .dispatch('click');
      const form = () => content.find((e) => e.localName === 'form');
      await vi.waitFor(() => expect(form()).not.toBeNull(), { timeout: 3000 });
      await typeInto(
        form()!.find((e) => e.localName === 'input')!,
        'work, draft',
      );
      form()!.dispatch('submit');
    },
    after: [[], ['work', 'draft']],
  }),
  row<Gallery>({
    view: 'the gallery',
    change: 'a capture saved elsewhere, with its change event',
    mount: mainGallery,
    shown: galleryShown,
    before: TWO_PICTURES,
    act: ({ back }) => {
      back.history.unshift({
        id: 'c',
        kind: 'save',
        location: '/home/me/Pictures/c.png',
        createdAt: '2026-03-10T13:00:00',
      });
      emitNow('history-changed', null);
    },
    after: [
      ['c.png', 'false'],
      ['a.png', 'false'],
      ['b.png', 'false'],
    ],
  }),
];

describe('a view shows what the back end holds', () => {
  it.each(ROWS.map((r) => [`${r.view}, after ${r.change}`, r] as const))('%s', async (_, r) => {
    const m = await r.mount();
    try {
      await vi.waitFor(() => expect(r.shown(m)).toEqual(r.before), { timeout: 3000 });
      await r.act(m);
      await vi.waitFor(() => expect(r.shown(m)).toEqual(r.after), { timeout: 3000 });
    } finally {
      m.unmount();
    }
  });
});

// A video review of a 1920 × 1080 recording.
async function videoReview() {
  const { content, dispose } = await videoReviewIn();
  await vi.waitFor(() => expect(button(content, 'Export styled video')).not.toBeNull(), { timeout: 3000 });
  return { content, unmount: dispose };
}
const VIDEO_EXPORTS = [
  'Save current frame',
  'Export GIF',
  'Save as',
  'Export share page',
  'Save a copy',
  'Export styled video',
];

// The document review of two pages with the first page's viewer open (its
// own "Edit page"), saving as a PDF.
async function documentReview() {
  const { reviewState } = await import('./review-state');
  const content = await startIn('en', {
    document_state: reviewState({
      pages: [
        { file: 'p1.png', width: 800, height: 1000 },
        { file: 'p2.png', width: 800, height: 1000 },
      ] as never,
    }),
  });
  const { mountDocumentReview } = await import('../src/document-review/index');
  await mountDocumentReview(content as unknown as HTMLElement);
  const page = () => content.querySelectorAll('li[role="option"]')[0];
  await vi.waitFor(() => expect(page()).toBeTruthy(), { timeout: 3000 });
  page().dispatch('dblclick');
  await vi.waitFor(() => expect(content.find((e) => e.classList.contains('review-viewer'))).not.toBeNull(), {
    timeout: 3000,
  });
  return { content, unmount: () => render(null, content as unknown as Element) };
}
const PAGE_ACTIONS = [
  'Select all',
  'Move earlier',
  'Move later',
  'Rotate left',
  'Rotate right',
  'Edit page',
  'Delete pages',
];

interface Busy<M> {
  view: string;
  running: string;
  mount(): Promise<M & { content: FakeElement; unmount(): void }>;
  // Starts the action, which the back end never answers.
  start(m: M & { content: FakeElement }): void;
  command: string;
  // Every control (by its name) the running action covers, each place it
  // shows; each is on before it starts but those off for reasons of their own.
  covers: string[];
  offAtFirst?: string[];
  // Other ways to the covered actions (the mouse, the keyboard), tried while
  // it runs: none of them reaches the back end.
  tries?(m: M & { content: FakeElement }): Promise<void>;
  refused?: string[];
}
const busy = <M>(b: Busy<M>) => b as unknown as Busy<unknown>;
const press =
  (label: string) =>
  ({ content }: { content: FakeElement }) =>
    button(content, label)!.dispatch('click');

const BUSY: Array<Busy<unknown>> = [
  busy({
    view: 'the video review',
    running: 'a styled export',
    mount: videoReview,
    start: press('Export styled video'),
    command: 'export_studio',
    covers: VIDEO_EXPORTS,
  }),
  busy({
    view: 'the video review',
    running: '"Save a copy"',
    mount: videoReview,
    start: press('Save a copy'),
    command: 'export_review_clip',
    covers: VIDEO_EXPORTS,
  }),
  busy({
    view: 'the document review',
    running: 'a PDF save',
    mount: documentReview,
    start: press('Save'),
    command: 'document_export',
    covers: PAGE_ACTIONS,
    // the first page has the focus
    offAtFirst: ['Move earlier'],
    tries: async ({ content }) => {
      const pages = () => content.querySelectorAll('li[role="option"]');
      // the first page dragged behind the second
      pages()[0].fire('dragstart', {});
      await drawn();
      pages()[1].fire('drop', { clientX: 10_000, preventDefault() {} });
      // the keyboard's move and delete
      const list = content.find((e) => e.getAttribute('role') === 'listbox')!;
      list.fire('keydown', { key: 'ArrowRight', altKey: true, preventDefault() {} });
      list.fire('keydown', { key: 'Delete', preventDefault() {} });
    },
    refused: ['document_reorder', 'document_delete'],
  }),
];

describe('a busy state disables every action it covers', () => {
  it.each(BUSY.map((b) => [`${b.view}, while ${b.running} runs`, b] as const))('%s', async (_, b) => {
    const m = await b.mount();
    const { content } = m;
    const controls = () =>
      b.covers.map((label) => [
        label,
        content
          .querySelectorAll('button')
          .filter((e) => text(e) === label || e.getAttribute('aria-label') === label)
          .map(disabled),
      ]);
    try {
      const off = (states: boolean[]) => states.length === 0 || states.some((o) => o);
      expect(
        controls()
          .filter(([, states]) => off(states as boolean[]))
          .map(([label]) => label),
      ).toEqual(b.offAtFirst ?? []);
      b.start(m);
      await vi.waitFor(() => expect(sent.some((s) => s.command === b.command)).toBe(true), { timeout: 3000 });
      await vi.waitFor(
        () => expect(controls().filter(([, states]) => (states as boolean[]).some((off) => !off))).toEqual([]),
        { timeout: 3000 },
      );
      const before = sent.length;
      await b.tries?.(m);
      await drawn();
      expect(sent.slice(before).filter((s) => b.refused?.includes(s.command))).toEqual([]);
    } finally {
      m.unmount();
    }
  });
});
