import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { waitForFit } from '../src/capture/viewport';

// A window whose size fits after `fitAt` ms; counts how often it is asked.
function watchFor(fitAt: number, staleAt = Infinity) {
  const state = { checks: 0, listeners: 0, resize: () => {} };
  const watch = {
    fits: () => {
      state.checks += 1;
      return Date.now() >= fitAt;
    },
    stale: () => Date.now() >= staleAt,
    onResize: (listener: () => void) => {
      state.listeners += 1;
      state.resize = listener;
      return () => (state.listeners -= 1);
    },
    now: () => Date.now(),
  };
  return { watch, state };
}

describe('waiting for the capture viewport', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['fits at once', 0, Infinity, 'resolved'],
    ['fits after a while', 300, Infinity, 'resolved'],
    ['a newer capture arrives', Infinity, 200, 'resolved'],
    ['never fits', Infinity, Infinity, 'Could not prepare the screen scale.'],
  ])('%s', async (_name, fitAt, staleAt, outcome) => {
    const { watch, state } = watchFor(fitAt, staleAt);
    const result = waitForFit(watch, 1500, () => new Error('Could not prepare the screen scale.')).then(
      () => 'resolved',
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(2000);
    expect(await result).toBe(outcome);
    expect(state.listeners).toBe(0);
    // Settled means settled: no timer keeps polling afterwards.
    const checks = state.checks;
    await vi.advanceTimersByTimeAsync(5000);
    expect(state.checks).toBe(checks);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a resize that makes it fit ends the wait before the next tick', async () => {
    let fits = false;
    const { watch, state } = watchFor(Infinity);
    watch.fits = () => fits;
    const result = waitForFit(watch, 1500, () => new Error('timeout'));
    fits = true;
    state.resize();
    await expect(result).resolves.toBeUndefined();
    expect(vi.getTimerCount()).toBe(0);
  });
});
