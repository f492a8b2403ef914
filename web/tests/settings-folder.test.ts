import { beforeAll, describe, expect, it, vi } from 'vitest';
import { pendingCalls, settle } from './pending-calls';
import type { Settings } from '../src/bridge/settings';

// The folder dialog stays open until the test answers it.
const backEnd = pendingCalls();
vi.stubGlobal('window', {
  __QUILLEX__: {
    label: 'main',
    invoke: backEnd.invoke,
    listen: async () => () => {},
    convertFileSrc: (p: string) => p,
  },
  addEventListener() {},
});
vi.stubGlobal('document', {
  hidden: false,
  documentElement: { dataset: {}, lang: '', dir: '' },
  addEventListener() {},
});

let chooseFolder: typeof import('../src/settings/output-destination-fields').chooseFolder;
let normalizeSettings: (raw: unknown) => Settings;
beforeAll(async () => {
  ({ chooseFolder } = await import('../src/settings/output-destination-fields'));
  ({ normalizeSettings } = await import('../src/bridge/settings'));
  const { applyLanguage } = await import('../src/bridge/i18n');
  await applyLanguage('en');
});

async function dialogOpen() {
  for (let i = 0; i < 20 && backEnd.calls.length === 0; i++) await settle();
  expect(backEnd.calls.map((c) => c.command)).toEqual(['pick_output_directory']);
  return backEnd.calls[0];
}

describe('choosing an output folder', () => {
  it.each([
    ['image', 'saveDirectory', 'saveDirectoryBookmark'],
    ['recording', 'recordingDirectory', 'recordingDirectoryBookmark'],
  ] as const)('puts the %s folder into the draft shown when the dialog closes', async (media, folder, bookmark) => {
    backEnd.clear();
    let draft = normalizeSettings({ [folder]: '/home/me/old' });
    const first = draft;
    const chosen = chooseFolder(() => draft, media);
    const call = await dialogOpen();
    expect(call.args).toEqual({ media, current: '/home/me/old' });
    // Another window saves while the dialog is open: the page takes a new draft.
    draft = normalizeSettings({ jpegQuality: 40, [folder]: '/home/me/old' });
    call.resolve({ path: '/home/me/new', bookmark: 'b1' });
    expect(await chosen).toBe(true);
    expect([draft[folder], draft[bookmark]]).toEqual(['/home/me/new', 'b1']);
    expect(first[folder]).toBe('/home/me/old');
  });

  it.each([
    ['a cancelled dialog changes nothing', (c: { resolve(v: unknown): void }) => c.resolve(null), false],
    [
      'a failed dialog names its reason',
      (c: { reject(e: unknown): void }) => c.reject(new Error('No display')),
      'Could not choose the folder. No display',
    ],
  ] as const)('%s', async (_, close, outcome) => {
    backEnd.clear();
    const draft = normalizeSettings({ saveDirectory: '/home/me/old' });
    const chosen = chooseFolder(() => draft, 'image').then(
      (picked) => picked,
      (error: Error) => error.message,
    );
    close(await dialogOpen());
    expect(await chosen).toBe(outcome);
    expect(draft.saveDirectory).toBe('/home/me/old');
  });
});
