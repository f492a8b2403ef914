import { describe, expect, it, vi } from 'vitest';
import { FakeElement } from './fake-dom';
import { stubLocalStorage } from './fake-storage';
import { CHOOSER_VIEW, changeToGerman, handlers, mainWindowIn, startIn } from './language-shell';

// The built pages load @preact/signals with the view library in every window.
import '@preact/signals';

// Each window kind opened in English, left open while the language is saved
// as German from elsewhere: what it shows follows with no other event.
const WINDOWS: Array<{
  kind: string;
  answers?: Record<string, unknown>;
  mount: (root: HTMLElement) => Promise<unknown>;
  english: string[];
  german: string[];
}> = [
  {
    kind: 'scrolling capture controls',
    mount: async (root) => (await import('../src/scrolling/index')).mountScrollingCapture(root),
    english: ['Cancel', 'Stop'],
    german: ['Abbrechen', 'Stopp'],
  },
  {
    kind: 'step capture counter',
    answers: {
      step_capture: { active: true, guideId: 'g1', paused: false, saved: 2, skipped: 0, excluded: true },
    },
    mount: async (root) => (await import('../src/steps/hud')).mountStepHud(root),
    english: ['Finish', 'Step capture', 'Steps: 2'],
    german: ['Fertig', 'Schrittaufnahme', 'Schritte: 2'],
  },
  {
    kind: 'document chooser',
    answers: { document_chooser_state: CHOOSER_VIEW },
    mount: async (root) => (await import('../src/document-chooser/index')).mountDocumentChooser(root),
    english: ['Recommended', 'Cancel'],
    german: ['Empfohlen', 'Abbrechen'],
  },
  {
    kind: 'recording region picker',
    mount: async (root) => (await import('../src/region/index')).mountRegionPicker(root),
    english: ['Choose a recording area', 'Cancel'],
    german: ['Aufnahmebereich wählen', 'Abbrechen'],
  },
  {
    // The back end's refusal of the view's first read, worded by the page.
    kind: 'view that is not built',
    answers: { document_state: () => Promise.reject({ code: 'corrupt', message: 'The document is damaged' }) },
    mount: async (root) => (await import('../src/unavailable')).mountUnavailable(root, { command: 'document_state' }),
    english: ['This document is damaged.'],
    german: ['Dieses Dokument ist beschädigt.'],
  },
  {
    // The guide is written while the capture opens, the button beside it drawn.
    kind: 'capture overlay',
    answers: { can_scan_sensitive_data: false },
    mount: async (root) => {
      stubLocalStorage();
      // A canvas that takes every drawing call and draws nothing.
      const ink: object = new Proxy(() => ink, { get: () => ink, set: () => true, apply: () => ink });
      vi.spyOn(FakeElement.prototype, 'getContext').mockReturnValue(ink as never);
      return (await import('../src/capture/editor')).mountEditor(root);
    },
    english: ['Opening image…', 'Entire screen'],
    german: ['Bild wird geöffnet…', 'Ganzer Bildschirm'],
  },
];

describe('every open window follows a language change', () => {
  it.each(WINDOWS)('$kind', async ({ answers, mount, english, german }) => {
    const content = await startIn('en', answers);
    // Some windows wait for the back end for good once drawn.
    void mount(content as unknown as HTMLElement);
    await vi.waitFor(() => expect(content.texts()).toEqual(expect.arrayContaining(english)), { timeout: 5000 });
    await vi.waitFor(() => expect(handlers.get('settings-changed')?.size).toBe(1), { timeout: 5000 });
    changeToGerman();
    await vi.waitFor(() => expect(content.texts()).toEqual(expect.arrayContaining(german)), { timeout: 5000 });
    for (const text of english) expect(content.texts()).not.toContain(text);
  });
});

describe('the settings page’s footer after a language change', () => {
  it('drops a line worded in the old language', async () => {
    const content = await mainWindowIn('en');
    const button = (text: string) => () =>
      content.find((e) => e.localName === 'button' && e.textContent.trim() === text);
    await vi.waitFor(() => expect(content.find((e) => e.getAttribute('data-page') === 'settings')).not.toBeNull(), {
      timeout: 5000,
    });
    content.find((e) => e.getAttribute('data-page') === 'settings')!.dispatch('click');
    const footer = () =>
      content.find((e) => (e.getAttribute('class') ?? '').split(' ').includes('settings-footer'))?.texts() ?? [];
    await vi.waitFor(() => expect(button('Cancel')()).not.toBeNull(), { timeout: 5000 });
    button('Cancel')()!.dispatch('click');
    await vi.waitFor(() => expect(footer()).toContain('Changes discarded.'), { timeout: 5000 });
    changeToGerman();
    await vi.waitFor(() => expect(footer()).toContain('Abbrechen'), { timeout: 5000 });
    expect(footer()).not.toContain('Changes discarded.');
  });
});
