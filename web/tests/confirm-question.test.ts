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
    ['yes', false],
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
