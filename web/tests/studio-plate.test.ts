import { describe, expect, it } from 'vitest';
import { DEFAULT_LOOK, type Look } from '../src/editor/background';
import { largestZoom, paintStudioPlate, plateSize, studioPlateLayout } from '../src/studio/plate';
import type { PreviewPlan } from '../src/studio/plan';
import { averageCells, pixelCells, pixelRuns, redactFrame, regionBounds } from '../src/studio/redaction';
import type { Redaction } from '../src/studio/project';

const look = (over: Partial<Look>): Look => ({ ...DEFAULT_LOOK, ...over });

// A 2048 x 1208 canvas around a 1920 x 1080 capture at (64, 64).
const plan = (views: number[] = []): Pick<PreviewPlan, 'canvas' | 'capture' | 'frames' | 'views'> => ({
  canvas: { width: 2048, height: 1208 },
  capture: { x: 64, y: 64, width: 1920, height: 1080 },
  frames: views.length / 4,
  views: new Float32Array(views),
});

// Records what is painted: fills with their style and path, the edge line.
function recordingContext() {
  const ops: string[] = [];
  let path: string[] = [];
  const ctx = {
    fillStyle: '' as unknown,
    strokeStyle: '',
    lineWidth: 0,
    setTransform: () => {},
    clearRect: () => {},
    save: () => {},
    restore: () => {},
    scale: (x: number, y: number) => ops.push(`scale ${x.toFixed(4)} ${y.toFixed(4)}`),
    fillRect: (x: number, y: number, w: number, h: number) =>
      ops.push(`fillRect ${String(ctx.fillStyle)} ${x} ${y} ${w} ${h}`),
    createLinearGradient: (...c: number[]) => ({
      stops: [] as string[],
      toString: () => `gradient(${c.join(' ')})`,
      addColorStop() {},
    }),
    drawImage: () => ops.push('picture'),
    beginPath: () => (path = []),
    moveTo: (x: number, y: number) => path.push(`M${x} ${y}`),
    arcTo: (_x1: number, _y1: number, _x2: number, _y2: number, r: number) => path.push(`r${r}`),
    closePath: () => {},
    fill: () => ops.push(`fill ${String(ctx.fillStyle)} ${path[0]} ${path[1]}`),
    strokeRect: (x: number, y: number, w: number, h: number) =>
      ops.push(`edge ${ctx.strokeStyle} ${ctx.lineWidth} ${x} ${y} ${w} ${h}`),
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, ops };
}

describe('studio preview plate', () => {
  it('finds the strongest zoom of the plan', () => {
    const cases: Array<[number[], number]> = [
      [[], 1],
      [[0, 0, 2048, 1208], 1],
      [[0, 0, 2048, 1208, 512, 302, 1024, 604], 2],
      [[0, 0, 2048, 1208, 0, 0, 512, 1208], 4], // a narrower view alone counts
      [[0, 0, 0, 0, 0, 0, NaN, NaN], 1], // empty or broken views are left out
      [[0, 0, 4096, 2416], 1], // a view wider than the canvas never zooms out
    ];
    for (const [views, zoom] of cases) expect(largestZoom(plan(views))).toBeCloseTo(zoom, 6);
  });

  it('sizes the plate by the pixel ratio and zoom, within its pixel budget', () => {
    const cases: Array<[{ width: number; height: number }, number, number, [number, number]]> = [
      [{ width: 1000, height: 600 }, 1, 1, [1000, 600]],
      [{ width: 1000, height: 600 }, 2, 1.5, [2581, 1549]], // 3x would be 5.4 MP: held to 4 MP
      [{ width: 1000, height: 600 }, 1.5, 2, [2581, 1549]],
      [{ width: 1000, height: 500 }, 2, 2, [2828, 1414]],
      [{ width: 8000, height: 400 }, 1, 1, [4096, 204]], // the long edge
      [{ width: 2048, height: 1208 }, 1, 1, [2048, 1208]],
      [{ width: 2048, height: 1208 }, 2, 1, [2604, 1536]],
      [{ width: 300, height: 200 }, 0, 1, [300, 200]], // no ratio known: one pixel per unit
    ];
    for (const [canvas, ratio, zoom, [width, height]] of cases) {
      const size = plateSize(canvas, ratio, zoom);
      expect([size.width, size.height], `${canvas.width}x${canvas.height} @${ratio} ×${zoom}`).toEqual([width, height]);
      expect(size.width).toBeLessThanOrEqual(4096);
      expect(size.width * size.height).toBeLessThanOrEqual(4_000_000);
    }
  });

  it('takes the frame parts from the look and the capture, as the export does', () => {
    const cases: Array<
      [Partial<Look>, { inset: number; radius: number; spread: number; drop: number; border: number }]
    > = [
      [
        { kind: 'solid', inset: 8, radius: 12, shadow: 32 },
        { inset: 8, radius: 12, spread: 16, drop: 5, border: 0 },
      ],
      [
        { kind: 'gradient', radius: 256, shadow: 100, border: true },
        { inset: 0, radius: 256, spread: 48, drop: 16, border: 1 },
      ],
      [
        { kind: 'none', inset: 8, radius: 12, shadow: 32, border: true },
        { inset: 0, radius: 0, spread: 0, drop: 0, border: 1 },
      ],
      [
        { kind: 'solid', shadow: 1 },
        { inset: 0, radius: 12, spread: 1, drop: 0, border: 0 },
      ],
    ];
    for (const [over, parts] of cases) {
      const layout = studioPlateLayout(look(over), plan());
      expect({
        inset: layout.inset,
        radius: layout.radius,
        spread: layout.spread,
        drop: layout.drop,
        border: layout.border,
      }).toEqual(parts);
      expect([layout.width, layout.height, layout.capture]).toEqual([
        2048,
        1208,
        { x: 64, y: 64, width: 1920, height: 1080 },
      ]);
    }
    // The radius never exceeds half the capture's shorter side.
    const small = studioPlateLayout(look({ kind: 'solid', radius: 200 }), {
      canvas: { width: 300, height: 200 },
      capture: { x: 10, y: 10, width: 280, height: 100 },
    });
    expect(small.radius).toBe(50);
  });

  it('paints the fill, the inset ring, the shadow layers and the edge line last, in canvas units', () => {
    const { ctx, ops } = recordingContext();
    const l = look({ kind: 'solid', color: '#102030', inset: 8, radius: 12, shadow: 25, border: true });
    paintStudioPlate(ctx, l, studioPlateLayout(l, plan()), { width: 1024, height: 604 }, {});
    expect(ops[0]).toBe('scale 0.5000 0.5000');
    expect(ops[1]).toBe('fillRect #102030 0 0 2048 1208');
    // The ring: 8 units larger than the capture, corner radius 12 + 8.
    expect(ops[2]).toBe('fill rgba(255, 255, 255, 0.25) M76 56 r20');
    // Spread ceil(25 x 0.48) = 12 in 12 + 1 layers, moved down round(25 x 0.16) = 4.
    const shadow = ops.slice(3, -1);
    expect(shadow).toHaveLength(13);
    expect(shadow[0]).toBe(`fill rgba(0, 0, 0, 0) M76 56 r24`);
    expect(shadow[12]).toBe(`fill rgba(0, 0, 0, ${0.25 / 12}) M76 68 r12`);
    expect(ops.at(-1)).toBe('edge #27324a 1 0.5 0.5 2047 1207');
  });

  it('paints no ring, shadow or edge line where the look has none', () => {
    const { ctx, ops } = recordingContext();
    const l = look({ kind: 'gradient', gradient: 2, inset: 0, shadow: 0, border: false });
    paintStudioPlate(ctx, l, studioPlateLayout(l, plan()), { width: 2048, height: 1208 }, {});
    expect(ops).toEqual(['scale 1.0000 1.0000', 'fillRect gradient(0 0 2048 1208) 0 0 2048 1208']);
    const border = recordingContext();
    const only = look({ kind: 'none', border: true, inset: 20, shadow: 50 });
    paintStudioPlate(
      border.ctx,
      only,
      studioPlateLayout(only, { canvas: { width: 102, height: 52 }, capture: { x: 1, y: 1, width: 100, height: 50 } }),
      { width: 102, height: 52 },
      {},
    );
    expect(border.ops).toEqual(['scale 1.0000 1.0000', 'edge #27324a 1 0.5 0.5 101 51']);
  });

  it('uses the frame colour for the automatic kind and paints the picture over the colour', () => {
    const auto = recordingContext();
    const a = look({ kind: 'auto', shadow: 0 });
    paintStudioPlate(
      auto.ctx,
      a,
      studioPlateLayout(a, plan()),
      { width: 2048, height: 1208 },
      { automatic: '#abcdef' },
    );
    expect(auto.ops[1]).toBe('fillRect #abcdef 0 0 2048 1208');
    const pic = recordingContext();
    const p = look({ kind: 'image', image: 'preset-asset:a.png', color: '#000000', shadow: 0 });
    paintStudioPlate(
      pic.ctx,
      p,
      studioPlateLayout(p, plan()),
      { width: 2048, height: 1208 },
      { picture: { width: 10, height: 10 } as unknown as HTMLImageElement },
    );
    expect(pic.ops.slice(1)).toEqual(['fillRect #000000 0 0 2048 1208', 'picture']);
  });
});

describe('studio preview pixelation', () => {
  it('cuts a run into cells, the last taking a rest shorter than two cells', () => {
    const cases: Array<[number, number, number, Array<[number, number]>]> = [
      [
        0,
        60,
        27,
        [
          [0, 27],
          [27, 33],
        ],
      ],
      [
        0,
        100,
        12,
        [
          [0, 12],
          [12, 12],
          [24, 12],
          [36, 12],
          [48, 12],
          [60, 12],
          [72, 12],
          [84, 16],
        ],
      ],
      [
        10,
        34,
        12,
        [
          [10, 12],
          [22, 12],
        ],
      ],
      [0, 23, 12, [[0, 23]]],
      [5, 5, 12, []],
    ];
    for (const [from, to, size, runs] of cases)
      expect(pixelRuns(from, to, size), `${from}-${to}/${size}`).toEqual(runs);
  });

  it('bounds a region by whole pixels outward and inside the frame', () => {
    expect(regionBounds([0.1005, 0.255, 0.3, 0.5], 1000, 100)).toEqual({ x0: 100, y0: 25, x1: 401, y1: 76 });
    expect(regionBounds([0.5, 0.5, 0.5, 0.5], 1920, 1080)).toEqual({ x0: 960, y0: 540, x1: 1920, y1: 1080 });
    expect(regionBounds([0.9, 0, 0.2, 1], 100, 10)).toEqual({ x0: 90, y0: 0, x1: 100, y1: 10 });
  });

  it('makes cells of the frame-sized block, or none for a region smaller than one', () => {
    // 1920 x 1080: cells of 27; a 20-pixel-wide region is blacked out.
    expect(pixelCells([0, 0, 20 / 1920, 100 / 1080], 1920, 1080)).toBeNull();
    const cells = pixelCells([0, 0, 60 / 1920, 54 / 1080], 1920, 1080)!;
    expect(cells).toEqual([
      { x: 0, y: 0, width: 27, height: 27 },
      { x: 27, y: 0, width: 33, height: 27 },
      { x: 0, y: 27, width: 27, height: 27 },
      { x: 27, y: 27, width: 33, height: 27 },
    ]);
    // A small video keeps cells of at least 12 pixels.
    expect(
      pixelCells([0, 0, 0.5, 0.5], 320, 240)!
        .filter((c) => c.y === 0)
        .map((c) => c.width),
    ).toEqual([12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16]);
  });

  it('averages each cell from its 4 x 4 samples, rounding down', () => {
    // Two cells side by side: the left all (10, 20, 30), the right half
    // black and half (255, 255, 1).
    const cols = 2,
      rows = 1;
    const data = new Uint8ClampedArray(cols * 4 * rows * 4 * 4);
    for (let y = 0; y < 4; y++)
      for (let x = 0; x < 8; x++) {
        const o = (y * 8 + x) * 4;
        const px = x < 4 ? [10, 20, 30] : y < 2 ? [0, 0, 0] : [255, 255, 1];
        data.set([...px, 255], o);
      }
    expect(averageCells(data, cols, rows)).toEqual([
      [10, 20, 30],
      [127, 127, 0],
    ]);
  });
});

describe('a saved frame with its redactions', () => {
  // A 24 x 24 frame (cells of 12): columns 0..5 of each row grey 200, the
  // rest grey 40; every pixel opaque.
  const frame = () => {
    const data = new Uint8ClampedArray(24 * 24 * 4);
    for (let y = 0; y < 24; y++)
      for (let x = 0; x < 24; x++) data.set(x < 6 ? [200, 200, 200, 255] : [40, 40, 40, 255], (y * 24 + x) * 4);
    return data;
  };
  const at = (data: Uint8ClampedArray, x: number, y: number) =>
    Array.from(data.slice((y * 24 + x) * 4, (y * 24 + x) * 4 + 3));
  const region = (mode: Redaction['mode'], rect: Redaction['rect']): Redaction => ({ start: 0, end: 1, rect, mode });
  const half = 12 / 24;

  it('paints each region as the saved copy shows it', () => {
    const cases: Array<{ name: string; regions: Redaction[]; probes: Array<[number, number, number[]]> }> = [
      {
        // Cell (0..11, 0..11): six columns of 200 and six of 40 average 120.
        name: 'pixelate averages a cell exactly',
        regions: [region('pixelate', [0, 0, half, half])],
        probes: [
          [0, 0, [120, 120, 120]],
          [11, 11, [120, 120, 120]],
          [12, 0, [40, 40, 40]],
          [0, 12, [200, 200, 200]],
        ],
      },
      {
        // The black-out over columns 0..5 is in the cell's average (0 and
        // 40 give 20) and still black at the end.
        name: 'a pixelated region under a black-out never shows it',
        regions: [region('pixelate', [0, 0, half, half]), region('blackout', [0, 0, 6 / 24, half])],
        probes: [
          [0, 0, [0, 0, 0]],
          [5, 11, [0, 0, 0]],
          [6, 0, [20, 20, 20]],
          [11, 11, [20, 20, 20]],
        ],
      },
      {
        name: 'a pixelated region under one cell is blacked out',
        regions: [region('pixelate', [0, 0, 6 / 24, 6 / 24])],
        probes: [
          [0, 0, [0, 0, 0]],
          [5, 5, [0, 0, 0]],
          [6, 6, [40, 40, 40]],
        ],
      },
      {
        name: 'a black-out covers its pixels outward',
        regions: [region('blackout', [0.3 / 24, 0, 1 / 24, 1 / 24])],
        probes: [
          [0, 0, [0, 0, 0]],
          [1, 0, [0, 0, 0]],
          [2, 0, [200, 200, 200]],
        ],
      },
      { name: 'no region leaves the frame as it is', regions: [], probes: [[0, 0, [200, 200, 200]]] },
    ];
    for (const { name, regions, probes } of cases) {
      const data = frame();
      redactFrame(data, 24, 24, regions);
      for (const [x, y, rgb] of probes) expect(at(data, x, y), `${name} at ${x},${y}`).toEqual(rgb);
    }
  });
});
