import { describe, expect, it, vi } from 'vitest';
import type { FakeElement } from './fake-dom';
import { changeTo, changeToGerman, handlers, startIn } from './language-shell';
import { reviewState } from './review-state';

// The built pages load @preact/signals with the view library in every window.
import '@preact/signals';

describe('an open document review follows a language change', () => {
  it('document review', async () => {
    const content = await startIn('en', {
      document_state: reviewState({ id: 's1', phase: 'opening', documentId: null, progress: [1, 3] }),
    });
    const { mountDocumentReview } = await import('../src/document-review/index');
    await mountDocumentReview(content as unknown as HTMLElement);
    await vi.waitFor(() => expect(handlers.get('settings-changed')?.size).toBe(1), { timeout: 3000 });
    await vi.waitFor(() => expect(content.texts()).toContain('Opening the document…'), { timeout: 3000 });
    changeToGerman();
    await vi.waitFor(() => expect(content.texts()).toContain('Dokumentprüfung'), { timeout: 3000 });
    expect(content.texts()).toEqual(expect.arrayContaining(['Schließen', 'Dokument wird geöffnet…']));
  });
});

describe('the open step guides window follows a language change', () => {
  it('step guides', async () => {
    const content = await startIn('en', { step_guide: { guides: [] } });
    const { mountStepGuide } = await import('../src/steps/guide');
    await mountStepGuide(content as unknown as HTMLElement);
    expect(content.texts()).toContain('Step guides');
    changeToGerman();
    await vi.waitFor(() => expect(content.texts()).toContain('Schrittanleitungen'), { timeout: 3000 });
    expect(content.texts()).toContain(
      'Noch keine Anleitungen. Starten Sie die Schrittaufnahme auf der Seite „Aufnahme“.',
    );
    expect(content.texts()).not.toContain('Step guides');
  });
});

describe('the document review’s page actions', () => {
  it('show a refused delete under the page actions, not in the export footer', async () => {
    const page = { file: 'p0001.png', width: 4, height: 3, section: 0, continues: false };
    const content = await startIn('en', {
      document_state: reviewState({ id: 's2', phase: 'ready', documentId: 'd2', progress: [1, 1], pages: [page] }),
    });
    const { mountDocumentReview } = await import('../src/document-review/index');
    await mountDocumentReview(content as unknown as HTMLElement);
    const classed = (name: string) => (e: FakeElement) =>
      (e.getAttribute('class') ?? e.className).split(' ').includes(name);
    const deleteButton = () => content.find((e) => e.localName === 'button' && e.textContent === 'Delete pages');
    await vi.waitFor(() => expect(deleteButton()).not.toBeNull(), { timeout: 3000 });
    deleteButton()!.dispatch('click');
    const refusal = 'A document keeps at least one page.';
    await vi.waitFor(() => expect(content.texts()).toContain(refusal), { timeout: 3000 });
    expect(content.find(classed('review-pages'))!.texts()).toContain(refusal);
    expect(content.find(classed('review-export'))!.texts()).not.toContain(refusal);
  });
});

describe('the open image editor follows a language change', () => {
  // French is first loaded here: its pack arrives after the window heard of
  // the change, as a pack does in the app.
  it('toolbar and options row, there and back', async () => {
    const content = await startIn('en', { can_scan_sensitive_data: false });
    const { mountImageEditor } = await import('../src/editor/index');
    void mountImageEditor(content as unknown as HTMLElement);
    const part = (name: string) => () =>
      content.find((e) => (e.getAttribute('class') ?? '').split(' ').includes(name))?.texts() ?? [];
    const [toolbar, options] = [part('editor-tools'), part('editor-options')];
    await vi.waitFor(() => expect(toolbar()).toContain('Annotation tools'), { timeout: 3000 });
    // A drawing tool shows its options below the toolbar.
    content.find((e) => e.getAttribute('data-tool') === 'arrow')!.dispatch('click');
    await vi.waitFor(() => expect(options()).toContain('Line width'), { timeout: 3000 });

    changeTo('fr-FR');
    await vi.waitFor(() => expect(toolbar()).toContain('Outils d’annotation'), { timeout: 3000 });
    expect(toolbar()).toEqual(expect.arrayContaining(['Flèche', 'Annuler']));
    await vi.waitFor(() => expect(options()).toContain('Épaisseur du trait'), { timeout: 3000 });

    changeTo('en');
    await vi.waitFor(() => expect(toolbar()).toContain('Annotation tools'), { timeout: 3000 });
    await vi.waitFor(() => expect(options()).toContain('Line width'), { timeout: 3000 });
    expect([...toolbar(), ...options()]).not.toEqual(expect.arrayContaining(['Flèche']));
    expect(options()).not.toContain('Épaisseur du trait');
  });
});
