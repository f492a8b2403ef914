import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CHANGE_BATCH_MILLIS,
  ChangeBatcher,
  chooseGuide,
  displayTitle,
  EditQueue,
  menuRunsOut,
  shownArea,
  movedOrder,
  readGuideList,
  readGuideView,
  runGuideExport,
  type GuideAnswer,
  type GuideStepView,
} from '../src/steps/guide-model';

const id = 'a'.repeat(32);
const step = (n: number): GuideStepView => ({
  id: `${n}`.repeat(16),
  image: `${n}-1.png`,
  annotations: null,
  width: 4,
  height: 3,
  scale: 1,
  capturedAt: '2026-01-02T03:04:05.678Z',
  delayMs: 0,
  click: null,
  button: 'primary',
  marker: null,
  caption: `c${n}`,
});
const answer = (revision: number, steps = [step(1), step(2)]) =>
  ({
    guide: {
      version: 1,
      id,
      title: 'T',
      createdAt: '2026-01-02T03:04:05.000Z',
      updatedAt: '2026-01-02T03:04:05.000Z',
      revision,
      state: 'ready',
      strokeFormat: 1,
      steps,
    },
    strokes: steps.map(() => [{ tool: 'marker', guideStep: true }]),
  }) satisfies GuideAnswer;
const view = (revision = 5) => readGuideView(answer(revision))!;
const summary = { id, title: 't', createdAt: 'x', updatedAt: 'x', state: null, count: 2, readable: false };

describe('reading answers', () => {
  it('takes the listing and the guide from their forms, and nothing from another form', () => {
    const listing: GuideAnswer = { guides: [summary], capturing: id, selected: { id, limitReached: false } };
    expect(readGuideList(listing)).toBe(listing);
    expect(readGuideList(null)).toEqual({ guides: [], capturing: null, selected: null });
    expect(readGuideList({ result: 'conflict' })).toEqual({ guides: [], capturing: null, selected: null });
    const g = readGuideView({ guide: { ...answer(7).guide, state: 'capturing' }, strokes: [[1], []], result: 'ok' });
    expect(g?.revision).toBe(7);
    expect(g?.state).toBe('capturing');
    expect(g?.strokes).toEqual([[1], []]);
    expect(readGuideView({ result: 'conflict' })).toBeNull();
    expect(readGuideView(listing)).toBeNull();
  });
});

describe('titles and choices', () => {
  const untitled = (date: string) => `Step guide – ${date}`;
  it.each([
    ['  Mine  ', '2026-01-02T03:04:05.000Z', 'Mine'],
    ['', 'not a date', 'Step guide – not a date'],
  ])('title %j created %j reads %j', (title, created, shown) => {
    expect(displayTitle(title, created, untitled, 'en-US')).toBe(shown);
  });
  it('formats the creation time when the title is empty', () => {
    expect(displayTitle(' ', '2026-01-02T03:04:05.000Z', untitled, 'en-US')).toMatch(/^Step guide – Jan 2, 2026/);
  });
  it('keeps the wanted guide when it exists, else the first, else none', () => {
    const guides = [
      { ...summary, id: 'x', readable: true },
      { ...summary, readable: true },
    ];
    expect(chooseGuide(guides, id)).toBe(id);
    expect(chooseGuide(guides, 'gone')).toBe('x');
    expect(chooseGuide([], id)).toBeNull();
  });
  it('moves a step by swapping it with its neighbour, never past the ends', () => {
    const steps = [step(1), step(2), step(3)];
    expect(movedOrder(steps, 1, -1)).toEqual([step(2).id, step(1).id, step(3).id]);
    expect(movedOrder(steps, 2, 1)).toBeNull();
    expect(movedOrder(steps, 0, -1)).toBeNull();
  });
});

describe('EditQueue', () => {
  it('sends quick edits one after another, each with the then-current revision', async () => {
    let revision = 5;
    const sent: Record<string, unknown>[] = [];
    let release: () => void = () => {};
    const command = vi.fn(async (request: Record<string, unknown>) => {
      sent.push(request);
      if (sent.length === 1) await new Promise<void>((r) => (release = r));
      revision += 1;
      return { result: 'ok', ...answer(revision) };
    });
    const queue = new EditQueue(command, () => revision);
    const first = queue.update(id, { caption: { step: step(1).id, text: 'one' } });
    const second = queue.update(id, { caption: { step: step(2).id, text: 'two' } });
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    release();
    expect((await first).kind).toBe('ok');
    expect(await second).toMatchObject({ kind: 'ok', guide: { revision: 7 } });
    expect(sent.map((r) => r.baseRevision)).toEqual([5, 6]);
  });
  it('reports a conflict and a failure as such', async () => {
    const answers: GuideAnswer[] = [{ result: 'conflict' }];
    const queue = new EditQueue(
      async () => {
        const next = answers.shift();
        if (next === undefined) throw new Error('Invalid guide change.');
        return next;
      },
      () => 1,
    );
    expect(await queue.update(id, { title: 'x' })).toEqual({ kind: 'conflict' });
    expect(await queue.update(id, { title: 'x' })).toEqual({ kind: 'error', message: 'Invalid guide change.' });
  });
});

describe('runGuideExport', () => {
  const labels = { step: 'Step {n}', title: 'T', lang: 'en' };
  const deps = (results: Record<string, GuideAnswer>, failAt = -1) => {
    const calls: string[] = [];
    return {
      calls,
      deps: {
        labels,
        command: async (r: Record<string, unknown>) => {
          calls.push(String(r.kind));
          return results[String(r.kind)] ?? null;
        },
        render: async (i: number) => {
          if (i === failAt) throw new Error('render failed');
          return new ArrayBuffer(8);
        },
        handOver: async (token: string, i: number) => {
          calls.push(`image ${token} ${i}`);
        },
      },
    };
  };
  it('hands every step over in order, then finishes', async () => {
    const d = deps({
      exportBegin: { result: 'ok', token: 't', count: 2 },
      exportFinish: { result: 'ok', path: '/out/T.md' },
    });
    expect(await runGuideExport(view(), 'markdown', 'T', d.deps)).toEqual({ kind: 'done', path: '/out/T.md' });
    expect(d.calls).toEqual(['exportBegin', 'image t 0', 'image t 1', 'exportFinish']);
  });
  it('aborts the export when a step fails to render', async () => {
    const d = deps({ exportBegin: { result: 'ok', token: 't', count: 2 } }, 1);
    expect(await runGuideExport(view(), 'html', 'T', d.deps)).toEqual({ kind: 'failed', message: 'render failed' });
    expect(d.calls).toEqual(['exportBegin', 'image t 0', 'exportAbort']);
  });
  it.each([
    [{ result: 'busy' }, { kind: 'busy' }],
    [{ result: 'conflict' }, { kind: 'conflict' }],
    [{ result: 'cancelled' }, { kind: 'ended' }],
  ] satisfies [GuideAnswer, unknown][])(
    'begin answering %j ends with %j and nothing else sent',
    async (begun, outcome) => {
      const d = deps({ exportBegin: begun });
      expect(await runGuideExport(view(), 'images', 'T', d.deps)).toEqual(outcome);
      expect(d.calls).toEqual(['exportBegin']);
    },
  );
  it.each([
    ['while a step is drawn', 'render'],
    ['while a step is handed over', 'handOver'],
  ])('leaving the page %s aborts the export at once and never finishes it', async (_, where) => {
    const left = new AbortController();
    const d = deps({ exportBegin: { result: 'ok', token: 't', count: 2 } });
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    const inner = { ...d.deps, left: left.signal };
    if (where === 'render') {
      inner.render = async () => {
        await held;
        return new ArrayBuffer(8);
      };
    } else {
      inner.handOver = async (token: string, i: number) => {
        d.calls.push(`image ${token} ${i}`);
        await held;
      };
    }
    const running = runGuideExport(view(), 'html', 'T', inner);
    await vi.waitFor(() => expect(d.calls[0]).toBe('exportBegin'));
    await new Promise((r) => setTimeout(r, 0));
    left.abort();
    expect(d.calls.at(-1)).toBe('exportAbort');
    release();
    expect(await running).toEqual({ kind: 'ended' });
    expect(d.calls.filter((c) => c === 'exportAbort')).toHaveLength(1);
    expect(d.calls).not.toContain('exportFinish');
    expect(d.calls).not.toContain('image t 1');
  });
  it('sends nothing when the page was left before the export began', async () => {
    const left = new AbortController();
    left.abort();
    const d = deps({ exportBegin: { result: 'ok', token: 't', count: 2 } });
    expect(await runGuideExport(view(), 'html', 'T', { ...d.deps, left: left.signal })).toEqual({ kind: 'ended' });
    expect(d.calls).toEqual([]);
  });
  it('never exports a guide without steps', async () => {
    const d = deps({});
    const empty = readGuideView(answer(5, []))!;
    expect(await runGuideExport(empty, 'html', 'T', d.deps)).toEqual({ kind: 'ended' });
    expect(d.calls).toEqual([]);
  });
});

describe('ChangeBatcher', () => {
  afterEach(() => vi.useRealTimers());
  it('reads once for a burst of ten events', () => {
    vi.useFakeTimers();
    const flushed: string[][] = [];
    const batcher = new ChangeBatcher((ids) => flushed.push([...ids]));
    for (let i = 0; i < 10; i++) batcher.add(i % 2 ? id : 'b');
    vi.advanceTimersByTime(CHANGE_BATCH_MILLIS - 1);
    expect(flushed).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(flushed).toEqual([['b', id]]);
  });
});

describe('the export menu', () => {
  const page = { left: 0, right: 1000 };
  it.each([
    ['fits from the start edge', { left: 700, right: 920 }, { left: 700, right: 780 }, page, false, false],
    [
      'runs out at the right edge',
      { left: 700, right: 920 },
      { left: 700, right: 780 },
      { left: 0, right: 800 },
      false,
      true,
    ],
    // The pane's scroll bar covers the page's last pixels.
    [
      "runs under the pane's scroll bar",
      { left: 775, right: 995 },
      { left: 775, right: 846 },
      { left: 260, right: 977 },
      false,
      true,
    ],
    [
      'would run out at the left edge as well',
      { left: 40, right: 260 },
      { left: 40, right: 120 },
      { left: 0, right: 200 },
      false,
      false,
    ],
    [
      'would run out of a pane that starts further in',
      { left: 300, right: 520 },
      { left: 300, right: 380 },
      { left: 260, right: 500 },
      false,
      false,
    ],
    [
      'runs out at the left edge, right to left',
      { left: -120, right: 100 },
      { left: 20, right: 100 },
      { left: 0, right: 800 },
      true,
      true,
    ],
    [
      'runs out of a pane at the left, right to left',
      { left: 10, right: 230 },
      { left: 150, right: 230 },
      { left: 15, right: 740 },
      true,
      true,
    ],
  ])('laid from the end edge when it %s: %#', (_, menu, button, area, rtl, flips) => {
    expect(menuRunsOut(menu, button, area, rtl)).toBe(flips);
  });

  it.each([
    ['the page without a pane', null, 985, { left: 0, right: 985 }],
    [
      'a pane less its border and scroll bar',
      { left: 260, clientLeft: 1, clientWidth: 716 },
      1000,
      { left: 261, right: 977 },
    ],
    ['a pane wider than the page', { left: 260, clientLeft: 0, clientWidth: 800 }, 985, { left: 260, right: 985 }],
  ])('shows %s', (_, pane, pageWidth, area) => {
    expect(shownArea(pane, pageWidth)).toEqual(area);
  });
});
