import { describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { FakeElement, installFakeDocument } from './fake-dom';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { EditorSession } from '../src/editor/session';
import { RulerOptions } from '../src/editor/view-tools';

vi.stubGlobal('window', { addEventListener() {}, removeEventListener() {}, setTimeout, clearTimeout });
const { body } = installFakeDocument();

// The ruler's options show the session's guides, which are no signal: a
// change of them alone must still reach the options.
describe('the ruler options follow the guides', () => {
  it.each([
    ['a guide added', (s: EditorSession) => s.addGuideAtPointer(false), true],
    ['the guides cleared', (s: EditorSession) => s.clearGuides(), false],
  ])('shows Clear guides as it should after %s', async (_, change, shown) => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
    const session = new EditorSession();
    session.reset([], 1, { data: new Uint8ClampedArray(40 * 30 * 4), width: 40, height: 30 });
    session.chooseTool('ruler');
    if (!shown) session.addGuideAtPointer(false);
    const content = new FakeElement('div');
    body.appendChild(content);
    render(h(RulerOptions, { session, busy: false }), content as unknown as Element);
    const clear = () => content.find((e) => e.localName === 'button' && e.textContent === 'Clear guides');
    expect(clear() !== null).toBe(!shown);
    change(session);
    await vi.waitFor(() => expect(clear() !== null).toBe(shown), { timeout: 3000 });
    render(null, content as unknown as Element);
  });
});
