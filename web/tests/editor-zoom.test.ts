import { describe, expect, it } from 'vitest';
import {
  actualSize,
  clampViewport,
  fitScale,
  fitted,
  panBy,
  resized,
  scaleRange,
  wheelFactor,
  zoomPercent,
  zoomStep,
  zoomTo,
  type Frame,
} from '../src/editor/zoom';

const frame = (imageWidth: number, imageHeight: number, width = 1000, height = 800, ratio = 1): Frame => ({
  imageWidth,
  imageHeight,
  width,
  height,
  ratio,
});

describe('windowed viewport', () => {
  it.each([
    ['a small image is never enlarged', frame(400, 300), 1],
    ['a wide image fits the width', frame(4000, 1000), 0.25],
    ['a tall image fits the height', frame(1000, 4000), 0.2],
    ['at a device ratio of 2 the limit is half a CSS pixel', frame(400, 300, 1000, 800, 2), 0.5],
  ] as const)('%s', (_, f, scale) => expect(fitScale(f)).toBeCloseTo(scale, 12));

  it.each([
    ['a 100 × 100 image zooms out to 1/32', frame(100, 100, 1000, 1000), 1 / 32],
    ['a 50,000 px image zooms out only to its fit', frame(50_000, 500, 1000, 1000), 0.02],
  ] as const)('%s', (_, f, lowest) => {
    expect(scaleRange(f)[0]).toBeCloseTo(lowest, 12);
    expect(zoomTo(fitted(f), f, 1e-6).scale).toBeCloseTo(lowest, 12);
    expect(zoomTo(fitted(f), f, 1e6).scale).toBe(16);
  });

  it('keeps the image point under the pointer while zooming', () => {
    const f = frame(2000, 2000);
    const v = zoomTo(fitted(f), f, 1);
    const anchor = { x: 300, y: 200 };
    const before = { x: (anchor.x - v.x) / v.scale, y: (anchor.y - v.y) / v.scale };
    const z = zoomTo(v, f, 2, anchor);
    expect((anchor.x - z.x) / z.scale).toBeCloseTo(before.x, 9);
    expect((anchor.y - z.y) / z.scale).toBeCloseTo(before.y, 9);
    expect(z.mode).toBe('custom');
  });

  it('centres an image smaller than the viewport and leaves no gap beside a larger one', () => {
    const f = frame(400, 300);
    expect(fitted(f)).toEqual({ scale: 1, x: 300, y: 250, mode: 'fit' });
    const big = frame(4000, 4000);
    const v = zoomTo(fitted(big), big, 1);
    expect(panBy(v, big, 1e6, 1e6)).toMatchObject({ x: 0, y: 0 });
    expect(panBy(v, big, -1e6, -1e6)).toMatchObject({ x: 1000 - 4000, y: 800 - 4000 });
    expect(clampViewport({ scale: 1, x: -50, y: 999, mode: 'custom' }, f)).toMatchObject({ x: 300, y: 250 });
  });

  it('steps by the square root of two about the centre and shows 100% at one pixel per device pixel', () => {
    const f = frame(4000, 4000, 1000, 800, 2);
    const one = actualSize(f);
    expect(one.scale).toBe(0.5);
    expect(one.mode).toBe('actual');
    expect(zoomPercent(one, f, 'en-US')).toBe('100%');
    const out = zoomStep(one, f, -1);
    expect(out.scale).toBeCloseTo(0.5 / Math.SQRT2, 12);
    expect(zoomPercent(out, f, 'en-US')).toBe('70.7%');
    expect(zoomPercent(out, f, 'de-DE')).toBe('70,7%');
  });

  it('refits on resize in fit mode and keeps the centre point otherwise', () => {
    const small = frame(4000, 4000, 1000, 800),
      large = frame(4000, 4000, 2000, 1600);
    expect(resized(fitted(small), small, large)).toEqual(fitted(large));
    const v = zoomTo(fitted(small), small, 1);
    const centre = { x: (500 - v.x) / v.scale, y: (400 - v.y) / v.scale };
    const after = resized(v, small, large);
    expect(after.scale).toBe(1);
    expect((1000 - after.x) / after.scale).toBeCloseTo(centre.x, 9);
    expect((800 - after.y) / after.scale).toBeCloseTo(centre.y, 9);
  });

  // Options wrapped over the viewport's top cover a band of it.
  describe('under options that cover the top 45 px', () => {
    const covered = (f: Frame): Frame => ({ ...f, covered: 45 });
    it.each([
      ['a picture that fills the height fits the height left below them', frame(1000, 800)],
      ['a tall picture too', frame(1000, 4000)],
      ['a small picture is centred in what is left', frame(400, 300)],
    ] as const)('%s', (_, plain) => {
      const f = covered(plain);
      const v = fitted(f);
      expect(v.y).toBeGreaterThanOrEqual(45);
      expect(v.y + plain.imageHeight * v.scale).toBeLessThanOrEqual(800 + 1e-9);
      expect(v.y - 45).toBeCloseTo(800 - (v.y + plain.imageHeight * v.scale), 9);
    });

    it('lets a larger picture be panned until its top row shows below them', () => {
      const f = covered(frame(4000, 4000));
      const v = panBy(zoomTo(fitted(f), f, 1), f, 0, 1e6);
      expect(v.y).toBe(45);
    });

    it.each([
      ['a fitted picture they would hide is fitted again below them', frame(1000, 800), true],
      ['a fitted picture they do not reach stays where it was aimed', frame(400, 300), false],
    ] as const)('%s', (_, plain, moves) => {
      const before = fitted(plain);
      const after = resized(before, plain, covered(plain));
      if (moves) expect(after).toEqual(fitted(covered(plain)));
      else expect(after).toBe(before);
      expect(after.y).toBeGreaterThanOrEqual(45);
    });
  });

  it.each([
    [-100, 0, 800, Math.exp(100 / 350)],
    [3, 1, 800, Math.exp(-48 / 350)],
    [1, 2, 700, Math.exp(-2)],
  ])('a wheel delta of %d in mode %d zooms by the right factor', (delta, mode, height, factor) => {
    expect(wheelFactor(delta, mode, height)).toBeCloseTo(factor, 12);
  });
});
