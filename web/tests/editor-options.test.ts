import { describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { FakeElement, installFakeDocument } from './fake-dom';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { EditorSession } from '../src/editor/session';
import { RulerOptions } from '../src/editor/view-tools';
import { MarkerInputs } from '../src/editor/view';

vi.stubGlobal('window', { addEventListener() {}, removeEventListener() {}, setTimeout, clearTimeout });
const { body } = installFakeDocument();

// A session on a small blank picture, its texts in English.
async function englishSession(): Promise<EditorSession> {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
  const session = new EditorSession();
  session.reset([], 1, { data: new Uint8ClampedArray(40 * 30 * 4), width: 40, height: 30 });
  return session;
}

// The ruler's options show the session's guides, which are no signal: a
// change of them alone must still reach the options.
describe('the ruler options follow the guides', () => {
  it.each([
    ['a guide added', (s: EditorSession) => s.addGuideAtPointer(false), true],
    ['the guides cleared', (s: EditorSession) => s.clearGuides(), false],
  ])('shows Clear guides as it should after %s', async (_, change, shown) => {
    const session = await englishSession();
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

// A number typed past the marker's limits was dropped without a word: the
// field kept showing it while the next marker took another number.
describe('the next marker number typed', () => {
  it.each([
    ['past the largest', '73456', 9999],
    ['below the smallest', '0', 1],
    ['with a fraction', '7.6', 8],
    ['within the limits', '42', 42],
  ])('%s is the number the next marker gets, and the field shows it', async (_, typed, next) => {
    const session = await englishSession();
    session.chooseTool('marker');
    session.setNextMarkerNumber(5);
    const content = new FakeElement('div');
    body.appendChild(content);
    render(h(MarkerInputs, { session, busy: false }), content as unknown as Element);
    const field = content.find((e) => e.localName === 'input' && e.getAttribute('type') === 'number')!;
    const input = field as unknown as { value: string };
    input.value = typed;
    field.dispatch('change');
    expect(session.history.nextMarkerNumber()).toBe(next);
    await vi.waitFor(() => expect(input.value).toBe(String(next)), { timeout: 3000 });
    render(null, content as unknown as Element);
  });
});
