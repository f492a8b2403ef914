import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { adler32, zlibCompress } from '../src/editor/deflate';
import { crc32, encodePng, filterRows } from '../src/editor/png';

// A small pseudo-random source, so the cases are the same on every run.
function noise(length: number, seed: number): Uint8Array {
  const out = new Uint8Array(length);
  let s = seed;
  for (let i = 0; i < length; i++) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    out[i] = s >>> 24;
  }
  return out;
}

describe('deflate', () => {
  it.each([
    ['nothing', new Uint8Array(0)],
    ['one byte', new Uint8Array([7])],
    ['a long run', new Uint8Array(100_000).fill(3)],
    ['noise', noise(50_000, 1)],
    [
      'a repeated row past the window',
      (() => {
        const row = noise(700, 2);
        const out = new Uint8Array(700 * 80);
        for (let y = 0; y < 80; y++) out.set(row, y * 700);
        return out;
      })(),
    ],
    [
      'every length and distance',
      (() => {
        const out = new Uint8Array(70_000);
        for (let i = 0; i < out.length; i++) out[i] = (i % 259) ^ (i % 37);
        return out;
      })(),
    ],
  ])('round-trips %s through zlib', (_, data) => {
    const packed = zlibCompress(data);
    expect(new Uint8Array(inflateSync(packed))).toEqual(data);
  });

  it('shrinks flat data', () => {
    expect(zlibCompress(new Uint8Array(1_000_000)).length).toBeLessThan(10_000);
  });

  it.each([
    ['', 1],
    ['a', 0x00620062],
    ['Wikipedia', 0x11e60398],
  ])('adler32 of %j is %d', (text, sum) => expect(adler32(new TextEncoder().encode(text))).toBe(sum));
});

describe('PNG encoding', () => {
  it('writes the check value of a known text', () => {
    expect((crc32(new TextEncoder().encode('123456789')) ^ 0xffffffff) >>> 0).toBe(0xcbf43926);
  });

  it('filters each row by its difference to the row above, every byte apart', () => {
    const rgba = new Uint8Array([10, 20, 30, 255, 0, 128, 255, 1, 1, 2, 3, 4, 255, 0, 128, 0]);
    expect([...filterRows(rgba, 2, 2)]).toEqual([
      2, 10, 20, 30, 255, 0, 128, 255, 1, 2, 247, 238, 229, 5, 255, 128, 129, 255,
    ]);
  });

  it('matches a byte-by-byte difference on noise, also from an unaligned view', () => {
    const buffer = noise(1 + 7 * 5 * 4, 4);
    const rgba = buffer.subarray(1);
    const rows = filterRows(rgba, 7, 5);
    for (let y = 1; y < 5; y++) {
      for (let x = 0; x < 28; x++) expect(rows[y * 29 + 1 + x]).toBe((rgba[y * 28 + x] - rgba[(y - 1) * 28 + x]) & 255);
    }
  });

  it('writes a PNG whose image data inflates back to the filtered rows', async () => {
    const rgba = noise(5 * 3 * 4, 9);
    const png = await encodePng(rgba, 5, 3);
    expect([...png.slice(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
    const view = new DataView(png.buffer, png.byteOffset);
    expect(view.getUint32(16)).toBe(5);
    expect(view.getUint32(20)).toBe(3);
    const idatLength = view.getUint32(33);
    expect(String.fromCharCode(...png.slice(37, 41))).toBe('IDAT');
    const idat = png.slice(41, 41 + idatLength);
    expect(new Uint8Array(inflateSync(idat))).toEqual(filterRows(rgba, 5, 3));
    expect(String.fromCharCode(...png.slice(png.length - 8, png.length - 4))).toBe('IEND');
  });
});
