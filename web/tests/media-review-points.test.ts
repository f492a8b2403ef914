import { describe, expect, it } from 'vitest';
import type { TimelineRange } from '../src/media-review/model';
import {
  clickMarks,
  latestReads,
  listedPoints,
  navigableClicks,
  pressTimes,
  readPoints,
  reviewKey,
  splitPosition,
  stepClick,
  stepPoint,
} from '../src/media-review/points';

// A 10-second recording split at 2 and 6 with the middle deleted.
const ranges: TimelineRange[] = [
  { start: 0, end: 2, kept: true },
  { start: 2, end: 6, kept: false },
  { start: 6, end: 10, kept: true },
];
const points = [
  { id: 'end', millis: 10000, isStill: false },
  { id: 'a', millis: 1000, isStill: false },
  { id: 'hidden', millis: 3000, isStill: false },
  { id: 'still', millis: 7000, isStill: true },
];

describe('markers and stills', () => {
  it('lists the points in kept ranges at their place in the copy', () => {
    const listed = listedPoints(points, ranges, 2);
    expect(listed.map((p) => [p.id, p.time, p.preview])).toEqual([
      ['a', 1, 0.5],
      ['still', 7, 1.5],
      ['end', 10, 3],
    ]);
  });

  it('counts a point at the end of the source only when a kept range ends there', () => {
    const cut = ranges.map((r, i) => (i === 2 ? { ...r, kept: false } : r));
    cut[1] = { ...cut[1], kept: true };
    expect(listedPoints(points, cut, 1).map((p) => p.id)).toEqual(['a', 'hidden']);
  });

  it('reads only well-formed points', () => {
    expect(
      readPoints([
        { id: 'x', millis: 5, isStill: true },
        { id: 1, millis: 5, isStill: true },
        { id: 'y', millis: Number.NaN, isStill: false },
        null,
        { id: 'z', millis: 1 },
      ]),
    ).toEqual([{ id: 'x', millis: 5, isStill: true }]);
    expect(readPoints(null)).toEqual([]);
  });

  const listed = listedPoints(points, ranges, 1);
  it.each([
    ['next from the playhead skips a deleted marker', null, 2.5, 1, 'still'],
    ['previous from the playhead', null, 6.5, -1, 'a'],
    ['a point under the playhead (within 0.5 ms) is not the next', null, 6.9996, 1, 'end'],
    ["the selected point's neighbour wins over the playhead", 'still', 0, 1, 'end'],
    ['nothing before the first', 'a', 9, -1, null],
    ['nothing after the last', null, 10, 1, null],
  ] as const)('%s', (_, selected, playhead, direction, id) =>
    expect(stepPoint(listed, selected, playhead, direction)?.id ?? null).toBe(id),
  );

  it('splits at the selected point only when the playhead stands on it', () => {
    const still = listed[1];
    expect(splitPosition(still, 7.008)).toBe(7);
    expect(splitPosition(still, 7.02)).toBe(7.02);
    expect(splitPosition(null, 3)).toBe(3);
  });

  it('drops the answer of an older read', () => {
    const reads = latestReads();
    const first = reads.begin();
    const second = reads.begin();
    expect(reads.current(first)).toBe(false);
    expect(reads.current(second)).toBe(true);
  });
});

describe('clicks', () => {
  const track = {
    clicks: [
      [500, 1, 1, 0, 1],
      [600, 1, 1, 0, 0],
      [700, 1, 1, 0, 1],
      [1100, 1, 1, 0, 1],
      [3000, 1, 1, 0, 1],
      [6100, 1, 1, 0, 1],
      [6300, 1, 1, 0, 1],
      [12000, 1, 1, 0, 1],
    ] as [number, number, number, number, number][],
    durationMs: 10000,
  };

  it('marks the presses within the duration, hatched in a deleted range', () => {
    const times = pressTimes(track, 10);
    expect(times).toEqual([0.5, 0.7, 1.1, 3, 6.1, 6.3]);
    expect(
      clickMarks(times, ranges)
        .filter((m) => !m.kept)
        .map((m) => m.time),
    ).toEqual([3]);
    expect(pressTimes(null, 10)).toEqual([]);
  });

  it('steps between kept clicks, skipping one under 0.3 s after the last kept', () => {
    const steps = navigableClicks(clickMarks(pressTimes(track, 10), ranges));
    expect(steps).toEqual([0.5, 1.1, 6.1]);
    expect(stepClick(steps, 0.5, 1)).toBe(1.1);
    expect(stepClick(steps, 1.104, -1)).toBe(0.5);
    expect(stepClick(steps, 1.106, -1)).toBe(1.1);
    expect(stepClick(steps, 2, 1)).toBe(6.1);
    expect(stepClick(steps, 6.1, 1)).toBeNull();
  });
});

describe('review keys', () => {
  const press = (key: string, more: Partial<{ metaKey: boolean; ctrlKey: boolean; altGraph: boolean }> = {}) => ({
    key,
    metaKey: false,
    ctrlKey: false,
    altGraph: false,
    ...more,
  });
  it.each([
    ['[', {}, null, 'previousPoint'],
    [']', {}, { tagName: 'BUTTON' }, 'nextPoint'],
    ['{', {}, { tagName: 'INPUT', type: 'range' }, 'previousClick'],
    ['}', { ctrlKey: true, altGraph: true }, null, 'nextClick'],
    [']', { ctrlKey: true }, null, null],
    [']', { metaKey: true }, null, null],
    [']', {}, { tagName: 'INPUT', type: 'number' }, null],
    [']', {}, { tagName: 'select' }, null],
    [']', {}, { tagName: 'TEXTAREA' }, null],
    [']', {}, { tagName: 'DIV', isContentEditable: true }, null],
    ['a', {}, null, null],
  ] as const)('%s with %o in %o', (key, more, focus, action) =>
    expect(reviewKey(press(key, more), focus)).toBe(action),
  );
});
