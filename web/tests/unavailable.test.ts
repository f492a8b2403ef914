import { describe, expect, it } from 'vitest';
import { NOT_AVAILABLE, type Probe, unavailableText } from '../src/unavailable';

describe('a view that is not built', () => {
  const refusing = (error: unknown) => async () => {
    throw error;
  };

  it.each([
    [
      'the back end refuses the first read',
      { command: 'recording_status' },
      refusing(new Error('not available in this build')),
      'not available in this build',
    ],
    [
      'the back end refuses with its own text',
      { command: 'document_state' },
      refusing('Only the review window can do this.'),
      'Only the review window can do this.',
    ],
    [
      'the back end answers, only the view is missing',
      { command: 'library_status' },
      async () => ({ items: [1, 2] }),
      NOT_AVAILABLE,
    ],
    ['there is no back end to ask', { command: 'recording_status' }, null, NOT_AVAILABLE],
    ['the view has no read to probe', undefined, refusing(new Error('must not be asked')), NOT_AVAILABLE],
  ])('when %s', async (_, probe, call, shown) => {
    expect(await unavailableText(probe as Probe | undefined, call as never)).toBe(shown);
  });

  it('sends the probe as given and shows no answer data', async () => {
    const calls: unknown[] = [];
    const text = await unavailableText({ command: 'step_capture', args: { action: 'status' } }, (async (
      ...args: unknown[]
    ) => {
      calls.push(args);
      return { active: true, saved: 7 };
    }) as never);
    expect(calls).toEqual([['step_capture', { action: 'status' }]]);
    expect(text).toBe(NOT_AVAILABLE);
  });
});
