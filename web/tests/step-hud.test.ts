import { describe, expect, it } from 'vitest';
import { computed, readSheet, type Element } from './css-cascade';
import { ERROR_MILLIS, StepHudController, stepHudView, type StepStatus } from '../src/steps/hud-model';

const running: StepStatus = {
  active: true,
  guideId: 'a'.repeat(32),
  paused: false,
  saved: 3,
  skipped: 1,
  excluded: true,
};

describe('stepHudView', () => {
  it.each([
    [
      'running offers pause',
      running,
      false,
      {
        count: 3,
        skipped: 1,
        paused: false,
        status: { key: 'capture.stepCapture' },
        toggle: { action: 'pause', label: 'steps.hud.pause', glyph: 'pause' },
        busy: false,
      },
    ],
    [
      'paused offers resume',
      { ...running, paused: true },
      false,
      {
        count: 3,
        skipped: 1,
        paused: true,
        status: { key: 'steps.hud.paused' },
        toggle: { action: 'resume', label: 'steps.hud.resume', glyph: 'play' },
        busy: false,
      },
    ],
    [
      'an action on its way',
      running,
      true,
      {
        count: 3,
        skipped: 1,
        paused: false,
        status: { key: 'capture.stepCapture' },
        toggle: { action: 'pause', label: 'steps.hud.pause', glyph: 'pause' },
        busy: true,
      },
    ],
    [
      'an ended session',
      { ...running, active: false },
      false,
      {
        count: 3,
        skipped: 1,
        paused: false,
        status: { key: 'capture.stepCapture' },
        toggle: { action: 'pause', label: 'steps.hud.pause', glyph: 'pause' },
        busy: true,
      },
    ],
  ])('%s', (_name, status, pending, expected) => {
    expect(stepHudView(status, pending)).toEqual(expected);
  });

  it('shows an error in place of the status', () => {
    const shown = stepHudView({ ...running, paused: true }, false, () => 'No clicks').status;
    expect('error' in shown && shown.error()).toBe('No clicks');
  });
});

describe('StepHudController', () => {
  it.each([
    ['a drag the shell starts shows nothing', async () => null, null],
    [
      'a refused drag says so in the page language',
      async () => Promise.reject(new Error('window not found')),
      'moved?',
    ],
  ])('%s', async (_name, start, error) => {
    let drawn = 0;
    const hud = new StepHudController(
      async () => running,
      () => (drawn += 1),
      () => () => {},
    );
    hud.apply(running);
    const before = drawn;
    await hud.drag(start, () => 'moved?');
    expect(hud.error?.() ?? null).toBe(error);
    expect(drawn > before).toBe(error !== null);
  });

  it('flashes once for each rise of the saved count, not for the first record', () => {
    const hud = new StepHudController(
      async () => running,
      () => {},
    );
    hud.apply(running);
    expect(hud.flashes).toBe(0);
    hud.apply({ ...running, skipped: 2 });
    hud.apply(running);
    expect(hud.flashes).toBe(0);
    hud.apply({ ...running, saved: 4 });
    expect(hud.flashes).toBe(1);
    hud.apply({ ...running, saved: 0, active: false });
    expect(hud.flashes).toBe(1);
  });

  it('sends one action at a time and takes the answer', async () => {
    const sent: string[] = [];
    let answer: (value: StepStatus) => void = () => {};
    const hud = new StepHudController(
      (action) => {
        sent.push(action);
        return new Promise((resolve) => {
          answer = resolve;
        });
      },
      () => {},
    );
    hud.apply(running);
    const first = hud.act('pause');
    void hud.act('stop');
    expect(sent).toEqual(['pause']);
    expect(hud.pending).toBe(true);
    answer({ ...running, paused: true });
    await first;
    expect(hud.status.paused).toBe(true);
    expect(hud.pending).toBe(false);
  });

  it('keeps its state when an action fails, shows the error for a while, and sends nothing without a session', async () => {
    const sent: string[] = [];
    const timers: { work: () => void; ms: number }[] = [];
    const hud = new StepHudController(
      async (action) => {
        sent.push(action);
        throw new Error('no');
      },
      () => {},
      (work, ms) => {
        timers.push({ work, ms });
        return () => {};
      },
    );
    await hud.act('stop');
    expect(sent).toEqual([]);
    hud.apply(running);
    await hud.act('stop');
    expect(sent).toEqual(['stop']);
    expect(hud.status).toEqual(running);
    expect(hud.pending).toBe(false);
    expect(hud.error?.()).toBe('no');
    expect(timers.map((t) => t.ms)).toEqual([ERROR_MILLIS]);
    timers[0].work();
    expect(hud.view().status).toEqual({ key: 'capture.stepCapture' });
  });
});

describe('the counter style', () => {
  const sheet = readSheet(new URL('../src/styles/steps-hud.css', import.meta.url));

  it('gives the hint three lines rather than cutting it, within the counter’s 58 px', () => {
    const hint: Element = { tag: 'span', classes: ['step-hud-hint'] };
    expect(computed(sheet, hint, 'white-space')).not.toBe('nowrap');
    const lines = Number(computed(sheet, hint, '-webkit-line-clamp'));
    expect(lines).toBe(3);
    expect(computed(sheet, { tag: 'span', classes: ['step-hud-line'] }, 'white-space')).toBe('nowrap');
    // The status line (13 px type, a normal line of about 1.2) and the hint.
    const size = parseFloat(computed(sheet, hint, 'font-size') ?? '');
    const height = parseFloat(computed(sheet, hint, 'line-height') ?? '');
    expect(13 * 1.2 + lines * size * height).toBeLessThanOrEqual(58);
  });
});
