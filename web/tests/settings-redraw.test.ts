import { describe, expect, it, vi } from 'vitest';
import type { FakeElement } from './fake-dom';
import { startIn } from './language-shell';

// Views that decide from a draft edited in place draw again after each edit:
// what they show follows the draft, not the first drawing.

const typeInto = (field: FakeElement, text: string) => {
  (field as unknown as { value: string }).value = text;
  field.dispatch('input');
};
const byAttribute = (content: FakeElement, name: string, value?: string) =>
  content.find((e) => e.attributes.has(name) && (value === undefined || e.getAttribute(name) === value));

describe('the upload tab', () => {
  it('takes the secret notice away once an edit of the endpoint is undone', async () => {
    const content = await startIn('en');
    const { normalizeSettings } = await import('../src/bridge/settings');
    const { mountSettings, selectSettingsTab } = await import('../src/settings/index');
    const saved = normalizeSettings({
      onboarded: true,
      uploadDestinations: [
        {
          id: 'h1',
          name: 'Host',
          endpoint: 'https://up.example.com',
          proxyUrl: '',
          kind: 'customHttp',
          method: 'POST',
          fileField: 'image',
          headers: [{ name: 'Authorization', value: '', secret: true, credentialId: 'c1' }],
          fields: [],
          query: [],
          response: { type: 'json', path: '/url' },
        },
      ],
      defaultUploadDestination: 'h1',
    });
    const element = content as unknown as HTMLElement;
    mountSettings(element, saved, async (record) => record);
    selectSettingsTab(element, 'upload');
    const endpoint = () => byAttribute(content, 'id', 'upload-endpoint');
    const secret = () =>
      byAttribute(content, 'data-entry', 'headers-0')!.find((e) => e.getAttribute('type') === 'password');
    await vi.waitFor(() => expect(endpoint()).not.toBeNull(), { timeout: 3000 });
    expect(secret()!.getAttribute('placeholder')).toBe('Saved');

    typeInto(endpoint()!, 'https://up.example.comx');
    await vi.waitFor(() => expect(byAttribute(content, 'data-reentry')).not.toBeNull(), { timeout: 3000 });
    expect(secret()!.getAttribute('placeholder')).toBe('');

    typeInto(endpoint()!, 'https://up.example.com');
    await vi.waitFor(() => expect(secret()!.getAttribute('placeholder')).toBe('Saved'), { timeout: 3000 });
    await vi.waitFor(() => expect(byAttribute(content, 'data-reentry')).toBeNull(), { timeout: 3000 });
  });
});

describe('the first-run setup', () => {
  it('shows the default folder once "Use default" emptied the chosen one', async () => {
    // The setup polls its status on a timer of the window.
    Object.assign(window, { setInterval, clearInterval });
    const content = await startIn('en', { setup_status: { screenAccess: null, printScreenOpensSnipping: false } });
    const { normalizeSettings } = await import('../src/bridge/settings');
    const { mountFirstRun } = await import('../src/first-run/index');
    const settings = normalizeSettings({
      onboarded: false,
      saveDirectory: '/home/me/Shots',
      imageDestination: 'folder',
    });
    mountFirstRun(content as unknown as HTMLElement, {
      settings,
      platform: 'linux',
      onSaved() {},
      onSaveShortcuts: async (record) => record,
      onFinish() {},
      onShortcuts() {},
      onError() {},
    });
    const next = () => byAttribute(content, 'data-next');
    await vi.waitFor(() => expect(next()).not.toBeNull(), { timeout: 3000 });
    next()!.dispatch('click');
    const folder = () => byAttribute(content, 'data-folder', 'image');
    await vi.waitFor(() => expect(folder()?.texts()).toEqual(['/home/me/Shots']), { timeout: 3000 });
    const useDefault = content.find((e) => e.localName === 'button' && e.texts().includes('Use default'));
    expect(useDefault).not.toBeNull();
    useDefault!.dispatch('click');
    await vi.waitFor(() => expect(folder()?.texts()).toEqual(['Pictures / Quillex']), { timeout: 3000 });
    expect(content.find((e) => e.localName === 'button' && e.texts().includes('Use default'))).toBeNull();
  });
});

describe('the PDF options', () => {
  it('show the text that stays once a band or watermark text is left blank', async () => {
    const content = await startIn('en');
    const { render, h } = await import('preact');
    const { normalizePdfOptions } = await import('../src/document-settings/options');
    const { PdfOptionsEditor } = await import('../src/document-settings/editor');
    let stored = normalizePdfOptions({
      header: { template: '{title}' },
      watermark: { text: 'Confidential' },
    });
    const draw = () =>
      render(
        h(PdfOptionsEditor, {
          options: stored,
          onChange: (next) => {
            stored = next;
            draw();
          },
        }),
        content as unknown as HTMLElement,
      );
    draw();
    for (const [id, kept] of [
      ['pdf-watermark-text', 'Confidential'],
      ['pdf-header-text', '{title}'],
    ]) {
      const field = () => byAttribute(content, 'id', id)! as unknown as FakeElement & { value: string };
      await vi.waitFor(() => expect(field()).not.toBeNull(), { timeout: 3000 });
      typeInto(field(), '');
      await vi.waitFor(() => expect(field().value).toBe(''), { timeout: 3000 });
      field().dispatch('blur');
      await vi.waitFor(() => expect(field().value).toBe(kept), { timeout: 3000 });
    }
    expect(stored.watermark!.text).toBe('Confidential');
    expect(stored.header!.template).toBe('{title}');
  });
});
