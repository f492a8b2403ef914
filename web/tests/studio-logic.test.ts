import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { activeBadge, badgeFontSize, clickRing } from '../src/studio/overlays';
import { INVALID_PLAN, cursorAt, parsePreviewPlan, stageTransform, viewAt } from '../src/studio/plan';
import { normalizeProject, writeProject } from '../src/studio/project';
import { PlanRequests, SaveQueue, planKey } from '../src/studio/sync';
import { addZoomAt, laneKey, mergeAutoZoom, withStrength, type ZoomSegment } from '../src/studio/zoom';

// A plan as the back end writes it: header, views and optional cursor.
function planBuffer(views: number[][], cursor?: number[][], header: Partial<Record<number, number>> = {}): ArrayBuffer {
  const n = views.length;
  const buffer = new ArrayBuffer(88 + n * (cursor ? 28 : 16));
  const data = new DataView(buffer);
  const values = [30, 400, 200, 40, 20, 320, 160, 800, 400, n, cursor ? 1 : 0];
  values.forEach((v, i) => data.setFloat64(i * 8, header[i] ?? v, true));
  views.flat().forEach((v, i) => data.setFloat32(88 + i * 4, v, true));
  cursor?.flat().forEach((v, i) => data.setFloat32(88 + n * 16 + i * 4, v, true));
  return buffer;
}

const zoom = (start: number, end: number, auto = false, scale = 2): ZoomSegment => ({
  start,
  end,
  scale,
  focus: null,
  auto,
});

describe('preview plan', () => {
  it('reads the geometry and interpolates the view between frames', () => {
    const plan = parsePreviewPlan(
      planBuffer([
        [0, 0, 400, 200],
        [100, 50, 200, 100],
      ]),
    );
    expect(plan.canvas).toEqual({ width: 400, height: 200 });
    expect(plan.capture).toEqual({ x: 40, y: 20, width: 320, height: 160 });
    expect(plan.output).toEqual({ width: 800, height: 400 });
    expect(viewAt(plan, 0)).toEqual({ x: 0, y: 0, width: 400, height: 200 });
    expect(viewAt(plan, 0.5 / 30)).toEqual({ x: 50, y: 25, width: 300, height: 150 });
    expect(viewAt(plan, 99)).toEqual({ x: 100, y: 50, width: 200, height: 100 }); // held at the end
    expect(stageTransform({ x: 100, y: 50, width: 200, height: 100 }, 400, 200)).toEqual({
      scale: 2,
      x: -200,
      y: -100,
    });
  });

  it.each([
    ['87 bytes', new ArrayBuffer(87)],
    ['a table shorter than its count', planBuffer([[0, 0, 1, 1]], undefined, { 9: 2 })],
    ['a fractional frame count', planBuffer([], undefined, { 9: 0.5 })],
    ['a negative frame count', planBuffer([], undefined, { 9: -1 })],
    ['a non-finite header value', planBuffer([], undefined, { 1: Infinity })],
  ])('refuses %s', (_, buffer) => {
    expect(() => parsePreviewPlan(buffer)).toThrow(INVALID_PLAN);
  });

  it('gives the whole canvas without frames and no cursor where the track has none', () => {
    const empty = parsePreviewPlan(planBuffer([]));
    expect(viewAt(empty, 3)).toEqual({ x: 0, y: 0, width: 400, height: 200 });
    const plan = parsePreviewPlan(
      planBuffer(
        [
          [0, 0, 400, 200],
          [0, 0, 400, 200],
          [0, 0, 400, 200],
        ],
        [
          [0.25, 0.5, 1],
          [0.75, 0.5, 0],
          [NaN, NaN, NaN],
        ],
      ),
    );
    expect(cursorAt(plan, 0.5 / 30)).toEqual({ x: 0.5, y: 0.5, alpha: 0.5 });
    expect(cursorAt(plan, 2 / 30)).toBeNull();
    expect(cursorAt(plan, 1.5 / 30)).toEqual({ x: 0.75, y: 0.5, alpha: 0 });
    expect(cursorAt(parsePreviewPlan(planBuffer([[0, 0, 1, 1]])), 0)).toBeNull();
  });
});

describe('click rings and key badges', () => {
  it('grows and fades a ring over 0.45 s', () => {
    const ring = clickRing(0.225, 1, 1080)!;
    expect(ring.radius).toBeCloseTo(21.75, 10);
    expect(ring.opacity).toBeCloseTo(0.425, 10);
    expect(ring.width).toBe(3);
    expect(clickRing(0, 2, 540)).toEqual({ radius: 6, width: 3, opacity: 0.85 });
    expect(clickRing(0.46, 1, 1080)).toBeNull();
    expect(clickRing(-0.01, 1, 1080)).toBeNull();
  });

  it('shows the newest key for 1.35 s, fading in over 0.15 s', () => {
    const keys: Array<[number, string]> = [
      [1000, 'Ctrl+C'],
      [2000, 'Ctrl+V'],
    ];
    expect(activeBadge(keys, 0.5)).toBeNull();
    expect(activeBadge(keys, 1.075)).toEqual({ label: 'Ctrl+C', opacity: expect.closeTo(0.5, 10) });
    expect(activeBadge(keys, 2.2)).toEqual({ label: 'Ctrl+V', opacity: 1 });
    expect(activeBadge(keys, 3.35)).toBeNull();
    expect(badgeFontSize(1920, 1080)).toBeCloseTo(32.4, 10);
    expect(badgeFontSize(100, 100)).toBe(5);
  });
});

describe('zoom lane', () => {
  it.each([
    ['0.3 s before the end', [] as ZoomSegment[], 9.7, { start: 9.5, end: 10 }],
    ['before a later zoom', [zoom(5, 6)], 4, { start: 4, end: 5 }],
    ['right after a zoom', [zoom(1, 3)], 3, { start: 3, end: 5 }],
  ])('adds a zoom at the playhead %s', (_, segments, playhead, want) => {
    const added = addZoomAt(segments, playhead, 10, 2.5, null);
    expect(added).toEqual({ segment: { ...want, scale: 2.5, focus: null, auto: false } });
  });

  // A playhead on a frame of a 60 fps recording, a duration that is no
  // whole millisecond: the stored times are.
  it.each([
    ['at a frame time', [] as ZoomSegment[], 29.983166667, 40, { start: 29.983, end: 31.983 }],
    ['near an end that is no whole millisecond', [] as ZoomSegment[], 39.7, 40.0004, { start: 39.5, end: 40 }],
    ['after a neighbour', [zoom(1, 22.182)], 22.182000000000002, 40, { start: 22.182, end: 24.182 }],
  ])('adds a zoom rounded to milliseconds %s', (_, segments, playhead, duration, want) => {
    expect(addZoomAt(segments, playhead, duration, 2, null)).toEqual({
      segment: { ...want, scale: 2, focus: null, auto: false },
    });
  });

  it('stores automatic zooms in whole milliseconds', () => {
    const merged = mergeAutoZoom([zoom(3, 5)], [zoom(1.0004999, 3.0000001, true), zoom(5, 7.2345678, true)]);
    expect(merged.segments.map((s) => [s.start, s.end])).toEqual([
      [1, 3],
      [3, 5],
      [5, 7.235],
    ]);
  });

  it('refuses a zoom inside another, in a gap under 0.5 s, or past the limit', () => {
    expect(addZoomAt([zoom(1, 3)], 2, 10, 2, null)).toEqual({ refused: 'no-room' });
    expect(addZoomAt([zoom(1, 3), zoom(3.4, 5)], 3.1, 10, 2, null)).toEqual({ refused: 'no-room' });
    const full = Array.from({ length: 2048 }, (_, i) => zoom(i, i + 0.5));
    expect(addZoomAt(full, 5000, 6000, 2, null)).toEqual({ refused: 'full' });
  });

  it('cuts automatic zooms around the user zooms and counts the ones it replaces', () => {
    const user = { ...zoom(3, 5), focus: [0.5, 0.5] as [number, number], note: 'kept' };
    const merged = mergeAutoZoom(
      [user, zoom(8, 9, true), zoom(12, 14, true)],
      [zoom(2, 6, true), zoom(12, 14, true), zoom(4.8, 5.2, true)],
    );
    expect(merged.segments.map((s) => [s.start, s.end, s.auto])).toEqual([
      [2, 3, true],
      [3, 5, false],
      [5, 6, true],
      [12, 14, true],
    ]);
    expect(merged.segments[1]).toBe(user);
    expect(merged.replaced).toBe(1); // 8-9 goes; 12-14 comes back the same
  });

  // A user zoom from 1 to 3 s and an automatic one from 5 to 7 s in 10 s.
  const lane = () => [zoom(1, 3), zoom(5, 7, true)];
  it.each([
    ['Right moves a bar 0.1 s', 1, 'bar', 'ArrowRight', false, [5.1, 7.1]],
    ['Shift+Right moves a bar 1 s', 1, 'bar', 'ArrowRight', true, [6, 8]],
    ['End takes a bar to the end of its gap', 1, 'bar', 'End', false, [8, 10]],
    ['Home takes a bar to the start of its gap', 1, 'bar', 'Home', false, [3, 5]],
    ['Shift+Left stops a bar at 0', 0, 'bar', 'ArrowLeft', true, [0, 2]],
    ['PageUp moves a bar 1 s later', 0, 'bar', 'PageUp', false, [2, 4]],
    ['PageDown stops a bar at 0', 0, 'bar', 'PageDown', false, [0, 2]],
    ['End stops a bar at the next zoom', 0, 'bar', 'End', false, [3, 5]],
    ['Home takes a start handle to 0', 0, 'start', 'Home', false, [0, 3]],
    ['End leaves a start handle 0.5 s before the end', 0, 'start', 'End', false, [2.5, 3]],
    ['Right moves an end handle 0.1 s', 0, 'end', 'ArrowRight', false, [1, 3.1]],
    ['End takes an end handle to the next zoom', 0, 'end', 'End', false, [1, 5]],
  ] as const)('%s', (_, index, part, key, shift, [start, end]) => {
    const result = laneKey(lane(), index, part, key, shift, 10);
    expect(result?.kind).toBe('change');
    const moved = result?.kind === 'change' ? result.segments[index] : null;
    expect([moved?.start, moved?.end, moved?.auto]).toEqual([start, end, false]);
  });

  it('selects, deletes and ignores other keys on the lane', () => {
    expect(laneKey(lane(), 0, 'bar', 'ArrowDown', false, 10)).toEqual({ kind: 'select', index: 1 });
    expect(laneKey(lane(), 1, 'start', 'ArrowUp', false, 10)).toEqual({ kind: 'select', index: 0 });
    expect(laneKey(lane(), 1, 'bar', 'ArrowDown', false, 10)).toBeNull();
    expect(laneKey(lane(), 0, 'end', 'Backspace', false, 10)).toEqual({ kind: 'delete' });
    expect(laneKey(lane(), 0, 'bar', 'Delete', false, 10)).toEqual({ kind: 'delete' });
    expect(laneKey(lane(), 0, 'bar', 'x', false, 10)).toBeNull();
  });

  it('gives a new strength to the automatic zooms only', () => {
    expect(withStrength(lane(), 2.5).map((s) => s.scale)).toEqual([2, 2.5]);
  });
});

describe('studio project', () => {
  it('writes unknown keys and segment extras back unchanged', () => {
    const raw = {
      version: 1,
      note: { by: 'me' },
      zoom: [{ start: 1.00049, end: 3, scale: 2.123, focus: [0.123456, 2], auto: true, label: 'intro' }],
      clicks: { show: true, color: '#ABCDEF', size: 9 },
    };
    const project = normalizeProject(raw);
    const written = writeProject(project);
    expect(written.note).toEqual({ by: 'me' });
    expect(written.zoom).toEqual([{ start: 1, end: 3, scale: 2.12, focus: [0.1235, 1], auto: true, label: 'intro' }]);
    expect(written.clicks).toEqual({ show: true, color: '#abcdef', size: 3 });
    // Defaults of these four are left out; the others are always written.
    expect(Object.keys(written).sort()).toEqual([
      'clicks',
      'look',
      'note',
      'output',
      'version',
      'zoom',
      'zoomMotion',
      'zoomStrength',
    ]);
    expect(normalizeProject(written)).toEqual(project);
  });

  it('takes defaults for invalid values and drops invalid segments and regions', () => {
    const project = normalizeProject({
      zoomStrength: 3,
      output: { longEdge: 1000, fps: 24 },
      cursor: { smoothing: 'wild', hideIdleAfter: 3, size: 0.1 },
      keys: { show: 'yes', position: 'left' },
      zoom: [{ start: 0, end: 0.4, scale: 2 }, { start: 5, end: 6, scale: 2 }, { start: 5.5, end: 7, scale: 2 }, 'x'],
      redactions: [
        { start: 0, end: 1, rect: [0.5, 0.5, 0.6, 0.1] },
        { start: 2, end: 1, rect: [0, 0, 0.5, 0.5] },
        { start: 0, end: 1, rect: [0, 0, 0.5, 0.5], mode: 'blur' },
      ],
    });
    expect(project.zoomStrength).toBe(2);
    expect(project.output).toEqual({ longEdge: 1920, fps: 0 });
    expect(project.cursor).toEqual({ size: 0.5, smoothing: 'off', hideIdleAfter: 0 });
    expect(project.keys).toEqual({ show: true, position: 'bottom' });
    expect(project.zoom.map((s) => [s.start, s.end])).toEqual([[5, 6]]);
    expect(project.redactions).toEqual([{ start: 0, end: 1, rect: [0, 0, 0.5, 0.5], mode: 'blackout' }]);
    expect(writeProject(project).cursor).toEqual({ size: 0.5, smoothing: 'off', hideIdleAfter: 0 });
  });
});

describe('saving and planning while editing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('saves 300 ms after the last change, one save at a time and in order', async () => {
    const log: string[] = [];
    let release: () => void = () => {};
    const queue = new SaveQueue<string>(
      (value) => {
        log.push(`start ${value}`);
        return new Promise<void>((done) => (release = () => (log.push(`end ${value}`), done())));
      },
      (error) => log.push(`failed ${String(error)}`),
    );
    queue.schedule('a');
    await vi.advanceTimersByTimeAsync(200);
    queue.schedule('b'); // restarts the wait
    await vi.advanceTimersByTimeAsync(299);
    expect(log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(['start b']);
    queue.schedule('c');
    const flushed = queue.flush(); // no wait, but after b
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['start b']);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['start b', 'end b', 'start c']);
    release();
    await flushed;
    expect(log).toEqual(['start b', 'end b', 'start c', 'end c']);
  });

  it('reports a failed save and goes on with the next', async () => {
    const failures: unknown[] = [];
    const saved: string[] = [];
    const queue = new SaveQueue<string>(
      async (value) => {
        if (value === 'bad') throw new Error('studio_invalid_project');
        saved.push(value);
      },
      (error) => failures.push(error),
    );
    queue.schedule('bad');
    await queue.flush();
    queue.schedule('good');
    await queue.flush();
    expect(failures.map(String)).toEqual(['Error: studio_invalid_project']);
    expect(saved).toEqual(['good']);
  });

  it('asks for a plan only when what shapes the frames changed, and uses the newest answer', async () => {
    const answers: Array<(plan: string) => void> = [];
    const applied: Array<string | null> = [];
    const plans = new PlanRequests<number, string>(
      () => new Promise<string>((done) => answers.push(done)),
      (plan) => applied.push(plan),
    );
    const project = normalizeProject({});
    const edit = { ranges: [{ start: 0, end: 10 }], crop: null, dimensions: [640, 360] };
    plans.change(planKey(project, edit), 1);
    await vi.advanceTimersByTimeAsync(150);
    expect(answers).toHaveLength(1);
    // A change that does not shape the frames asks nothing.
    plans.change(planKey({ ...project, clicks: { ...project.clicks, show: true } }, edit), 2);
    await vi.advanceTimersByTimeAsync(150);
    expect(answers).toHaveLength(1);
    plans.change(planKey({ ...project, zoomMotion: 'light' }, edit), 3);
    await vi.advanceTimersByTimeAsync(150);
    expect(answers).toHaveLength(2);
    answers[1]('new');
    answers[0]('old');
    await vi.advanceTimersByTimeAsync(0);
    expect(applied).toEqual(['new']);
  });
});
