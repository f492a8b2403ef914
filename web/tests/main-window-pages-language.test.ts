import { describe, expect, it, vi } from 'vitest';
import type { FakeElement } from './fake-dom';
import { changeToGerman, mainWindowIn } from './language-shell';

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
