import { beforeEach, describe, expect, it } from 'vitest';
import { en } from '../src/bridge/texts/en';
import { resetCatalogueForTests } from '../src/bridge/i18n';
import { normalizeSettings, type Settings } from '../src/bridge/settings';
import { applyLanguage } from '../src/bridge/i18n';
import {
  checkDraft,
  createDraftState,
  isDirty,
  rebaseDraft,
  rebaseState,
  saveFailure,
  type DraftState,
} from '../src/settings/draft';
import { saveDraft, type SaveDeps } from '../src/settings/save';

beforeEach(async () => {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
});

const record = (raw: Record<string, unknown> = {}) => normalizeSettings({ onboarded: true, ...raw });

describe('merging a save from another window into the draft', () => {
  it('keeps what the user edited and takes the rest', () => {
    const saved = record({ format: 'png', jpegQuality: 90, language: 'system' });
    const draft = structuredClone(saved);
    draft.format = 'jpeg';
    draft.shortcuts.region = ['F6'];
    const elsewhere = record({ format: 'webp', jpegQuality: 70, language: 'de-DE' });
    const merged = rebaseDraft(saved, draft, elsewhere);
    expect(merged.format).toBe('jpeg');
    expect(merged.shortcuts.region).toEqual(['F6']);
    expect(merged.jpegQuality).toBe(70);
    expect(merged.language).toBe('de-DE');
  });

  it('makes the new record the saved copy, so a later edit back to the old value still counts', () => {
    const state = createDraftState(record({ jpegQuality: 90 }));
    state.draft.captureSound = true;
    expect(rebaseState(state, record({ jpegQuality: 50 }))).toBe(true);
    expect(state.original.jpegQuality).toBe(50);
    expect(state.draft).toMatchObject({ jpegQuality: 50, captureSound: true });
    expect(isDirty(state)).toBe(true);
    state.draft.captureSound = false;
    expect(isDirty(state)).toBe(false);
  });

  it('leaves the draft alone while a save runs or when nothing changed', () => {
    const state = createDraftState(record());
    state.busy = true;
    expect(rebaseState(state, record({ jpegQuality: 10 }))).toBe(false);
    expect(state.draft.jpegQuality).toBe(90);
    state.busy = false;
    expect(rebaseState(state, record())).toBe(false);
  });

  it('counts a typed upload secret or a pending AI key as a change', () => {
    const state = createDraftState(record());
    expect(isDirty(state)).toBe(false);
    state.uploadSecrets = { 'dest-1': { s3: 'secret' } };
    expect(isDirty(state)).toBe(true);
    state.uploadSecrets = {};
    state.pendingAiKey = true;
    expect(isDirty(state)).toBe(true);
  });
});

describe('checks before a save and what a failure shows', () => {
  it.each<[string, (s: Settings) => void, string | null, string | null]>([
    ['a clean draft', () => {}, null, null],
    [
      'a size name of 41 characters',
      (s) => {
        s.savedSizes[0].name = 'x'.repeat(41);
      },
      en['settings.savedSizeInvalid'],
      'general',
    ],
    [
      'a size with an empty width',
      (s) => {
        s.savedSizes[1].width = Number.NaN;
      },
      en['settings.savedSizeInvalid'],
      'general',
    ],
    [
      'a blank size name',
      (s) => {
        s.savedSizes[2].name = '   ';
      },
      en['settings.savedSizeInvalid'],
      'general',
    ],
    [
      'one combination on two actions',
      (s) => {
        s.shortcuts.repeatArea = ['ctrl+shift+s'];
      },
      en['settings.duplicate'],
      'keys',
    ],
  ])('%s', (_, change, message, tab) => {
    const draft = record();
    change(draft);
    const failed = checkDraft(draft, true);
    expect(failed?.message() ?? null).toBe(message);
    expect(failed?.tab ?? null).toBe(tab);
  });

  it.each([
    ['gallery-retention-changed', 'Could not save settings. Try again', 'file'],
    ['uploader:timeout', 'Could not save settings. The upload timed out.', 'upload'],
    ['uploader:httpStatus:503', 'Could not save settings. The upload server returned HTTP 503.', 'upload'],
    [
      `Kısayol kaydedilemedi: ${en['settings.duplicate']}`,
      `Could not save settings. Kısayol kaydedilemedi: ${en['settings.duplicate']}`,
      'keys',
    ],
    [
      'Could not register the shortcuts: The shortcut "F9" is already in use by another program.; restore: done',
      'Could not save settings. Could not register the shortcuts: the shortcut “F9” is already in use by another program; restore: done',
      'keys',
    ],
    ['disk full', 'Could not save settings. disk full', 'file'],
  ])('%s', (message, status, tab) => {
    const failed = saveFailure(new Error(message), 'file');
    expect({ status: failed.status(), tab: failed.tab }).toEqual({ status, tab });
  });
});

describe('saving', () => {
  interface Fake extends SaveDeps {
    saved: Array<{ record: Settings; approved: number }>;
    asked: string[];
    previews: string[];
  }
  function fake({ preview = 0, answer = true, fail = '' } = {}): Fake {
    const deps: Fake = {
      saved: [],
      asked: [],
      previews: [],
      async save(next, _secrets, approved) {
        if (fail) throw new Error(fail);
        deps.saved.push({ record: next, approved });
        return normalizeSettings(next);
      },
      async retentionPreview(value) {
        deps.previews.push(value);
        return preview;
      },
      confirm(text) {
        deps.asked.push(text);
        return answer;
      },
      render() {},
    };
    return deps;
  }
  function withRetentionChange(): DraftState {
    const state = createDraftState(record());
    state.draft.historyRetention = 'count:100';
    return state;
  }

  it('asks before a retention change removes entries and sends the confirmed count', async () => {
    const state = withRetentionChange();
    const deps = fake({ preview: 150 });
    await saveDraft(state, deps);
    expect(deps.previews).toEqual(['count:100']);
    expect(deps.asked).toEqual(['This removes 150 entries from the Gallery now. Their files stay on disk. Continue?']);
    expect(deps.saved).toHaveLength(1);
    expect(deps.saved[0].approved).toBe(150);
    expect(state).toMatchObject({ busy: false, error: false });
    expect(state.status?.()).toBe('Settings saved.');
    expect(isDirty(state)).toBe(false);
  });

  it('saves nothing and stores no AI key when the removal is refused', async () => {
    const state = withRetentionChange();
    let stored = 0;
    state.pendingAiKey = true;
    state.flushAiKey = async () => {
      stored++;
    };
    const deps = fake({ preview: 150, answer: false });
    await saveDraft(state, deps);
    expect(deps.saved).toEqual([]);
    expect(stored).toBe(0);
    expect(state.draft.historyRetention).toBe('count:100');
    expect(state.status).toBeNull();
    expect(state.busy).toBe(false);
  });

  it('waits for the app’s dialog to answer before it saves or stores the AI key', async () => {
    for (const yes of [false, true]) {
      const state = withRetentionChange();
      let stored = 0;
      state.pendingAiKey = true;
      state.flushAiKey = async () => {
        stored++;
      };
      let reply: (answer: boolean) => void = () => {};
      const deps = fake({ preview: 150 });
      deps.confirm = (text) => {
        deps.asked.push(text);
        return new Promise((resolve) => (reply = resolve));
      };
      const saving = saveDraft(state, deps);
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(deps.asked).toHaveLength(1);
      expect(deps.saved).toEqual([]);
      expect(stored).toBe(0);
      reply(yes);
      await saving;
      expect(deps.saved.map((s) => s.approved)).toEqual(yes ? [150] : []);
      expect(stored).toBe(yes ? 1 : 0);
    }
  });

  it('saves without asking when nothing would be removed, the AI key first', async () => {
    const state = withRetentionChange();
    const order: string[] = [];
    state.pendingAiKey = true;
    state.flushAiKey = async () => {
      order.push('key');
    };
    const deps = fake({ preview: 0 });
    const save = deps.save;
    deps.save = async (...args) => {
      order.push('save');
      return save(...args);
    };
    await saveDraft(state, deps);
    expect(deps.asked).toEqual([]);
    expect(order).toEqual(['key', 'save']);
    expect(deps.saved[0].approved).toBe(0);
  });

  it('keeps the draft and the typed secrets when the save fails', async () => {
    const state = createDraftState(record());
    state.draft.format = 'webp';
    state.uploadSecrets = { d: { s3: 'x' } };
    await saveDraft(state, fake({ fail: 'uploader:invalidEndpoint' }));
    expect(state).toMatchObject({ active: 'upload', error: true });
    expect(state.status?.()).toBe('Could not save settings. Check this field: HTTPS endpoint.');
    expect(state.draft.format).toBe('webp');
    expect(state.uploadSecrets).toEqual({ d: { s3: 'x' } });
  });

  it('stops at a failed check without calling the back end', async () => {
    const state = createDraftState(record());
    state.active = 'file';
    state.draft.savedSizes[0].width = 0;
    const deps = fake();
    await saveDraft(state, deps);
    expect(deps.saved).toEqual([]);
    expect(deps.previews).toEqual([]);
    expect(state).toMatchObject({ active: 'general', error: true });
    expect(state.status?.()).toBe(`Could not save settings. ${en['settings.savedSizeInvalid']}`);
  });
});

describe('the scrolling of the settings and recording pages', () => {
  it('scrolls the settings as one page with Save in view at its bottom edge', async () => {
    const { computed, readSheet } = await import('./css-cascade');
    const sheet = readSheet(new URL('../src/styles/settings.css', import.meta.url));
    const panel = { tag: 'fieldset', classes: ['settings-panel'] };
    expect(computed(sheet, panel, 'overflow')).toBeNull();
    expect(computed(sheet, panel, 'max-height')).toBeNull();
    const footer = { tag: 'footer', classes: ['settings-footer'] };
    expect(computed(sheet, footer, 'position')).toBe('sticky');
    expect(computed(sheet, footer, 'background')).toBe('var(--bg)');
  });

  it.each(['rec-setup', 'rec-side'])('scrolls the recording page’s %s column on its own', async (column) => {
    const { computed, readSheet } = await import('./css-cascade');
    const sheet = readSheet(new URL('../src/styles/recording.css', import.meta.url));
    const workspace = { tag: 'div', classes: ['rec-workspace'] };
    expect(computed(sheet, workspace, 'overflow')).toBe('hidden');
    expect(computed(sheet, { tag: 'div', classes: [column], parent: workspace }, 'overflow-y')).toBe('auto');
  });
});
