// Every kind of message a view shows (a toast, a notice, a status line, a
// back-end answer worded by the view) follows a language change: once
// German is saved, no text on screen is an English catalogue text that
// German words otherwise.
import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { en } from '../src/bridge/texts/en';
import { FakeElement } from './fake-dom';
import { stubLocalStorage } from './fake-storage';
import { applyLanguage } from '../src/bridge/i18n';
import {
  CHOOSER_VIEW,
  changeToGerman,
  handlers,
  emitNow,
  galleryIn,
  mainPageIn,
  mainWindowIn,
  marked,
  saveWithoutShortcut,
  settingsIn,
  mountStudioPanelIn,
  startIn,
  studioAnswers,
  videoReviewIn,
} from './language-shell';
import { reviewState } from './review-state';
import { NO_CAMERAS } from './recording-answers';
import { GUIDE, GUIDE_STEP, guideSummary } from './step-guide-fixture';

// The built pages load @preact/signals with the view library in every window.
import '@preact/signals';

const de = JSON.parse(readFileSync(new URL('../src/locales/de-DE.json', import.meta.url), 'utf8')) as Record<
  string,
  string
>;

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
// An English text as a pattern over what a view shows, its values any text.
const pattern = (text: string) =>
  new RegExp(
    `^${text
      .split(/\{\w+\}/)
      .map(escape)
      .join('.+')}$`,
    's',
  );
// The English texts German says otherwise, with enough words of their own to
// be told from a value.
const OLD = Object.entries(en as Record<string, string>)
  .filter(([key, text]) => de[key] !== undefined && de[key] !== text)
  .filter(([, text]) => text.replace(/\{\w+\}/g, '').replace(/[^\p{L}]/gu, '').length >= 4)
  .map(([key, text]) => ({ key, test: pattern(text), german: pattern(de[key]) }));

// The texts on screen that are still the English catalogue's.
function stillEnglish(root: FakeElement): string[] {
  return root.texts().filter((shown) => OLD.some(({ test, german }) => test.test(shown) && !german.test(shown)));
}

const button = (root: FakeElement, label: string) =>
  root.find(
    (e) =>
      e.localName === 'button' &&
      (e.textContent.trim() === label ||
        e.getAttribute('data-tip') === label ||
        e.getAttribute('aria-label') === label),
  );
// A press on the button `label` once it is there.
async function press(root: FakeElement, label: string): Promise<void> {
  await vi.waitFor(() => expect(button(root, label)).not.toBeNull(), { timeout: 5000 });
  button(root, label)!.dispatch('click');
}
// Text typed into a field, drawn by its view before the next step.
async function type(field: FakeElement, text: string): Promise<void> {
  Object.assign(field, { value: text });
  field.dispatch('input');
  await new Promise((drawn) => setTimeout(drawn, 0));
}
const submit = (root: FakeElement) => root.find((e) => e.localName === 'form')!.dispatch('submit');

// The app's refusal of a shortcut save, the shell's English sentence inside.
const REFUSAL =
  'Could not register the shortcuts: The shortcut "PrintScreen" is already in use by another program.; restore: done';
const refused = (texts: Record<string, string>) =>
  texts['settings.shortcutsNotRegistered']
    .replace('{error}', texts['app.shortcutInUse'].replace('{shortcut}', 'PrtSc'))
    .replace('{restore}', 'done');

// Each view, shown in English with a message of each kind it can show; the
// English texts to see first, and their German where a line joins several
// texts (else each is looked up). Every view the pages mount has a row,
// save those with no message of their own: the document settings (fields
// whose faults the document review's status and the Settings footer tell),
// and the pages the back end words whole (the recording controls, the
// camera bubble and the countdown badge take every text from the state, the
// configuration or the tick it sends, and load no catalogue).
const VIEWS: Array<{
  view: string;
  show(): Promise<{ root: FakeElement; english: string[]; german?: string[] }>;
}> = [
  {
    view: 'the windowed image editor’s toast',
    async show() {
      const content = await startIn('en', { can_scan_sensitive_data: false });
      const { mountImageEditor } = await import('../src/editor/index');
      void mountImageEditor(content as unknown as HTMLElement);
      await vi.waitFor(() => expect(button(content, 'Pick colour from the image')).not.toBeNull(), { timeout: 3000 });
      button(content, 'Pick colour from the image')!.dispatch('click');
      return { root: content, english: ['Click a pixel to set the annotation colour. Press Esc to cancel.'] };
    },
  },
  {
    view: 'Settings → General’s browser companion status lines',
    async show() {
      const content = await mainWindowIn('en', {
        browser_integration_status: { available: true, managed: false, seen: [] },
      });
      const page = () => content.find((e) => e.getAttribute('data-page') === 'settings');
      await vi.waitFor(() => expect(page()).not.toBeNull(), { timeout: 10000 });
      page()!.dispatch('click');
      return {
        root: content,
        english: [
          'The Companion has not connected yet.',
          'This development build does not change the browser registration.',
        ],
      };
    },
  },
  {
    view: 'the document review’s page line',
    async show() {
      const page = { file: 'p0001.png', width: 4, height: 3, section: 0, continues: false };
      const content = await startIn('en', {
        document_state: reviewState({ id: 's2', phase: 'ready', documentId: 'd2', progress: [1, 1], pages: [page] }),
      });
      const { mountDocumentReview } = await import('../src/document-review/index');
      await mountDocumentReview(content as unknown as HTMLElement);
      await vi.waitFor(() => expect(button(content, 'Delete pages')).not.toBeNull(), { timeout: 3000 });
      button(content, 'Delete pages')!.dispatch('click');
      return { root: content, english: ['A document keeps at least one page.'] };
    },
  },
  {
    view: 'the recording area picker’s failed close',
    async show() {
      const content = await startIn('en', { finish_recording_region: () => Promise.reject(new Error('gone')) });
      const { mountRegionPicker } = await import('../src/region/index');
      // The picker waits for its monitors for good here.
      void mountRegionPicker(content as unknown as HTMLElement);
      const cancel = () => content.find((e) => (e.getAttribute('class') ?? '').split(' ').includes('region-cancel'));
      await vi.waitFor(() => expect(cancel()).not.toBeNull(), { timeout: 3000 });
      cancel()!.dispatch('click');
      return { root: content, english: ['Could not close the area picker. gone'] };
    },
  },
  {
    view: 'the studio’s background line',
    async show() {
      // a picture already chosen
      const content = await startIn(
        'en',
        studioAnswers({ look: { kind: 'image', image: 'data:image/png;base64,AAAA', padding: 40 } }),
      );
      const panel = await mountStudioPanelIn(content);
      panel.setOpen(true);
      const file = () => content.find((e) => e.localName === 'input' && e.getAttribute('type') === 'file');
      await vi.waitFor(() => expect(file()).not.toBeNull(), { timeout: 3000 });
      // a file that is no picture
      Object.assign(file()!, { files: [{ name: 'notes.txt', type: 'text/plain', size: 5 }] });
      file()!.dispatch('change');
      return { root: content, english: [en['editor.backgroundImageFailed']] };
    },
  },
  {
    view: 'the editor’s Ask AI panel',
    async show() {
      // the provider answers with nothing
      const content = await startIn('en', { ai_ask_image: '' });
      const { h, render } = await import('preact');
      const { AskAiDialog } = await import('../src/editor/ask-ai');
      const { PROVIDERS } = await import('../src/ai-settings/ai-text');
      render(
        h(AskAiDialog, {
          settings: { aiProvider: PROVIDERS.find((p) => p.id !== 'mcp')!.id, aiModel: '', aiDefaultPrompt: '' },
          image: async () => 'data:image/png;base64,AAAA',
          sendToAgent: async () => null,
          onClose: () => {},
        }),
        content as unknown as Element,
      );
      const chip = () => content.find((e) => e.localName === 'button' && e.closest('[role="group"]') !== null);
      await vi.waitFor(() => expect(chip()).not.toBeNull(), { timeout: 3000 });
      chip()!.dispatch('click');
      return { root: content, english: [en['ai.emptyReply']] };
    },
  },
  {
    view: 'the media review’s notice line',
    async show() {
      const { content } = await videoReviewIn({ export_review_clip: () => Promise.reject('review_export_failed') });
      // This document plays no media: the line first says so.
      const unread = 'Could not open the file. It may have moved, been deleted or use an unsupported format.';
      await vi.waitFor(() => expect(content.texts()).toContain(unread), { timeout: 3000 });
      await vi.waitFor(() => expect(button(content, 'Save a copy')?.getAttribute('disabled')).toBeNull(), {
        timeout: 3000,
      });
      button(content, 'Save a copy')!.dispatch('click');
      return { root: content, english: ['The recording edit could not be saved.'] };
    },
  },
  {
    // The outcome of a capture and a back end's failure worded by the page;
    // the back end's own words go with the old language.
    view: 'the main window’s status line',
    async show() {
      const content = await mainWindowIn('en');
      await vi.waitFor(() => expect(handlers.get('step-capture-empty')?.size).toBe(1), { timeout: 3000 });
      emitNow('step-capture-empty', null);
      return { root: content, english: [en['steps.empty']] };
    },
  },
  {
    view: 'the main window’s failure line',
    async show() {
      const content = await mainWindowIn('en');
      await vi.waitFor(() => expect(handlers.get('history-error')?.size).toBe(1), { timeout: 3000 });
      emitNow('history-error', 'disk full');
      return { root: content, english: ['Could not update history: disk full'] };
    },
  },
  {
    view: 'the gallery’s rename dialog',
    async show() {
      const content = await galleryIn({ rename_gallery_file: () => Promise.reject('taken') });
      await press(content, 'Rename');
      await vi.waitFor(() => expect(content.find((e) => e.localName === 'form')).not.toBeNull(), { timeout: 3000 });
      submit(content);
      return { root: content, english: [en['gallery.renameTaken']] };
    },
  },
  {
    view: 'the gallery’s tag dialog',
    async show() {
      const content = await galleryIn();
      await press(content, 'Edit tags');
      const field = () =>
        content.find((e) => e.localName === 'input' && e.getAttribute('list') !== null && !!e.closest('form'));
      await vi.waitFor(() => expect(field()).not.toBeNull(), { timeout: 3000 });
      await type(field()!, 'x'.repeat(41));
      submit(content);
      return { root: content, english: [en['gallery.tagError']] };
    },
  },
  {
    // A card's delete the back end refuses, told on the window's line.
    view: 'the gallery’s delete',
    async show() {
      const content = await galleryIn({
        delete_history_entry: () => Promise.reject({ code: 'corrupt', message: 'bad' }),
      });
      await press(content, 'Delete this entry');
      return { root: content, english: [en['doc.error.corrupt']] };
    },
  },
  {
    // The selection's export and tag field.
    view: 'the gallery’s export and bulk tags',
    async show() {
      const content = await galleryIn({ export_gallery_files: () => Promise.reject(new Error('gone')) });
      await press(content, 'Select');
      await press(content, 'Select all shown');
      await press(content, 'Export to folder');
      const field = () => content.find((e) => e.getAttribute('aria-label') === 'Add tag');
      await vi.waitFor(() => expect(field()).not.toBeNull(), { timeout: 3000 });
      await type(field()!, 'x'.repeat(41));
      field()!.dispatch('keydown', { key: 'Enter' });
      return { root: content, english: [en['gallery.exportFailed'], en['gallery.tagError']] };
    },
  },
  {
    view: 'the step capture counter’s refused move',
    async show() {
      const session = { active: true, guideId: 'g1', paused: false, saved: 2, skipped: 0, excluded: true };
      const content = await startIn('en', {
        step_capture: session,
        'window:start_dragging': () => Promise.reject(new Error('no')),
      });
      const { mountStepHud } = await import('../src/steps/hud');
      await mountStepHud(content as unknown as HTMLElement);
      const grip = await marked(content, 'class', 'step-hud-grip');
      grip.dispatch('pointerdown', { button: 0 });
      return { root: content, english: [en['steps.hud.moveFailed']] };
    },
  },
  {
    view: 'the document chooser’s failed route',
    async show() {
      const content = await startIn('en', {
        document_chooser_state: CHOOSER_VIEW,
        document_chooser_select: () => Promise.reject({ code: 'not_found', message: 'gone' }),
      });
      const { mountDocumentChooser } = await import('../src/document-chooser/index');
      void mountDocumentChooser(content as unknown as HTMLElement);
      const route = () => content.find((e) => e.localName === 'button' && e.texts().includes('Recommended'));
      await vi.waitFor(() => expect(route()).not.toBeNull(), { timeout: 5000 });
      route()!.dispatch('click');
      return { root: content, english: [en['doc.error.not_found']] };
    },
  },
  {
    // The app's refusal of the step's shortcuts, said once and in the new
    // language, the shell's sentence inside it too.
    view: 'the first-run setup’s shortcut step',
    async show() {
      const content = await mainPageIn('settings', { save_settings: () => Promise.reject(new Error(REFUSAL)) });
      (await marked(content, 'data-show-setup')).dispatch('click');
      (await marked(content, 'data-remove-shortcut', 'fullscreenSave:0')).dispatch('click');
      await vi.waitFor(
        () => expect(content.find((e) => e.getAttribute('data-remove-shortcut') === 'fullscreenSave:0')).toBeNull(),
        { timeout: 5000 },
      );
      (await marked(content, 'data-next')).dispatch('click');
      return { root: content, english: [refused(en)], german: [refused(de)] };
    },
  },
  {
    view: 'Settings → Shortcuts’ refused save',
    async show() {
      const content = await settingsIn('keys', { save_settings: () => Promise.reject(new Error(REFUSAL)) });
      await saveWithoutShortcut(content);
      return {
        root: content,
        english: [en['settings.saveFailed'] + refused(en)],
        german: [de['settings.saveFailed'] + refused(de)],
      };
    },
  },
  {
    view: 'Settings → Upload’s failed save',
    async show() {
      const content = await settingsIn('keys', {
        save_settings: () => Promise.reject(new Error('uploader:httpStatus:503')),
      });
      await saveWithoutShortcut(content);
      const said = (texts: Record<string, string>) =>
        texts['settings.saveFailed'] + texts['upload.httpStatus'].replace('{value}', '503');
      return { root: content, english: [said(en)], german: [said(de)] };
    },
  },
  {
    view: 'Settings → AI & MCP’s key line',
    async show() {
      const content = await settingsIn(
        'ai',
        { ai_key_status: {}, mcp_setup_info: null, ai_set_key: null },
        { aiProvider: 'openai' },
      );
      const field = await marked(content, 'type', 'password');
      await type(field, 'sk-test');
      await press(content, 'Save key');
      return { root: content, english: [en['ai.keyStored']] };
    },
  },
  {
    // A back-end failure worded by the page, and a notice the back end's
    // event brings.
    view: 'the Record page’s error and notice',
    async show() {
      const content = await mainPageIn('recording', {
        recording_sources: () => Promise.reject(new Error('uploader:timeout')),
        recording_cameras: NO_CAMERAS,
        recording_windows: [],
      });
      await vi.waitFor(() => expect(content.texts()).toContain(en['upload.timeout']), { timeout: 5000 });
      await vi.waitFor(() => expect(handlers.get('recording-camera-lost')?.size).toBe(1), { timeout: 3000 });
      emitNow('recording-camera-lost', null);
      return { root: content, english: [en['upload.timeout'], en['rec.cameraLost']] };
    },
  },
  {
    // An export the guide's change overtook: the window shows the latest
    // guide with a notice.
    view: 'the step guides window’s notice',
    async show() {
      const guide = { ...GUIDE, steps: [GUIDE_STEP] };
      const content = await startIn('en', {
        step_guide: async ({ request }: { request: { kind: string } }) =>
          request.kind === 'exportBegin' ? { result: 'conflict' } : { guides: [guideSummary(1)], guide, strokes: [[]] },
      });
      const { mountStepGuide } = await import('../src/steps/guide');
      // The window shows the first guide by itself.
      await mountStepGuide(content as unknown as HTMLElement);
      await vi.waitFor(() => expect(button(content, 'Export')?.getAttribute('disabled')).toBeNull(), { timeout: 5000 });
      button(content, 'Export')!.dispatch('click');
      await press(content, 'Single HTML file');
      return { root: content, english: [en['steps.guide.changed']] };
    },
  },
  {
    // The capture the back end could not hand over, told in a toast.
    view: 'the capture overlay’s toast',
    async show() {
      stubLocalStorage();
      // A canvas that takes every drawing call and draws nothing.
      const ink: object = new Proxy(() => ink, { get: () => ink, set: () => true, apply: () => ink });
      vi.spyOn(FakeElement.prototype, 'getContext').mockReturnValue(ink as never);
      const content = await startIn('en', {
        can_scan_sensitive_data: false,
        get_capture: () => Promise.reject({ code: 'corrupt', message: 'bad' }),
      });
      const { mountEditor } = await import('../src/capture/editor');
      // The overlay is open once the failure is told.
      await mountEditor(content as unknown as HTMLElement);
      const said = (texts: Record<string, string>) =>
        texts['editor.captureFailed'].replace('{error}', texts['doc.error.corrupt']);
      return { root: content, english: [said(en)], german: [said(de)] };
    },
  },
  {
    view: 'the image editor’s background dialog',
    async show() {
      const content = await startIn('en');
      const { h, render } = await import('preact');
      const { BackgroundDialog } = await import('../src/editor/background-dialog');
      const { DEFAULT_LOOK, answeredPresets } = await import('../src/editor/background');
      render(
        h(BackgroundDialog, {
          look: { ...DEFAULT_LOOK, kind: 'image' },
          presets: answeredPresets({ items: [], autoApply: null, revision: 0 }),
          source: { width: 40, height: 30, paint: () => {} },
          onLook: () => {},
          onPresets: () => {},
          onReload: () => {},
          onClose: () => {},
        }),
        content as unknown as Element,
      );
      const file = () => content.find((e) => e.localName === 'input' && e.getAttribute('type') === 'file');
      await vi.waitFor(() => expect(file()).not.toBeNull(), { timeout: 3000 });
      // a file that is no picture
      Object.assign(file()!, { files: [{ name: 'notes.txt', type: 'text/plain', size: 5 }] });
      file()!.dispatch('change');
      return { root: content, english: [en['editor.backgroundImageFailed']] };
    },
  },
  {
    // The progress it cannot read: the status line says the source is lost.
    view: 'the scrolling capture controls’ status line',
    async show() {
      const content = await startIn('en', {
        scrolling_capture_progress: () => Promise.reject(new Error('gone')),
      });
      const { mountScrollingCapture } = await import('../src/scrolling/index');
      void mountScrollingCapture(content as unknown as HTMLElement);
      return { root: content, english: [en['capture.scrollingSourceLost']] };
    },
  },
  {
    // The back end's refusal of the view's first read, worded by the page.
    view: 'the notice of a view that is not built',
    async show() {
      const content = await startIn('en', {
        document_state: () => Promise.reject({ code: 'corrupt', message: 'The document is damaged' }),
      });
      const { mountUnavailable } = await import('../src/unavailable');
      void mountUnavailable(content as unknown as HTMLElement, { command: 'document_state' });
      return { root: content, english: [en['doc.error.corrupt']] };
    },
  },
  {
    // A cancel the back end refuses while the pages render.
    view: 'the document review’s window line',
    async show() {
      const content = await startIn('en', {
        document_state: reviewState({ id: 's3', phase: 'rendering', progress: [1, 4] }),
        document_cancel: () => Promise.reject({ code: 'not_found', message: 'gone' }),
      });
      const { mountDocumentReview } = await import('../src/document-review/index');
      await mountDocumentReview(content as unknown as HTMLElement);
      await press(content, 'Cancel');
      return { root: content, english: [en['doc.error.not_found']] };
    },
  },
];

describe('every message a view shows follows a language change', () => {
  afterEach(() => vi.restoreAllMocks());
  it.each(VIEWS)('$view', async ({ show }) => {
    const { root, english, german } = await show();
    await vi.waitFor(() => expect(root.texts()).toEqual(expect.arrayContaining(english)), { timeout: 10000 });
    // Saved elsewhere; a view without a window of its own follows its window.
    changeToGerman();
    await applyLanguage('de-DE');
    // Each English text in German, its value (a back-end's own sentence) kept.
    const worded =
      german ??
      english.map((text) => {
        const texts = Object.entries(en as Record<string, string>);
        const [key, template] = texts.find(([, t]) => t === text) ?? texts.find(([, t]) => pattern(t).test(text))!;
        const value = text.slice(template.indexOf('{'));
        return template.includes('{') ? de[key].replace(/\{\w+\}/, value) : de[key];
      });
    await vi.waitFor(() => expect(root.texts()).toEqual(expect.arrayContaining(worded)), { timeout: 10000 });
    // A window that follows its own settings read words the rest then.
    await vi.waitFor(() => expect(stillEnglish(root)).toEqual([]), { timeout: 10000 });
  });
});
