import { describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { FakeElement, installFakeDocument } from './fake-dom';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { EditorSession } from '../src/editor/session';
import { formPlace, SizeBadge } from '../src/editor/typed-size';
import { handleEditorKey } from '../src/editor/input';

vi.stubGlobal('window', { addEventListener() {}, removeEventListener() {}, setTimeout, clearTimeout });
vi.stubGlobal('innerWidth', 1000);
vi.stubGlobal('innerHeight', 700);
const { body } = installFakeDocument();
// a field's text selected with its focus
(FakeElement.prototype as unknown as { select: () => void }).select = () => {};

// The windowed editor's badge on a 400 x 300 picture, its texts in English.
async function badge(savedSizes: Array<{ name: string; width: number; height: number }> = []) {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
  const session = new EditorSession();
  session.reset([], 1, { data: new Uint8ClampedArray(400 * 300 * 4), width: 400, height: 300 });
  const content = new FakeElement('div');
  body.appendChild(content);
  const draw = () => render(h(SizeBadge, { session, disabled: false, savedSizes }), content as unknown as Element);
  draw();
  const button = () => content.find((e) => e.localName === 'button' && e.classList.contains('editor-dimensions'))!;
  const form = () => content.find((e) => e.localName === 'form');
  const field = (name: string) => content.find((e) => e.localName === 'input' && e.getAttribute('name') === name)!;
  const type = (name: string, text: string) => {
    (field(name) as unknown as { value: string }).value = text;
    field(name).dispatch('input');
  };
  return { session, content, button, form, field, type, draw };
}

describe('the windowed editor dimensions badge', () => {
  it('shows the size of the area, which a crop makes smaller', async () => {
    const { session, button, draw } = await badge();
    expect(button().textContent).toBe('400 × 300 px');
    session.setArea({ x: 10, y: 20, width: 114, height: 65 });
    draw();
    await vi.waitFor(() => expect(button().textContent).toBe('114 × 65 px'));
  });

  it.each<[string, Record<string, string>, { x: number; y: number; width: number; height: number }, boolean]>([
    [
      'a size that fits becomes the area and closes the form',
      { width: '200', height: '100' },
      { x: 0, y: 0, width: 200, height: 100 },
      false,
    ],
    [
      'a place and size that fit',
      { width: '50', height: '40', x: '30', y: '60' },
      { x: 30, y: 60, width: 50, height: 40 },
      false,
    ],
    [
      'a size larger than the picture is adjusted and the form stays',
      { width: '900' },
      { x: 0, y: 0, width: 400, height: 300 },
      true,
    ],
    [
      'a blank field keeps its value but counts as adjusted',
      { width: '' },
      { x: 0, y: 0, width: 400, height: 300 },
      true,
    ],
  ])('%s', async (_, typed, area, stays) => {
    const { session, button, form, field, type } = await badge();
    button().dispatch('click');
    await vi.waitFor(() => expect(form()).not.toBeNull());
    // the width field takes the focus
    expect(document.activeElement).toBe(field('width'));
    for (const [name, text] of Object.entries(typed)) type(name, text);
    form()!.dispatch('submit');
    await vi.waitFor(() => expect(session.area()).toEqual(area));
    if (stays) {
      await vi.waitFor(() => expect(form()?.texts()).toContain('Values were adjusted to fit the capture.'));
      expect((field('width') as unknown as { value: string }).value).toBe(String(area.width));
    } else {
      await vi.waitFor(() => expect(form()).toBeNull());
      expect(document.activeElement).toBe(button());
    }
  });

  it('a saved size chosen from the list becomes the area', async () => {
    const { session, button, content, form } = await badge([{ name: 'Small', width: 120, height: 80 }]);
    button().dispatch('click');
    await vi.waitFor(() => expect(form()).not.toBeNull());
    const list = content.find((e) => e.localName === 'select')! as unknown as FakeElement & { value: string };
    list.value = '0';
    list.dispatch('change');
    // centred on the area it replaces
    await vi.waitFor(() => expect(session.area()).toEqual({ x: 140, y: 110, width: 120, height: 80 }));
    await vi.waitFor(() => expect(form()).toBeNull());
  });

  it('Escape closes the form, gives the focus back and keeps its keys from the editor', async () => {
    const { button, form, field } = await badge();
    const editorKeys = vi.fn();
    (body as FakeElement).addEventListener('keydown', editorKeys);
    button().dispatch('click');
    await vi.waitFor(() => expect(form()).not.toBeNull());
    field('width').fire('keydown', { key: 'Escape' });
    await vi.waitFor(() => expect(form()).toBeNull());
    expect(document.activeElement).toBe(button());
    expect(editorKeys).not.toHaveBeenCalled();
  });
});

describe('the typed-size key in the windowed editor', () => {
  it('opens the form as a click on the badge does', async () => {
    const { session, form, field } = await badge();
    const key = { key: 'd', code: 'KeyD', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false };
    const hosts = { output: () => {}, escape: () => {}, overview: () => {} };
    expect(handleEditorKey(key as never, session, {}, hosts)).toBe(true);
    await vi.waitFor(() => expect(form()).not.toBeNull());
    expect(document.activeElement).toBe(field('width'));
  });
});

describe('the typed-size form place', () => {
  it.each([
    ['below the button where it fits', { left: 100, top: 40, bottom: 70 }, { left: 100, top: 76 }],
    ['above it at the bottom of the window', { left: 100, top: 650, bottom: 680 }, { left: 100, top: 444 }],
    ['inside the right margin', { left: 900, top: 650, bottom: 680 }, { left: 652, top: 444 }],
  ])('%s', (_, button, place) => {
    expect(formPlace(button, { width: 340, height: 200 }, { width: 1000, height: 700 })).toEqual(place);
  });
});
