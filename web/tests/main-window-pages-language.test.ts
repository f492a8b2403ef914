import { describe, expect, it, vi } from 'vitest';
import type { FakeElement } from './fake-dom';
import { changeToGerman, mainWindowIn, sent } from './language-shell';

function navButton(content: FakeElement, page: string): FakeElement {
  const button = content.find((e) => e.localName === 'button' && e.getAttribute('data-page') === page);
  expect(button).not.toBeNull();
  return button!;
}

// Each page of the main window, opened in English and left open while the
// language changes: its own texts follow at once, with no navigation.
const PAGES = [
  {
    page: 'recording',
    host: 'recording-host',
    english: 'Audio and video recording',
    german: 'Audio- und Videoaufnahme',
    nav: 'Aufzeichnen',
  },
  {
    page: 'history',
    host: 'gallery-host',
    english: 'Search captures',
    german: 'Aufnahmen durchsuchen',
    nav: 'Galerie',
  },
];

describe('the main window’s open pages follow a language change', () => {
  it.each(PAGES)('the $page page', async ({ page, host, english, german, nav }) => {
    const content = await mainWindowIn('en');
    navButton(content, page).dispatch('click');
    const shown = () => content.find((e) => e.getAttribute('class') === host)?.texts() ?? [];
    await vi.waitFor(() => expect(shown()).toContain(english), { timeout: 3000 });
    changeToGerman();
    await vi.waitFor(() => expect(shown()).toContain(german), { timeout: 3000 });
    expect(shown()).not.toContain(english);
    // The navigation above switched too, and the page is still the one shown.
    expect(navButton(content, page).texts()).toContain(nav);
    expect(navButton(content, page).getAttribute('aria-current')).toBe('page');
  });

  it('the capture page’s delay picker', async () => {
    const content = await mainWindowIn('en');
    const picker = () => content.find((e) => e.localName === 'select');
    expect(picker()!.getAttribute('aria-label')).toBe('Capture after…');
    expect(picker()!.texts()).toEqual(['Capture after…', 'Capture after…', 'Off', '3 s', '5 s', '10 s']);
    changeToGerman();
    await vi.waitFor(() => expect(picker()!.getAttribute('aria-label')).toBe('Aufnehmen nach…'), { timeout: 3000 });
    expect(picker()!.texts()).toEqual(['Aufnehmen nach…', 'Aufnehmen nach…', 'Aus', '3 s', '5 s', '10 s']);
  });
});

describe('the setup page after a change saved elsewhere', () => {
  it('saves its shortcuts over the language saved meanwhile, not the one it opened with', async () => {
    const content = await mainWindowIn('en');
    const marked = (name: string) => () => content.find((e) => e.getAttribute(name) !== null);
    navButton(content, 'settings').dispatch('click');
    await vi.waitFor(() => expect(marked('data-show-setup')()).not.toBeNull(), { timeout: 3000 });
    marked('data-show-setup')()!.dispatch('click');
    await vi.waitFor(() => expect(marked('data-next')()).not.toBeNull(), { timeout: 3000 });
    changeToGerman();
    await vi.waitFor(() => expect(marked('data-next')()!.texts()).toContain('Weiter'), { timeout: 3000 });
    const removal = () => content.find((e) => e.getAttribute('data-remove-shortcut') === 'fullscreenSave:0');
    removal()!.dispatch('click');
    await vi.waitFor(() => expect(removal()).toBeNull(), { timeout: 3000 });
    marked('data-next')()!.dispatch('click');
    const save = () => sent.find((call) => call.command === 'save_settings');
    await vi.waitFor(() => expect(save()).toBeDefined(), { timeout: 3000 });
    const saved = save()!.args.settings as { language: string; shortcuts: Record<string, string[]> };
    expect(saved.shortcuts.fullscreenSave).toEqual([]);
    expect(saved.language).toBe('de-DE');
  });
});
