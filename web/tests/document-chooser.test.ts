import { beforeEach, describe, expect, it } from 'vitest';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import {
  createChooser,
  headingText,
  readChooserView,
  readRoute,
  routeLabel,
  showsCompanionHint,
  type ChooserRoute,
} from '../src/document-chooser/chooser';

beforeEach(async () => {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
});

const backendView = {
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

describe('reading the chooser view', () => {
  it('keeps the routes as the back end offered them', () => {
    const view = readChooserView(backendView)!;
    expect(view.routes.map((r) => r.route)).toEqual(['openFile', 'autoScroll', 'manualScroll', 'visibleOnly']);
    expect(view.browserFamily).toBe('chrome');
  });

  it.each([
    ['an unknown route', { route: 'scroll' }],
    ['an open-file route without a kind', { route: 'openFile', hint: 'a.pdf' }],
    ['a visible-area route with an unknown reason', { route: 'visibleOnly', reason: 'other' }],
    ['not an object', 'autoScroll'],
  ])('drops %s', (_, raw) => {
    expect(readRoute(raw)).toBeNull();
  });

  it('never offers a refusal as a button and reads null as no chooser', () => {
    const view = readChooserView({
      ...backendView,
      routes: [{ route: 'refuse', reason: 'monitorOnly' }, { route: 'watchPages' }],
    })!;
    expect(view.routes).toEqual([{ route: 'watchPages' }]);
    expect(readChooserView(null)).toBeNull();
  });
});

describe('the texts', () => {
  it.each([
    [{ route: 'openFile', hint: 'C:\\docs\\report.pdf', kind: 'pdf' }, 'Open report.pdf'],
    [{ route: 'openFile', hint: '/home/me/', kind: 'pdf' }, 'Open the file'],
    [{ route: 'openFile', hint: null, kind: 'image' }, 'Open the file'],
    [{ route: 'browserCompanion' }, 'Use the Companion extension'],
    [{ route: 'watchPages' }, 'Capture page by page'],
    [{ route: 'visibleOnly', reason: 'fallback' }, 'Only the visible area'],
  ] as Array<[ChooserRoute, string]>)('%o reads %s', (route, label) => {
    expect(routeLabel(route)).toBe(label);
  });

  it('names the application, or the window title when it has no name', () => {
    const view = readChooserView(backendView)!;
    expect(headingText(view)).toBe('How should Google Chrome be captured?');
    expect(headingText({ ...view, displayName: '' })).toBe('How should report.pdf - Google Chrome be captured?');
  });

  it('shows the companion hint for a browser until the companion has been seen', () => {
    const view = readChooserView(backendView)!;
    expect(showsCompanionHint(view)).toBe(true);
    expect(showsCompanionHint({ ...view, companionSeen: true })).toBe(false);
    expect(showsCompanionHint({ ...view, showCompanionHint: false })).toBe(false);
  });
});

describe('the actions', () => {
  function backend(fail?: string) {
    const calls: Array<[string, unknown]> = [];
    let release: (() => void) | null = null;
    const call = async (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      if (command === 'document_chooser_state') return backendView;
      if (command === 'document_chooser_select' && release === null) {
        await new Promise<void>((resolve) => {
          release = resolve;
        });
      }
      if (fail) throw { code: 'failure', message: fail };
      return null;
    };
    return { calls, call, finish: () => release?.() };
  }

  it('sends the chosen route whole and takes one action at a time', async () => {
    const b = backend();
    const chooser = createChooser(b.call);
    await chooser.load();
    const route = chooser.view.value!.routes[0];
    const first = chooser.select(route);
    expect(chooser.busy.value).toBe(true);
    await chooser.cancel();
    b.finish();
    await first;
    expect(b.calls).toEqual([
      ['document_chooser_state', undefined],
      ['document_chooser_select', { route: { route: 'openFile', hint: 'C:\\docs\\report.pdf', kind: 'pdf' } }],
    ]);
    expect(chooser.busy.value).toBe(false);
    await chooser.cancel();
    expect(b.calls.at(-1)).toEqual(['document_chooser_cancel', undefined]);
  });

  it('shows the error of a route that could not start', async () => {
    const b = backend('Screen capture failed. Check the app for details.');
    const chooser = createChooser(b.call);
    await chooser.load();
    const selected = chooser.select({ route: 'autoScroll' });
    b.finish();
    await selected;
    expect(chooser.error.value).toBe('Could not start the capture: Screen capture failed. Check the app for details.');
  });
});
