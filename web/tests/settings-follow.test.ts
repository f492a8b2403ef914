import { beforeAll, describe, expect, it, vi } from 'vitest';

// A shell whose `settings-changed` carries no settings, as the app sends it:
// the window has to read them again.
const handlers = new Map<string, (event: { event: string; payload: unknown }) => void>();
let saved: Record<string, unknown> = { language: 'en', appearance: 'light' };
let reads = 0;
vi.stubGlobal('window', {
  __QUILLEX__: {
    label: 'document-review',
    invoke: async (command: string) => {
      if (command !== 'get_settings') throw new Error(`unexpected ${command}`);
      reads += 1;
      if (saved.language === 'broken') throw new Error('settings unavailable');
      const { DEFAULT_SETTINGS } = await import('../src/bridge/settings');
      return { ...structuredClone(DEFAULT_SETTINGS), onboarded: true, ...saved };
    },
    listen: async (event: string, handler: (event: { event: string; payload: unknown }) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    convertFileSrc: (path: string) => path,
  },
});

// Only the root element's theme, language and direction are touched.
const root = { dataset: {} as Record<string, string>, lang: '', dir: '' };
vi.stubGlobal('document', { documentElement: root });

let bridge: typeof import('../src/bridge');
beforeAll(async () => {
  bridge = await import('../src/bridge');
  await bridge.applyLanguage('en');
});

async function settingsChanged(): Promise<void> {
  handlers.get('settings-changed')?.({ event: 'settings-changed', payload: null });
  // The handler reads the settings and loads the language pack.
  await vi.waitFor(() => expect(reads).toBeGreaterThan(0));
  await new Promise((done) => setTimeout(done, 0));
}

describe('windows that follow a language change', () => {
  it('re-read the settings on a bare event and draw again in the saved language', async () => {
    const drawn: string[] = [];
    const stop = await bridge.followSettingsChanges(() => drawn.push(bridge.translate('review.close')));
    saved = { language: 'de-DE', appearance: 'dark' };
    reads = 0;
    await settingsChanged();
    await vi.waitFor(() => expect(drawn).toHaveLength(1));
    expect(bridge.currentLanguage()).toBe('de-DE');
    expect(drawn[0]).toBe('Schließen');
    expect(root.dataset.theme).toBe('dark');
    expect(root.lang).toBe('de-DE');

    // A failed read keeps what is shown and draws nothing.
    saved = { language: 'broken' };
    reads = 0;
    await settingsChanged();
    expect(drawn).toHaveLength(1);
    expect(bridge.currentLanguage()).toBe('de-DE');
    stop();
    expect(handlers.has('settings-changed')).toBe(false);
  });

  it('redraws views mounted outside the page tree whenever a language is applied', async () => {
    const seen: string[] = [];
    const stop = bridge.onLanguageApplied((tag) => seen.push(tag));
    await bridge.applyLanguage('fr-FR');
    await bridge.applyLanguage('en');
    stop();
    await bridge.applyLanguage('de-DE');
    expect(seen).toEqual(['fr-FR', 'en-US']);
  });
});
