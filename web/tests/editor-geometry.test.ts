import { describe, expect, it } from 'vitest';
import {
  appendSmoothed,
  arrowHead,
  dragHandle,
  handleAt,
  hitStroke,
  isTooSmall,
  snapAngle,
  squareUp,
  strokeAt,
  strokeBounds,
} from '../src/editor/geometry';
import { cleanMarkerLabel, markerRadius, markerTextColour, withAppearance, type Stroke } from '../src/editor/model';
import { blurRadius, pixelate, pixelateCell, redactionRect } from '../src/editor/pixels';
import { finishStroke, readPrefs } from '../src/editor/tools';

const stroke = (tool: Stroke['tool'], points: Array<[number, number]>, extra: Partial<Stroke> = {}): Stroke => ({
  tool,
  points: points.map(([x, y]) => ({ x, y })),
  color: '#fa5f55',
  width: 4,
  scale: 1,
  ...extra,
});

describe('hit tests', () => {
  const rect = stroke('rectangle', [
    [10, 10],
    [110, 60],
  ]);
  const filled = stroke(
    'rectangle',
    [
      [10, 10],
      [110, 60],
    ],
    { fill: 'filled' },
  );
  const arrow = stroke('arrow', [
    [0, 0],
    [100, 0],
  ]);
  const ellipse = stroke('ellipse', [
    [0, 0],
    [100, 50],
  ]);
  const marker = stroke('marker', [[50, 50]], { number: 3 });
  // Width 4: line height 24 and padding 12; "hello world" measures 132 at the
  // rough 0.6 em, so the body spans (100, 100)–(244, 136); the tail points
  // down from its left quarter.
  const bubble = stroke(
    'bubble',
    [
      [100, 100],
      [112, 165],
    ],
    { text: 'hello world' },
  );
  it.each([
    ['outline edge', rect, [10, 35], true],
    ['outline inside the band', rect, [10 + 7, 35], true],
    ['outline centre', rect, [60, 35], false],
    ['filled centre', filled, [60, 35], true],
    ['outside everything', rect, [200, 200], false],
    ['arrow shaft', arrow, [50, 6], true],
    ['arrow beyond tolerance', arrow, [50, 9], false],
    ['arrow past its end', arrow, [110, 0], false],
    ['ellipse rim', ellipse, [100, 25], true],
    ['ellipse centre', ellipse, [50, 25], false],
    ['marker circle edge', marker, [50 + 16 + 5, 50], true],
    ['marker outside', marker, [50 + 16 + 7, 50], false],
    ['bubble body far from its tail', bubble, [230, 120], true],
    ['bubble tail tip', bubble, [112, 164], true],
    ['beside a bubble', bubble, [260, 120], false],
  ] as const)('%s', (_, s, [x, y], hit) => {
    expect(hitStroke(s, { x, y }, 6)).toBe(hit);
  });

  it('picks the topmost of overlapping strokes', () => {
    const under = stroke(
      'rectangle',
      [
        [0, 0],
        [50, 50],
      ],
      { fill: 'filled' },
    );
    const over = stroke(
      'rectangle',
      [
        [20, 20],
        [80, 80],
      ],
      { fill: 'filled' },
    );
    expect(strokeAt([under, over], { x: 30, y: 30 }, 6)).toBe(over);
    expect(strokeAt([under, over], { x: 5, y: 5 }, 6)).toBe(under);
    expect(strokeAt([under, over], { x: 95, y: 95 }, 6)).toBeNull();
  });
});

describe('shapes', () => {
  it('puts arrow heads 0.45 rad off the shaft, at least 12 px long, scaled', () => {
    const [a, b] = arrowHead(
      { x: 0, y: 0 },
      { x: 100, y: 0 },
      stroke(
        'arrow',
        [
          [0, 0],
          [100, 0],
        ],
        { width: 2 },
      ),
    )!;
    expect(Math.hypot(100 - a.x, a.y)).toBeCloseTo(12);
    expect(Math.atan2(a.y, 100 - a.x)).toBeCloseTo(-0.45);
    expect(Math.atan2(b.y, 100 - b.x)).toBeCloseTo(0.45);
    const [wide] = arrowHead(
      { x: 0, y: 0 },
      { x: 100, y: 0 },
      stroke(
        'arrow',
        [
          [0, 0],
          [100, 0],
        ],
        { width: 5, scale: 2 },
      ),
    )!;
    expect(Math.hypot(100 - wide.x, wide.y)).toBeCloseTo(40);
  });

  it('draws no head on a shaft of half a pixel or less', () => {
    expect(
      arrowHead(
        { x: 0, y: 0 },
        { x: 0.5, y: 0 },
        stroke('arrow', [
          [0, 0],
          [0.5, 0],
        ]),
      ),
    ).toBeNull();
    expect(
      arrowHead(
        { x: 0, y: 0 },
        { x: 0.6, y: 0 },
        stroke('arrow', [
          [0, 0],
          [0.6, 0],
        ]),
      ),
    ).not.toBeNull();
  });

  it.each([
    [1, 1, 1, 14],
    [5, 1, 1, 20],
    [5, 2, 1, 40],
    [4, 1, 1.5, 24],
  ])('marker of width %d, scale %d, size %d has radius %d', (width, scale, size, r) => {
    expect(markerRadius(stroke('marker', [[0, 0]], { width, scale, sizeScale: size }))).toBe(r);
  });

  it.each([
    ['#ffd43b', '#000'],
    ['#1f2328', '#fff'],
    ['#fa5f55', '#000'],
    ['#4da3ff', '#000'],
    ['not a colour', '#000'],
  ])('text on %s is %s', (colour, ink) => expect(markerTextColour(colour)).toBe(ink));

  it('snaps to 15 degrees and squares up with the longer side, keeping signs', () => {
    const snapped = snapAngle({ x: 0, y: 0 }, { x: 100, y: 10 });
    expect(snapped.y).toBeCloseTo(0);
    expect(snapped.x).toBeCloseTo(Math.hypot(100, 10));
    const diagonal = snapAngle({ x: 0, y: 0 }, { x: 50, y: 40 });
    expect(Math.atan2(diagonal.y, diagonal.x)).toBeCloseTo(Math.PI / 4);
    expect(squareUp({ x: 10, y: 10 }, { x: -20, y: 30 })).toEqual({ x: -20, y: 40 });
  });

  it('moves the previous pen point toward its neighbours by at most 0.35', () => {
    const points = appendSmoothed(
      [
        { x: 0, y: 0 },
        { x: 10, y: 10 },
      ],
      { x: 20, y: 0 },
      1,
    );
    expect(points).toHaveLength(3);
    // midpoint of the neighbours is (10, 0): distance 10, step min(0.35, 1.25 / 10) = 0.125
    expect(points[1]).toEqual({ x: 10, y: 10 - 1.25 });
  });

  it('keeps appearance options only where the tool takes them; a fill drops dashes', () => {
    expect(withAppearance(stroke('line', []), { fill: 'filled', dashed: true })).toEqual({
      ...stroke('line', []),
      dashed: true,
    });
    expect(withAppearance(stroke('rectangle', [], { dashed: true }), { fill: 'translucent' }).dashed).toBeUndefined();
    expect(withAppearance(stroke('arrow', []), { arrowheads: 'double', rounded: true })).toEqual({
      ...stroke('arrow', []),
      arrowheads: 'double',
    });
  });

  it('cleans a marker label', () => {
    expect(cleanMarkerLabel('  a\n\tb\u0007c  ')).toBe('a b c');
    expect(cleanMarkerLabel('x'.repeat(50))).toHaveLength(40);
  });
});

describe('finishing a stroke', () => {
  it.each([
    [
      'rectangle 2 px high',
      'rectangle',
      [
        [0, 0],
        [50, 2],
      ],
      true,
    ],
    [
      'rectangle 3 px high',
      'rectangle',
      [
        [0, 0],
        [50, 3],
      ],
      false,
    ],
    [
      'arrow shorter than 3',
      'arrow',
      [
        [0, 0],
        [2, 2],
      ],
      true,
    ],
    [
      'arrow of 3',
      'arrow',
      [
        [0, 0],
        [3, 0],
      ],
      false,
    ],
    ['pen dot', 'pen', [[5, 5]], false],
    ['marker click', 'marker', [[5, 5]], false],
    ['no points', 'rectangle', [], true],
  ] as const)('%s: too small %s', (_, tool, points, small) => {
    expect(isTooSmall(stroke(tool, points as unknown as Array<[number, number]>))).toBe(small);
  });

  it('takes the release point, except a redaction keeps its last move', () => {
    const anchor = { x: 0, y: 0 };
    const rect = finishStroke(
      stroke('rectangle', [
        [0, 0],
        [5, 5],
      ]),
      anchor,
      { x: 40, y: 30 },
      false,
    )!;
    expect(rect.points[1]).toEqual({ x: 40, y: 30 });
    const redaction = finishStroke(
      stroke('pixelate', [
        [0, 0],
        [20, 20],
      ]),
      anchor,
      { x: 90, y: 90 },
      false,
    )!;
    expect(redaction.points[1]).toEqual({ x: 20, y: 20 });
    expect(finishStroke(stroke('rectangle', [[0, 0]]), anchor, { x: 40, y: 1 }, false)).toBeNull();
  });
});

describe('handles', () => {
  const rect = stroke(
    'rectangle',
    [
      [10, 10],
      [110, 60],
    ],
    { scale: 2 },
  );
  it('stops a box handle 3 × scale pixels before the opposite side', () => {
    const right = handleAt(rect, { x: 110, y: 35 }, 6)!;
    expect(right).toMatchObject({ kind: 'box', sx: 1, sy: 0 });
    const moved = dragHandle(rect, right, -500, 0, false);
    expect(strokeBounds(moved)).toEqual({ x: 10, y: 10, width: 6, height: 50 });
  });

  it('keeps a square from the opposite corner with Shift', () => {
    const corner = handleAt(rect, { x: 110, y: 60 }, 6)!;
    const moved = dragHandle(rect, corner, 20, 0, true);
    expect(strokeBounds(moved)).toEqual({ x: 10, y: 10, width: 120, height: 120 });
  });

  it('keeps an arrow end at least 1 px from the other end', () => {
    const arrow = stroke('arrow', [
      [0, 0],
      [50, 0],
    ]);
    const end = handleAt(arrow, { x: 50, y: 0 }, 6)!;
    const moved = dragHandle(arrow, end, -50, 0, false);
    expect(Math.hypot(moved.points[1].x, moved.points[1].y)).toBeCloseTo(1);
  });

  it('sizes a speech bubble from its body and moves its tail tip on its own', () => {
    const bubble = stroke(
      'bubble',
      [
        [100, 100],
        [112, 165],
      ],
      { text: 'hello world' },
    );
    expect(strokeBounds(bubble)).toEqual({ x: 100, y: 100, width: 144, height: 65 });
    const size = handleAt(bubble, { x: 244, y: 136 }, 6)!;
    expect(size.kind).toBe('scale');
    expect(dragHandle(bubble, size, 144, 36, false).sizeScale).toBeCloseTo(2);
    const tail = handleAt(bubble, { x: 112, y: 164 }, 6)!;
    expect(tail).toMatchObject({ kind: 'end', index: -1 });
    expect(dragHandle(bubble, tail, 100, 0, false).points).toEqual([
      { x: 100, y: 100 },
      { x: 212, y: 165 },
    ]);
  });

  it('scales a marker by the projected drag, clamped to 0.25–8', () => {
    const marker = stroke('marker', [[0, 0]], { width: 1 });
    const handle = handleAt(marker, { x: 14, y: 14 }, 6)!;
    expect(handle.kind).toBe('scale');
    expect(dragHandle(marker, handle, 14, 14, false).sizeScale).toBeCloseTo(2);
    expect(dragHandle(marker, handle, 1000, 1000, false).sizeScale).toBe(8);
    expect(dragHandle(marker, handle, -1000, -1000, false).sizeScale).toBe(0.25);
  });
});

describe('redaction pixels', () => {
  it.each([
    [
      'outward rounding',
      [
        [1.5, 2.2],
        [10.1, 8.9],
      ],
      { x: 1, y: 2, width: 10, height: 7 },
    ],
    [
      'clipped to the canvas',
      [
        [-5, -5],
        [300, 20],
      ],
      { x: 0, y: 0, width: 100, height: 20 },
    ],
    [
      'outside the canvas',
      [
        [150, 10],
        [200, 20],
      ],
      null,
    ],
    [
      'zero width',
      [
        [10, 10],
        [10, 40],
      ],
      null,
    ],
  ] as const)('%s', (_, [a, b], expected) => {
    expect(redactionRect({ x: a[0], y: a[1] }, { x: b[0], y: b[1] }, 100, 50)).toEqual(expected);
  });

  it.each([
    [4, 1, 100, 16],
    [1, 1, 100, 12],
    [1, 1, 400, 25],
    [1, 0.5, 20, 6],
    [2, 2, 10, 24],
  ])('pixelate cell for width %d scale %d shorter side %d is %d', (width, scale, shorter, cell) => {
    expect(pixelateCell(width, scale, shorter)).toBe(cell);
  });

  it.each([
    [4, 1, 100, 48],
    [1, 1, 300, 50],
    [1, 0.5, 10, 8],
  ])('blur radius %d/%d/%d is %d', (w, s, shorter, r) => {
    expect(blurRadius(w, s, shorter)).toBe(r);
  });

  it('fills each cell with the alpha-weighted mean of its pixels', () => {
    // 4 × 2: left half opaque red and transparent green, right half white.
    const data = new Uint8ClampedArray([
      255, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255,
      255, 255, 255, 255, 255,
    ]);
    pixelate({ data, width: 4, height: 2 }, { x: 0, y: 0, width: 4, height: 2 }, 2);
    expect([...data.slice(0, 4)]).toEqual([255, 0, 0, 128]);
    expect([...data.slice(4, 8)]).toEqual([255, 0, 0, 128]);
    expect([...data.slice(8, 12)]).toEqual([255, 255, 255, 255]);
  });

  // A capture scale of 1.1 gives thin redactions a cell of 13.2 pixels.
  it.each([
    ['a whole side', 2, [20, 20, 60, 60, 100, 100]],
    ['a fractional side, taken as whole pixels', 2.4, [20, 20, 60, 60, 100, 100]],
    ['a side that rounds up', 2.6, [30, 30, 30, 90, 90, 90]],
  ] as const)('pixelates every cell of a row with %s', (_, side, reds) => {
    const data = new Uint8ClampedArray(6 * 4);
    [10, 30, 50, 70, 90, 110].forEach((red, i) => data.set([red, 0, 0, 255], i * 4));
    pixelate({ data, width: 6, height: 1 }, { x: 0, y: 0, width: 6, height: 1 }, side);
    expect([0, 1, 2, 3, 4, 5].map((i) => data[i * 4])).toEqual(reds);
    expect([0, 1, 2, 3, 4, 5].map((i) => data[i * 4 + 3])).toEqual([255, 255, 255, 255, 255, 255]);
  });
});

describe('editor preferences', () => {
  it.each([
    ['nothing stored', null, { color: '#fa5f55', widths: {}, redactionStyle: 'black_out', appearances: {} }],
    ['not JSON', '{', { color: '#fa5f55', widths: {}, redactionStyle: 'black_out', appearances: {} }],
    [
      'field by field',
      JSON.stringify({ color: '#ABCDEF', widths: { pen: 7, arrow: 13, line: 2.5 }, redactionStyle: 'smear' }),
      { color: '#abcdef', widths: { pen: 7 }, redactionStyle: 'black_out', appearances: {} },
    ],
    [
      'all valid',
      JSON.stringify({ color: '#000000', widths: { select: 3 }, redactionStyle: 'blur' }),
      { color: '#000000', widths: { select: 3 }, redactionStyle: 'blur', appearances: {} },
    ],
    [
      'appearances the tool takes',
      JSON.stringify({
        appearances: {
          rectangle: { fill: 'filled', dashed: true, rounded: 'yes' },
          line: { fill: 'filled', dashed: true },
          arrow: 'x',
          pen: { dashed: true },
        },
      }),
      {
        color: '#fa5f55',
        widths: {},
        redactionStyle: 'black_out',
        appearances: { rectangle: { fill: 'filled' }, line: { dashed: true } },
      },
    ],
  ])('%s', (_, stored, expected) => expect(readPrefs(stored)).toEqual(expected));
});
