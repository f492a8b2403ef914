import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { playMedia } from '../src/media-review/media-player';
import type { Fetcher } from '../src/media-review/media-read';
import { childBoxes, readMoof, readMovie, trexDurations } from '../src/media-review/mp4';
import { scheme } from './media-scheme';

// The 3 s recording written as the app writes them: fragments start at 0,
// 1.023 and 2.023 s; and a plain MP4.
const fragmented = new Uint8Array(readFileSync(new URL('./fixtures/fragmented.mp4', import.meta.url)));
const whole = new Uint8Array(readFileSync(new URL('./fixtures/whole.mp4', import.meta.url)));
const tops = childBoxes(fragmented, 0, fragmented.length);
// Cut off before its mfra: the fragments are found by walking the boxes.
const cut = fragmented.slice(0, tops.find((b) => b.type === 'mfra')!.start);

type Span = [number, number];

// Whether the buffer holds a fragment appended for the `nth` time (from 1),
// given the second its fragment starts at.
type Holds = (start: number, nth: number) => boolean;

// A SourceBuffer that reads each fragment's video times from its moof, as
// WebKit's does; what it holds is its `spans`.
class FakeSourceBuffer extends EventTarget {
  updating = false;
  spans: Span[] = [];
  // The start (s) of each fragment appended, in order; the init as -1.
  appended: number[] = [];
  removed: Span[] = [];
  private video = { id: 0, scale: 1, defaults: new Map<number, number>() };

  constructor(private holds: Holds) {
    super();
  }

  get buffered() {
    const spans = this.spans;
    return { length: spans.length, start: (i: number) => spans[i][0], end: (i: number) => spans[i][1] };
  }

  appendBuffer(bytes: Uint8Array) {
    if (this.updating) throw new Error('appended while updating');
    this.updating = true;
    const moov = childBoxes(bytes, 0, bytes.length).find((b) => b.type === 'moov');
    let span: Span | null = null;
    if (moov) {
      const track = readMovie(bytes, moov).tracks.find((t) => t.kind === 'video')!;
      this.video = { id: track.id, scale: track.timescale, defaults: trexDurations(bytes, moov) };
      this.appended.push(-1);
    } else {
      const mine = readMoof(bytes, this.video.defaults).tracks.find((t) => t.id === this.video.id)!;
      span = [mine.start / this.video.scale, (mine.start + mine.duration) / this.video.scale];
      const start = Math.round(span[0] * 1000) / 1000;
      this.appended.push(start);
      if (!this.holds(start, this.appended.filter((a) => a === start).length)) span = null;
    }
    this.finish(() => {
      if (span) this.spans = join([...this.spans, span]);
    });
  }

  remove(from: number, to: number) {
    if (this.updating) throw new Error('removed while updating');
    this.updating = true;
    this.removed.push([from, to]);
    this.finish(() => this.drop(from, to));
  }

  // What the buffer lets go of by itself, or is told to remove.
  drop(from: number, to: number) {
    this.spans = this.spans.flatMap(
      ([a, b]): Span[] =>
        [
          [a, Math.min(b, from)],
          [Math.max(a, to), b],
        ].filter(([x, y]) => y > x) as Span[],
    );
  }

  private finish(change: () => void) {
    setTimeout(() => {
      change();
      this.updating = false;
      this.dispatchEvent(new Event('updateend'));
    }, 0);
  }
}

// Spans that touch (the audio at a fragment's edge) join into one.
function join(spans: Span[]): Span[] {
  const out: Span[] = [];
  for (const [a, b] of spans.sort((x, y) => x[0] - y[0])) {
    const last = out[out.length - 1];
    if (last && a <= last[1] + 0.01) last[1] = Math.max(last[1], b);
    else out.push([a, b]);
  }
  return out;
}

let holds: Holds = () => true;
const objects = new Map<string, unknown>();

class FakeMediaSource extends EventTarget {
  static isTypeSupported = () => true;
  readyState: 'closed' | 'open' | 'ended' = 'closed';
  duration = NaN;
  buffer: FakeSourceBuffer | null = null;
  attach() {
    this.readyState = 'open';
    setTimeout(() => this.dispatchEvent(new Event('sourceopen')), 0);
  }
  detach() {
    this.readyState = 'closed';
  }
  addSourceBuffer() {
    this.buffer = new FakeSourceBuffer(holds);
    return this.buffer;
  }
  endOfStream() {
    if (this.readyState !== 'open' || this.buffer?.updating) throw new Error('not open');
    this.readyState = 'ended';
  }
}

class FakeMedia extends EventTarget {
  currentTime = 0;
  source: string | null = null;
  set src(url: string) {
    this.source = url;
    const o = objects.get(url);
    if (o instanceof FakeMediaSource) o.attach();
  }
  removeAttribute(name: string) {
    if (name !== 'src' || !this.source) return;
    const o = objects.get(this.source);
    if (o instanceof FakeMediaSource) o.detach();
    this.source = null;
  }
  load() {}
  seek(to: number) {
    this.currentTime = to;
    this.dispatchEvent(new Event('seeking'));
  }
}

// Lets the player run until it waits for nothing but the element: every
// read answered, every append and removal ended. An endless loop of appends
// makes this throw after its timer limit.
const idle = () => vi.runAllTimersAsync();

// The scheme over `file`; the calls from the `holdFrom`th (from 1) wait
// until released, and each call's abort signal is kept.
function gated(file: Uint8Array, holdFrom = Infinity) {
  const signals: (AbortSignal | undefined)[] = [];
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  const inner = scheme(file, 2048);
  const fetcher: Fetcher = async (url, init) => {
    signals.push(init.signal);
    if (signals.length >= holdFrom) await held;
    return inner(url, init);
  };
  return { fetcher, signals, release: () => release() };
}

function start(fetcher: Fetcher, limits = { behind: 0.5, ahead: 1.5, maxBytes: 1 << 30 }) {
  const media = new FakeMedia();
  const onError = vi.fn();
  const playback = playMedia(media as unknown as HTMLMediaElement, 'quillex-media://localhost/x', {
    onError,
    limits,
    fetcher,
  });
  const source = () => [...objects.values()].find((o) => o instanceof FakeMediaSource) as FakeMediaSource | undefined;
  return { media, onError, playback, source, buffer: () => source()?.buffer ?? null };
}

beforeEach(() => {
  vi.useFakeTimers();
  holds = () => true;
  objects.clear();
  vi.stubGlobal('MediaSource', FakeMediaSource);
  vi.spyOn(URL, 'createObjectURL').mockImplementation((o) => {
    const url = `blob:fake/${objects.size}`;
    objects.set(url, o);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('playing a fragmented recording through a MediaSource', () => {
  it('appends the window around the playhead once each, removes what falls out of it and ends the stream', async () => {
    const p = start(scheme(fragmented));
    await idle();
    const buffer = p.buffer()!;
    // 1.5 s ahead of 0: the first two fragments, each read once.
    expect(buffer.appended).toEqual([-1, 0, 1.023]);
    expect(p.source()!.duration).toBeCloseTo(3.04, 2);
    expect(buffer.spans).toEqual([[0, expect.closeTo(2.023, 2)]]);

    // A seek to 2.5 keeps 0.5 s behind it: the first fragment goes, short of
    // its kept neighbour, and the last comes, which ends the stream.
    p.media.seek(2.5);
    await idle();
    expect(buffer.appended).toEqual([-1, 0, 1.023, 2.023]);
    expect(buffer.removed).toEqual([[0, expect.closeTo(1.023 - 0.25, 3)]]);
    expect(p.source()!.readyState).toBe('ended');
    expect(p.onError).not.toHaveBeenCalled();
  });

  it('reads a fragment again when the buffer lets go of it inside the window', async () => {
    const p = start(scheme(fragmented));
    await idle();
    const buffer = p.buffer()!;
    buffer.drop(0, 1);
    p.media.dispatchEvent(new Event('waiting'));
    await idle();
    expect(buffer.appended).toEqual([-1, 0, 1.023, 0]);
    expect(buffer.spans).toEqual([[0, expect.closeTo(2.023, 2)]]);
  });
});

describe('a fragment the buffer does not show as held', () => {
  // How the buffer takes the second fragment, and the fragments appended
  // (by start; the init as -1) from the start (the first two wanted), after
  // a seek to 2.9 (the last alone) and after a seek back to 0.
  const cases: [string, Holds, number[], number[], number[]][] = [
    [
      'never: appended a few times, then left until it leaves the window',
      (start) => start !== 1.023,
      [-1, 0, 1.023, 1.023, 1.023],
      [2.023],
      [0, 1.023, 1.023, 1.023],
    ],
    [
      'once appended again: held from then on',
      (start, nth) => start !== 1.023 || nth >= 2,
      [-1, 0, 1.023, 1.023],
      [2.023],
      [0, 1.023],
    ],
  ];
  it.each(cases)('%s', async (_name, how, first, ahead, back) => {
    holds = how;
    const p = start(scheme(fragmented));
    await idle();
    const buffer = p.buffer()!;
    expect(buffer.appended).toEqual(first);
    p.media.seek(2.9);
    await idle();
    expect(buffer.appended.slice(first.length)).toEqual(ahead);
    // The one given up on does not keep the stream from its end.
    expect(p.source()!.readyState).toBe('ended');
    p.media.seek(0);
    await idle();
    expect(buffer.appended.slice(first.length + ahead.length)).toEqual(back);
    expect(p.onError).not.toHaveBeenCalled();
  });
});

describe('closing the player', () => {
  // Where the reading is when the player is closed: the nth call to the
  // scheme (2 KiB an answer) is the one under way, and each of these reads
  // takes more than one.
  const cases: [string, Uint8Array, number][] = [
    ['reading the first bytes', fragmented, 1],
    ['walking the fragments of a recording cut off before its index', cut, 15],
    ['reading a plain file whole', whole, 6],
    ['reading the second fragment', fragmented, 26],
  ];
  it.each(cases)('while %s stops every read and append', async (_name, file, holdFrom) => {
    const gate = gated(file, holdFrom);
    const p = start(gate.fetcher);
    await idle();
    expect(gate.signals.length).toBe(holdFrom);
    const appends = p.buffer()?.appended.length ?? 0;
    p.playback.close();
    // The read under way is cut short, and nothing is read or appended
    // after it answers.
    expect(gate.signals[holdFrom - 1]?.aborted).toBe(true);
    gate.release();
    await idle();
    expect(gate.signals.length).toBe(holdFrom);
    expect(p.buffer()?.appended.length ?? 0).toBe(appends);
    expect(p.media.source).toBeNull();
    expect(p.onError).not.toHaveBeenCalled();
  });
});
