import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// A desktop shell whose `confirm_question` answers as the test says; the
// web view's own dialog is a spy that must stay unused while the app's works.
const asked: Array<[string, unknown]> = [];
let answer: () => Promise<unknown> = async () => true;
const pageConfirm = vi.fn(() => true);
vi.stubGlobal('window', {
  __QUILLEX__: {
    label: 'step-guide',
    invoke: (command: string, args: unknown) => {
      asked.push([command, args]);
      return answer();
    },
    listen: async () => () => {},
    convertFileSrc: (path: string) => path,
  },
  confirm: pageConfirm,
});

let confirmQuestion: (message: string, confirm: string) => Promise<boolean>;
beforeAll(async () => {
  ({ confirmQuestion } = await import('../src/bridge/api'));
});
beforeEach(() => {
  asked.length = 0;
  pageConfirm.mockClear();
});

describe('a question of a window', () => {
  it.each([
    [true, true],
    [false, false],
  ])('goes to the app’s own dialog, whose answer %o reads %o', async (given, expected) => {
    answer = async () => given;
    expect(await confirmQuestion('Delete this guide?', 'Delete guide')).toBe(expected);
    expect(asked).toEqual([['confirm_question', { message: 'Delete this guide?', confirm: 'Delete guide' }]]);
    expect(pageConfirm).not.toHaveBeenCalled();
  });

  it('falls back to the page’s dialog only when the app’s cannot be shown', async () => {
    answer = async () => {
      throw new Error('Main window is unavailable.');
    };
    expect(await confirmQuestion('Close this document?', 'Close')).toBe(true);
    expect(pageConfirm).toHaveBeenCalledWith('Close this document?');
  });
});

// Every window's question goes through `confirmQuestion`; only its fallback
// may use the web view's own dialogs, whose title is the page's address.
describe('the windows’ questions', () => {
  const sources = import.meta.glob<string>('../src/**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
  const bare = /\b(?:window|globalThis|self)\.(?:confirm|alert|prompt)\s*\(/g;

  it('use none of the web view’s own dialogs', () => {
    const paths = Object.keys(sources);
    expect(paths).toContain('../src/bridge/api.ts');
    expect(paths.length).toBeGreaterThan(50);
    const found = paths
      .filter((path) => !path.endsWith('/bridge/api.ts'))
      .flatMap((path) => (sources[path].replace(/\/\/.*$/gm, '').match(bare) ?? []).map((use) => `${path}: ${use}`));
    expect(found).toEqual([]);
  });
});
