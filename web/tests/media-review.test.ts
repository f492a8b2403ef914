import { describe, expect, it } from 'vitest';
import {
  buildEdit,
  canDelete,
  canSplit,
  editedLength,
  estimateMegabytes,
  fileName,
  formatTime,
  gifEstimate,
  gifProgress,
  gifToken,
  gifWidthChoice,
  gifWidths,
  initialRanges,
  MAX_RANGES,
  playStart,
  setKept,
  splitAt,
  type TimelineRange,
} from '../src/media-review/model';
import { loadMediaBlob } from '../src/media-review/media-read';
import { gifLimitText } from '../src/media-review/index';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';

describe('timeline ranges', () => {
  it('refuses media without a usable length', () => {
    expect(initialRanges(Number.NaN)).toBeNull();
    expect(initialRanges(Number.POSITIVE_INFINITY)).toBeNull();
    expect(initialRanges(0.049)).toBeNull();
    expect(initialRanges(10)).toEqual([{ start: 0, end: 10, kept: true }]);
  });

  it('splits, deletes and plays a ten-second recording as the copy will be cut', () => {
    let ranges = initialRanges(10)!;
    ranges = splitAt(ranges, 4);
    expect(ranges).toEqual([
      { start: 0, end: 4, kept: true },
      { start: 4, end: 10, kept: true },
    ]);
    ranges = setKept(ranges, 1, false);
    expect(editedLength(ranges, 2)).toBe(3);
    expect(playStart(ranges, 0)).toBe(4);
    expect(playStart(ranges, 5)).toBe(5);
    // Past the last kept range, play starts again at the first.
    expect(
      playStart(
        [
          { start: 0, end: 4, kept: true },
          { start: 4, end: 10, kept: false },
        ],
        6,
      ),
    ).toBe(0);
    const edit = buildEdit(ranges, { duration: 10, width: 320, height: 240 }, { volume: 0.5, rate: 2 });
    expect(edit).toEqual({
      ranges: [{ start: 4, end: 10 }],
      crop: null,
      volume: 0.5,
      rate: 2,
      duration: 10,
      dimensions: [320, 240],
    });
  });

  it('keeps every piece at least 0.05 s long and at most 64 ranges', () => {
    const ranges = initialRanges(10)!;
    expect(canSplit(ranges, 0.04)).toBe(false);
    expect(canSplit(ranges, 9.96)).toBe(false);
    expect(canSplit(ranges, 0.05)).toBe(true);
    expect(splitAt(ranges, 0.04)).toEqual(ranges);
    const many: TimelineRange[] = Array.from({ length: MAX_RANGES }, (_, i) => ({ start: i, end: i + 1, kept: true }));
    expect(canSplit(many, 3.5)).toBe(false);
    // A deleted range is not split.
    expect(
      canSplit(
        [
          { start: 0, end: 5, kept: false },
          { start: 5, end: 10, kept: true },
        ],
        2,
      ),
    ).toBe(false);
  });

  it('never deletes the last kept range and builds no edit without one', () => {
    const one = initialRanges(10)!;
    expect(canDelete(one, 3)).toBe(false);
    expect(setKept(one, 3, false)).toEqual(one);
    const two = setKept(splitAt(one, 5), 7, false);
    expect(canDelete(two, 2)).toBe(false);
    expect(setKept(two, 7, true)[1].kept).toBe(true);
    expect(
      buildEdit([{ start: 0, end: 1, kept: false }], { duration: 1, width: 0, height: 0 }, { volume: 1, rate: 1 }),
    ).toBeNull();
  });
});

describe('time text', () => {
  it.each([
    [0, '0:00.00'],
    [4.5, '0:04.50'],
    [59.999, '1:00.00'],
    [61.234, '1:01.23'],
    [754.5, '12:34.50'],
    [Number.NaN, '0:00.00'],
  ])('%s s reads %s', (seconds, text) => expect(formatTime(seconds)).toBe(text));
});

describe('GIF export', () => {
  it('offers distinct widths within the source and keeps a still offered choice', () => {
    expect(gifWidths(1920)).toEqual([1280, 960, 640, 320]);
    expect(gifWidths(800)).toEqual([800, 640, 320]);
    expect(gifWidths(300)).toEqual([300]);
    expect(gifWidthChoice([1280, 960, 640, 320], null)).toBe(640);
    expect(gifWidthChoice([1280, 960, 640, 320], 960)).toBe(960);
    expect(gifWidthChoice([800, 640, 320], 1280)).toBe(640);
    expect(gifWidthChoice([1280, 960], null)).toBe(1280);
  });

  it('estimates the size and refuses what the back end would refuse', () => {
    const source = { width: 1920, height: 1080 };
    const small = gifEstimate(3, 640, 15, source);
    expect(small).toEqual({
      height: 360,
      frames: 45,
      bytes: Math.round(640 * 360 * 45 * 0.35 + 45 * 800),
      allowed: true,
      limit: null,
    });
    expect(estimateMegabytes(small.bytes)).toBe(3.7);
    expect(estimateMegabytes(1000)).toBe(0.1);
    // Each refusal names the first limit it meets, in the back end's order.
    const refused: [number, number, number, { width: number; height: number }, string][] = [
      [16, 320, 10, source, 'length'],
      [15, 100, 24, source, 'frames'], // 360 frames
      [10, 1280, 10, source, 'pixels'],
      [14.96, 640, 15, { width: 640, height: 480 }, 'pixels'], // 225 frames of 640 × 480
      [1, 100, 10, { width: 100, height: 5000 }, 'height'],
    ];
    for (const [length, width, fps, from, limit] of refused) {
      const estimate = gifEstimate(length, width, fps, from);
      expect(estimate.allowed).toBe(false);
      expect(estimate.limit).toBe(limit);
    }
  });

  // The refusal says the limit that was met, not always the length.
  it.each([
    ['en', 'pixels', 'A GIF can hold up to 32 million pixels over all its frames.'],
    ['en', 'length', 'GIFs can be up to 15 seconds.'],
    ['en', 'frames', 'GIFs can have up to 300 frames.'],
    ['en', 'height', 'GIFs can be up to 4096 pixels tall.'],
    ['de-DE', 'pixels', 'Ein GIF kann über alle Bilder höchstens 32 Millionen Pixel enthalten.'],
  ] as const)('says the %s %s limit', async (language, limit, start) => {
    resetCatalogueForTests();
    await applyLanguage(language);
    expect(gifLimitText(limit)).toMatch(new RegExp('^' + start.replace(/[.]/g, '\\.')));
  });

  it('reads the progress channel and makes tokens of four numbers', () => {
    expect(gifProgress(0)).toEqual({ kind: 'cancellable' });
    expect(gifProgress(-1)).toEqual({ kind: 'unknown' });
    expect(gifProgress(42)).toEqual({ kind: 'percent', value: 42 });
    let n = 0;
    const token = gifToken(() => [0, 0.5, 0.25, 0.999999999][n++]);
    expect(token).toBe(`0-${2 ** 31}-${2 ** 30}-${Math.floor(0.999999999 * 2 ** 32)}`);
    expect(gifToken().split('-')).toHaveLength(4);
  });
});

it('names files by their last path component', () => {
  expect(fileName('/home/me/Videos/take.mp4')).toBe('take.mp4');
  expect(fileName('take.mp4')).toBe('take.mp4');
});

describe('loading media through the scheme', () => {
  const file = new Uint8Array(10).map((_, i) => i);
  // A scheme that answers at most four bytes from the asked start.
  const scheme =
    (status = 206) =>
    async (_url: string, init: { headers: Record<string, string> }) => {
      const start = Number(/bytes=(\d+)-/.exec(init.headers.Range)![1]);
      const end = Math.min(start + 4, file.length);
      return {
        status,
        headers: {
          get: (name: string) =>
            name === 'content-type'
              ? 'video/mp4'
              : name === 'content-range'
                ? `bytes ${start}-${end - 1}/${file.length}`
                : null,
        },
        arrayBuffer: async () => file.slice(start, end).buffer,
      };
    };

  it('reads every range in order into one blob of the media type', async () => {
    const blob = await loadMediaBlob('quillex-media://localhost/x', scheme());
    expect(blob.type).toBe('video/mp4');
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([...file]);
  });

  it('fails on a refused or cut-short answer instead of playing part of a file', async () => {
    await expect(
      loadMediaBlob('u', async () => ({
        status: 404,
        headers: { get: () => null },
        arrayBuffer: async () => new ArrayBuffer(0),
      })),
    ).rejects.toThrow('404');
    await expect(
      loadMediaBlob('u', async () => ({
        status: 206,
        headers: { get: (n: string) => (n === 'content-range' ? 'bytes 0-0/10' : null) },
        arrayBuffer: async () => new ArrayBuffer(0),
      })),
    ).rejects.toThrow('early');
  });
});
