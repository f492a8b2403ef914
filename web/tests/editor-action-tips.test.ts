import { describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { FakeElement, installFakeDocument } from './fake-dom';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { ActionBar, type ActionBarProps } from '../src/editor/view-actions';

vi.stubGlobal('window', { addEventListener() {}, removeEventListener() {}, setTimeout, clearTimeout });
// The open menu places itself; its place is no matter here.
vi.stubGlobal('getComputedStyle', () => ({ direction: 'ltr', position: 'fixed' }));
const { body } = installFakeDocument();

const props = (change: Partial<ActionBarProps>): ActionBarProps => ({
  busy: false,
  primary: 'save',
  onOutput: () => {},
  onCancel: () => {},
  questionOpen: false,
  shell: true,
  pins: true,
  documentPage: false,
  escapeAction: 'discard',
  onAsk: null,
  onFind: null,
  onBackground: null,
  framed: false,
  cropping: false,
  onCrop: null,
  onShare: null,
  onCursor: null,
  onQuickSettings: () => {},
  onOverview: () => {},
  ...change,
});

async function bar(change: Partial<ActionBarProps>): Promise<FakeElement> {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
  const content = new FakeElement('div');
  body.appendChild(content);
  render(h(ActionBar, props(change)), content as unknown as Element);
  return content;
}

const button = (content: FakeElement, match: (e: FakeElement) => boolean) =>
  content.find((e) => e.localName === 'button' && match(e));

// Once a press opens a question or a menu, the pressed button's tooltip must
// be gone, or focus coming back to it would show the tooltip over what opened.
describe('the action bar’s tooltips', () => {
  it.each([
    ['discard', false, 'Cancel (Esc)'],
    ['discard', true, null],
    ['copy', false, 'Cancel'],
    ['copy', true, null],
  ])('Escape set to %s, question open %s: Cancel’s tooltip is %j', async (escapeAction, questionOpen, tip) => {
    const content = await bar({ escapeAction, questionOpen });
    const cancel = button(content, (e) => e.getAttribute('data-action') === 'cancel');
    expect(cancel).not.toBeNull();
    expect(cancel!.getAttribute('data-tip')).toBe(tip);
    render(null, content as unknown as Element);
  });

  it('Cancel’s tooltip comes back once the question is answered', async () => {
    const content = await bar({ questionOpen: true });
    render(h(ActionBar, props({ questionOpen: false })), content as unknown as Element);
    const cancel = button(content, (e) => e.getAttribute('data-action') === 'cancel');
    expect(cancel!.getAttribute('data-tip')).toBe('Cancel (Esc)');
    render(null, content as unknown as Element);
  });

  it('"More actions" has its tooltip while closed and none while its menu is open', async () => {
    const content = await bar({});
    const more = () => button(content, (e) => e.getAttribute('data-menu') === 'more-actions');
    expect(more()!.getAttribute('data-tip')).toBe('Export, share, background and settings');
    more()!.dispatch('click');
    await vi.waitFor(() => expect(more()!.getAttribute('aria-expanded')).toBe('true'), { timeout: 3000 });
    expect(more()!.getAttribute('data-tip')).toBeNull();
    render(null, content as unknown as Element);
  });

  it('the Background item says what the background does', async () => {
    const content = await bar({ onBackground: () => {} });
    button(content, (e) => e.getAttribute('data-menu') === 'more-actions')!.dispatch('click');
    const background = () => button(content, (e) => e.getAttribute('data-action') === 'background');
    await vi.waitFor(() => expect(background()).not.toBeNull(), { timeout: 3000 });
    expect(background()!.getAttribute('data-tip')).toBe('Add padding, rounded corners and backdrop');
    render(null, content as unknown as Element);
  });
});
