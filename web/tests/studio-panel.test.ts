import { beforeAll, describe, expect, it } from 'vitest';
import { applyLanguage } from '../src/bridge/i18n';
import type { CommandAnswer, ShellEvent } from '../src/bridge/shell';
import {
  createStudioController,
  noteText,
  PROGRESS_EVENT,
  readLoaded,
  type ReviewEdit,
  type StudioEnvironment,
} from '../src/studio/controller';
import { exportShare, studioErrorText } from '../src/studio/errors';
import {
  drawOverlays,
  keyMarks,
  liveClicks,
  previewPointToSource,
  plateBackground,
  shapeAt,
  sourceFrameRect,
  videoPlacement,
  zoomLabel,
} from '../src/studio/preview';
import { defaultProject } from '../src/studio/project';
import {
  moveRegion,
  pixelCell,
  regionFromDrag,
  regionPixels,
  retimeRegion,
  setRegionPixels,
} from '../src/studio/redaction';
import { moveZoomEdge } from '../src/studio/zoom';
import { pendingCalls } from './pending-calls';
import { storedVideoSettings } from '../src/studio/review-hook';
import { CHOICE_KEY } from '../src/recording/choice';
import { normalizeVideoSettings } from '../src/bridge/recording-options';
import { DEFAULT_SETTINGS } from '../src/bridge/settings';
import { DEFAULT_LOOK } from '../src/editor/background';

beforeAll(async () => {
  await applyLanguage('en');
});

const loadAnswer = (extra: Partial<CommandAnswer['studio_load']> = {}): CommandAnswer['studio_load'] => ({
  project: { version: 1, zoom: [], look: { kind: 'solid', color: '#112233' } },
  pointer: { clicks: [[1.5, 0.2, 0.3, 1]], hasMoves: false },
  source: { width: 1000, height: 500, duration: 10, fps: 30 },
  keys: [[500, 'Ctrl+S']],
  audio: { mic: true, system: false },
  ...extra,
});

function setup(edit: ReviewEdit | null = { ranges: [{ start: 0, end: 10 }], crop: null, dimensions: [1000, 500] }) {
  const backend = pendingCalls();
  const handlers = new Map<string, (event: ShellEvent) => void>();
  let unlistened = 0;
  const confirms: string[] = [];
  const buttons: string[] = [];
  let confirmAnswer = true;
  // Set, the question goes to a dialog that answers when the test replies.
  let later = false;
  let reply: (yes: boolean) => void = () => {};
  const controller = createStudioController(
    {
      invoke: ((command: string, args?: unknown) => backend.invoke(command, args)) as StudioEnvironment['invoke'],
      listen: async (event, handler) => {
        handlers.set(event, handler);
        return () => {
          unlistened += 1;
          handlers.delete(event);
        };
      },
      confirm: (text, button) => {
        confirms.push(text);
        buttons.push(button);
        return later ? new Promise<boolean>((resolve) => (reply = resolve)) : confirmAnswer;
      },
    },
    'rec-1',
    () => edit,
    () => {},
  );
  const emit = (payload: unknown) => handlers.get(PROGRESS_EVENT)?.({ event: PROGRESS_EVENT, payload });
  return {
    backend,
    controller,
    emit,
    confirms,
    buttons,
    answerLater: () => void (later = true),
    reply: (yes: boolean) => reply(yes),
    unlistened: () => unlistened,
    decline: () => void (confirmAnswer = false),
    async loaded(
      answer = loadAnswer(),
      capabilities: unknown = { export: true },
      settings: CommandAnswer['get_settings'] = DEFAULT_SETTINGS,
    ) {
      const loading = controller.load();
      await backend.answer('studio_load', answer);
      await backend.answer('studio_capabilities', capabilities);
      await backend.answer('get_settings', settings);
      await loading;
    },
  };
}

describe('studio error texts', () => {
  it.each([
    ['studio_export_busy', 'This recording is already being exported.'],
    [
      'studio_not_a_recording',
      'Could not open the file. It may have moved, been deleted or use an unsupported format.',
    ],
    ['review_invalid_edit', 'Choose valid ranges and a crop area within the recording.'],
    ['review_ffmpeg', 'FFmpeg not found'],
    ['spawn of ffmpeg failed', 'FFmpeg not found'],
    ['disk full', 'Could not finish the operation. disk full'],
  ])('%s', (code, text) => {
    expect(studioErrorText(new Error(code))).toBe(text);
  });

  it('shows the progress rounded down and nothing for a broken total', () => {
    expect(exportShare(2, 3)).toEqual({ share: 2 / 3, percent: 66 });
    expect(exportShare(5, 0)).toEqual({ share: 0, percent: 0 });
    expect(exportShare(12, 10).percent).toBe(100);
  });
});

describe('loading a recording into the panel', () => {
  it('reads the answer and offers export when FFmpeg is there', async () => {
    const s = setup();
    await s.loaded(loadAnswer());
    const { state } = s.controller;
    expect(state.phase).toBe('ready');
    expect(state.canExport).toBe(true);
    expect(state.project.look.kind).toBe('solid');
    expect(state.loaded?.keys).toEqual([[500, 'Ctrl+S']]);
    expect(state.loaded?.pointer?.clicks).toEqual([[1.5, 0.2, 0.3]]);
  });

  it('counts a failed capability check as no export, and shows a load failure with its text', async () => {
    const s = setup();
    const loading = s.controller.load();
    await s.backend.answer('studio_capabilities', 'boom', true);
    await s.backend.answer('studio_load', 'studio_unsupported_source', true);
    await s.backend.answer('get_settings', 'unreadable', true);
    await loading;
    expect(s.controller.state.presets).toEqual([]);
    expect(s.controller.state).toMatchObject({
      phase: 'failed',
      canExport: false,
      status: { text: 'This recording format cannot be styled.', error: true },
    });
  });

  it('offers the saved background presets', async () => {
    const s = setup();
    const look = { ...DEFAULT_LOOK, kind: 'gradient', gradient: 2 };
    await s.loaded(
      loadAnswer(),
      { export: true },
      {
        ...DEFAULT_SETTINGS,
        backgroundPresets: { items: [{ id: 'p1', name: 'Sea', look }], autoApply: null, revision: 3 },
      },
    );
    expect(s.controller.state.presets.map((p) => [p.id, p.name, p.look.kind, p.look.gradient])).toEqual([
      ['p1', 'Sea', 'gradient', 2],
    ]);
  });

  it('reads a recording without pointer or cursor data', () => {
    const { loaded } = readLoaded({
      project: null,
      pointer: null,
      source: { width: 4, height: 2, duration: 1, fps: 60 },
      keys: [],
      audio: { mic: false, system: false },
    });
    expect(loaded).toEqual({
      source: { width: 4, height: 2, duration: 1, fps: 60 },
      pointer: null,
      keys: [],
      audio: { mic: false, system: false },
    });
  });
});

describe('zoom lane actions', () => {
  it('adds a zoom fixed at the crop centre without pointer movement, and names a refusal', async () => {
    const s = setup({ ranges: [{ start: 0, end: 10 }], crop: [100, 100, 200, 100], dimensions: [1000, 500] });
    await s.loaded();
    s.controller.addZoom(9.7);
    expect(s.controller.state.project.zoom).toEqual([
      { start: 9.5, end: 10, scale: 2, focus: [0.2, 0.3], auto: false },
    ]);
    expect(s.controller.state.selectedZoom).toBe(0);
    s.controller.addZoom(9.8);
    expect(s.controller.state.zoomStatus).toEqual({
      text: 'There is no room for a zoom at the playhead.',
      error: true,
    });
    // Shown after a language change, the refusal reads in the new language.
    await applyLanguage('de-DE');
    try {
      expect(noteText(s.controller.state.zoomStatus!)).toBe('An der Abspielposition ist kein Platz für einen Zoom.');
    } finally {
      await applyLanguage('en');
    }
  });

  it("reads the review's crop object, and exports nothing without an edit", async () => {
    const s = setup({
      ranges: [{ start: 0, end: 10 }],
      crop: { x: 500, y: 0, width: 500, height: 250 },
      dimensions: [1000, 500],
    });
    await s.loaded();
    s.controller.addZoom(1);
    expect(s.controller.state.project.zoom[0].focus).toEqual([0.75, 0.25]);
    const none = setup(null);
    await none.loaded();
    expect(await none.controller.exportStyled(null)).toBeNull();
    expect(none.backend.open('export_studio')).toBe(0);
  });

  it('asks before auto zoom replaces automatic zooms, and leaves them when declined', async () => {
    const s = setup();
    await s.loaded(loadAnswer({ project: { zoom: [{ start: 1, end: 3, scale: 2, focus: null, auto: true }] } }));
    s.decline();
    const run = s.controller.autoZoom();
    await s.backend.answer('studio_auto_zoom', [{ start: 4, end: 6, scale: 2, focus: null, auto: true }]);
    await run;
    expect(s.confirms).toEqual(['Automatic zooms to replace: 1. Zooms you changed are kept. Continue?']);
    expect(s.controller.state.project.zoom).toEqual([{ start: 1, end: 3, scale: 2, focus: null, auto: true }]);
  });

  it.each([false, true])(
    'waits for the dialog’s answer %o to the auto zoom question, keeping a zoom added meanwhile',
    async (yes) => {
      const earlier = { start: 1, end: 3, scale: 2, focus: null, auto: true };
      const s = setup();
      await s.loaded(loadAnswer({ project: { zoom: [earlier] } }));
      s.answerLater();
      const run = s.controller.autoZoom();
      await s.backend.answer('studio_auto_zoom', [{ start: 4, end: 6, scale: 2, focus: null, auto: true }]);
      expect(s.buttons).toEqual(['Auto zoom from clicks']);
      expect(s.controller.state.project.zoom).toEqual([earlier]);
      s.controller.addZoom(8);
      s.reply(yes);
      await run;
      const starts = s.controller.state.project.zoom.map((z) => [z.start, z.auto]);
      expect(starts).toContainEqual([8, false]);
      expect(starts.some(([start]) => start === 4)).toBe(yes);
      expect(starts.some(([start]) => start === 1)).toBe(!yes);
    },
  );

  it('reports the count after auto zoom, and when nothing was found', async () => {
    const s = setup();
    await s.loaded();
    const run = s.controller.autoZoom();
    await s.backend.answer('studio_auto_zoom', [{ start: 4, end: 6, scale: 2, focus: null, auto: true }]);
    await run;
    expect(s.controller.state.zoomStatus?.text).toBe('Automatic zooms: 1.');
    const again = s.controller.autoZoom();
    await s.backend.answer('studio_auto_zoom', []);
    await again;
    expect(s.controller.state.zoomStatus?.text).toBe('No clicks to zoom on were found.');
  });

  it('gives a new strength to the automatic zooms and keeps the scale of the user zooms', async () => {
    const s = setup();
    await s.loaded(
      loadAnswer({
        project: {
          zoom: [
            { start: 1, end: 3, scale: 2, focus: null, auto: true },
            { start: 4, end: 6, scale: 3, focus: null, auto: false },
          ],
        },
      }),
    );
    s.controller.setStrength(2.5);
    expect(s.controller.state.project.zoomStrength).toBe(2.5);
    expect(s.controller.state.project.zoom.map((z) => [z.scale, z.auto])).toEqual([
      [2.5, true],
      [3, false],
    ]);
  });

  it('starts a fixed point at the centre of the crop, or of the frame without one', async () => {
    const cropped = setup({
      ranges: [{ start: 0, end: 10 }],
      crop: { x: 100, y: 50, width: 200, height: 100 },
      dimensions: [1000, 500],
    });
    await cropped.loaded();
    expect(cropped.controller.centreFocus()).toEqual([0.2, 0.2]);
    const whole = setup();
    await whole.loaded();
    expect(whole.controller.centreFocus()).toEqual([0.5, 0.5]);
  });

  it("turns an edited automatic zoom into the user's own", async () => {
    const s = setup();
    await s.loaded(loadAnswer({ project: { zoom: [{ start: 1, end: 3, scale: 2, focus: null, auto: true }] } }));
    s.controller.updateZoom(0, { scale: 2.5 });
    expect(s.controller.state.project.zoom[0]).toMatchObject({ scale: 2.5, auto: false });
  });
});

describe('export and shortcuts', () => {
  it('saves the pending change first, follows only its own progress, and stops listening at the end', async () => {
    const s = setup();
    await s.loaded();
    s.controller.change({ ...s.controller.state.project, zoomMotion: 'light' });
    const run = s.controller.exportStyled({ codec: 'h264' });
    const save = await s.backend.answer('studio_save', null);
    expect((save.args as { project: { zoomMotion: string } }).project.zoomMotion).toBe('light');
    for (let i = 0; i < 20 && s.backend.open('export_studio') === 0; i++) await new Promise((r) => setTimeout(r, 0));
    s.emit({ id: 'other', done: 9, total: 10 });
    expect(s.controller.state.exporting?.percent).toBe(0);
    s.emit({ id: 'rec-1', done: 1, total: 3 });
    expect(s.controller.state.exporting?.percent).toBe(33);
    const call = await s.backend.answer('export_studio', '/videos/out.mp4');
    expect(call.args).toMatchObject({ id: 'rec-1', ask: false, plain: false, video: { codec: 'h264' } });
    expect(await run).toBe('/videos/out.mp4');
    expect(s.controller.state.exporting).toBeNull();
    expect(s.unlistened()).toBe(1);
  });

  it.each([
    ['/videos/styled/out.mp4', 'Saved: out.mp4'],
    [null, 'Save cancelled.'],
  ])('ends a styled export answered %s with "%s"', async (answer, text) => {
    const s = setup();
    await s.loaded();
    const run = s.controller.exportStyled(null);
    for (let i = 0; i < 20 && s.backend.open('export_studio') === 0; i++) await new Promise((r) => setTimeout(r, 0));
    await s.backend.answer('export_studio', answer);
    expect(await run).toBe(answer);
    expect(s.controller.state.status).toEqual({ text, error: false });
  });

  it('offers cancel again when cancelling fails, and shows the export failure', async () => {
    const s = setup();
    await s.loaded();
    const run = s.controller.exportStyled(null);
    for (let i = 0; i < 20 && s.backend.open('export_studio') === 0; i++) await new Promise((r) => setTimeout(r, 0));
    const cancel = s.controller.cancelExport();
    expect(s.controller.state.exporting?.cancelling).toBe(true);
    await s.backend.answer('cancel_studio_export', 'gone', true);
    await cancel;
    expect(s.controller.state.exporting?.cancelling).toBe(false);
    await s.backend.answer('export_studio', 'studio_export_failed', true);
    expect(await run).toBeNull();
    expect(s.controller.state.status).toEqual({ text: 'Could not export the styled video.', error: true });
  });

  it('ends a failed plain export with its error for the review and nothing running', async () => {
    const s = setup();
    await s.loaded();
    const run = s.controller.exportPlain(false);
    for (let i = 0; i < 20 && s.backend.open('export_studio') === 0; i++) await new Promise((r) => setTimeout(r, 0));
    const refused = expect(run).rejects.toThrow('studio_export_failed');
    await s.backend.answer('export_studio', 'studio_export_failed', true);
    await refused;
    expect(s.controller.state.exporting).toBeNull();
    expect(s.controller.state.status).toEqual({ text: 'Could not export the styled video.', error: true });
  });

  it("sends a waiting style save at once when the review's own clip export asks", async () => {
    const s = setup();
    await s.loaded();
    s.controller.change({ ...s.controller.state.project, zoomMotion: 'light' });
    const flushed = s.controller.flush();
    const save = await s.backend.answer('studio_save', null);
    expect((save.args as { project: { zoomMotion: string } }).project.zoomMotion).toBe('light');
    await flushed;
  });

  it('sends a plain export with the dialog as the button asks and no video choice', async () => {
    const s = setup();
    await s.loaded();
    const run = s.controller.exportPlain(true);
    for (let i = 0; i < 20 && s.backend.open('export_studio') === 0; i++) await new Promise((r) => setTimeout(r, 0));
    const call = await s.backend.answer('export_studio', null);
    expect(call.args).toMatchObject({ id: 'rec-1', ask: true, plain: true, video: null });
    expect(await run).toBeNull();
    expect(s.controller.state.exporting).toBeNull();
  });

  it('forgets the key events once they are deleted', async () => {
    const s = setup();
    await s.loaded();
    const run = s.controller.deleteKeys();
    await s.backend.answer('studio_delete_keys', null);
    await run;
    expect(s.controller.state.loaded?.keys).toEqual([]);
  });
});

describe('live preview pieces', () => {
  it('picks the cursor shape in effect, the fallback before the first change', () => {
    const at: Array<[number, string]> = [
      [100, 'arrow'],
      [500, 'text'],
      [500, 'hand'],
    ];
    expect([0, 99, 100, 499, 500, 9e9].map((ms) => shapeAt(at, ms))).toEqual([
      '',
      '',
      'arrow',
      'arrow',
      'hand',
      'hand',
    ]);
    expect(shapeAt([], 10)).toBe('');
  });

  it('keeps clicks within the ring life only', () => {
    const clicks: Array<[number, number, number]> = [
      [1, 0.1, 0.1],
      [1.5, 0.2, 0.2],
      [2, 0.3, 0.3],
    ];
    expect(liveClicks(clicks, 1.95).map((c) => c.x)).toEqual([0.2]);
    expect(liveClicks(clicks, 2.44).map((c) => c.x)).toEqual([0.3]);
    expect(liveClicks(clicks, 0.99)).toEqual([]);
  });

  it('puts key events closer than 1/8 % of the duration on one mark', () => {
    // 100 s: marks 0.125 s apart or more stand alone.
    const marks = keyMarks(
      [
        [1000, 'A'],
        [1100, 'B'],
        [1125, 'C'],
        [5000, 'D'],
      ],
      100,
    );
    expect(marks).toEqual([
      { at: 1, title: 'A · 1.00 s\nB · 1.10 s' },
      { at: 1.125, title: 'C · 1.13 s' },
      { at: 5, title: 'D · 5.00 s' },
    ]);
  });

  it('maps a click on the preview to the source, and refuses one on the plate', () => {
    // Capture at 100,50 (400x200) in the canvas, shown at half size from offset 10,20.
    const capture = { x: 100, y: 50, width: 400, height: 200 };
    expect(previewPointToSource(10 + 150, 20 + 75, { x: 10, y: 20 }, 0.5, capture)).toEqual([0.5, 0.5]);
    expect(previewPointToSource(10 + 50 + 1 / 3, 20 + 25, { x: 10, y: 20 }, 0.5, capture)).toEqual([0.0017, 0]);
    expect(previewPointToSource(10 + 40, 20 + 75, { x: 10, y: 20 }, 0.5, capture)).toBeNull();
  });

  // A 1000 x 500 recording whose review crops its 400 x 200 at 200,100: the
  // picture (the capture rectangle) shows that crop, as the export writes
  // it, with the rest of the frame outside it, never the whole frame
  // squeezed into the crop's box.
  describe('the live preview of a cropped recording', () => {
    const capture = { x: 100, y: 50, width: 400, height: 200 };
    const crop = [200, 100, 400, 200] as const;
    const whole = sourceFrameRect(capture, crop, { width: 1000, height: 500 });

    it('lays the whole frame around the picture at the size of its pixels', () => {
      expect(whole).toEqual({ x: -100, y: -50, width: 1000, height: 500 });
      expect(sourceFrameRect(capture, null, { width: 1000, height: 500 })).toEqual(capture);
      // Shown at half size from 10,20: the video keeps the frame's shape and is cut to the picture.
      expect(videoPlacement(whole, capture, { x: 10, y: 20 }, 0.5, 6)).toEqual({
        left: '-40px',
        top: '-5px',
        width: '500px',
        height: '250px',
        clipPath: 'inset(50px 200px 100px 100px round 6px)',
      });
      expect(videoPlacement(capture, capture, { x: 0, y: 0 }, 1, 0).clipPath).toBe('inset(0px 0px 0px 0px)');
    });

    it('maps a click on the picture through the crop, and refuses one beside it', () => {
      // The picture's centre is the crop's centre, at 0.4 of the source.
      expect(previewPointToSource(160, 95, { x: 10, y: 20 }, 0.5, capture, whole)).toEqual([0.4, 0.4]);
      expect(previewPointToSource(10 + 40, 95, { x: 10, y: 20 }, 0.5, capture, whole)).toBeNull();
    });

    it('draws the rings where the click lies in the cropped picture', async () => {
      const s = setup();
      await s.loaded();
      const arcs: number[][] = [];
      const ctx = new Proxy(
        {},
        {
          get: (_, name) =>
            name === 'arc'
              ? (x: number, y: number) => arcs.push([x, y])
              : name === 'measureText'
                ? () => ({ width: 40 })
                : () => {},
          set: () => true,
        },
      ) as unknown as CanvasRenderingContext2D;
      const project = { ...s.controller.state.project, clicks: { show: true, color: '#ffb000', size: 1 } };
      // The click at 0.2, 0.3 of the source, 0.1 s after it.
      const frame = {
        t: 1.6,
        capture: { x: 0, y: 0, width: 500, height: 250 },
        source: sourceFrameRect({ x: 0, y: 0, width: 500, height: 250 }, [0, 0, 500, 250], {
          width: 1000,
          height: 500,
        }),
        scale: 1,
        offset: { x: 0, y: 0 },
        output: { width: 500, height: 250 },
        box: { width: 500, height: 250 },
        cursor: null,
      };
      drawOverlays(ctx, frame, project, s.controller.state.loaded!, new Map());
      expect(arcs).toEqual([[200, 150]]);
    });
  });

  it('paints the plate for each look kind', () => {
    const look = { ...defaultProject().look };
    expect(plateBackground({ ...look, kind: 'gradient', gradient: 1 })).toBe(
      'linear-gradient(135deg, #ffe29f, #ffa99f)',
    );
    expect(plateBackground({ ...look, kind: 'solid', color: '#102030' })).toBe('#102030');
    expect(plateBackground({ ...look, kind: 'none' })).toBe('transparent');
  });

  it('labels a zoom bar with its scale, times, focus and origin', () => {
    const kept = [
      { start: 0, end: 2 },
      { start: 5, end: 10 },
    ];
    expect(zoomLabel({ start: 0.5, end: 1.5, scale: 2.25, focus: null, auto: true }, kept)).toBe(
      'Zoom 2.25×, 0.5 s to 1.5 s, Follow pointer, automatic',
    );
    expect(zoomLabel({ start: 1.5, end: 3, scale: 2, focus: [0.5, 0.5], auto: false }, kept)).toBe(
      'Zoom 2×, 1.5 s to 3 s, Fixed point, partly in a deleted part',
    );
    expect(zoomLabel({ start: 2, end: 5, scale: 2, focus: null, auto: false }, kept)).toBe(
      'Zoom 2×, 2 s to 5 s, Follow pointer, in a deleted part',
    );
  });

  it("clips the cursor and rings to the picture with the look's corner radius", async () => {
    const s = setup();
    await s.loaded();
    const paths: unknown[][] = [];
    const ctx = new Proxy(
      {},
      {
        get: (_, name) =>
          name === 'rect' || name === 'roundRect'
            ? (...args: unknown[]) => paths.push([name, ...args])
            : name === 'measureText'
              ? () => ({ width: 40 })
              : () => {},
        set: () => true,
      },
    ) as unknown as CanvasRenderingContext2D;
    const frame = {
      t: 5,
      capture: { x: 10, y: 20, width: 1000, height: 500 },
      scale: 0.5,
      offset: { x: 4, y: 6 },
      output: { width: 1000, height: 500 },
      box: { width: 1000, height: 500 },
      cursor: null,
    };
    const project = s.controller.state.project;
    const cases: Array<[string, typeof project.look, unknown[]]> = [
      [
        'a look with rounded corners',
        { ...project.look, kind: 'solid', radius: 24 },
        ['roundRect', 9, 16, 500, 250, 12],
      ],
      ['no look', { ...project.look, kind: 'none', radius: 24 }, ['rect', 9, 16, 500, 250]],
      ['square corners', { ...project.look, kind: 'solid', radius: 0 }, ['rect', 9, 16, 500, 250]],
    ];
    for (const [name, look, clip] of cases) {
      paths.length = 0;
      drawOverlays(ctx, frame, { ...project, look }, s.controller.state.loaded!, new Map());
      expect(paths[0], name).toEqual(clip);
    }
  });

  it('draws the badge while key events exist and none once they are deleted', async () => {
    const s = setup();
    await s.loaded();
    const texts: string[] = [];
    const ctx = new Proxy(
      {},
      {
        get: (_, name) =>
          name === 'fillText'
            ? (text: string) => texts.push(text)
            : name === 'measureText'
              ? () => ({ width: 40 })
              : () => {},
        set: () => true,
      },
    ) as unknown as CanvasRenderingContext2D;
    const frame = {
      t: 0.6,
      capture: { x: 0, y: 0, width: 1000, height: 500 },
      scale: 1,
      offset: { x: 0, y: 0 },
      output: { width: 1000, height: 500 },
      box: { width: 1000, height: 500 },
      cursor: null,
    };
    drawOverlays(ctx, frame, s.controller.state.project, s.controller.state.loaded!, new Map());
    expect(texts).toEqual(['Ctrl+S']);
    const run = s.controller.deleteKeys();
    await s.backend.answer('studio_delete_keys', null);
    await run;
    texts.length = 0;
    drawOverlays(ctx, frame, s.controller.state.project, s.controller.state.loaded!, new Map());
    expect(texts).toEqual([]);
  });
});

describe('dragging a zoom edge', () => {
  const seg = (start: number, end: number) => ({ start, end, scale: 2, focus: null, auto: true });
  it.each([
    ['stops at the neighbour before', 1, 'start', 0.2, [1, 2], [2, 4]],
    ['keeps 0.5 s', 1, 'start', 3.9, [1, 2], [3.5, 4]],
    ['stops at the next one', 1, 'end', 9, [1, 2], [2.5, 6]],
    ['stops at the recording end and rounds', 2, 'end', 12.34567, [6, 7], [6, 10]],
    ['rounds to milliseconds', 1, 'end', 4.12345, [1, 2], [2.5, 4.123]],
  ] as const)('%s', (_, index, edge, time, first, after) => {
    const list = [seg(first[0], first[1]), seg(2.5, 4), seg(6, 7)];
    const moved = moveZoomEdge(list, index, edge, time, 10);
    expect([moved[index].start, moved[index].end]).toEqual(after);
    expect(moved[index].auto).toBe(false);
  });
});

describe('redaction regions', () => {
  it('makes a dragged rectangle a 2 s black-out, clipped to the end with at least 0.1 s', () => {
    expect(regionFromDrag([300, 200], [100, 100], 1, 10, 1000, 500)).toEqual({
      start: 1,
      end: 3,
      rect: [0.1, 0.2, 0.2, 0.2],
      mode: 'blackout',
    });
    expect(regionFromDrag([0, 0], [10, 10], 9.5, 10, 1000, 500)).toMatchObject({ start: 9.5, end: 10 });
    expect(regionFromDrag([0, 0], [10, 10], 10, 10, 1000, 500)).toMatchObject({ start: 9.9, end: 10 });
    expect(regionFromDrag([5, 5], [5.5, 40], 1, 10, 1000, 500)).toBeNull();
  });

  it('takes new times only when valid and in order', () => {
    const r = {
      start: 1,
      end: 2,
      rect: [0, 0, 0.5, 0.5] as [number, number, number, number],
      mode: 'blackout' as const,
    };
    expect(retimeRegion(r, 0.5, 4)).toMatchObject({ start: 0.5, end: 4 });
    expect([retimeRegion(r, 3, 3), retimeRegion(r, -1, 2), retimeRegion(r, NaN, 2)]).toEqual([null, null, null]);
  });

  it('clamps pixel edits and moves inside the frame, keeping one pixel', () => {
    const r = {
      start: 0,
      end: 1,
      rect: [0.1, 0.2, 0.2, 0.2] as [number, number, number, number],
      mode: 'pixelate' as const,
    };
    expect(regionPixels(setRegionPixels(r, 'left', 950, 1000, 500), 1000, 500)).toEqual({
      left: 950,
      top: 100,
      width: 50,
      height: 100,
    });
    expect(regionPixels(setRegionPixels(r, 'width', 0, 1000, 500), 1000, 500).width).toBe(1);
    expect(regionPixels(setRegionPixels(r, 'top', -20, 1000, 500), 1000, 500).top).toBe(0);
    expect(moveRegion(r, 0.9, -1).rect).toEqual([0.8, 0, 0.2, 0.2]);
  });

  it('sizes pixelate cells from the video', () => {
    expect([pixelCell(320, 240), pixelCell(1920, 1080), pixelCell(3840, 2160)]).toEqual([12, 27, 54]);
  });
});

describe('the review save through the studio', () => {
  it('takes the studio road only for a loaded recording with a cursor track or redaction regions', async () => {
    const { needsStudioSave } = await import('../src/studio/review-hook');
    const { project, loaded } = readLoaded(loadAnswer());
    const withCursor = readLoaded(
      loadAnswer({
        pointer: {
          clicks: [],
          hasMoves: true,
          cursor: { at: [[0, '']], assets: { '': { png: 'data:image/png;base64,AA==', hotspot: [0, 0], scale: 1 } } },
        },
      }),
    );
    const region = {
      start: 0,
      end: 1,
      rect: [0, 0, 0.5, 0.5] as [number, number, number, number],
      mode: 'blackout' as const,
    };
    const state = (over: Record<string, unknown>) =>
      ({
        phase: 'ready',
        loaded,
        project,
        canExport: true,
        presets: [],
        plan: null,
        status: null,
        zoomStatus: null,
        selectedZoom: null,
        exporting: null,
        ...over,
      }) as Parameters<typeof needsStudioSave>[0];
    const cases: Array<[string, Parameters<typeof needsStudioSave>[0], boolean]> = [
      ['nothing to keep', state({}), false],
      ['a cursor track', state({ loaded: withCursor.loaded }), true],
      ['a redaction region', state({ project: { ...project, redactions: [region] } }), true],
      ['still loading', state({ phase: 'loading', project: { ...project, redactions: [region] } }), false],
      ['no panel', null, false],
    ];
    for (const [why, s, needed] of cases) expect(needsStudioSave(s), why).toBe(needed);
  });
});

describe('the video settings of a styled export', () => {
  const storage = (value: string | null) => ({ getItem: (key: string) => (key === CHOICE_KEY ? value : null) });
  const defaults = normalizeVideoSettings({});
  it.each([
    [
      'the stored recording choice',
      JSON.stringify({ videoSettings: { frameRate: 60, resolution: '720p', codec: 'hevc', quality: 'small' } }),
      { frameRate: 60, resolution: '720p', codec: 'hevc', quality: 'small' },
    ],
    ['the defaults without a stored choice', null, defaults],
    ['the defaults for a damaged one', '{not json', defaults],
    ['the defaults for unknown values', JSON.stringify({ videoSettings: { frameRate: 25, codec: 'vp9' } }), defaults],
  ])('%s', (_name, stored, expected) => {
    expect(storedVideoSettings(storage(stored))).toEqual(expected);
  });
});
