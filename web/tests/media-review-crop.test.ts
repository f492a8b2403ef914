import { describe, expect, it } from 'vitest';
import {
  fitAspect,
  imageCropFromDrag,
  imageCropFromInputs,
  imageTooLarge,
  normalizeVideoCrop,
  outputSize,
  shownRect,
  toSourcePoint,
  videoCropFromDrag,
  videoCropFromInputs,
} from '../src/media-review/crop';
import { buildEdit, gifEstimate, gifWidths } from '../src/media-review/model';

const frame = { width: 1000, height: 1000 };

describe('video crop', () => {
  it.each([
    ['even edges inside an odd box', { x: 1, y: 3, width: 10, height: 9 }, 'free', { x: 2, y: 4, width: 8, height: 8 }],
    ['a side under 2 is no crop', { x: 1, y: 0, width: 2, height: 50 }, 'free', null],
    [
      '16:9 in a 1000 square',
      { x: 0, y: 0, width: 1000, height: 1000 },
      '16:9',
      { x: 4, y: 220, width: 992, height: 558 },
    ],
    [
      '9:16 in a wide box is centred across',
      { x: 0, y: 0, width: 400, height: 160 },
      '9:16',
      { x: 154, y: 0, width: 90, height: 160 },
    ],
    [
      '1:1 in a tall box is centred down',
      { x: 10, y: 10, width: 100, height: 301 },
      '1:1',
      { x: 10, y: 110, width: 100, height: 100 },
    ],
    ['an aspect too big for the box is no crop', { x: 0, y: 0, width: 30, height: 30 }, '16:9', null],
  ] as const)('%s', (_, box, aspect, crop) => expect(normalizeVideoCrop(box, aspect)).toEqual(crop));

  it('fits the largest crop of an aspect, and none for free', () => {
    expect(fitAspect(frame, '16:9')).toEqual({ x: 4, y: 220, width: 992, height: 558 });
    expect(fitAspect({ width: 1920, height: 1080 }, '4:3')).toEqual({ x: 240, y: 0, width: 1440, height: 1080 });
    expect(fitAspect(frame, 'free')).toBeNull();
  });

  it('draws a drag in any direction, clamped to the frame', () => {
    expect(videoCropFromDrag({ x: 900.5, y: 1200 }, { x: -40, y: 599 }, frame, 'free')).toEqual({
      x: 0,
      y: 600,
      width: 900,
      height: 400,
    });
    expect(videoCropFromDrag({ x: 5, y: 5 }, { x: 5.5, y: 400 }, frame, 'free')).toBeNull();
  });

  it.each([
    [
      'applies integers within the frame',
      { x: '10', y: '20', width: '100', height: '50' },
      { x: 10, y: 20, width: 100, height: 50 },
    ],
    ['evens odd inputs', { x: 11, y: 20, width: 100, height: 51 }, { x: 12, y: 20, width: 98, height: 50 }],
    ['keeps the previous crop past the frame', { x: 950, y: 0, width: 100, height: 10 }, 'previous'],
    ['keeps it for a side under 2', { x: 0, y: 0, width: 1, height: 10 }, 'previous'],
    ['keeps it for a fraction', { x: '0.5', y: 0, width: 10, height: 10 }, 'previous'],
    ['keeps it for an empty field', { x: '', y: 0, width: 10, height: 10 }, 'previous'],
    ['keeps it for a negative offset', { x: -2, y: 0, width: 10, height: 10 }, 'previous'],
  ] as const)('inputs: %s', (_, values, crop) => {
    const previous = { x: 2, y: 2, width: 4, height: 4 };
    expect(videoCropFromInputs(values, frame, 'free', previous)).toEqual(crop === 'previous' ? previous : crop);
  });

  it('gives exports the crop: the edit carries it and GIF widths and heights follow it', () => {
    const crop = { x: 4, y: 220, width: 992, height: 558 };
    const edit = buildEdit(
      [{ start: 0, end: 4, kept: true }],
      { duration: 4, width: 1000, height: 1000 },
      { volume: 1, rate: 1, crop },
    );
    expect(edit?.crop).toEqual(crop);
    expect(gifWidths(crop.width)).toEqual([992, 960, 640, 320]);
    expect(gifEstimate(4, 640, 10, crop).height).toBe(360);
  });
});

describe('image crop, scale and limit', () => {
  const image = { width: 300, height: 200 };

  it.each([
    ['the whole image', { x: 0, y: 0, width: 300, height: 200 }, { x: 0, y: 0, width: 300, height: 200 }],
    ['a one-pixel corner', { x: 299, y: 199, width: 1, height: 1 }, { x: 299, y: 199, width: 1, height: 1 }],
    ['odd sizes stay as typed', { x: '3', y: '5', width: '7', height: '9' }, { x: 3, y: 5, width: 7, height: 9 }],
    ['one past the right edge', { x: 1, y: 0, width: 300, height: 10 }, null],
    ['no width', { x: 0, y: 0, width: 0, height: 10 }, null],
    ['a fraction', { x: 0, y: 0, width: 10.5, height: 10 }, null],
    ['text', { x: 'a', y: 0, width: 10, height: 10 }, null],
  ] as const)('inputs: %s', (_, values, crop) => expect(imageCropFromInputs(values, image)).toEqual(crop));

  it('draws a drag in whole pixels, at least one, inside the image', () => {
    expect(imageCropFromDrag({ x: 10.4, y: 20.6 }, { x: 50.2, y: 80.1 }, image)).toEqual({
      x: 10,
      y: 20,
      width: 41,
      height: 61,
    });
    expect(imageCropFromDrag({ x: 400, y: 300 }, { x: 400, y: 300 }, image)).toEqual({
      x: 299,
      y: 199,
      width: 1,
      height: 1,
    });
    expect(imageCropFromDrag({ x: -5, y: -5 }, { x: 500, y: 500 }, image)).toEqual({ x: 0, y: 0, ...image });
  });

  it.each([
    [{ x: 0, y: 0, width: 301, height: 201 }, 0.5, { width: 151, height: 101 }],
    [{ x: 0, y: 0, width: 3, height: 1 }, 0.25, { width: 1, height: 1 }],
    [{ x: 0, y: 0, width: 1920, height: 1080 }, 0.75, { width: 1440, height: 810 }],
  ])('the output of %o at %s is %o', (crop, scale, size) => expect(outputSize(crop, scale)).toEqual(size));

  it('refuses images over 64,000,000 pixels', () => {
    expect(imageTooLarge({ width: 8001, height: 8000 })).toBe(true);
    expect(imageTooLarge({ width: 8000, height: 8000 })).toBe(false);
  });

  it.each([
    [
      'the middle of a fitted picture',
      { x: 150, y: 100 },
      { left: 0, top: 0, width: 300, height: 200 },
      { x: 150, y: 100 },
    ],
    ['a letterboxed picture', { x: 135, y: 50 }, { left: 10, top: 0, width: 400, height: 100 }, { x: 0, y: 100 }],
    ['a zoomed picture', { x: 30, y: 40 }, { left: 0, top: 0, width: 600, height: 400 }, { x: 15, y: 20 }],
  ])('pointer on %s', (_, client, shown, at) =>
    expect(toSourcePoint(client, shown, { width: 300, height: 200 })).toEqual(at),
  );

  it('shows a crop where the pointer drew it on a letterboxed picture', () => {
    const box = { width: 400, height: 100 };
    const natural = { width: 300, height: 200 };
    expect(shownRect({ x: 0, y: 100, width: 150, height: 100 }, box, natural)).toEqual({
      x: 125,
      y: 50,
      width: 75,
      height: 50,
    });
    const corner = toSourcePoint({ x: 125, y: 50 }, { left: 0, top: 0, ...box }, natural);
    expect(corner).toEqual({ x: 0, y: 100 });
  });
});
