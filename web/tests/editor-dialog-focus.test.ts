// The editor's dialogs take the keyboard focus as they open: without it
// Escape and the arrow keys reach the view behind, not the dialog.
import { describe, expect, it, vi } from 'vitest';
import { h, render, type ComponentChild } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { FakeElement, installFakeDocument } from './fake-dom';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { AskAiDialog } from '../src/editor/ask-ai';
import { KeyOverviewDialog, QuickSettings } from '../src/editor/view-dialogs';
import { BackgroundDialog } from '../src/editor/background-dialog';
import { ScanPanel } from '../src/editor/scan-panel';
import { DEFAULT_LOOK, noPresets, type BackgroundPresets } from '../src/editor/background';
import type { Settings } from '../src/bridge/settings';

vi.stubGlobal('window', { addEventListener() {}, removeEventListener() {}, setTimeout, clearTimeout });
// the quick settings are placed beside their button before they show
vi.stubGlobal('getComputedStyle', () => ({ direction: 'ltr', position: 'absolute' }));
const { body } = installFakeDocument();
const page = globalThis.document as unknown as { activeElement: FakeElement | null };

const background = (onClose = () => {}, onPresets = (_: BackgroundPresets) => {}) =>
  h(BackgroundDialog, {
    look: { ...DEFAULT_LOOK, kind: 'gradient' },
    presets: noPresets(),
    source: { width: 40, height: 30, paint: () => {} },
    onLook: () => {},
    onPresets,
    onReload: () => {},
    onClose,
  });

// The first scan never answers here: the panel's fields stay disabled.
const scan = () =>
  h(ScanPanel, {
    snapshot: {
      crop: { x: 0, y: 0, width: 40, height: 30 },
      render: () => new Promise<Uint8Array>(() => {}),
      current: () => true,
    },
    onBoxes: () => {},
    onApply: () => {},
    onClose: () => {},
  });

const quickSettings = () => {
  const dock = new FakeElement('div');
  const button = new FakeElement('button');
  button.setAttribute('data-menu', 'more-actions');
  dock.appendChild(button);
  // loaded settings: a control disabled until they come takes no focus
  return h(QuickSettings, {
    settings: { format: 'png', showCursor: false, rememberRegion: false } as Settings,
    save: async () => null,
    notify: () => {},
    busy: false,
    onClose: () => {},
    frame: { dock: () => dock as unknown as Element, monitor: () => ({ x: 0, y: 0, width: 800, height: 600 }) },
  });
};

const ask = (provider: string) =>
  h(AskAiDialog, {
    settings: { aiProvider: provider, aiModel: '', aiDefaultPrompt: '' },
    image: async () => 'data:image/png;base64,AA==',
    sendToAgent: async () => null,
    onClose: () => {},
  });

describe('a dialog of the editor, as it opens', () => {
  it.each<[string, () => ComponentChild, (e: FakeElement) => boolean]>([
    ['Ask AI focuses its prompt', () => ask('openai'), (e) => e.localName === 'textarea'],
    [
      'Ask AI with the agent inbox alone focuses its close button',
      () => ask('mcp'),
      (e) => e.localName === 'button' && e.getAttribute('aria-label') === 'Close',
    ],
    // Cancel is its only control and sits at the end: focusing it would
    // open the overview scrolled to its last row.
    [
      'the key overview focuses its list, not Cancel at its end',
      () => h(KeyOverviewDialog, { bindings: {}, onClose: () => {} }),
      (e) => e.localName === 'dl',
    ],
    [
      'Find sensitive data focuses itself while its first scan runs',
      () => scan(),
      (e) => e.getAttribute('role') === 'dialog',
    ],
    [
      'the quick settings, hidden until placed, focus their first control once they show',
      quickSettings,
      (e) => e.localName === 'select' || e.localName === 'button',
    ],
    // Its first control is a list the arrow keys would change at once.
    [
      'the Background dialog focuses itself, not its style list',
      () => background(),
      (e) => e.getAttribute('role') === 'dialog',
    ],
  ])('%s', async (_, dialog, expected) => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    page.activeElement = null;
    const content = new FakeElement('div');
    body.appendChild(content);
    render(dialog(), content as unknown as Element);
    await vi.waitFor(() => expect(page.activeElement && expected(page.activeElement)).toBe(true), { timeout: 3000 });
    expect(content.contains(page.activeElement)).toBe(true);
    render(null, content as unknown as Element);
  });
});

describe('a dialog of the editor, as it closes', () => {
  it.each<[string, () => ComponentChild]>([
    ['Ask AI', () => ask('openai')],
    ['the key overview', () => h(KeyOverviewDialog, { bindings: {}, onClose: () => {} })],
    ['the Background dialog', () => background()],
    ['Find sensitive data', () => scan()],
  ])('%s gives the focus back to the button that opened it', async (_, dialog) => {
    // The view disables its buttons while a dialog is open, and a disabled
    // button loses the focus as the dialog is drawn.
    const DisablesOpener = () => {
      useLayoutEffect(() => {
        page.activeElement = body;
      }, []);
      return dialog();
    };
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    const opener = new FakeElement('button');
    body.appendChild(opener);
    opener.focus();
    const content = new FakeElement('div');
    body.appendChild(content);
    render(h(DisablesOpener, {}), content as unknown as Element);
    await vi.waitFor(() => expect(content.contains(page.activeElement)).toBe(true), { timeout: 3000 });
    render(null, content as unknown as Element);
    await vi.waitFor(() => expect(page.activeElement).toBe(opener), { timeout: 3000 });
    opener.remove();
  });
});

describe('the name form of the Background dialog', () => {
  const button = (content: FakeElement, text: string) =>
    content.find((e) => e.localName === 'button' && e.textContent === text)!;
  const presetChoice = (content: FakeElement) =>
    content.find((e) => e.localName === 'select' && e.textContent.startsWith('Current look'))!;

  const opened = async () => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    const closed = vi.fn();
    const saved = vi.fn();
    const content = new FakeElement('div');
    body.appendChild(content);
    render(background(closed, saved), content as unknown as Element);
    await vi.waitFor(() => expect(page.activeElement?.getAttribute('role')).toBe('dialog'), { timeout: 3000 });
    button(content, 'Save as preset').fire('click');
    // the name field takes the keys as the form opens
    await vi.waitFor(() => expect(page.activeElement?.getAttribute('type')).toBe('text'), { timeout: 3000 });
    return { content, closed, saved, name: page.activeElement! };
  };

  it('leaves only the form on Escape, and hands the focus to the preset choice', async () => {
    const { content, closed, name } = await opened();
    name.fire('keydown', { key: 'Escape' });
    await vi.waitFor(() => expect(content.find((e) => e.localName === 'form')).toBeNull(), { timeout: 3000 });
    expect(closed).not.toHaveBeenCalled();
    expect(page.activeElement).toBe(presetChoice(content));
    // a second Escape leaves the dialog
    presetChoice(content).fire('keydown', { key: 'Escape' });
    expect(closed).toHaveBeenCalledTimes(1);
    render(null, content as unknown as Element);
  });

  it('saves the named look and hands the focus to the preset choice, not the page', async () => {
    const { content, saved, name } = await opened();
    (name as unknown as { value: string }).value = '  Launch  ';
    name.fire('input');
    await vi.waitFor(() => expect(button(content, 'Save').getAttribute('disabled')).toBeNull(), { timeout: 3000 });
    content.find((e) => e.localName === 'form')!.fire('submit');
    await vi.waitFor(() => expect(saved).toHaveBeenCalled(), { timeout: 3000 });
    const stored = saved.mock.calls[0][0] as BackgroundPresets;
    expect(stored.items.map((p) => p.name)).toEqual(['Launch']);
    expect(content.find((e) => e.localName === 'form')).toBeNull();
    expect(page.activeElement).toBe(presetChoice(content));
    render(null, content as unknown as Element);
  });
});
