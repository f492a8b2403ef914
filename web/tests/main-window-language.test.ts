import { beforeAll, describe, expect, it, vi } from 'vitest';
import { changeToGerman, mountStudioPanelIn, startIn } from './language-shell';

// The main window draws with signals, which let a view whose props did not
// change skip drawing.
import '@preact/signals';

let bridge: typeof import('../src/bridge');
beforeAll(async () => {
  bridge = await import('../src/bridge');
});

describe('an open media review follows a language change', () => {
  it('media review', async () => {
    const content = await startIn('en');
    const { mountMediaReview } = await import('../src/media-review/index');
    const unmount = mountMediaReview(
      content as unknown as HTMLElement,
      { id: 'h1', location: '/tmp/shot.png' },
      'image',
      () => {},
    );
    expect(content.texts()).toContain('Back to history');
    // A notice shown at the change is read again in the new language.
    content.find((e) => e.localName === 'img')!.dispatch('error');
    const failed = 'Could not open the file. It may have moved, been deleted or use an unsupported format.';
    await vi.waitFor(() => expect(content.texts()).toContain(failed), { timeout: 3000 });
    // The window that holds the review follows the settings; the review redraws.
    const stop = await bridge.followSettingsChanges(() => {});
    changeToGerman();
    await vi.waitFor(() => expect(content.texts()).toContain('Zurück zum Verlauf'), { timeout: 3000 });
    expect(content.texts()).not.toContain('Back to history');
    expect(content.texts()).toContain(
      'Die Datei konnte nicht geöffnet werden. Sie wurde möglicherweise verschoben oder gelöscht oder hat ein nicht unterstütztes Format.',
    );
    expect(content.texts()).not.toContain(failed);
    stop();
    unmount();
  });
});

describe('an open studio panel follows a language change', () => {
  it('studio panel', async () => {
    const content = await startIn('en');
    const panel = await mountStudioPanelIn(content);
    expect(content.texts()).toContain('Styled video');
    const stop = await bridge.followSettingsChanges(() => {});
    changeToGerman();
    await vi.waitFor(() => expect(content.texts()).toContain('Gestaltetes Video'), { timeout: 3000 });
    expect(content.texts()).not.toContain('Styled video');
    stop();
    await panel.unmount();
  });
});
