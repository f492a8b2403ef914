import { beforeEach, describe, expect, it } from 'vitest';
import { asInvoke } from './fake-invoke';
import { computed, readSheet, type Element } from './css-cascade';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import {
  createScrollingStrip,
  initialProgress,
  readoutText,
  readProgress,
  scrollingControls,
  showsAuto,
  statusText,
  type ScrollingProgress,
} from '../src/scrolling/strip';

beforeEach(async () => {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
});

const progress = (extra: Partial<ScrollingProgress>): ScrollingProgress => ({ ...initialProgress('scroll'), ...extra });

describe('the strip buttons', () => {
  // [name, phase, count, pending, auto, mode, stop disabled, cancel disabled, auto disabled]
  it.each([
    ['nothing captured yet', 'starting', 0, false, false, 'scroll', true, false, true],
    ['rows captured', 'matched', 480, false, false, 'scroll', false, false, false],
    ['an action running', 'matched', 480, true, false, 'scroll', true, true, true],
    ['finishing', 'finishing', 480, false, false, 'scroll', true, true, true],
    ['the end reached', 'autoEnd', 480, false, true, 'scroll', true, true, true],
    ['at the limit auto cannot start', 'limit', 480, false, false, 'scroll', false, false, true],
    ['a lost source', 'sourceLost', 480, false, false, 'scroll', false, false, true],
    ['editor blocked', 'editorBlocked', 480, false, false, 'scroll', false, false, true],
    ['a protected window', 'autoProtected', 480, false, false, 'scroll', false, false, true],
    ['auto running can be stopped in any phase', 'limit', 480, false, true, 'scroll', false, false, false],
    ['page watch with a page', 'pageCaptured', 1, false, false, 'pages', false, false, true],
    ['page watch without pages', 'pageWaiting', 0, false, false, 'pages', true, false, true],
  ] as const)('%s', (_, phase, count, pending, auto, mode, stop, cancel, autoOff) => {
    const b = scrollingControls(phase, count, pending, auto, mode);
    expect([b.stopDisabled, b.cancelDisabled, b.autoDisabled]).toEqual([stop, cancel, autoOff]);
  });

  it('reads and presses Auto while auto-scrolling runs', () => {
    expect(scrollingControls('autoScrolling', 10, false, true, 'scroll')).toMatchObject({
      autoPressed: true,
      autoLabel: 'capture.scrollingAutoStop',
    });
    expect(scrollingControls('matched', 10, false, false, 'scroll')).toMatchObject({
      autoPressed: false,
      autoLabel: 'capture.scrollingAuto',
    });
  });

  it('offers Auto only in scroll mode where the session supports it', () => {
    expect(showsAuto(progress({ autoSupported: true }), true)).toBe(true);
    expect(showsAuto(progress({ autoSupported: false }), true)).toBe(false);
    expect(showsAuto(progress({ autoSupported: true }), false)).toBe(false);
    expect(showsAuto({ ...initialProgress('pages'), autoSupported: true }, true)).toBe(false);
  });
});

describe('the strip texts', () => {
  it.each([
    ['starting', 'scroll', false, 'Preparing capture…'],
    ['matched', 'scroll', false, 'Good match'],
    ['autoStopped', 'scroll', false, 'Auto-scroll stopped. Scroll by hand or press Stop.'],
    ['limit', 'scroll', false, 'Limit reached (100,000 px).'],
    ['limit', 'pages', false, 'Page limit reached (100,000).'],
    [
      'autoProtected',
      'scroll',
      false,
      'This window is protected from capture. Capturing stopped; what was captured is kept.',
    ],
    ['autoProtected', 'pages', false, 'This window is protected from capture. Page watch stopped.'],
    ['pageDuplicate', 'pages', false, 'Duplicate page skipped.'],
    ['pageBlackFrame', 'pages', false, 'The captured frame appears black; the content may be protected.'],
    ['matched', 'scroll', true, 'Frame capture stopped.'],
    ['somethingNew', 'scroll', false, 'Preparing capture…'],
  ] as const)('%s in %s mode (lost %s)', (phase, mode, lost, text) => {
    expect(statusText({ ...initialProgress(mode), phase, limit: 100000 }, lost)).toBe(text);
  });

  it.each([
    [progress({ height: 0 }), null],
    [progress({ height: 12345 }), '12,345 px'],
    [{ ...initialProgress('pages'), pages: 1 }, '1 page'],
    [{ ...initialProgress('pages'), pages: 1200, height: 9 }, '1,200 pages'],
  ])('read-out %#', (p, text) => {
    expect(readoutText(p)).toBe(text);
  });
});

describe('reading the progress answer', () => {
  it('takes what is well formed and starts from zeros otherwise', () => {
    expect(readProgress(null, 'pages')).toEqual(initialProgress('pages'));
    expect(
      readProgress(
        {
          revision: 3,
          mode: 'scroll',
          phase: 'matched',
          height: 40.7,
          pages: -2,
          limit: 'x',
          preview: '',
          auto: 1,
          autoSupported: true,
        },
        'pages',
      ),
    ).toEqual({
      revision: 3,
      mode: 'scroll',
      phase: 'matched',
      height: 40,
      pages: 0,
      limit: 0,
      preview: null,
      auto: false,
      autoSupported: true,
    });
  });
});

// A back end and a clock that the test drives.
function harness(answers: Array<unknown | Error>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const timers: Array<{ work: () => void; ms: number; cancelled: boolean }> = [];
  let actionAnswer: unknown | Error = true;
  const strip = createScrollingStrip('scroll', {
    call: asInvoke(async (command, args) => {
      calls.push([command, args ?? {}]);
      const answer = command === 'scrolling_capture_action' ? actionAnswer : answers.shift();
      if (answer instanceof Error) throw answer;
      return answer;
    }),
    later: (work, ms) => {
      const timer = { work, ms, cancelled: false };
      timers.push(timer);
      return () => {
        timer.cancelled = true;
      };
    },
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const tick = async () => {
    const next = timers.find((t) => !t.cancelled);
    expect(next, 'a poll is scheduled').toBeDefined();
    timers.splice(timers.indexOf(next!), 1);
    next!.work();
    await settle();
  };
  return {
    strip,
    calls,
    timers,
    settle,
    tick,
    setAction: (a: unknown | Error) => {
      actionAnswer = a;
    },
  };
}

const answer = (extra: Record<string, unknown>) => ({ ...initialProgress('scroll'), autoSupported: true, ...extra });

describe('the strip poller', () => {
  it('asks after the last revision, keeps the last preview and polls 150 ms after each answer', async () => {
    const h = harness([
      answer({ revision: 2, height: 300, phase: 'matched', preview: 'data:image/png;base64,AAA' }),
      answer({ revision: 2, height: 300, phase: 'matched', preview: null }),
      answer({ revision: 5, height: 600, phase: 'scroll', preview: 'data:image/png;base64,BBB' }),
    ]);
    h.strip.resume();
    await h.settle();
    expect(h.strip.preview.value).toBe('data:image/png;base64,AAA');
    expect(h.timers.map((t) => t.ms)).toEqual([150]);
    await h.tick();
    expect(h.strip.preview.value).toBe('data:image/png;base64,AAA');
    await h.tick();
    expect(h.strip.preview.value).toBe('data:image/png;base64,BBB');
    expect(h.strip.progress.value.height).toBe(600);
    expect(h.calls.map(([, args]) => args.after)).toEqual([0, 2, 2]);
  });

  it('marks a failed poll as lost until the next answer, and stops while hidden', async () => {
    const h = harness([new Error('gone'), answer({ revision: 1, height: 10, phase: 'scroll' })]);
    h.strip.resume();
    await h.settle();
    expect(h.strip.lost.value).toBe(true);
    await h.tick();
    expect(h.strip.lost.value).toBe(false);
    h.strip.pause();
    expect(h.timers.every((t) => t.cancelled)).toBe(true);
    expect(h.calls.length).toBe(2);
  });

  it('sends actions unless disabled and shows finishing once a stop is taken', async () => {
    const h = harness([answer({ revision: 1, height: 0, phase: 'scroll' })]);
    h.strip.resume();
    await h.settle();
    await h.strip.act('stop'); // nothing captured: disabled
    expect(h.calls.filter(([c]) => c === 'scrolling_capture_action')).toEqual([]);

    h.strip.progress.value = answer({ revision: 2, height: 300, phase: 'matched' });
    const sent = h.strip.act('stop');
    expect(h.strip.pending.value).toBe(true);
    await sent;
    expect(h.calls.at(-1)).toEqual(['scrolling_capture_action', { action: 'stop' }]);
    expect(h.strip.progress.value.phase).toBe('finishing');
    expect(h.strip.pending.value).toBe(false);

    // A refused cancel changes nothing; a failing one marks the source lost.
    h.strip.progress.value = answer({ revision: 3, height: 300, phase: 'matched' });
    h.setAction(false);
    await h.strip.act('cancel');
    expect(h.strip.progress.value.phase).toBe('matched');
    h.setAction(new Error('no session'));
    await h.strip.act('cancel');
    expect(h.strip.lost.value).toBe(true);
  });

  it('Escape stops auto-scrolling while it runs, else cancels', async () => {
    const h = harness([]);
    h.strip.progress.value = answer({ revision: 2, height: 300, phase: 'autoScrolling', auto: true });
    await h.strip.escape();
    h.strip.progress.value = answer({ revision: 3, height: 300, phase: 'autoStopped', auto: false });
    await h.strip.escape();
    expect(h.calls.map(([, args]) => args.action)).toEqual(['auto', 'cancel']);
  });
});

describe('the strip style', () => {
  const sheet = readSheet(new URL('../src/styles/scrolling.css', import.meta.url));
  const row: Element = { tag: 'div', classes: ['scrolling-buttons'] };

  it('lets the buttons give way inside their column instead of spilling over the preview', () => {
    const button: Element = { tag: 'button', parent: row };
    expect(computed(sheet, row, 'min-width')).toBe('0');
    expect(computed(sheet, button, 'min-width')).toBe('0');
    expect(computed(sheet, button, 'flex')).toBe('0 1 auto');
    expect(computed(sheet, button, 'overflow')).toBe('hidden');
  });
});
