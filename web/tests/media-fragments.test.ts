import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { readLayout, type Fragment } from '../src/media-review/fragments';
import { EDGE, fragmentAt, planWindow } from '../src/media-review/media-window';
import { rangeReader } from '../src/media-review/media-read';
import { scheme } from './media-scheme';
import { childBoxes, mimeType, readBoxHead, readMoof, readMovie, rewriteFragment } from '../src/media-review/mp4';

// A 3 s 64x48 recording written as the app writes them (H.264 with an AAC
// tone, fragments at each key frame, one a second, closing mfra), and a
// plain MP4 with its moov first.
const fragmented = new Uint8Array(readFileSync(new URL('./fixtures/fragmented.mp4', import.meta.url)));
const whole = new Uint8Array(readFileSync(new URL('./fixtures/whole.mp4', import.meta.url)));

const top = (file: Uint8Array) => childBoxes(file, 0, file.length);

describe('reading the boxes of a recording', () => {
  it('names the tracks and their codecs for the MediaSource', () => {
    const moov = top(fragmented).find((b) => b.type === 'moov')!;
    const movie = readMovie(fragmented, moov);
    expect(movie.fragmented).toBe(true);
    expect(movie.tracks.map((t) => [t.kind, t.codec])).toEqual([
      ['video', 'avc1.42c00a'],
      ['audio', 'mp4a.40.2'],
    ]);
    expect(mimeType(movie)).toBe('video/mp4; codecs="avc1.42c00a, mp4a.40.2"');
    const plain = readMovie(
      whole,
      top(whole).find((b) => b.type === 'moov')!,
    );
    expect(plain.fragmented).toBe(false);
    expect(mimeType(plain)).toBe('video/mp4; codecs="avc1.42c00a"');
  });

  it('refuses a box that runs past its parent or is smaller than its header', () => {
    expect(() => childBoxes(fragmented, 0, 100)).toThrow('past');
    expect(() => readBoxHead(new Uint8Array([0, 0, 0, 4, 0x6d, 0x6f, 0x6f, 0x76]), 0)).toThrow('size');
    expect(readBoxHead(new Uint8Array(7), 0)).toBeNull();
  });
});

describe('the fragment table', () => {
  const boxes = top(fragmented);
  const moofs = boxes.filter((b) => b.type === 'moof');
  const mfra = boxes.find((b) => b.type === 'mfra')!;

  it('lists each fragment with its bytes and times, from the mfra or by walking the moofs', async () => {
    const expected = moofs.map((m, i) => ({
      start: m.start,
      end: i + 1 < moofs.length ? moofs[i + 1].start : mfra.start,
      // The video track's tfdt, in its 1/10240 units.
      time: Math.round(([0, 10478, 20718][i] / 10240) * 1000) / 1000,
    }));
    const cases: [string, Uint8Array][] = [
      ['closed with an mfra', fragmented],
      ['cut off before its mfra', fragmented.slice(0, mfra.start)],
    ];
    for (const [name, file] of cases) {
      const layout = await readLayout(rangeReader('u', scheme(file)));
      expect(layout.kind, name).toBe('fragmented');
      if (layout.kind !== 'fragmented') continue;
      expect(layout.mime, name).toBe('video/mp4; codecs="avc1.42c00a, mp4a.40.2"');
      expect(layout.size, name).toBe(file.length);
      expect(
        layout.fragments.map((f) => ({ start: f.start, end: f.end, time: Math.round(f.time * 1000) / 1000 })),
        name,
      ).toEqual(expected);
      // As long as its longest track, as ffprobe gives it.
      expect(layout.duration, name).toBeCloseTo(3.041814, 5);
      // The init segment is ftyp and moov, no fragment.
      expect(
        top(layout.init).map((b) => b.type),
        name,
      ).toEqual(['ftyp', 'moov']);
    }
  });

  it('leaves out a last fragment cut short, and reads a plain file as whole', async () => {
    const cut = fragmented.slice(0, moofs[2].start + 2000);
    const layout = await readLayout(rangeReader('u', scheme(cut)));
    expect(layout.kind === 'fragmented' && layout.fragments.length).toBe(2);
    expect(await readLayout(rangeReader('u', scheme(whole)))).toEqual({ kind: 'whole', size: whole.length });
    // Not an MP4 at all (a WAV's RIFF header, zeros): whole too.
    const riff = new Uint8Array(64);
    riff.set([0x52, 0x49, 0x46, 0x46, 56, 0, 0, 0, 0x57, 0x41, 0x56, 0x45]);
    for (const other of [riff, new Uint8Array(64)])
      expect(await readLayout(rangeReader('u', scheme(other)))).toEqual({ kind: 'whole', size: 64 });
    // A moov that runs past the file's end is a damaged file.
    const moov = top(fragmented).find((b) => b.type === 'moov')!;
    await expect(readLayout(rangeReader('u', scheme(fragmented.slice(0, moov.start + 100))))).rejects.toThrow();
  });
});

describe('rewriting a fragment to stand alone', () => {
  const moofs = top(fragmented).filter((b) => b.type === 'moof');
  const u32 = (b: Uint8Array, at: number) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
  // Each track fragment's tfhd flags and where its first trun's samples
  // start, counted from the buffer's own start.
  function trafs(bytes: Uint8Array, fileOffset: number) {
    const moof = readBoxHead(bytes, 0)!;
    return childBoxes(bytes, 8, moof.size)
      .filter((b) => b.type === 'traf')
      .map((traf) => {
        const inner = childBoxes(bytes, traf.start + 8, traf.start + traf.size);
        const tfhd = inner.find((b) => b.type === 'tfhd')!;
        const trun = inner.find((b) => b.type === 'trun')!;
        const flags = u32(bytes, tfhd.start + 8) & 0xffffff;
        const base = flags & 0x1 ? u32(bytes, tfhd.start + 20) - fileOffset : 0;
        return { flags, samples: base + (u32(bytes, trun.start + 16) | 0) };
      });
  }

  it('counts sample offsets from its own moof and keeps the same samples and times', () => {
    for (const [i, moof] of moofs.entries()) {
      const end = i + 1 < moofs.length ? moofs[i + 1].start : top(fragmented).find((b) => b.type === 'mfra')!.start;
      const original = fragmented.slice(moof.start, end);
      const rewritten = rewriteFragment(original, moof.start);
      const before = trafs(original, moof.start);
      const after = trafs(rewritten, 0);
      expect(before.every((t) => t.flags & 0x1)).toBe(true);
      expect(after.every((t) => !(t.flags & 0x1) && t.flags & 0x20000)).toBe(true);
      // The same sample bytes, now at their new place.
      for (const [k, t] of after.entries())
        expect(rewritten.slice(t.samples, t.samples + 32)).toEqual(
          original.slice(before[k].samples, before[k].samples + 32),
        );
      expect(rewritten.length).toBe(original.length - 8 * before.length);
      expect(readBoxHead(rewritten, 0)!.size).toBe(moof.size - 8 * before.length);
      expect(childBoxes(rewritten, 0, rewritten.length).map((b) => b.type)).toEqual(['moof', 'mdat']);
      expect(readMoof(rewritten)).toEqual(readMoof(original));
      // Already standing alone: unchanged.
      expect(rewriteFragment(rewritten, moof.start)).toBe(rewritten);
    }
  });

  it('refuses a fragment whose samples are counted from elsewhere', () => {
    const moof = moofs[0];
    const original = fragmented.slice(moof.start, moofs[1].start);
    const traf = trafs(original, moof.start);
    expect(traf.length).toBe(2);
    // The second track fragment's base moved away from the moof.
    const second = childBoxes(original, 8, readBoxHead(original, 0)!.size).filter((b) => b.type === 'traf')[1];
    const broken = original.slice();
    broken[second.start + 8 + 8 + 15] ^= 0x10;
    expect(() => rewriteFragment(broken, moof.start)).toThrow('outside');
    // Read from somewhere else than its moof's place.
    expect(() => rewriteFragment(original, moof.start + 8)).toThrow('outside');
    expect(() => rewriteFragment(fragmented.slice(0, 64), 0)).toThrow('moof');
  });
});

describe('the buffered window around the playhead', () => {
  // 100 fragments of one second and one MB each.
  const MB = 1024 * 1024;
  const fragments: Fragment[] = Array.from({ length: 100 }, (_, i) => ({
    start: i * MB,
    end: (i + 1) * MB,
    time: i,
    until: i + 1,
  }));
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);
  const limits = { behind: 10, ahead: 30, maxBytes: 48 * MB };

  it.each([
    // name, playhead, buffered, first wanted, kept, removed time ranges
    ['nothing yet', 0, [], 0, range(0, 30), []],
    [
      'playing on',
      12.5,
      range(0, 30),
      30,
      [...range(12, 43), ...range(2, 12).reverse()],
      [{ start: 0, end: 2 - EDGE }],
    ],
    [
      'a gap between',
      50,
      [...range(10, 20), 45, 46, 47, 48, 49, 50],
      51,
      [...range(50, 80), ...range(40, 50).reverse()],
      [{ start: 10, end: 20 }],
    ],
    [
      'seek far ahead',
      70.2,
      range(0, 30),
      70,
      [...range(70, 100), ...range(60, 70).reverse()],
      [{ start: 0, end: 30 }],
    ],
    ['seek back', 5, range(60, 100), 5, [...range(5, 35), ...range(0, 5).reverse()], [{ start: 60, end: 101 }]],
    [
      'trimmed at both kept sides',
      50,
      [...range(30, 85)],
      null,
      [...range(50, 80), ...range(40, 50).reverse()],
      [
        { start: 30, end: 40 - EDGE },
        { start: 80 + EDGE, end: 85 },
      ],
    ],
    ['all there', 50, range(40, 80), null, [...range(50, 80), ...range(40, 50).reverse()], []],
    ['a hole ahead', 50, [...range(40, 60), ...range(61, 80)], 60, [...range(50, 80), ...range(40, 50).reverse()], []],
    ['before the start', -1, [], 0, range(0, 29), []],
  ])('%s', (_name, time, buffered, append, keep, remove) => {
    const plan = planWindow(fragments, new Set(buffered), time, limits);
    expect(plan.append).toBe(append);
    expect(plan.keep).toEqual(keep);
    expect(plan.remove).toEqual(remove);
  });

  it('keeps within the byte cap, ahead first, and always the fragment under the playhead', () => {
    const plan = planWindow(fragments, new Set(), 50, { ...limits, maxBytes: 5 * MB });
    expect(plan.keep).toEqual([50, 51, 52, 53, 54]);
    const huge = [{ start: 0, end: 100 * MB, time: 0, until: 10 }];
    expect(planWindow(huge, new Set(), 3, { ...limits, maxBytes: MB }).keep).toEqual([0]);
    expect(planWindow([], new Set(), 3, limits)).toEqual({ keep: [], append: null, remove: [] });
  });

  it.each([
    [0, 0],
    [0.99, 0],
    [1, 1],
    [99.5, 99],
    [500, 99],
    [-3, 0],
  ])('time %s is in fragment %s', (time, index) => {
    expect(fragmentAt(fragments, time)).toBe(index);
  });
});

describe('ranged reads through the scheme', () => {
  const file = new Uint8Array(10).map((_, i) => i);
  it.each([
    // start, end, bytes, answers asked
    [0, Infinity, range(0, 10), ['bytes=0-', 'bytes=4-9', 'bytes=8-9']],
    [2, 5, range(2, 5), ['bytes=2-4']],
    [6, 40, range(6, 10), ['bytes=6-39']],
    [12, 20, [], ['bytes=12-19']],
  ])('[%s, %s)', async (start, end, bytes, answers) => {
    const asked: string[] = [];
    const read = await rangeReader('u', scheme(file, 4, asked))(start, end);
    expect([...read.bytes]).toEqual(bytes);
    expect(read.size).toBe(10);
    expect(asked).toEqual(answers);
  });
  function range(from: number, to: number) {
    return Array.from({ length: to - from }, (_, i) => from + i);
  }
});
