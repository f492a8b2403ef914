import { describe, expect, it, vi } from 'vitest';
import { sent, startIn } from './language-shell';
import type { FakeElement } from './fake-dom';

// What "Save a copy" sends for a review whose tool row was used: the copy
// sounds as the review plays.
async function reviewOfAudio(): Promise<{ content: FakeElement; unmount: () => void }> {
  const content = await startIn('en', { export_review_clip: '/tmp/take-copy.wav', recording_review_points: [] });
  const { mountMediaReview } = await import('../src/media-review/index');
  const unmount = mountMediaReview(
    content as unknown as HTMLElement,
    { id: 'h1', location: '/tmp/take.wav' },
    'audio',
    () => {},
  );
  const player = content.find((e) => e.localName === 'audio')!;
  Object.assign(player, { duration: 6, paused: true, load() {}, pause() {}, play: () => Promise.resolve() });
  player.dispatch('loadedmetadata');
  return { content, unmount };
}

const button = (content: FakeElement, text: string) =>
  content.find((e) => e.localName === 'button' && e.texts().join('') === text)!;

async function savedEdit(content: FakeElement): Promise<{ volume: number }> {
  await vi.waitFor(() => expect(button(content, 'Save a copy').getAttribute('disabled')).toBeNull());
  button(content, 'Save a copy').dispatch('click');
  let edit: { volume: number } | undefined;
  await vi.waitFor(() => {
    edit = sent.find((c) => c.command === 'export_review_clip')?.args.edit as { volume: number } | undefined;
    expect(edit).toBeDefined();
  });
  return edit!;
}

describe('a copy of a review sounds as the review plays', () => {
  it.each([
    ['keeps the sound when not muted', false, 1],
    ['is silent while "Mute audio" is pressed', true, 0],
  ])('%s', async (_, mute, volume) => {
    const { content, unmount } = await reviewOfAudio();
    if (mute) {
      const muteButton = button(content, 'Mute audio');
      muteButton.dispatch('click');
      await vi.waitFor(() => expect(muteButton.getAttribute('aria-pressed')).toBe('true'));
    }
    expect((await savedEdit(content)).volume).toBe(volume);
    unmount();
  });
});
