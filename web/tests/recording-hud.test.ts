import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { computed, readSheet, type Element } from './css-cascade';
import { record } from './hud-state';
import { CONFIRM_MILLIS, formatTime, HudController, hudView, shownElapsed } from '../src/recording-hud/model';

describe('formatTime', () => {
  it.each([
    [0, '00:00'],
    [59_999, '00:59'],
    [61_000, '01:01'],
    [3_599_999, '59:59'],
    [3_600_000, '1:00:00'],
    [3_725_500, '1:02:05'],
    [36_000_000, '10:00:00'],
    [-5, '00:00'],
  ])('%i ms reads %s', (millis, text) => {
    expect(formatTime(millis)).toBe(text);
  });
});

describe('shownElapsed', () => {
  it.each([
    ['running adds the time since arrival', record({ elapsedMillis: 1000 }), 500, 1700, 2200],
    ['stopped time stays', record({ elapsedMillis: 1000, running: false }), 500, 1700, 1000],
    ['a clock behind the arrival adds nothing', record({ elapsedMillis: 1000 }), 500, 400, 1000],
  ])('%s', (_name, state, arrived, now, expected) => {
    expect(shownElapsed(state, arrived, now)).toBe(expected);
  });
});

describe('hudView', () => {
  it('shows the limit beside the time with its tooltip', () => {
    const v = hudView(record({ limitMillis: 30 * 60_000 }), 5 * 60_000, false, false);
    expect(v.time).toBe('05:00 / 30:00');
    expect(v.timeTitle).toBe('Stops automatically at 30:00');
    expect(hudView(record(), 5 * 60_000, false, false).timeTitle).toBeNull();
  });

  it.each([
    // phase, hasArea, pending, confirming → status, tone, busy
    ['recording', false, false, false, 'Recording', 'recording', false],
    ['recording', true, false, false, 'Area recording', 'recording', false],
    ['paused', true, false, false, 'Recording paused', 'paused', false],
    ['pausing', false, false, false, 'Recording paused', 'busy', true],
    ['resuming', false, false, false, 'Recording', 'busy', true],
    ['finishing', false, false, false, 'Finishing recording', 'busy', true],
    ['restarting', false, false, false, 'Restarting recording', 'busy', true],
    ['recording', false, true, false, 'Recording', 'recording', true],
    ['recording', false, false, true, 'Discard and start again?', 'recording', false],
    ['finishing', false, false, true, 'Finishing recording', 'busy', true],
  ] as const)('%s area=%s pending=%s confirming=%s', (phase, hasArea, pending, confirming, status, tone, busy) => {
    const v = hudView(record({ phase, hasArea }), 0, pending, confirming);
    expect([v.status, v.tone, v.busy]).toEqual([status, tone, busy]);
    expect(v.stop.disabled).toBe(busy);
    expect(v.restart.disabled).toBe(busy);
  });

  it('in the pausing phase shows the play glyph and disables every button', () => {
    const v = hudView(record({ phase: 'pausing', hasArea: true, microphoneMuted: false }), 0, false, false);
    expect(v.pause).toMatchObject({ glyph: 'play', label: 'Resume', disabled: true });
    expect([v.mark.disabled, v.stop.disabled, v.restart.disabled]).toEqual([true, true, true]);
    expect(v.microphone.shown).toBe(false);
  });

  it.each([
    ['paused', 'resume'],
    ['recording', 'pause'],
    ['pausing', 'pause'],
  ] as const)('the pause button in %s sends %s', (phase, action) => {
    expect(hudView(record({ phase }), 0, false, false).pause.action).toBe(action);
  });

  it.each([
    // muted, running, phase → shown, label
    [null, true, 'recording', false, 'Mute microphone'],
    [false, true, 'recording', true, 'Mute microphone'],
    [true, true, 'recording', true, 'Unmute microphone'],
    [false, false, 'paused', false, 'Mute microphone'],
  ] as const)('microphone muted=%s running=%s %s', (microphoneMuted, running, phase, shown, label) => {
    const v = hudView(record({ microphoneMuted, running, phase }), 0, false, false);
    expect([v.microphone.shown, v.microphone.label]).toEqual([shown, label]);
  });

  it.each([
    [false, false, 'recording', false, false, 'Pin recording area'],
    [true, false, 'recording', true, false, 'Pin recording area'],
    [true, true, 'paused', true, false, 'Unpin recording area'],
    [true, true, 'finishing', true, true, 'Unpin recording area'],
  ] as const)('outline area=%s pinned=%s %s', (hasArea, outlinePinned, phase, shown, disabled, label) => {
    const v = hudView(record({ hasArea, outlinePinned, phase }), 0, false, false);
    expect([v.outline.shown, v.outline.disabled, v.outline.pressed, v.outline.label]).toEqual([
      shown,
      disabled,
      outlinePinned,
      label,
    ]);
  });

  it('hides pause without canPause and disables mark while paused', () => {
    expect(hudView(record({ canPause: false }), 0, false, false).pause.shown).toBe(false);
    expect(hudView(record({ phase: 'paused' }), 0, false, false).mark.disabled).toBe(true);
  });
});

describe('HudController', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function controller(send = vi.fn((_action: string) => Promise.resolve(null))) {
    const renders: Array<ReturnType<HudController['view']>> = [];
    const hud: HudController = new HudController({
      send,
      now: () => Date.now(),
      later: (work, ms) => {
        const t = setTimeout(work, ms);
        return () => clearTimeout(t);
      },
      render: () => renders.push(hud.view()),
    });
    return { hud, send, renders };
  }

  it('sends one action until the next record arrives', () => {
    const { hud, send } = controller();
    hud.apply(record());
    hud.act('stop');
    hud.act('mark');
    expect(send.mock.calls).toEqual([['stop']]);
    expect(hud.view()!.busy).toBe(true);
    hud.apply(record());
    hud.act('mark');
    expect(send.mock.calls).toEqual([['stop'], ['mark']]);
  });

  it('a failed action clears pending', async () => {
    const { hud, send } = controller(vi.fn(() => Promise.reject(new Error('no'))));
    hud.apply(record());
    hud.act('pause');
    expect(hud.pending).toBe(true);
    await vi.waitFor(() => expect(hud.pending).toBe(false));
    expect(send).toHaveBeenCalledWith('pause');
  });

  it('restart left alone returns to the normal row after 6 s without sending', () => {
    const { hud, send } = controller();
    hud.apply(record());
    hud.restart();
    expect(hud.view()!.confirming).toBe(true);
    vi.advanceTimersByTime(CONFIRM_MILLIS - 1);
    expect(hud.view()!.confirming).toBe(true);
    vi.advanceTimersByTime(1);
    expect(hud.view()!.confirming).toBe(false);
    expect(send).not.toHaveBeenCalled();
  });

  it('confirm sends restart once; cancel sends nothing', () => {
    const { hud, send } = controller();
    hud.apply(record());
    hud.restart();
    hud.cancelRestart();
    expect(hud.confirming).toBe(false);
    hud.restart();
    hud.confirmRestart();
    expect(send.mock.calls).toEqual([['restart']]);
    expect(hud.confirming).toBe(false);
    expect(hud.pending).toBe(true);
  });

  it.each([
    ['a record still active keeps the confirmation', record({ elapsedMillis: 2000 }), true],
    ['a finishing record drops it', record({ phase: 'finishing' }), false],
    ['no record drops it', null, false],
  ])('%s', (_name, next, kept) => {
    const { hud } = controller();
    hud.apply(record());
    hud.restart();
    hud.apply(next);
    expect(hud.confirming).toBe(kept);
  });

  it('no record hides the strip', () => {
    const { hud, renders } = controller();
    hud.apply(record());
    hud.apply(null);
    expect(renders.at(-1)).toBeNull();
  });

  it('the shown time advances from the arrival', () => {
    const { hud } = controller();
    hud.apply(record({ elapsedMillis: 59_000 }));
    vi.advanceTimersByTime(1500);
    expect(hud.view()!.time).toBe('01:00');
  });
});

describe('the page style', () => {
  const sheet = readSheet(new URL('../src/recording-hud/hud.css', import.meta.url));
  const actions: Element = { tag: 'div', classes: ['hud-actions'] };

  it.each([
    ['an icon button', { tag: 'button', classes: ['hud-icon'], parent: actions }],
    ['the stop button', { tag: 'button', id: 'hud-stop', parent: actions }],
    ['the confirmation row', { tag: 'div', classes: ['hud-confirm'] }],
    ['the controls', { tag: 'main', id: 'hud' }],
  ] as Array<[string, Element]>)('hides %s that carries the hidden attribute', (_, element) => {
    expect(computed(sheet, element, 'display')).not.toBe('none');
    expect(computed(sheet, { ...element, attributes: { hidden: '' } }, 'display')).toBe('none');
  });
  it('lets the restart question wrap above the time, which keeps showing, and only then', () => {
    const asking: Element = { tag: 'main', id: 'hud', attributes: { 'data-confirming': 'true' } };
    const recording: Element = { tag: 'main', id: 'hud', attributes: { 'data-confirming': 'false' } };
    expect(computed(sheet, { tag: 'span', id: 'hud-status', parent: asking }, 'white-space')).toBe('normal');
    expect(computed(sheet, { tag: 'span', id: 'hud-time', parent: asking }, 'display')).not.toBe('none');
    expect(computed(sheet, { tag: 'span', id: 'hud-status', parent: recording }, 'white-space')).toBe('nowrap');
    expect(computed(sheet, { tag: 'span', id: 'hud-time', parent: recording }, 'display')).not.toBe('none');
  });
});
