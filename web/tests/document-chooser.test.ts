import { beforeEach, describe, expect, it } from 'vitest';
import { asInvoke } from './fake-invoke';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import {
  companionFallbacks,
  createChooser,
  headingText,
  routeHint,
  routeTitle,
  subtitleText,
  type ChooserRoute,
  type ChooserView,
} from '../src/document-chooser/chooser';

beforeEach(async () => {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
});

const backendView: ChooserView = {
  displayName: 'Google Chrome',
  title: 'report.pdf - Google Chrome',
  appClass: 'browser',
  browserFamily: 'chrome',
  showCompanionHint: true,
  companionSeen: false,
  autoScrollSupported: true,
  routes: [
    { route: 'openFile', hint: 'C:\\docs\\report.pdf', kind: 'pdf' },
    { route: 'autoScroll' },
    { route: 'manualScroll' },
    { route: 'visibleOnly', reason: 'fallback' },
  ],
};

describe('the texts', () => {
  it.each([
    [
      { route: 'openFile', hint: 'C:\\docs\\report.pdf', kind: 'pdf' },
      'Open PDF file and render',
      'Renders every page at full quality (report.pdf).',
    ],
    [
      { route: 'openFile', hint: '/home/me/', kind: 'pdf' },
      'Open PDF file and render',
      'Renders every page at full quality.',
    ],
    [
      { route: 'openFile', hint: 'photo.png', kind: 'image' },
      'Open original image file',
      'Opens the image at its original resolution (photo.png).',
    ],
    [
      { route: 'openFile', hint: null, kind: 'image' },
      'Open original image file',
      'Opens the image at its original resolution.',
    ],
    [
      { route: 'browserCompanion' },
      'Use quillex Companion extension',
      'Captures the full page in the browser with live links and searchable text.',
    ],
    [
      { route: 'autoScroll' },
      'Auto-scroll capture',
      'Scrolls the window automatically and splits long captures into pages.',
    ],
    [{ route: 'manualScroll' }, 'Manual scrolling capture', 'Stitches the page as you scroll.'],
    [{ route: 'watchPages' }, 'Watch pages', 'Captures each settled page as you turn pages; sends no keys.'],
    [
      { route: 'visibleOnly', reason: 'fallback' },
      'Capture visible area only',
      'Captures only the currently visible part of the window.',
    ],
    [
      { route: 'visibleOnly', reason: 'drmReader' },
      'Capture visible area only',
      'This reader uses DRM-protected content.',
    ],
    [
      { route: 'refuse', reason: 'monitorOnly' },
      'Capture visible area only',
      'This reader uses DRM-protected content.',
    ],
  ] as Array<[ChooserRoute, string, string]>)('%o reads %s', (route, title, hint) => {
    expect(routeTitle(route)).toBe(title);
    expect(routeHint(route)).toBe(hint);
  });

  it('heads with the application, else a plain heading, over the window title', () => {
    const view = backendView;
    expect(headingText(view)).toBe('Google Chrome');
    expect(subtitleText(view)).toBe('report.pdf - Google Chrome');
    const bare = { ...view, displayName: '', title: '' };
    expect(headingText(bare)).toBe('Capture document');
    expect(subtitleText(bare)).toBe('Choose how to capture this window:');
  });

  it('offers the scrolling routes on offer as quick buttons in the companion box', () => {
    const view = backendView;
    expect(companionFallbacks(view)).toEqual([{ route: 'autoScroll' }, { route: 'manualScroll' }]);
    expect(companionFallbacks({ ...view, autoScrollSupported: false })).toEqual([{ route: 'manualScroll' }]);
    expect(companionFallbacks({ ...view, routes: [{ route: 'visibleOnly', reason: 'fallback' }] })).toEqual([]);
  });

  it('has the texts in every language for the chooser', async () => {
    const packs = import.meta.glob<{ default: Record<string, string> }>('../src/locales/*.json', { eager: true });
    const english = await import('../src/bridge/texts/en');
    for (const [path, pack] of Object.entries(packs)) {
      for (const key of ['chooser.heading', 'chooser.watchPagesHint', 'chooser.footer', 'chooser.recommended'])
        expect(pack.default[key], `${path} ${key}`).not.toBe(english.en[key as keyof typeof english.en]);
    }
  });
});

describe('the actions', () => {
  function backend(options: { fail?: unknown; state?: ChooserView | null | Error } = {}) {
    const calls: Array<[string, unknown]> = [];
    let release: (() => void) | null = null;
    const call = async (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      if (command === 'document_chooser_state') {
        if (options.state instanceof Error) throw options.state;
        return options.state === undefined ? backendView : options.state;
      }
      if (command === 'document_chooser_select' && release === null) {
        await new Promise<void>((resolve) => {
          release = resolve;
        });
      }
      if (options.fail !== undefined) throw options.fail;
      return null;
    };
    return { calls, call: asInvoke(call), finish: () => release?.() };
  }

  it('sends the chosen route whole, one action at a time, and stays off once it started', async () => {
    const b = backend();
    const chooser = createChooser(b.call);
    await chooser.load();
    const route = chooser.view.value!.routes[0];
    const first = chooser.select(route);
    expect(chooser.busy.value).toBe(true);
    await chooser.cancel();
    b.finish();
    await first;
    // The back end closes the window; nothing more goes out meanwhile.
    expect(chooser.busy.value).toBe(true);
    await chooser.cancel();
    expect(b.calls).toEqual([
      ['document_chooser_state', undefined],
      ['document_chooser_select', { route: { route: 'openFile', hint: 'C:\\docs\\report.pdf', kind: 'pdf' } }],
    ]);
  });

  it.each([
    [
      'a message',
      { code: 'failure', message: 'Screen capture failed. Check the app for details.' },
      'Screen capture failed. Check the app for details.',
    ],
    ['a document code', { code: 'not_found', message: 'gone' }, 'The document was not found.'],
    ['a text', 'Main window is unavailable.', 'Main window is unavailable.'],
    ['nothing readable', 42, 'Something went wrong.'],
  ])(
    'shows the failure text of a route that could not start (%s) and turns the buttons on again',
    async (_, failure, shown) => {
      const b = backend({ fail: failure });
      const chooser = createChooser(b.call);
      await chooser.load();
      const selected = chooser.select({ route: 'autoScroll' });
      b.finish();
      await selected;
      expect(chooser.error.value?.()).toBe(shown);
      expect(chooser.busy.value).toBe(false);
    },
  );

  it.each<[string, ChooserView | null | Error]>([
    ['no chooser', null],
    ['no routes', { ...backendView, routes: [] }],
    ['a state that cannot be read', new Error('Only the document chooser window can do this.')],
  ])('cancels at once and shows nothing for %s', async (_, state) => {
    const b = backend({ state });
    const chooser = createChooser(b.call);
    await chooser.load();
    expect(chooser.view.value).toBeNull();
    expect(chooser.error.value).toBeNull();
    expect(b.calls.map(([command]) => command)).toEqual(['document_chooser_state', 'document_chooser_cancel']);
  });

  it('takes the first route on Enter unless a button has focus, and cancels on Escape', async () => {
    const b = backend();
    const chooser = createChooser(b.call);
    await chooser.load();
    expect(chooser.key('Enter', true)).toBe(false);
    expect(chooser.key('a', false)).toBe(false);
    expect(b.calls).toHaveLength(1);
    expect(chooser.key('Enter', false)).toBe(true);
    expect(b.calls.at(-1)).toEqual(['document_chooser_select', { route: backendView.routes[0] }]);

    const other = backend({ fail: { code: 'failure', message: 'no' } });
    const second = createChooser(other.call);
    await second.load();
    expect(second.key('Escape', true)).toBe(true);
    expect(other.calls.at(-1)).toEqual(['document_chooser_cancel', undefined]);
  });
});
