// Every number, time and pixel field of every view, found from the views'
// sources, gets an empty text, a text that is no number, a number below its
// minimum, one above its maximum and a fraction where whole numbers are
// asked, and is left. What it shows then is what the view keeps (or the
// view says why it refuses the value), and what the view keeps changes only
// where the view stores a clamped value. An empty text is never 0.
import { readdirSync, readFileSync } from 'node:fs';
import ts from 'typescript';
import { h, render } from 'preact';
import { describe, expect, it, vi } from 'vitest';
import { FakeElement } from './fake-dom';
import { mountStudioPanelIn, sent, startIn, studioAnswers, videoReviewIn } from './language-shell';

const SRC = new URL('../src/', import.meta.url);
// The field itself, which every other site uses.
const WIDGET = 'view/number-input.tsx';

// Each place in the views' sources that draws a number field, as "file:n"
// (its n-th number field, counted from the top).
function numberFieldSites(): string[] {
  const sites: string[] = [];
  for (const path of readdirSync(SRC, { recursive: true }) as string[]) {
    if (!path.endsWith('.tsx') || path === WIDGET) continue;
    const file = ts.createSourceFile(path, readFileSync(new URL(path, SRC), 'utf8'), ts.ScriptTarget.Latest, true, 4);
    let count = 0;
    const visit = (node: ts.Node) => {
      if (ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node)) {
        const tag = node.tagName.getText();
        const type = node.attributes.properties.find((p) => ts.isJsxAttribute(p) && p.name.getText() === 'type') as
          ts.JsxAttribute | undefined;
        const number = tag === 'input' && /^["']number["']$/.test(type?.initializer?.getText() ?? '');
        // a whole-number text field, which its form checks when applied
        const mode = node.attributes.properties.find(
          (p) => ts.isJsxAttribute(p) && p.name.getText().toLowerCase() === 'inputmode',
        ) as ts.JsxAttribute | undefined;
        const numeric = tag === 'input' && /^["']numeric["']$/.test(mode?.initializer?.getText() ?? '');
        if (tag === 'NumberInput' || number || numeric) sites.push(`${path}:${++count}`);
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return sites.sort();
}

type Root = FakeElement;
const text = (e: FakeElement) => e.textContent.trim();
const inputIn = (e: FakeElement | null) => e?.find((x) => x.localName === 'input') ?? null;
// The field of a label whose own text (a span, or the label's first text) is `name`.
const labelled = (root: Root, name: string) =>
  inputIn(
    root.find(
      (e) =>
        e.localName === 'label' &&
        (e.childNodes[0]?.textContent.trim() === name ||
          e.find((s) => s.localName === 'span' && text(s) === name) !== null),
    ),
  );
const byAttribute = (root: Root, name: string, value: string) => root.find((e) => e.getAttribute(name) === value);
const shownIn = (field: FakeElement) => (field as unknown as { value: string }).value;

// Types `typed` into the field and leaves it, as the keyboard does: the
// typing is drawn before the field is left.
async function typeAndLeave(field: FakeElement, typed: string) {
  field.focus();
  (field as unknown as { value: string }).value = typed;
  field.dispatch('input');
  await new Promise((drawn) => setTimeout(drawn, 20));
  field.dispatch('change');
  field.dispatch('blur');
  field.blur();
}

interface Mounted {
  root: Root;
  // The field, found again after each drawing.
  field(): FakeElement | null;
  // What the view keeps for the field.
  kept(): Promise<number>;
  // Where the view answers a refused value with a message: whether it shows.
  says?(): Promise<boolean>;
  unmount(): Promise<void> | void;
}

interface Field {
  site: string;
  name: string;
  min: number;
  max: number;
  whole: boolean;
  // What the view stores for a typed number past its limits (or a fraction):
  // the clamped (and rounded) number, or nothing new.
  stores: 'clamped' | 'nothing' | 'typed';
  mount(): Promise<Mounted>;
}

// The studio panel over a 1000 × 500 recording with a selected redaction
// region and a selected zoom with a fixed point; the panel's own state.
async function studio(find: (root: Root) => FakeElement | null, read: (state: StudioState) => number) {
  const content = await startIn(
    'en',
    studioAnswers({
      look: { kind: 'solid', color: '#112233', padding: 40 },
      zoom: [{ start: 1, end: 3, scale: 2, focus: [0.5, 0.5], auto: false }],
      redactions: [{ start: 1, end: 3, rect: [0.1, 0.2, 0.3, 0.4], mode: 'blackout' }],
    }),
  );
  let state: StudioState | null = null;
  const panel = await mountStudioPanelIn(content, { onUpdate: (s: StudioState) => (state = s) });
  panel.setOpen(true);
  const region = () => content.find((e) => e.classList.contains('studio-region'));
  const zoom = () => content.find((e) => e.classList.contains('studio-zoom'));
  await vi.waitFor(() => expect(region() && zoom()).toBeTruthy(), { timeout: 3000 });
  region()!.dispatch('click');
  zoom()!.dispatch('click');
  await vi.waitFor(() => expect(find(content)).not.toBeNull(), { timeout: 3000 });
  return {
    root: content,
    field: () => find(content),
    kept: async () => read(state!),
    unmount: () => panel.unmount(),
  };
}
type StudioState = import('../src/studio/controller').StudioState;

// The media review of a 1920 × 1080 recording with its crop row open; what
// it keeps is the crop "Save a copy" sends.
async function videoReview(name: string, key: 'x' | 'y' | 'width' | 'height') {
  const { content, dispose } = await videoReviewIn({ export_review_clip: '/home/me/Videos/copy.mp4' });
  const button = (label: string) => content.find((e) => e.localName === 'button' && text(e) === label);
  await vi.waitFor(() => expect(button('Crop area')).not.toBeNull(), { timeout: 3000 });
  button('Crop area')!.dispatch('click');
  await vi.waitFor(() => expect(labelled(content, name)).not.toBeNull(), { timeout: 3000 });
  const save = () => button('Save a copy');
  return {
    root: content,
    field: () => labelled(content, name),
    kept: async () => {
      await vi.waitFor(() => expect(save()!.getAttribute('disabled')).toBeNull(), { timeout: 3000 });
      const before = sent.length;
      save()!.dispatch('click');
      await vi.waitFor(() => expect(sent.slice(before).some((s) => s.command === 'export_review_clip')).toBe(true), {
        timeout: 3000,
      });
      const edit = sent.slice(before).find((s) => s.command === 'export_review_clip')!.args.edit as {
        crop: Record<string, number> | null;
      };
      return edit.crop ? edit.crop[key] : { x: 0, y: 0, width: 1920, height: 1080 }[key];
    },
    unmount: dispose,
  };
}

// The image review of a 640 × 480 image with its crop row open: a refused
// value shows "The crop must be inside the image."; the size it keeps is the
// copy size beside the fields.
async function imageReview(name: string, key: 'width' | 'height' | 'x' | 'y') {
  const content = await startIn('en');
  const { mountMediaReview } = await import('../src/media-review/index');
  const dispose = mountMediaReview(
    content as unknown as HTMLElement,
    { id: 'h2', location: '/p/a.png' },
    'image',
    () => {},
  );
  const image = content.find((e) => e.localName === 'img')!;
  Object.assign(image, { naturalWidth: 640, naturalHeight: 480 });
  image.dispatch('load');
  const button = (label: string) => content.find((e) => e.localName === 'button' && text(e) === label);
  await vi.waitFor(() => expect(button('Crop area')).not.toBeNull(), { timeout: 3000 });
  button('Crop area')!.dispatch('click');
  await vi.waitFor(() => expect(labelled(content, name)).not.toBeNull(), { timeout: 3000 });
  return {
    root: content,
    field: () => labelled(content, name),
    kept: async () => {
      const size = content.find((e) => (e.getAttribute('aria-label') ?? '').startsWith('Copy size'))!;
      const [width, height] = text(size).split(' × ').map(Number);
      // Only the size shows; the offsets are kept while the size holds.
      return key === 'width' ? width : key === 'height' ? height : 0;
    },
    says: async () => content.texts().includes('The crop must be inside the image.'),
    unmount: dispose,
  };
}

// The settings page on a tab; what it keeps is what "Save changes" saves,
// and a refused value is said in the footer.
async function settings(
  tab: 'general' | 'file',
  find: (root: Root) => FakeElement | null,
  read: (s: Settings) => number,
) {
  const content = await startIn('en');
  const { normalizeSettings } = await import('../src/bridge/settings');
  const { mountSettings, selectSettingsTab } = await import('../src/settings/index');
  const saved = normalizeSettings({ onboarded: true, savedSizes: [{ name: 'Small', width: 640, height: 480 }] });
  let record = saved;
  let refused = false;
  const element = content as unknown as HTMLElement;
  mountSettings(element, saved, async (next) => (record = next));
  selectSettingsTab(element, tab);
  await vi.waitFor(() => expect(find(content)).not.toBeNull(), { timeout: 3000 });
  const footer = () => content.texts().join('\n');
  const save = async () => {
    const form = content.find((e) => e.localName === 'form')!;
    const before = record;
    form.dispatch('submit');
    await vi.waitFor(
      () =>
        expect(record !== before || footer().includes('Could not save') || /Enter a name/.test(footer())).toBe(true),
      { timeout: 3000 },
    );
    refused = /Enter a name and whole pixel dimensions/.test(footer());
  };
  return {
    root: content,
    field: () => find(content),
    kept: async () => {
      await save();
      return read(record);
    },
    says: async () => {
      await save();
      return refused;
    },
    unmount: () => render(null, content as unknown as Element),
  };
}
type Settings = import('../src/bridge/settings').Settings;

// The editor's marker options while the marker tool places a marker.
async function marker() {
  const content = await startIn('en');
  const { EditorSession } = await import('../src/editor/session');
  const { MarkerInputs } = await import('../src/editor/view');
  const session = new EditorSession();
  session.reset([], 1, { data: new Uint8ClampedArray(40 * 30 * 4), width: 40, height: 30 });
  session.chooseTool('marker');
  session.setNextMarkerNumber(5);
  render(h(MarkerInputs, { session, busy: false }), content as unknown as Element);
  return {
    root: content,
    field: () => labelled(content, 'Next number'),
    kept: async () => session.history.nextMarkerNumber(),
    unmount: () => render(null, content as unknown as Element),
  };
}

const FIELDS: Field[] = [
  {
    site: 'studio/panel.tsx:1',
    name: 'Start (s)',
    min: 0,
    max: 3,
    whole: false,
    stores: 'nothing',
    mount: () =>
      studio(
        (root) => labelled(root, 'Start (s)'),
        (s) => s.project.redactions[0].start,
      ),
  },
  {
    site: 'studio/panel.tsx:2',
    name: 'Top (px)',
    min: 0,
    max: 499,
    whole: true,
    stores: 'clamped',
    mount: () =>
      studio(
        (root) => labelled(root, 'Top (px)'),
        (s) => Math.round(s.project.redactions[0].rect[1] * 500),
      ),
  },
  {
    site: 'studio/panel.tsx:3',
    name: 'X (%)',
    min: 0,
    max: 100,
    whole: false,
    stores: 'clamped',
    mount: () =>
      studio(
        (root) => labelled(root, 'X (%)'),
        (s) => Math.round(s.project.zoom[0].focus![0] * 10_000) / 100,
      ),
  },
  {
    site: 'view/look-fields.tsx:1',
    name: 'Padding (px)',
    min: 0,
    max: 512,
    whole: true,
    stores: 'clamped',
    mount: () =>
      studio(
        (root) => labelled(root, 'Padding (px)'),
        (s) => s.project.look.padding,
      ),
  },
  {
    site: 'media-review/marks-view.tsx:1',
    name: 'Width',
    min: 1,
    max: 640,
    whole: true,
    stores: 'typed',
    mount: () => imageReview('Width', 'width'),
  },
  {
    site: 'media-review/marks-view.tsx:2',
    name: 'Width',
    min: 2,
    max: 1920,
    whole: true,
    stores: 'nothing',
    mount: () => videoReview('Width', 'width'),
  },
  {
    site: 'media-review/marks-view.tsx:2',
    name: 'X',
    min: 0,
    max: 0,
    whole: true,
    stores: 'nothing',
    mount: () => videoReview('X', 'x'),
  },
  {
    site: 'settings/view.tsx:1',
    name: 'Width',
    min: 1,
    max: 32768,
    whole: true,
    stores: 'typed',
    mount: () =>
      settings(
        'general',
        (root) => (byAttribute(root, 'data-size-row', '0') ? widthOf(root) : null),
        (s) => s.savedSizes[0].width,
      ),
  },
  {
    site: 'settings/view.tsx:3',
    name: 'Auto-scroll time limit (s)',
    min: 10,
    max: 600,
    whole: true,
    stores: 'clamped',
    mount: () =>
      settings(
        'file',
        (root) => byAttribute(root, 'id', 'limit-maxSeconds'),
        (s) => s.autoScroll.maxSeconds,
      ),
  },
  {
    site: 'document-settings/editor.tsx:1',
    name: 'DPI',
    min: 72,
    max: 600,
    whole: true,
    stores: 'clamped',
    mount: () =>
      settings(
        'file',
        (root) => byAttribute(root, 'id', 'document-dpi'),
        (s) => s.document.dpi,
      ),
  },
  {
    site: 'editor/view.tsx:1',
    name: 'Next number',
    min: 1,
    max: 9999,
    whole: true,
    stores: 'clamped',
    mount: marker,
  },
];
// The saved size's width: the row's first number field.
const widthOf = (root: Root) =>
  byAttribute(root, 'data-size-row', '0')!.find(
    (e) => e.localName === 'input' && e.getAttribute('aria-label') === 'Width',
  );

// The texts each field gets: what the view keeps afterwards, from what it
// kept before.
function cases(f: Field): Array<[string, (before: number) => number | 'refused']> {
  const past = (n: number) => (before: number) =>
    f.stores === 'nothing' ? before : f.stores === 'typed' ? 'refused' : Math.min(f.max, Math.max(f.min, n));
  const list: Array<[string, (before: number) => number | 'refused']> = [
    ['', (before) => (f.stores === 'typed' ? 'refused' : before)],
    ['abc', (before) => (f.stores === 'typed' ? 'refused' : before)],
    [String(f.min - 1), past(f.min - 1)],
    [String(f.max + 1), past(f.max + 1)],
  ];
  if (f.whole) list.push([`${f.min + 1}.5`, f.stores === 'clamped' ? () => f.min + 2 : past(f.min + 1.5)]);
  return list;
}

// A whole-number text field whose form checks the numbers when applied:
// left with no number it shows again what the view keeps; applied with a
// number it refuses, the view says so, and what it keeps is never 0 for an
// empty text.
interface TextField {
  site: string;
  name: string;
  // Numbers the form refuses or adjusts, with the view's message.
  refused: string[];
  mount(): Promise<{
    field(): FakeElement | null;
    kept(): number;
    apply(): void;
    says(): boolean;
    unmount(): void;
  }>;
}

// a field's text selected with its focus, as the typed-size forms open
(FakeElement.prototype as unknown as { select: () => void }).select = () => {};

// The windowed editor's typed-size form over a 400 × 300 picture whose area
// is 200 × 100 at 10, 20.
async function editorSize(name: 'width' | 'height' | 'x' | 'y') {
  const content = await startIn('en');
  vi.stubGlobal('innerWidth', 1000);
  vi.stubGlobal('innerHeight', 700);
  const { translate } = await import('../src/bridge');
  const { EditorSession } = await import('../src/editor/session');
  const { SizeBadge } = await import('../src/editor/typed-size');
  const session = new EditorSession();
  session.reset([], 1, { data: new Uint8ClampedArray(400 * 300 * 4), width: 400, height: 300 });
  session.setArea({ x: 10, y: 20, width: 200, height: 100 });
  render(h(SizeBadge, { session, disabled: false, savedSizes: [] }), content as unknown as Element);
  content.find((e) => e.classList.contains('editor-dimensions'))!.dispatch('click');
  const form = () => content.find((e) => e.localName === 'form');
  await vi.waitFor(() => expect(form()).not.toBeNull(), { timeout: 3000 });
  return {
    field: () => byAttribute(content, 'name', name),
    kept: () => session.area()[name],
    apply: () => form()!.dispatch('submit'),
    says: () => content.texts().includes(translate('editor.sizeAdjusted')),
    unmount: () => render(null, content as unknown as Element),
  };
}

// The recording area picker with an area drawn by the keyboard and its
// typed-size form opened by its key.
async function regionSize(name: 'width' | 'height' | 'x' | 'y') {
  const content = await startIn('en');
  const { translate } = await import('../src/bridge');
  const { mountRegionPicker } = await import('../src/region/index');
  Object.assign(window, { innerWidth: 1000, innerHeight: 700, devicePixelRatio: 1 });
  // The picker waits for its monitors for good here.
  void mountRegionPicker(content as unknown as HTMLElement);
  const cls = (c: string) => () => content.find((e) => (e.getAttribute('class') ?? '').split(' ').includes(c));
  const cancel = cls('region-cancel');
  const form = cls('region-size-form');
  await vi.waitFor(() => expect(cancel()).not.toBeNull(), { timeout: 3000 });
  cancel()!.focus();
  cancel()!.fire('keydown', { key: 'ArrowRight', code: 'ArrowRight' });
  cancel()!.fire('keydown', { key: 'd', code: 'KeyD' });
  await vi.waitFor(() => expect(form()!.hidden).toBe(false), { timeout: 3000 });
  const status = () => form()!.find((e) => e.getAttribute('role') === 'status')!;
  return {
    field: () => byAttribute(form()!, 'name', name),
    kept: () => Number(shownIn(byAttribute(form()!, 'name', name)!)),
    apply: () => form()!.dispatch('submit'),
    says: () => text(status()) === translate('editor.sizeAdjusted'),
    unmount: () => render(null, content as unknown as Element),
  };
}

// The capture overlay's typed-size form, its own markup wired by its own
// code, over an 800 × 600 screenshot with 200 × 100 selected at 10, 20.
async function overlaySize(name: 'width' | 'height' | 'x' | 'y') {
  const content = await startIn('en');
  const { translate } = await import('../src/bridge');
  const { OverlayChrome } = await import('../src/capture/overlay/chrome');
  const { wireTypedSizeForm } = await import('../src/capture/overlay/typed-size');
  render(h(OverlayChrome, { parts: undefined }), content as unknown as Element);
  const cls = (c: string) => content.find((e) => (e.getAttribute('class') ?? '').split(' ').includes(c))!;
  const value = <T>(v: T) => ({ value: v });
  const overlay = {
    el: { form: cls('typed-size-form'), sizeButton: cls('typed-size-button'), stage: cls('stage') },
    selection: value<Record<string, number> | null>({ x: 10, y: 20, width: 200, height: 100 }),
    width: value(800),
    height: value(600),
    scale: value(1),
    payload: value(null),
    pointer: value(null),
    monitors: value([]),
    ratio: value(null),
    drag: value(null),
    busy: value(false),
    loading: value(false),
    session: { eyedropper: value(false) },
    settings: value({ savedSizes: [] }),
    action: value('region'),
    demo: true,
  };
  wireTypedSizeForm(overlay as unknown as Parameters<typeof wireTypedSizeForm>[0]);
  const form = overlay.el.form;
  overlay.el.sizeButton.dispatch('click');
  await vi.waitFor(() => expect(form.hidden).toBe(false), { timeout: 3000 });
  return {
    field: () => byAttribute(form, 'name', name),
    kept: () => overlay.selection.value![name],
    apply: () => form.dispatch('submit'),
    says: () => text(form.find((e) => e.getAttribute('role') === 'status')!) === translate('editor.sizeAdjusted'),
    unmount: () => render(null, content as unknown as Element),
  };
}

// The document review's page range for a 150-page document, proposed as 1 to 100.
async function pageRangeField(name: 'from' | 'to') {
  const { reviewState } = await import('./review-state');
  const content = await startIn('en', {
    document_state: reviewState({ id: 's3', phase: 'prompt', pageCount: 150 }),
    document_unlock: null,
  });
  const { translate } = await import('../src/bridge');
  const { mountDocumentReview } = await import('../src/document-review/index');
  await mountDocumentReview(content as unknown as HTMLElement);
  const fields = () => content.querySelectorAll('input') as unknown as FakeElement[];
  await vi.waitFor(() => expect(fields().length).toBe(2), { timeout: 3000 });
  const form = () => content.find((e) => e.localName === 'form')!;
  const field = () => fields()[name === 'from' ? 0 : 1] ?? null;
  const asked = () => sent.filter((s) => s.command === 'document_unlock');
  return {
    field,
    // what the window asks for, or the proposed range while it has asked nothing
    kept: () => {
      const last = asked().at(-1)?.args;
      return last ? (last[name === 'from' ? 'first' : 'last'] as number) : name === 'from' ? 1 : 100;
    },
    apply: () => form().dispatch('submit'),
    says: () => content.texts().includes(translate('review.badRange')) && asked().length === 0,
    unmount: () => render(null, content as unknown as Element),
  };
}

const TEXT_FIELDS: TextField[] = [
  ...(['width', 'height', 'x', 'y'] as const).map((name) => ({
    site: 'editor/typed-size.tsx:1',
    name,
    refused: name === 'width' || name === 'height' ? ['0', '-3', '5000', '50.5'] : ['-1', '5000', '3.5'],
    mount: () => editorSize(name),
  })),
  ...(['width', 'height', 'x', 'y'] as const).map((name, n) => ({
    site: `region/index.tsx:${n + 1}`,
    name,
    refused: name === 'width' || name === 'height' ? ['0', '-3', '99999', '51'] : ['-1', '99999'],
    mount: () => regionSize(name),
  })),
  ...(['width', 'height', 'x', 'y'] as const).map((name) => ({
    site: 'capture/overlay/chrome.tsx:1',
    name,
    refused: name === 'width' || name === 'height' ? ['0', '-3', '5000', '50.5'] : ['-5', '5000', '3.5'],
    mount: () => overlaySize(name),
  })),
  {
    site: 'document-review/index.tsx:1',
    name: 'from',
    refused: ['0', '151', '1.5'],
    mount: () => pageRangeField('from'),
  },
  { site: 'document-review/index.tsx:2', name: 'to', refused: ['0', '2.5'], mount: () => pageRangeField('to') },
];

describe('every whole-number text field of every view', () => {
  for (const f of TEXT_FIELDS)
    describe(`${f.site} "${f.name}"`, () => {
      it.each(['', 'abc', ' '])('shows what the view keeps once %j is typed and left', async (typed) => {
        const view = await f.mount();
        try {
          const before = view.kept();
          await typeAndLeave(view.field()!, typed);
          await vi.waitFor(() => expect(shownIn(view.field()!)).toBe(String(before)), { timeout: 3000 });
          view.apply();
          await new Promise((drawn) => setTimeout(drawn, 20));
          expect(view.kept()).toBe(before);
        } finally {
          view.unmount();
        }
      });

      it.each(f.refused)('says the view refuses or adjusts %j once applied', async (typed) => {
        const view = await f.mount();
        try {
          await typeAndLeave(view.field()!, typed);
          expect(shownIn(view.field()!)).toBe(typed);
          view.apply();
          await vi.waitFor(() => expect(view.says()).toBe(true), { timeout: 3000 });
        } finally {
          view.unmount();
        }
      });
    });
});

describe('every number field of every view', () => {
  it('is in this sweep', () => {
    // The second saved-size field (height) is the width's twin.
    const swept = new Set([...FIELDS.map((f) => f.site), ...TEXT_FIELDS.map((f) => f.site), 'settings/view.tsx:2']);
    expect(numberFieldSites().filter((site) => !swept.has(site))).toEqual([]);
  });

  for (const f of FIELDS)
    describe(`${f.site} "${f.name}"`, () => {
      it.each(cases(f))('shows what the view keeps once %j is typed and left', async (typed, after) => {
        const view = await f.mount();
        try {
          const before = await view.kept();
          await typeAndLeave(view.field()!, typed);
          const expected = after(before);
          if (expected === 'refused') {
            // The view says why, and keeps the value out of what it saves.
            await vi.waitFor(async () => expect(await view.says!()).toBe(true), { timeout: 3000 });
            return;
          }
          await vi.waitFor(() => expect(shownIn(view.field()!)).toBe(String(expected)), { timeout: 3000 });
          expect(await view.kept()).toBe(expected);
          expect(shownIn(view.field()!)).toBe(String(expected));
        } finally {
          await view.unmount();
        }
      });
    });
});
