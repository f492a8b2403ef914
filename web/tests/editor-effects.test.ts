import { describe, expect, it } from 'vitest';
import { CACHE_BUDGET, StrokeRenderCache } from '../src/editor/cache';
import { edgePoint, placeMagnifier, spotlightBlurRadius, spotlightOpacity } from '../src/editor/effects';
import { chooseFill, sideSamples, smartErase } from '../src/editor/erase';
import type { Stroke } from '../src/editor/model';
import type { Pixels } from '../src/editor/pixels';
import { paintPlan } from '../src/editor/render';

const stroke = (tool: Stroke['tool'], points: Array<[number, number]>, extra: Partial<Stroke> = {}): Stroke => ({
  tool,
  points: points.map(([x, y]) => ({ x, y })),
  color: '#fa5f55',
  width: 4,
  scale: 1,
  ...extra,
});

// A small picture whose pixels come from `colour(x, y)`.
function picture(width: number, height: number, colour: (x: number, y: number) => [number, number, number]): Pixels {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = colour(x, y);
      data.set([r, g, b, 255], (y * width + x) * 4);
    }
  }
  return { data, width, height };
}

const rgb = (p: Pixels, x: number, y: number) => [...p.data.slice((y * p.width + x) * 4, (y * p.width + x) * 4 + 3)];

describe('smart erase', () => {
  const area = { x: 8, y: 6, width: 10, height: 8 };
  // The object to erase: a bright square that must not leak into the fill.
  const withObject =
    (base: (x: number, y: number) => [number, number, number]) =>
    (x: number, y: number): [number, number, number] =>
      x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height ? [255, 0, 255] : base(x, y);

  it.each([
    ['a horizontal gradient', (x: number) => [10 + x * 6, 40, 200 - x * 5] as [number, number, number]],
    ['a vertical gradient', (_: number, y: number) => [20, 30 + y * 7, 90] as [number, number, number]],
    ['a diagonal gradient', (x: number, y: number) => [x * 4 + y * 3, 100, 50 + y * 5] as [number, number, number]],
  ])('reproduces %s around the area', (_, base) => {
    const p = picture(26, 20, withObject(base));
    smartErase(p, area, 2);
    for (const [x, y] of [
      [8, 6],
      [12, 9],
      [17, 13],
      [10, 12],
    ]) {
      const want = base(x, y);
      rgb(p, x, y).forEach((v, c) => expect(Math.abs(v - want[c]), `(${x}, ${y}) channel ${c}`).toBeLessThanOrEqual(1));
    }
  });

  it('fills a flat surround with one colour', () => {
    const p = picture(
      26,
      20,
      withObject(() => [30, 60, 90]),
    );
    const samples = Object.values(sideSamples(p, area, 2)).flat();
    expect(chooseFill(samples, area).kind).toBe('flat');
    smartErase(p, area, 2);
    expect(rgb(p, 13, 10)).toEqual([30, 60, 90]);
  });

  it('blends the sides of a checkered surround, nearer sides weighing more', () => {
    // left half dark, right half light, in checks that no plane fits
    const base = (x: number, y: number): [number, number, number] =>
      ((x >> 1) + (y >> 1)) % 2 ? [0, 0, 0] : [240, 240, 240];
    const p = picture(26, 20, withObject(base));
    const samples = Object.values(sideSamples(p, area, 2)).flat();
    expect(chooseFill(samples, area).kind).toBe('blend');
    smartErase(p, area, 2);
    // no pixel keeps the object's colour, and every value lies between the surround's
    for (let y = area.y; y < area.y + area.height; y++) {
      for (let x = area.x; x < area.x + area.width; x++) {
        const [r, g, b] = rgb(p, x, y);
        expect(g).toBeGreaterThan(0);
        expect(r).toBeLessThan(241);
        expect(Math.abs(r - b)).toBeLessThanOrEqual(1);
      }
    }
  });

  it("uses the area's own mean colour when no band exists", () => {
    const p = picture(4, 2, (x) => (x < 2 ? [0, 0, 0] : [200, 100, 50]));
    smartErase(p, { x: 0, y: 0, width: 4, height: 2 }, 2);
    expect(rgb(p, 0, 0)).toEqual([100, 50, 25]);
    expect(rgb(p, 3, 1)).toEqual([100, 50, 25]);
  });

  it('samples only the sides that exist', () => {
    const p = picture(10, 10, () => [1, 2, 3]);
    const sides = sideSamples(p, { x: 0, y: 3, width: 4, height: 4 }, 2);
    expect(Object.keys(sides).sort()).toEqual(['bottom', 'right', 'top']);
    expect(sides.right).toHaveLength(4);
    expect(sides.top).toHaveLength(4);
  });
});

describe('spotlight look', () => {
  it.each([
    [1, 0.255],
    [0, 0.2],
    [4, 0.42],
    [12, 0.86],
    [20, 0.9],
  ])('width %d dims at opacity %d', (width, opacity) => expect(spotlightOpacity(width)).toBeCloseTo(opacity, 10));

  it.each([
    [4, 1, 10],
    [1, 1, 3],
    [0, 1, 2],
    [4, 2, 20],
    [3, 1.5, 11],
  ])('width %d at scale %d blurs with radius %d', (width, scale, radius) =>
    expect(spotlightBlurRadius(width, scale)).toBe(radius),
  );
});

describe('painting order', () => {
  it('draws every spotlight once, where the last one stands', () => {
    const list = [
      stroke('rectangle', [
        [0, 0],
        [5, 5],
      ]),
      stroke('spotlight', [
        [1, 1],
        [9, 9],
      ]),
      stroke('arrow', [
        [0, 0],
        [9, 9],
      ]),
      stroke(
        'spotlight',
        [
          [20, 20],
          [30, 30],
        ],
        { width: 9 },
      ),
      stroke('text', [[3, 3]], { text: 'after' }),
    ];
    expect(paintPlan(list)).toEqual([
      { kind: 'stroke', index: 0 },
      { kind: 'stroke', index: 2 },
      { kind: 'spotlights', indices: [1, 3] },
      { kind: 'stroke', index: 4 },
    ]);
  });

  it('leaves the spotlights out when painting starts after the last one', () => {
    const list = [
      stroke('spotlight', [
        [1, 1],
        [9, 9],
      ]),
      stroke('pen', [[0, 0]]),
      stroke('pen', [[1, 1]]),
    ];
    expect(paintPlan(list, 1)).toEqual([
      { kind: 'stroke', index: 1 },
      { kind: 'stroke', index: 2 },
    ]);
  });
});

describe('magnifier placement', () => {
  const area = { x: 0, y: 0, width: 400, height: 300 };
  // source 40 × 20 at zoom 2 gives an 80 × 40 view; gap (12 + 4) × 1 = 16
  it.each([
    [
      'right of the source',
      [
        [100, 100],
        [140, 120],
      ],
      { x: 140 + 16 + 40, y: 110 },
    ],
    [
      'left of it near the right edge',
      [
        [320, 100],
        [360, 120],
      ],
      { x: 320 - 16 - 40, y: 110 },
    ],
    [
      'below a wide source when neither side fits',
      [
        [150, 10],
        [250, 30],
      ],
      { x: 200, y: 66 },
    ],
    [
      'above a wide source at the bottom',
      [
        [150, 270],
        [250, 290],
      ],
      { x: 200, y: 234 },
    ],
  ] as const)('puts the view %s', (_, points, centre) => {
    const placed = placeMagnifier(
      stroke(
        'magnifier',
        points.map(([x, y]) => [x, y]),
      ),
      area,
    );
    expect(placed.points[2]).toEqual(centre);
  });

  it('moves a view that fits nowhere inside where it overlaps the area most', () => {
    // a 10 × 10 source in a 60 × 40 area: the 30 × 30 view fits on no side
    const small = { x: 0, y: 0, width: 60, height: 40 };
    const placed = placeMagnifier(
      stroke(
        'magnifier',
        [
          [25, 15],
          [35, 25],
        ],
        { zoom: 3 },
      ),
      small,
    );
    const c = placed.points[2];
    expect(c.x - 15).toBeGreaterThanOrEqual(0);
    expect(c.x + 15).toBeLessThanOrEqual(60);
    expect(c.y - 15).toBeGreaterThanOrEqual(0);
    expect(c.y + 15).toBeLessThanOrEqual(40);
    // right of the source was the first of the best overlaps: it slides left to the edge
    expect(c).toEqual({ x: 45, y: 20 });
  });

  it('keeps a view that was already placed', () => {
    const s = stroke('magnifier', [
      [0, 0],
      [10, 10],
      [50, 50],
    ]);
    expect(placeMagnifier(s, area)).toBe(s);
  });

  it.each([
    ['rectangle', { x: 30, y: 10 }],
    ['ellipse', { x: 20 + 40 / Math.hypot(2, 4), y: 5 + 20 / Math.hypot(2, 4) }],
  ] as const)('finds where the connector leaves a %s', (shape, want) => {
    const p = edgePoint(shape, { x: 0, y: 0, width: 40, height: 10 }, { x: 60, y: 25 });
    expect(p.x).toBeCloseTo(want.x, 9);
    expect(p.y).toBeCloseTo(want.y, 9);
  });
});

describe('render cache', () => {
  const fake = (w: number, h: number) =>
    ({ width: w, height: h, data: new Uint8ClampedArray(0) }) as unknown as ImageData;
  const area = { x: 100, y: 100, width: 50, height: 50 };
  const redaction = stroke(
    'pixelate',
    [
      [100, 100],
      [150, 150],
    ],
    { redactionStyle: 'blur' },
  );

  const cases: Array<[string, (r: Stroke) => [Stroke[], Stroke[]], boolean]> = [
    [
      'a stroke added after it',
      (r) => [
        [r],
        [
          r,
          stroke('rectangle', [
            [0, 0],
            [10, 10],
          ]),
        ],
      ],
      true,
    ],
    [
      'a far stroke added before it',
      (r) => [
        [r],
        [
          stroke('rectangle', [
            [300, 300],
            [320, 320],
          ]),
          r,
        ],
      ],
      true,
    ],
    [
      'an overlapping stroke added before it',
      (r) => [
        [r],
        [
          stroke('rectangle', [
            [90, 90],
            [120, 120],
          ]),
          r,
        ],
      ],
      false,
    ],
    ['a stroke just outside, within its reach', (r) => [[r], [stroke('pen', [[165, 125]]), r]], false],
    ['a text added before it anywhere', (r) => [[r], [stroke('text', [[300, 300]], { text: 'x' }), r]], false],
    [
      'a spotlight added after it',
      (r) => [
        [r],
        [
          r,
          stroke('spotlight', [
            [0, 0],
            [10, 10],
          ]),
        ],
      ],
      false,
    ],
    ['its own removal', (r) => [[r], []], false],
  ];
  it.each(cases)('keeps the pixels across %s: %s', (_, change, kept) => {
    const cache = new StrokeRenderCache();
    const [before, after] = change(redaction);
    cache.keepPixels(redaction, area, () => fake(50, 50));
    cache.update(before, after);
    expect(cache.pixels(redaction, area) !== undefined).toBe(kept);
  });

  it('does not keep an entry larger than its budget, and evicts the oldest to make room', () => {
    const cache = new StrokeRenderCache();
    const side = Math.ceil(Math.sqrt(CACHE_BUDGET / 4)) + 1;
    const huge = { x: 0, y: 0, width: side, height: side };
    cache.keepPixels(redaction, huge, () => fake(side, side));
    expect(cache.size).toBe(0);
    const half = { x: 0, y: 0, width: 2048, height: 2048 }; // 16 MiB each
    const strokes = [0, 1, 2, 3, 4].map((i) =>
      stroke('pixelate', [
        [i, 0],
        [i + 1, 1],
      ]),
    );
    for (const s of strokes) cache.keepPixels(s, half, () => fake(2048, 2048));
    expect(cache.pixels(strokes[0], half)).toBeUndefined();
    expect(cache.pixels(strokes[4], half)).toBeDefined();
    expect(cache.size).toBe(4);
  });

  it('keeps the spotlight layer only for the same look, clip and radius', () => {
    const cache = new StrokeRenderCache();
    const look = stroke(
      'spotlight',
      [
        [0, 0],
        [5, 5],
      ],
      { focus: 'blur' },
    );
    const clip = { x: 0, y: 0, width: 20, height: 20 };
    cache.keepSpotlight(look, clip, 10, fake(20, 20));
    expect(cache.spotlight(look, clip, 10)).toBeDefined();
    expect(cache.spotlight(look, clip, 12)).toBeUndefined();
    expect(cache.spotlight(look, { ...clip, width: 19 }, 10)).toBeUndefined();
    cache.update(
      [look],
      [
        stroke('rectangle', [
          [0, 0],
          [2, 2],
        ]),
        look,
      ],
    );
    expect(cache.spotlight(look, clip, 10)).toBeUndefined();
  });
});
