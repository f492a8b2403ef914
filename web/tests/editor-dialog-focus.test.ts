// The editor's dialogs take the keyboard focus as they open: without it
// Escape and the arrow keys reach the view behind, not the dialog.
import { describe, expect, it, vi } from 'vitest';
import { h, render, type ComponentChild } from 'preact';
import { FakeElement, installFakeDocument } from './fake-dom';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { AskAiDialog } from '../src/editor/ask-ai';
import { KeyOverviewDialog } from '../src/editor/view-dialogs';
import { BackgroundDialog } from '../src/editor/background-dialog';
import { DEFAULT_LOOK, noPresets } from '../src/editor/background';

vi.stubGlobal('window', { addEventListener() {}, removeEventListener() {}, setTimeout, clearTimeout });
const { body } = installFakeDocument();
const page = globalThis.document as unknown as { activeElement: FakeElement | null };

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
    // Its first control is a list the arrow keys would change at once.
    [
      'the background dialog focuses itself, not its style list',
      () =>
        h(BackgroundDialog, {
          look: DEFAULT_LOOK,
          presets: noPresets(),
          source: { width: 10, height: 10, paint: () => {} },
          onLook: () => {},
          onPresets: () => {},
          onReload: () => {},
          onClose: () => {},
        }),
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
