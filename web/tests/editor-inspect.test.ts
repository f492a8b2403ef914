import { describe, expect, it } from 'vitest';
import { contrastRatio, contrastVerdicts, inkOn, parseHex, ratioText, relativeLuminance } from '../src/capture/colour';
import { dragHandle, handlesOf, hitStroke, isTooSmall, strokeBounds } from '../src/editor/geometry';
import { EditorStrokeHistory } from '../src/editor/history';
import { isEdgeStep, measureRuns, readInspectPrefs, rulerMeasure, runStrokes } from '../src/editor/inspect';
import { contrastCard, lengthText, pointerBox, rulerChip, rulerLabel, vectorShape } from '../src/editor/marks';
import type { Stroke } from '../src/editor/model';
import type { Pixels } from '../src/editor/pixels';
import { EditorSession } from '../src/editor/session';
import { beginStroke, dragStroke, readPointerShape, readPrefs } from '../src/editor/tools';

const stroke = (tool: Stroke['tool'], points: Array<[number, number]>, extra: Partial<Stroke> = {}): Stroke => ({
  tool,
  points: points.map(([x, y]) => ({ x, y })),
  color: '#fa5f55',
  width: 4,
  scale: 1,
  ...extra,
});

describe('contrast ratio', () => {
  // Published WCAG examples and the greys at the AA and AAA limits.
  it.each([
    ['#000000', '#ffffff', '21:1', [true, true, true, true]],
    ['#ffffff', '#ffffff', '1:1', [false, false, false, false]],
    ['#767676', '#ffffff', '4.54:1', [true, false, true, true]],
    ['#777777', '#ffffff', '4.47:1', [false, false, true, false]],
    ['#595959', '#ffffff', '7:1', [true, true, true, true]],
    ['#949494', '#ffffff', '3.03:1', [false, false, true, false]],
    ['#ffffff', '#0000ff', '8.59:1', [true, true, true, true]],
  ] as const)('%s on %s reads %s', (fg, bg, text, [normalAA, normalAAA, largeAA, largeAAA]) => {
    const ratio = contrastRatio(parseHex(fg)!, parseHex(bg)!);
    expect(ratioText(ratio)).toBe(text);
    expect(contrastVerdicts(ratio)).toEqual({ normalAA, normalAAA, largeAA, largeAAA });
  });

  it('is the same either way round', () => {
    expect(contrastRatio([250, 95, 85], [20, 30, 40])).toBe(contrastRatio([20, 30, 40], [250, 95, 85]));
  });

  it.each([
    [[0, 0, 0], 0],
    [[255, 255, 255], 1],
    [[10, 10, 10], 10 / 255 / 12.92],
  ] as const)('luminance of %j is %d', (colour, want) => expect(relativeLuminance(colour)).toBeCloseTo(want, 10));

  it.each([
    ['#ffffff', '#000000'],
    ['#000000', '#ffffff'],
    ['#fa5f55', '#000000'],
    ['#1f2328', '#ffffff'],
    ['#4da3ff', '#000000'],
  ] as const)('text on %s is %s', (fill, ink) => expect(inkOn(parseHex(fill)!)).toBe(ink));

  it("writes the card's verdict rows", () => {
    expect(contrastCard('#777777', '#ffffff')).toEqual({
      ratio: '4.47:1',
      normal: 'AA ✗  AAA ✗',
      large: 'AA ✓  AAA ✗',
    });
    expect(contrastCard('nonsense', '#ffffff')).toBeNull();
  });
});

describe('what a measured distance records', () => {
  const monitors = [
    { x: 0, y: 0, width: 1920, height: 1080 },
    { x: 1920, y: 0, width: 2880, height: 1620 },
  ];
  it.each([
    [
      'both ends on one monitor',
      [1.5, 1.5],
      false,
      { x: 2000, y: 10 },
      { x: 2500, y: 900 },
      { scale: 1.5, unit: 'dip' },
    ],
    ['across monitors of different scales', [1, 1.5], false, { x: 10, y: 10 }, { x: 2500, y: 10 }, undefined],
    ['across monitors of one scale', [2, 2], false, { x: 10, y: 10 }, { x: 2500, y: 10 }, { scale: 2, unit: 'dip' }],
    ['an end on no monitor', [1, 1], false, { x: 10, y: 10 }, { x: 10, y: 1500 }, undefined],
    ['an unknown scale', [null, 1], false, { x: 10, y: 10 }, { x: 20, y: 10 }, undefined],
    ['a resampled capture', [1, 1.5], true, { x: 10, y: 10 }, { x: 2500, y: 10 }, { approx: true }],
  ])('%s', (_, scales, resampled, a, b, expected) => {
    expect(rulerMeasure(a, b, monitors, scales, resampled, 'dip')).toEqual(expected);
  });
});

describe('ruler label', () => {
  it.each([
    [
      'a whole length',
      [
        [0, 0],
        [100, 0],
      ],
      undefined,
      '100 px',
    ],
    [
      'one decimal',
      [
        [0, 0],
        [3, 4.4],
      ],
      undefined,
      '5.3 px',
    ],
    [
      'a resampled capture',
      [
        [0, 0],
        [30, 40],
      ],
      { approx: true },
      '≈50 px',
    ],
    [
      'device-independent pixels',
      [
        [0, 0],
        [0, 150],
      ],
      { scale: 1.5, unit: 'dip' },
      '150 px · 100 DIP',
    ],
    [
      'points, approximate',
      [
        [0, 0],
        [0, 100],
      ],
      { scale: 2, unit: 'pt', approx: true },
      '≈100 px · ≈50 pt',
    ],
    [
      'a scale of 1',
      [
        [0, 0],
        [10, 0],
      ],
      { scale: 1, unit: 'dip' },
      '10 px',
    ],
  ] as const)('%s', (_, points, measure, text) => {
    expect(
      rulerLabel(
        stroke(
          'ruler',
          points.map(([x, y]) => [x, y]),
          { measure },
        ),
      ),
    ).toBe(text);
  });

  it.each([
    [12.34, '12.3'],
    [12.96, '13'],
    [0.04, '0'],
    [7, '7'],
  ])('writes %d as %s', (v, text) => expect(lengthText(v)).toBe(text));

  it('centres the chip on a long line and pushes it off a short one', () => {
    const long = rulerChip(
      stroke('ruler', [
        [0, 100],
        [400, 100],
      ]),
      60,
    );
    // u = max(12, 4 × 2 + 6) = 14; the chip is 60 + 14 wide and 21 high
    expect(long).toEqual({ x: 200 - 37, y: 100 - 10.5, width: 74, height: 21 });
    const short = rulerChip(
      stroke('ruler', [
        [0, 100],
        [20, 100],
      ]),
      60,
    );
    expect(short.x).toBe(10 - 37);
    expect(short.y + short.height).toBeLessThan(100 - 8);
  });
});

describe('ruler and contrast geometry', () => {
  it.each([
    ['on the ruler line', [50, 3], true],
    ['beyond its end', [120, 0], false],
    ['far below it', [50, 20], false],
  ] as const)('the ruler is hit %s: %s', (_, [x, y], hit) => {
    expect(
      hitStroke(
        stroke('ruler', [
          [0, 0],
          [100, 0],
        ]),
        { x, y },
        6,
      ),
    ).toBe(hit);
  });

  it('gives the ruler end handles and the contrast card none', () => {
    expect(
      handlesOf(
        stroke('ruler', [
          [0, 0],
          [100, 0],
        ]),
      ).map((h) => h.kind),
    ).toEqual(['end', 'end']);
    const card = stroke(
      'contrast',
      [
        [0, 0],
        [50, 0],
      ],
      { contrast: { foreground: '#000000', background: '#ffffff' } },
    );
    expect(handlesOf(card)).toEqual([]);
    // the card lies right of the second sample, inside the bounds
    const b = strokeBounds(card)!;
    expect(b.x).toBeLessThan(0);
    expect(b.x + b.width).toBeGreaterThan(50 + 8);
  });

  it.each([
    [
      'a ruler under 1 pixel',
      stroke('ruler', [
        [0, 0],
        [0.5, 0.5],
      ]),
      true,
    ],
    [
      'a ruler of 1 pixel',
      stroke('ruler', [
        [0, 0],
        [1, 0],
      ]),
      false,
    ],
    [
      'a magnifier 2 pixels high',
      stroke('magnifier', [
        [0, 0],
        [40, 2],
      ]),
      true,
    ],
    [
      'a spotlight',
      stroke('spotlight', [
        [0, 0],
        [40, 20],
      ]),
      false,
    ],
    ['a pointer', stroke('pointer', [[3, 3]]), false],
  ] as const)('%s is too small: %s', (_, s, small) => expect(isTooSmall(s)).toBe(small));

  it('snaps a ruler to 45 degrees with Shift', () => {
    const s = dragStroke(stroke('ruler', [[0, 0]]), { x: 0, y: 0 }, { x: 100, y: 30 }, true);
    expect(s.points[1].x).toBeCloseTo(Math.hypot(100, 30), 9);
    expect(s.points[1].y).toBeCloseTo(0, 9);
    const d = dragStroke(stroke('ruler', [[0, 0]]), { x: 0, y: 0 }, { x: 100, y: 80 }, true);
    expect(d.points[1].x).toBeCloseTo(d.points[1].y, 9);
  });
});

describe('magnifier handles', () => {
  const m = stroke(
    'magnifier',
    [
      [10, 10],
      [50, 30],
      [200, 100],
    ],
    { shape: 'rectangle' },
  );
  it('offers the source box, the zoom corner of the view and the view itself', () => {
    const kinds = handlesOf(m).map((h) => h.kind);
    expect(kinds.filter((k) => k === 'box')).toHaveLength(8);
    expect(kinds.slice(8)).toEqual(['zoom', 'view']);
    // zoom 2 of 40 × 20 around (200, 100)
    expect(handlesOf(m)[8].at).toEqual({ x: 240, y: 120 });
  });

  it.each([
    ['out along the diagonal doubles the zoom', [40, 20], 4],
    ['far in stops at 1.25', [-200, -100], 1.25],
    ['far out stops at 8', [800, 400], 8],
  ] as const)('dragging the zoom handle %s', (_, [dx, dy], zoom) => {
    const handle = handlesOf(m)[8];
    expect(dragHandle(m, handle, dx, dy, false).zoom).toBeCloseTo(zoom, 9);
  });

  it('moves the view alone, and a source handle keeps the view', () => {
    const [view] = handlesOf(m).filter((h) => h.kind === 'view');
    expect(dragHandle(m, view, 5, -5, false).points).toEqual([
      { x: 10, y: 10 },
      { x: 50, y: 30 },
      { x: 205, y: 95 },
    ]);
    const right = handlesOf(m).find((h) => h.kind === 'box' && h.sx === 1 && h.sy === 0)!;
    expect(dragHandle(m, right, 10, 0, false).points).toEqual([
      { x: 10, y: 10 },
      { x: 60, y: 30 },
      { x: 200, y: 100 },
    ]);
  });
});

describe('cursor strokes', () => {
  it.each([
    ['the arrow from its tip', { shape: 'arrow' }, 1, { x: 100, y: 50, width: 12.6, height: 20.3 }],
    ['the arrow at twice the size', { shape: 'arrow' }, 2, { x: 100, y: 50, width: 25.2, height: 40.6 }],
    [
      'an image pointer around its hot spot',
      {
        shape: 'image',
        image: { dataUrl: 'data:image/png;base64,AAAA', width: 32, height: 32, hotX: 4, hotY: 6 },
      },
      1,
      { x: 96, y: 44, width: 32, height: 32 },
    ],
    [
      'an image that is not a PNG, as the arrow',
      {
        shape: 'image',
        image: { dataUrl: 'data:image/gif;base64,AAAA', width: 32, height: 32, hotX: 4, hotY: 6 },
      },
      1,
      { x: 100, y: 50, width: 12.6, height: 20.3 },
    ],
  ] as const)('%s', (_, pointer, sizeScale, box) => {
    const s = stroke('pointer', [[100, 50]], { pointer: pointer as Stroke['pointer'], sizeScale });
    const b = pointerBox(s);
    for (const key of ['x', 'y', 'width', 'height'] as const) expect(b[key]).toBeCloseTo(box[key], 9);
  });

  it('falls back to the arrow for an unknown shape and reads the stored shape', () => {
    expect(vectorShape(stroke('pointer', [[0, 0]], { pointer: { shape: 'image' } }))).toBe('arrow');
    expect(readPointerShape('hand')).toBe('hand');
    expect(readPointerShape('spiral')).toBe('arrow');
    expect(beginStroke('pointer', { x: 1, y: 2 }, readPrefs(null), 1, 'ibeam').pointer).toEqual({ shape: 'ibeam' });
  });

  it('gives a fixed captured cursor no handles', () => {
    expect(
      handlesOf(stroke('pointer', [[0, 0]], { pointer: { shape: 'arrow', captured: true, fixed: true } })),
    ).toEqual([]);
    expect(handlesOf(stroke('pointer', [[0, 0]], { pointer: { shape: 'arrow' } })).map((h) => h.kind)).toEqual([
      'scale',
    ]);
  });
});

describe('hover measurement', () => {
  // One row: flat A, then an edge pixel, then flat B.
  const A = [20, 40, 60, 255],
    B = [220, 240, 250, 255];
  const row = (edge: number[], width = 10): Pixels => {
    const data = new Uint8ClampedArray(width * 3 * 4);
    for (let y = 0; y < 3; y++) {
      for (let x = 0; x < width; x++) data.set(x < 4 ? A : x === 4 ? edge : B, (y * width + x) * 4);
    }
    return { data, width, height: 3 };
  };
  const mix = (t: number) => A.map((a, i) => Math.round(a + t * (B[i] - a)));
  const bounds = { x: 0, y: 0, width: 10, height: 3 };

  it.each([
    ['less than halfway', 0.3, 4],
    ['more than halfway', 0.6, 3],
    ['off the line between them', [200, 40, 60, 255], 3],
  ] as const)('includes an edge pixel %s', (_, edge, right) => {
    const px = row(typeof edge === 'number' ? mix(edge) : [...edge]);
    expect(measureRuns(px, { x: 1.5, y: 1.5 }, 10, bounds)).toEqual({ left: 0, right, top: 0, bottom: 2 });
  });

  it('stops at the bounds and gives nothing outside them', () => {
    const px = row(mix(0.3));
    expect(measureRuns(px, { x: 2, y: 1 }, 10, { x: 1, y: 0, width: 2, height: 3 })).toEqual({
      left: 1,
      right: 2,
      top: 0,
      bottom: 2,
    });
    expect(measureRuns(px, { x: 9, y: 1 }, 10, { x: 0, y: 0, width: 5, height: 3 })).toBeNull();
  });

  // One flat picture, 10 x 3, shown on a monitor 6 pixels wide and one
  // 3 pixels wide beside it, with a gap of 1 pixel on no monitor.
  const screens = [
    { x: 0, y: 0, width: 6, height: 3 },
    { x: 7, y: 0, width: 3, height: 3 },
  ];
  it.each([
    ['stops at the edge of the first monitor', { x: 2.5, y: 1.5 }, [0, 6]],
    ['stops at the edge of the second monitor', { x: 8.5, y: 1.5 }, [7, 10]],
    ['shows nothing off every monitor', { x: 6.5, y: 1.5 }, null],
  ] as const)('a hover measurement %s', (_, at, span) => {
    const session = new EditorSession();
    const data = new Uint8ClampedArray(10 * 3 * 4).fill(255);
    session.reset([], 1, { data, width: 10, height: 3 } as Pixels);
    session.monitorAt = (p) =>
      screens.find((m) => p.x >= m.x && p.x < m.x + m.width && p.y >= m.y && p.y < m.y + m.height) ?? null;
    session.chooseTool('ruler');
    session.hover(at, true, false);
    const widths = session.hoverStrokes.map((s) => s.points.map((p) => p.x));
    expect(widths).toEqual(span ? [span] : []);
  });

  it('needs a step that actually moves towards the next pixel', () => {
    expect(isEdgeStep([0, 0, 0, 255], [0, 0, 0, 255], [0, 0, 0, 255], 2)).toBe(false);
    expect(isEdgeStep([0, 0, 0, 255], [40, 40, 40, 255], [200, 200, 200, 255], 2)).toBe(true);
  });

  it.each([
    [
      'both',
      false,
      false,
      [
        [
          [0, 2.5],
          [5, 2.5],
        ],
        [
          [3.5, 1],
          [3.5, 7],
        ],
      ],
    ],
    [
      'width only with Shift',
      true,
      false,
      [
        [
          [0, 2.5],
          [5, 2.5],
        ],
      ],
    ],
    [
      'height only with Alt',
      false,
      true,
      [
        [
          [3.5, 1],
          [3.5, 7],
        ],
      ],
    ],
  ] as const)('adds %s through the pixel centres', (_, shift, alt, lines) => {
    const strokes = runStrokes(
      { left: 0, right: 4, top: 1, bottom: 6 },
      { x: 3.7, y: 2.2 },
      { color: '#000000', width: 2, scale: 1 },
      shift,
      alt,
    );
    expect(strokes.map((s) => s.points.map((p) => [p.x, p.y]))).toEqual(lines);
    expect(strokes.every((s) => s.tool === 'ruler')).toBe(true);
  });

  it.each([
    [null, { tolerance: 10, includeGuides: false }],
    ['{"tolerance": 64, "includeGuides": true}', { tolerance: 64, includeGuides: true }],
    ['{"tolerance": 65, "includeGuides": "yes"}', { tolerance: 10, includeGuides: false }],
    ['{"tolerance": 3.5}', { tolerance: 10, includeGuides: false }],
    ['not json', { tolerance: 10, includeGuides: false }],
  ])('reads the stored preferences %s', (text, prefs) => expect(readInspectPrefs(text)).toEqual(prefs));
});

describe('spotlights share one look', () => {
  it('gives every spotlight the width and focus of a new one', () => {
    const h = new EditorStrokeHistory();
    const first = stroke(
      'spotlight',
      [
        [0, 0],
        [10, 10],
      ],
      { width: 2 },
    );
    const pen = stroke('pen', [[1, 1]], { width: 2 });
    h.addStroke(first);
    h.addStroke(pen);
    h.addStroke(
      stroke(
        'spotlight',
        [
          [20, 20],
          [30, 30],
        ],
        { width: 9, focus: 'blur' },
      ),
    );
    expect(h.strokes.map((s) => [s.tool, s.width, s.focus])).toEqual([
      ['spotlight', 9, 'blur'],
      ['pen', 2, undefined],
      ['spotlight', 9, 'blur'],
    ]);
    expect(h.strokes[1]).toBe(pen);
    // one undo takes the whole change back
    h.undo();
    expect(h.strokes).toEqual([first, pen]);
  });
});
