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

// A number field as the views draw it: a number input, the view library's
// field, or a whole-number text field (which its form checks when applied).
function isNumberTag(node: ts.JsxOpeningElement | ts.JsxSelfClosingElement): boolean {
  const tag = node.tagName.getText();
  if (tag === 'NumberInput') return true;
  if (tag !== 'input') return false;
  const attribute = (name: string) =>
    (
      node.attributes.properties.find((p) => ts.isJsxAttribute(p) && p.name.getText().toLowerCase() === name) as
        ts.JsxAttribute | undefined
    )?.initializer?.getText() ?? '';
  return /^["']number["']$/.test(attribute('type')) || /^["']numeric["']$/.test(attribute('inputmode'));
}

const isJsxTag = (node: ts.Node): node is ts.JsxOpeningElement | ts.JsxSelfClosingElement =>
  ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node);

// A component's name and body, for a function or an arrow bound to a name.
function componentOf(node: ts.Node): [string, ts.Node] | null {
  if (ts.isFunctionDeclaration(node) && node.name && /^[A-Z]/.test(node.name.text)) return [node.name.text, node];
  if (ts.isVariableDeclaration(node) && ts.isIdentifier(node.name) && /^[A-Z]/.test(node.name.text)) {
    const init = node.initializer;
    if (init && (ts.isArrowFunction(init) || ts.isFunctionExpression(init))) return [node.name.text, init];
  }
  return null;
}

const tagsIn = (body: ts.Node) => {
  const tags: Array<ts.JsxOpeningElement | ts.JsxSelfClosingElement> = [];
  const visit = (node: ts.Node) => {
    if (isJsxTag(node)) tags.push(node);
    ts.forEachChild(node, visit);
  };
  visit(body);
  return tags;
};

// Each place in the views' sources that draws a number field, as "file:n"
// (its n-th, counted from the top). A field component (one that draws a
// single number field and no other component, as a labelled field does) is
// a number field where it is used, so each view that uses it is found.
function numberFieldSites(): string[] {
  const files = (readdirSync(SRC, { recursive: true }) as string[])
    .filter((path) => path.endsWith('.tsx') && path !== WIDGET)
    .map((path) => ({
      path,
      file: ts.createSourceFile(path, readFileSync(new URL(path, SRC), 'utf8'), ts.ScriptTarget.Latest, true, 4),
    }));
  const fieldComponents = new Set<string>();
  const bodies = new Set<ts.Node>();
  for (const { file } of files) {
    const visit = (node: ts.Node) => {
      const component = componentOf(node);
      if (component) {
        const tags = tagsIn(component[1]);
        const numbers = tags.filter(isNumberTag);
        const others = tags.filter((t) => /^[A-Z]/.test(t.tagName.getText()) && !isNumberTag(t));
        if (numbers.length === 1 && others.length === 0) {
          fieldComponents.add(component[0]);
          bodies.add(component[1]);
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  const sites: string[] = [];
  for (const { path, file } of files) {
    let count = 0;
    const visit = (node: ts.Node) => {
      // The field inside a field component is found where it is used.
      if (bodies.has(node)) return;
      if (isJsxTag(node) && (isNumberTag(node) || fieldComponents.has(node.tagName.getText())))
        sites.push(`${path}:${++count}`);
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return sites.sort();
}

// The number fields a mounted view shows.
const numberFieldsIn = (root: FakeElement) =>
  root
    .querySelectorAll('input')
    .filter(
      (e) =>
        (e as unknown as { type?: string }).type === 'number' ||
        e.getAttribute('type') === 'number' ||
        (e.getAttribute('inputmode') ?? e.getAttribute('inputMode')) === 'numeric',
    );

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

// A view as the sweep mounts it.
interface Shown<S> {
  root: Root;
  // What the view keeps, read as its own save or export reads it.
  kept(): Promise<S>;
  // Where the view answers a refused value with a message: whether it shows.
  says?(): Promise<boolean>;
  unmount(): Promise<void> | void;
}

interface Field<S> {
  site: string;
  name: string;
  // The field, found again after each drawing.
  find(root: Root): FakeElement | null;
  // What the view keeps for the field.
  read(kept: S): number;
  min: number;
  max: number;
  whole: boolean;
  // What the view stores for a typed number past its limits (or a fraction):
  // the clamped (and rounded) number, nothing new, or the typed text, which
  // its form then refuses with a message.
  stores: 'clamped' | 'nothing' | 'typed';
}

interface View<S> {
  view: string;
  mount(): Promise<Shown<S>>;
  // Every number field the mounted view shows.
  fields: Array<Field<S>>;
}
const view = <S>(v: View<S>) => v as unknown as View<unknown>;
type Look = import('../src/editor/background').Look;
const label = (name: string) => (root: Root) => labelled(root, name);

// The studio panel over a 1000 × 500 recording with a selected redaction
// region (100, 100, 300 × 200 px, from 1 s to 3 s), a selected zoom with a
// fixed point and a solid look; the panel's own state.
async function studio(): Promise<Shown<StudioState>> {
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
  return { root: content, kept: async () => state!, unmount: () => panel.unmount() };
}
type StudioState = import('../src/studio/controller').StudioState;
const region = (s: StudioState) => s.project.redactions[0];
const regionPx = (s: StudioState, side: number, size: number) => Math.round(region(s).rect[side] * size);

// The look's numbers, as the studio panel and the editor's Background
// dialog show them (both from the view library's field).
const lookFields = <S>(site: string, look: (kept: S) => Look): Array<Field<S>> =>
  (
    [
      ['Padding (px)', 'padding', 512],
      ['Inset frame (px)', 'inset', 128],
      ['Corner radius (px)', 'radius', 256],
      ['Shadow (%)', 'shadow', 100],
    ] as const
  ).map(([name, key, max]) => ({
    site,
    name,
    find: label(name),
    read: (kept: S) => look(kept)[key],
    min: 0,
    max,
    whole: true,
    stores: 'clamped',
  }));

// The editor's Background dialog over a solid look; what it keeps is the
// look it hands the editor.
async function backgroundDialog(): Promise<Shown<{ look: Look }>> {
  const content = await startIn('en');
  const { BackgroundDialog } = await import('../src/editor/background-dialog');
  const { DEFAULT_LOOK, noPresets } = await import('../src/editor/background');
  const held: { look: Look } = { look: { ...DEFAULT_LOOK, kind: 'solid', padding: 40 } };
  const draw = () =>
    render(
      h(BackgroundDialog, {
        look: held.look,
        presets: noPresets(),
        source: { width: 40, height: 30, paint: () => {} },
        onLook: (look) => {
          held.look = look;
          draw();
        },
        onPresets: () => {},
        onReload: () => {},
        onClose: () => {},
      }),
      content as unknown as Element,
    );
  draw();
  return { root: content, kept: async () => held, unmount: () => render(null, content as unknown as Element) };
}

// The media review of a 1920 × 1080 recording with its crop row open; what
// it keeps is the crop "Save a copy" sends.
async function videoReview(): Promise<Shown<Record<'x' | 'y' | 'width' | 'height', number>>> {
  const { content, dispose } = await videoReviewIn({ export_review_clip: '/home/me/Videos/copy.mp4' });
  const button = (label: string) => content.find((e) => e.localName === 'button' && text(e) === label);
  await vi.waitFor(() => expect(button('Crop area')).not.toBeNull(), { timeout: 3000 });
  button('Crop area')!.dispatch('click');
  const save = () => button('Save a copy');
  return {
    root: content,
    kept: async () => {
      await vi.waitFor(() => expect(save()!.getAttribute('disabled')).toBeNull(), { timeout: 3000 });
      const before = sent.length;
      save()!.dispatch('click');
      await vi.waitFor(() => expect(sent.slice(before).some((s) => s.command === 'export_review_clip')).toBe(true), {
        timeout: 3000,
      });
      const edit = sent.slice(before).find((s) => s.command === 'export_review_clip')!.args.edit as {
        crop: Record<'x' | 'y' | 'width' | 'height', number> | null;
      };
      return edit.crop ?? { x: 0, y: 0, width: 1920, height: 1080 };
    },
    unmount: dispose,
  };
}

// The image review of a 640 × 480 image with its crop row open: a refused
// value shows "The crop must be inside the image."; the size it keeps is the
// copy size beside the fields.
async function imageReview(): Promise<Shown<{ width: number; height: number }>> {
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
  return {
    root: content,
    kept: async () => {
      const size = content.find((e) => (e.getAttribute('aria-label') ?? '').startsWith('Copy size'))!;
      const [width, height] = text(size).split(' × ').map(Number);
      return { width, height };
    },
    says: async () => content.texts().includes('The crop must be inside the image.'),
    unmount: dispose,
  };
}

// The settings page on a tab, over a saved size and PDF options with every
// part on; what it keeps is what "Save changes" saves, and a refused value is said in the
// footer.
async function settings(tab: 'general' | 'file'): Promise<Shown<Settings>> {
  const content = await startIn('en');
  const { normalizeSettings } = await import('../src/bridge/settings');
  const { mountSettings, selectSettingsTab } = await import('../src/settings/index');
  const saved = normalizeSettings({
    onboarded: true,
    savedSizes: [{ name: 'Small', width: 640, height: 480 }],
    document: { dpi: 150, pdf: await everyPdfPart() },
  });
  let record = saved;
  let refused = false;
  const element = content as unknown as HTMLElement;
  mountSettings(element, saved, async (next) => (record = next));
  selectSettingsTab(element, tab);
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
    kept: async () => {
      await save();
      return record;
    },
    says: async () => {
      await save();
      return refused;
    },
    unmount: () => render(null, content as unknown as Element),
  };
}
type Settings = import('../src/bridge/settings').Settings;
const byId = (id: string) => (root: Root) => byAttribute(root, 'id', id);
// A field of the saved size's row, by its name.
const sizeField = (name: string) => (root: Root) =>
  byAttribute(root, 'data-size-row', '0')?.find(
    (e) => e.localName === 'input' && e.getAttribute('aria-label') === name,
  ) ?? null;

// The PDF options' number fields, as the settings and the document review
// show them: the field's n-th place in its file, its id, what it keeps of
// the options, its limits.
type PdfOptions = import('../src/document-settings/options').PdfOptions;
type PdfRow = [number, string, string, (o: PdfOptions) => number, number, number];
const customPage = (o: PdfOptions) => (o.pageSize as { custom: { widthMm: number; heightMm: number } }).custom;
const PDF_FIELDS: PdfRow[] = [
  [2, 'Page width (mm)', 'pdf-width', (o) => customPage(o).widthMm, 20, 2000],
  [3, 'Page height (mm)', 'pdf-height', (o) => customPage(o).heightMm, 20, 2000],
  [4, 'Margin (mm)', 'pdf-margin', (o) => o.marginMm, 0, 50],
  [5, 'JPEG quality', 'pdf-jpeg-quality', (o) => o.jpegQuality!, 1, 100],
  // the header's and the footer's, one field of the file
  [1, 'Header size (pt)', 'pdf-header-size', (o) => o.header!.sizePt, 4, 72],
  [1, 'Footer size (pt)', 'pdf-footer-size', (o) => o.footer!.sizePt, 4, 72],
  [6, 'Watermark opacity (%)', 'pdf-watermark-opacity', (o) => Math.round(o.watermark!.opacity * 100), 0, 100],
  [7, 'Watermark size (pt)', 'pdf-watermark-size', (o) => o.watermark!.sizePt, 8, 200],
  [8, 'Watermark angle', 'pdf-watermark-angle', (o) => o.watermark!.angleDeg, -180, 180],
];
const pdfField = <S>(options: (kept: S) => PdfOptions, [n, name, id, read, min, max]: PdfRow): Field<S> => ({
  site: `document-settings/editor.tsx:${n}`,
  name,
  find: byId(id),
  read: (kept) => read(options(kept)),
  min,
  max,
  whole: true,
  stores: 'clamped',
});
// PDF options with every part on: a custom page, JPEG pictures, header,
// footer and watermark.
async function everyPdfPart(): Promise<PdfOptions> {
  const { NEW_BAND, newWatermark, normalizePdfOptions } = await import('../src/document-settings/options');
  return normalizePdfOptions({
    pageSize: { custom: { widthMm: 210, heightMm: 297 } },
    jpegQuality: 85,
    header: NEW_BAND,
    footer: NEW_BAND,
    watermark: newWatermark('Draft'),
  });
}

// The document review of a page, saving a PDF; what it keeps is the options
// "Save" sends.
async function documentReview(): Promise<Shown<PdfOptions>> {
  const { reviewState } = await import('./review-state');
  const content = await startIn('en', {
    document_state: reviewState({
      pages: [{ file: 'p1.png', width: 800, height: 1000 }] as never,
      pdf: await everyPdfPart(),
    }),
    document_export: { paths: ['/home/me/Documents/page.pdf'], warnings: [] },
  });
  const { mountDocumentReview } = await import('../src/document-review/index');
  await mountDocumentReview(content as unknown as HTMLElement);
  const save = () => content.find((e) => e.localName === 'button' && text(e) === 'Save');
  await vi.waitFor(() => expect(save()).not.toBeNull(), { timeout: 3000 });
  return {
    root: content,
    kept: async () => {
      await vi.waitFor(() => expect(save()?.getAttribute('disabled')).toBeNull(), { timeout: 3000 });
      const before = sent.length;
      save()!.dispatch('click');
      await vi.waitFor(() => expect(sent.slice(before).some((s) => s.command === 'document_export')).toBe(true), {
        timeout: 3000,
      });
      return sent.slice(before).find((s) => s.command === 'document_export')!.args.options as PdfOptions;
    },
    unmount: () => render(null, content as unknown as Element),
  };
}

// The editor's marker options while the marker tool places a marker.
async function marker(): Promise<Shown<import('../src/editor/session').EditorSession>> {
  const content = await startIn('en');
  const { EditorSession } = await import('../src/editor/session');
  const { MarkerInputs } = await import('../src/editor/view');
  const session = new EditorSession();
  session.reset([], 1, { data: new Uint8ClampedArray(40 * 30 * 4), width: 40, height: 30 });
  session.chooseTool('marker');
  session.setNextMarkerNumber(5);
  render(h(MarkerInputs, { session, busy: false }), content as unknown as Element);
  return { root: content, kept: async () => session, unmount: () => render(null, content as unknown as Element) };
}

const VIEWS: Array<View<unknown>> = [
  view<StudioState>({
    view: 'the studio panel',
    mount: studio,
    fields: [
      ...lookFields<StudioState>('studio/panel.tsx:1', (s) => s.project.look),
      // A time the region cannot take is refused whole.
      ...(
        [
          ['studio/panel.tsx:2', 'Start (s)', 'start', 0, 3],
          ['studio/panel.tsx:3', 'End (s)', 'end', 1, 1_000_000],
        ] as const
      ).map(([site, name, key, min, max]) => ({
        site,
        name,
        find: label(name),
        read: (s: StudioState) => region(s)[key],
        min,
        max,
        whole: false,
        stores: 'nothing' as const,
      })),
      // A pixel is clamped into the frame, the region keeping one pixel.
      ...(
        [
          ['Left (px)', 0, 0, 999, 1000],
          ['Top (px)', 1, 0, 499, 500],
          ['Width (px)', 2, 1, 900, 1000],
          ['Height (px)', 3, 1, 400, 500],
        ] as const
      ).map(([name, side, min, max, size]) => ({
        site: 'studio/panel.tsx:4',
        name,
        find: label(name),
        read: (s: StudioState) => regionPx(s, side, size),
        min,
        max,
        whole: true,
        stores: 'clamped' as const,
      })),
      ...(['X (%)', 'Y (%)'] as const).map((name, axis) => ({
        site: 'studio/panel.tsx:5',
        name,
        find: label(name),
        read: (s: StudioState) => Math.round(s.project.zoom[0].focus![axis] * 10_000) / 100,
        min: 0,
        max: 100,
        whole: false,
        stores: 'clamped' as const,
      })),
    ],
  }),
  view({
    view: "the editor's Background dialog",
    mount: backgroundDialog,
    fields: lookFields('editor/background-dialog.tsx:1', (kept: { look: Look }) => kept.look),
  }),
  view({
    view: 'the image review',
    mount: imageReview,
    fields: (['X', 'Y', 'Width', 'Height'] as const).map((name) => ({
      site: 'media-review/marks-view.tsx:1',
      name,
      find: label(name),
      // Only the size shows; the offsets are kept while the size holds.
      read: (kept: { width: number; height: number }) =>
        name === 'Width' ? kept.width : name === 'Height' ? kept.height : 0,
      min: name === 'X' || name === 'Y' ? 0 : 1,
      max: name === 'X' || name === 'Width' ? 640 : 480,
      whole: true,
      stores: 'typed' as const,
    })),
  }),
  view({
    view: 'the video review',
    mount: videoReview,
    // The crop is the whole frame: no offset fits, and no size past it.
    fields: (['x', 'y', 'width', 'height'] as const).map((key) => ({
      site: 'media-review/marks-view.tsx:2',
      name: key === 'x' || key === 'y' ? key.toUpperCase() : key[0].toUpperCase() + key.slice(1),
      find: label(key === 'x' || key === 'y' ? key.toUpperCase() : key[0].toUpperCase() + key.slice(1)),
      read: (kept: Record<'x' | 'y' | 'width' | 'height', number>) => kept[key],
      min: key === 'x' || key === 'y' ? 0 : 2,
      max: { x: 0, y: 0, width: 1920, height: 1080 }[key],
      whole: true,
      stores: 'nothing' as const,
    })),
  }),
  view({
    view: 'Settings → General',
    mount: () => settings('general'),
    fields: (['Width', 'Height'] as const).map((name, n) => ({
      site: `settings/view.tsx:${n + 1}`,
      name,
      find: sizeField(name),
      read: (s: Settings) => s.savedSizes[0][name === 'Width' ? 'width' : 'height'],
      min: 1,
      max: 32768,
      whole: true,
      stores: 'typed' as const,
    })),
  }),
  view<Settings>({
    view: 'Settings → Files',
    mount: () => settings('file'),
    fields: [
      ...(
        [
          ['Auto-scroll time limit (s)', 'maxSeconds', 10, 600],
          ['Auto-scroll height limit (px)', 'maxHeight', 2000, 1_000_000],
          ['Page watch limit (pages)', 'maxPages', 1, 2000],
        ] as const
      ).map(([name, key, min, max]) => ({
        site: 'settings/view.tsx:3',
        name,
        find: byId(`limit-${key}`),
        read: (s: Settings) => (key === 'maxPages' ? s.pageWatch.maxPages : s.autoScroll[key]),
        min,
        max,
        whole: true,
        stores: 'clamped' as const,
      })),
      {
        site: 'document-settings/editor.tsx:9',
        name: 'DPI',
        find: byId('document-dpi'),
        read: (s) => s.document.dpi,
        min: 72,
        max: 600,
        whole: true,
        stores: 'clamped',
      },
      ...PDF_FIELDS.map((f) => pdfField<Settings>((s) => s.document.pdf, f)),
    ],
  }),
  view({
    view: "the document review's PDF options",
    mount: documentReview,
    fields: PDF_FIELDS.map((f) => pdfField<PdfOptions>((options) => options, f)),
  }),
  view({
    view: "the editor's marker options",
    mount: marker,
    fields: [
      {
        site: 'editor/view.tsx:1',
        name: 'Next number',
        find: label('Next number'),
        read: (session: import('../src/editor/session').EditorSession) => session.history.nextMarkerNumber(),
        min: 1,
        max: 9999,
        whole: true,
        stores: 'clamped' as const,
      },
    ],
  }),
];

// The texts each field gets: what the view keeps afterwards, from what it
// kept before.
function cases(f: Field<unknown>): Array<[string, (before: number) => number | 'refused']> {
  const past = (n: number) => (before: number) =>
    f.stores === 'nothing' ? before : f.stores === 'typed' ? 'refused' : Math.min(f.max, Math.max(f.min, n));
  // no number: the view keeps what it had (a form that takes the text refuses it)
  const none = (before: number) => (f.stores === 'typed' ? 'refused' : before);
  const list: Array<[string, (before: number) => number | 'refused']> = [
    ['', none],
    ['abc', none],
    [String(f.min - 1), past(f.min - 1)],
    [String(f.max + 1), past(f.max + 1)],
  ];
  if (f.whole)
    list.push([String(f.min + 1.5), f.stores === 'clamped' ? () => Math.round(f.min + 1.5) : past(f.min + 1.5)]);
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

// The typed-size forms: each form's place (the nth field of its file, or
// one field drawn four times), how it mounts, and the numbers it refuses or
// adjusts for a size and for an offset.
const SIZE_FORMS: Array<
  [(n: number) => string, (name: 'width' | 'height' | 'x' | 'y') => ReturnType<TextField['mount']>, string[], string[]]
> = [
  [() => 'editor/typed-size.tsx:1', editorSize, ['0', '-3', '5000', '50.5'], ['-1', '5000', '3.5']],
  [(n) => `region/index.tsx:${n}`, regionSize, ['0', '-3', '99999', '51'], ['-1', '99999']],
  [(n) => `capture/overlay/chrome.tsx:${n}`, overlaySize, ['0', '-3', '5000', '50.5'], ['-5', '5000', '3.5']],
];

const TEXT_FIELDS: TextField[] = [
  ...SIZE_FORMS.flatMap(([site, mount, size, offset]) =>
    (['width', 'height', 'x', 'y'] as const).map((name, n) => ({
      site: site(n + 1),
      name,
      refused: name === 'width' || name === 'height' ? size : offset,
      mount: () => mount(name),
    })),
  ),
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
    const swept = new Set([...VIEWS.flatMap((v) => v.fields.map((f) => f.site)), ...TEXT_FIELDS.map((f) => f.site)]);
    expect(numberFieldSites().filter((site) => !swept.has(site))).toEqual([]);
  });

  for (const v of VIEWS)
    describe(v.view, () => {
      it('has each number field it shows in this sweep', async () => {
        const shown = await v.mount();
        try {
          await vi.waitFor(
            () => expect(v.fields.filter((f) => f.find(shown.root) === null).map((f) => f.name)).toEqual([]),
            {
              timeout: 3000,
            },
          );
          const swept = new Set(v.fields.map((f) => f.find(shown.root)));
          const unswept = numberFieldsIn(shown.root).filter((e) => !swept.has(e));
          expect(unswept.map((e) => e.parentNode?.textContent.trim() || e.getAttribute('aria-label'))).toEqual([]);
        } finally {
          await shown.unmount();
        }
      });

      for (const f of v.fields)
        describe(`${f.site} "${f.name}"`, () => {
          it.each(cases(f))('shows what the view keeps once %j is typed and left', async (typed, after) => {
            const shown = await v.mount();
            try {
              await vi.waitFor(() => expect(f.find(shown.root)).not.toBeNull(), { timeout: 3000 });
              const before = f.read(await shown.kept());
              await typeAndLeave(f.find(shown.root)!, typed);
              const expected = after(before);
              if (expected === 'refused') {
                // The view says why, and keeps the value out of what it saves.
                await vi.waitFor(async () => expect(await shown.says!()).toBe(true), { timeout: 3000 });
                return;
              }
              await vi.waitFor(() => expect(shownIn(f.find(shown.root)!)).toBe(String(expected)), { timeout: 3000 });
              expect(f.read(await shown.kept())).toBe(expected);
              expect(shownIn(f.find(shown.root)!)).toBe(String(expected));
            } finally {
              await shown.unmount();
            }
          });
        });
    });
});
