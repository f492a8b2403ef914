// A view that shows what the back end holds reads it again after its own
// actions that change it and when the back end may have changed it; a busy
// state disables every action it covers. Each view mounted as its window
// mounts it.
import { describe, expect, it, vi } from 'vitest';
import type { FakeElement } from './fake-dom';
import { emitNow, emitToWindow, mainWindowIn, sent, startIn, videoReviewIn } from './language-shell';

const text = (e: FakeElement) => e.textContent.trim();
const button = (root: FakeElement, label: string) => root.find((e) => e.localName === 'button' && text(e) === label);
const byAttribute = (root: FakeElement, name: string) => root.find((e) => e.attributes.has(name));
const disabled = (e: FakeElement | null) => e !== null && e.getAttribute('disabled') !== null;

// The settings page on its AI tab over a back end whose key store and agent
// inbox the test changes.
async function aiTab() {
  const back = { keys: { openai: false } as Record<string, boolean>, inbox: 0 };
  const content = await startIn('en', {
    ai_key_status: () => Promise.resolve({ ...back.keys }),
    ai_set_key: () => {
      const { args } = sent.at(-1)!;
      back.keys[args.provider as string] = args.key !== '';
      return Promise.resolve(null);
    },
    mcp_setup_info: () =>
      Promise.resolve({ cliPath: '/usr/bin/quillex-cli', configJson: '{}', inboxCount: back.inbox }),
    mcp_clear_inbox: () => Promise.resolve(0),
  });
  const { normalizeSettings } = await import('../src/bridge/settings');
  const { mountSettings, selectSettingsTab } = await import('../src/settings/index');
  const saved = normalizeSettings({ onboarded: true, aiProvider: 'openai' });
  const element = content as unknown as HTMLElement;
  mountSettings(element, saved, async (record) => record);
  selectSettingsTab(element, 'ai');
  await vi.waitFor(() => expect(byAttribute(content, 'data-key-status')).not.toBeNull(), { timeout: 3000 });
  return { content, back };
}

describe('the AI tab', () => {
  it('shows a key stored by "Save changes" as stored', async () => {
    const { content } = await aiTab();
    const status = () => text(byAttribute(content, 'data-key-status')!);
    expect(status()).toBe('Not set');
    expect(disabled(byAttribute(content, 'data-clear-key'))).toBe(true);
    const field = content.find((e) => e.getAttribute('id') === 'ai-key')!;
    (field as unknown as { value: string }).value = 'sk-typed';
    field.dispatch('input');
    await vi.waitFor(() => expect(disabled(button(content, 'Save changes'))).toBe(false), { timeout: 3000 });
    content.find((e) => e.localName === 'form')!.dispatch('submit');
    await vi.waitFor(() => expect(content.texts()).toContain('Settings saved.'), { timeout: 3000 });
    await vi.waitFor(() => expect(status()).toBe('Saved'), { timeout: 3000 });
    expect(disabled(byAttribute(content, 'data-clear-key'))).toBe(false);
  });

  it('counts an image that reached the agent inbox while the tab was open', async () => {
    const { content, back } = await aiTab();
    const count = () => text(byAttribute(content, 'data-inbox-count')!);
    const clear = () => button(content, 'Clear inbox');
    await vi.waitFor(() => expect(count()).toBe('0 image(s) in agent inbox'), { timeout: 3000 });
    expect(disabled(clear())).toBe(true);
    // The editor's window sent one; the main window comes back to the front.
    back.inbox = 1;
    emitToWindow('focus');
    await vi.waitFor(() => expect(count()).toBe('1 image(s) in agent inbox'), { timeout: 3000 });
    expect(disabled(clear())).toBe(false);
  });
});

describe('the media review during a styled export', () => {
  it('disables every export the running one covers', async () => {
    const { content, dispose } = await videoReviewIn();
    const exports = ['Save current frame', 'Export GIF', 'Save as', 'Export share page', 'Save a copy'];
    await vi.waitFor(() => expect(button(content, 'Export styled video')).not.toBeNull(), { timeout: 3000 });
    for (const label of exports) expect([label, disabled(button(content, label))]).toEqual([label, false]);
    // The export stays running: `export_studio` is never answered.
    button(content, 'Export styled video')!.dispatch('click');
    await vi.waitFor(() => expect(sent.some((s) => s.command === 'export_studio')).toBe(true), { timeout: 3000 });
    await vi.waitFor(() => expect(exports.filter((label) => !disabled(button(content, label)))).toEqual([]), {
      timeout: 3000,
    });
    dispose();
  });
});

// The main window's Record page over a back end whose upload destinations
// and recording profiles the test changes, as the Settings page, another
// window or the command line changes them.
async function recordPage() {
  const { sourcesAnswer, statusAnswer, NO_CAMERAS } = await import('./recording-answers');
  const back = {
    destinations: [] as Array<{ id: string; name: string; consent: string }>,
  };
  const content = await mainWindowIn('en', {
    recording_sources: sourcesAnswer(),
    recording_status: statusAnswer(),
    recording_cameras: NO_CAMERAS,
    recording_upload_destinations: () => Promise.resolve(structuredClone(back.destinations)),
  });
  content.find((e) => e.localName === 'button' && e.getAttribute('data-page') === 'recording')!.dispatch('click');
  await vi.waitFor(() => expect(content.texts()).toContain('Start recording'), { timeout: 3000 });
  return { content, back };
}

describe('the Record page', () => {
  it('offers an upload destination added elsewhere while it is shown', async () => {
    const { content, back } = await recordPage();
    const upload = () => content.querySelector('.rec-after')?.querySelectorAll('select')[1] ?? null;
    await vi.waitFor(
      () => expect(content.texts()).toContain('Configure an upload destination in Settings → Upload first.'),
      {
        timeout: 3000,
      },
    );
    expect(disabled(upload())).toBe(true);
    back.destinations = [{ id: 'team', name: 'Team share', consent: 'c1' }];
    emitNow('settings-changed', null);
    await vi.waitFor(() => expect(upload()?.texts()).toContain('Team share'), { timeout: 3000 });
    expect(disabled(upload())).toBe(false);
    expect(content.texts()).not.toContain('Configure an upload destination in Settings → Upload first.');
  });
});
