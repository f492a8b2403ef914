// What a MediaSource needs to play a recording a piece at a time, read
// through ranged reads: its type, its init segment (`ftyp` and `moov`), and
// the byte range and times of each fragment (`moof` with its `mdat`).
import type { RangeReader } from './media-read';
import { mimeType, readBoxHead, readMfra, readMoof, readMovie, timingTrack, trexDurations, type BoxHead } from './mp4';

export interface Fragment {
  start: number; // byte offset of its moof
  end: number; // one past its last byte
  time: number; // seconds
  until: number; // seconds
}

export type Layout =
  | { kind: 'fragmented'; mime: string | null; init: Uint8Array; fragments: Fragment[]; duration: number; size: number }
  | { kind: 'whole'; size: number };

// The first read; a moov larger than this is read again whole.
const HEAD_BYTES = 64 * 1024;
// A moof is read with this much room; the larger ones are read again.
const MOOF_BYTES = 16 * 1024;
const MAX_MOOV = 64 * 1024 * 1024;

async function readExactly(read: RangeReader, start: number, end: number): Promise<Uint8Array> {
  const { bytes } = await read(start, end);
  if (bytes.length < end - start) throw new Error('media ended early');
  return bytes;
}

// The top-level boxes from `at` until one named `type`, reading box headers.
async function findTop(read: RangeReader, at: number, size: number, type: string): Promise<BoxHead | null> {
  while (at + 8 <= size) {
    const head = readBoxHead(await readExactly(read, at, Math.min(size, at + 16)), 0, Math.min(16, size - at));
    if (!head) return null;
    if (head.type === type) return { ...head, start: at };
    if (head.size === 0) return null;
    at += head.size;
  }
  return null;
}

// The fragment layout of a fragmented file; `whole` for any other.
export async function readLayout(read: RangeReader): Promise<Layout> {
  const first = await read(0, HEAD_BYTES);
  const size = first.size;
  // Not an MP4 (a WAV, an MP3): played whole, as the player takes it.
  let ftyp: BoxHead | null = null;
  try {
    ftyp = readBoxHead(first.bytes, 0);
  } catch {
    ftyp = null;
  }
  if (!ftyp || ftyp.type !== 'ftyp') return { kind: 'whole', size };
  const moovHead = await findTop(read, ftyp.size, size, 'moov');
  if (!moovHead) return { kind: 'whole', size };
  if (moovHead.size > MAX_MOOV) throw new Error('moov too large');
  const initEnd = moovHead.start + moovHead.size;
  const init = initEnd <= first.bytes.length ? first.bytes.slice(0, initEnd) : await readExactly(read, 0, initEnd);
  const moov = { ...moovHead };
  const movie = readMovie(init, moov);
  if (!movie.fragmented || movie.tracks.length === 0) return { kind: 'whole', size };
  const defaults = trexDurations(init, moov);
  const track = timingTrack(movie);
  const seconds = (units: number) => units / (track.timescale || 1);
  const listed = await fromMfra(read, size, track.id);
  const entries = listed ?? (await walkMoofs(read, initEnd, size, track.id, defaults));
  if (entries.length === 0) throw new Error('no fragments');
  const fragments: Fragment[] = entries.map((e, i) => ({
    start: e.offset,
    end: i + 1 < entries.length ? entries[i + 1].offset : e.offset,
    time: seconds(e.time),
    until: i + 1 < entries.length ? seconds(entries[i + 1].time) : seconds(e.time),
  }));
  // The last fragment runs to the end of its mdat, and lasts as long as its
  // samples.
  const last = fragments[fragments.length - 1];
  const tail = await readMoofBytes(read, last.start);
  const timing = moofTiming(tail, track.id, defaults);
  last.until = seconds(timing.time + timing.duration);
  last.end = await fragmentEnd(read, last.start, size);
  // The recording lasts until its longest track ends.
  let duration = last.until;
  for (const t of readMoof(tail, defaults).tracks) {
    const scale = movie.tracks.find((m) => m.id === t.id)?.timescale;
    if (scale) duration = Math.max(duration, (t.start + t.duration) / scale);
  }
  return { kind: 'fragmented', mime: mimeType(movie), init, fragments, duration, size };
}

function moofTiming(bytes: Uint8Array, trackId: number, defaults: Map<number, number>) {
  const moof = readMoof(bytes, defaults);
  const mine = moof.tracks.find((t) => t.id === trackId) ?? moof.tracks[0];
  if (!mine) throw new Error('moof without track fragments');
  return { time: mine.start, duration: mine.duration };
}

interface Entry {
  time: number; // in the timing track's units
  offset: number;
}

// The moof offsets listed in a closing mfra (found through its mfro), or
// null when the file has none, as one whose recording was cut off.
async function fromMfra(read: RangeReader, size: number, trackId: number): Promise<Entry[] | null> {
  if (size < 16) return null;
  const tail = await readExactly(read, size - 16, size);
  const mfro = readBoxHead(tail, 0);
  if (!mfro || mfro.type !== 'mfro' || mfro.size !== 16) return null;
  const length = ((tail[12] << 24) | (tail[13] << 16) | (tail[14] << 8) | tail[15]) >>> 0;
  if (length < 16 || length > size) return null;
  const mfra = await readExactly(read, size - length, size);
  const entries = readMfra(mfra, trackId);
  return entries.length > 0 ? entries : null;
}

// Each moof with its start, reading the top-level boxes from `at`: one read
// a fragment, its moof and the head of the mdat after it.
async function walkMoofs(
  read: RangeReader,
  at: number,
  size: number,
  trackId: number,
  defaults: Map<number, number>,
): Promise<Entry[]> {
  const entries: Entry[] = [];
  while (at + 8 <= size) {
    let { bytes } = await read(at, at + MOOF_BYTES);
    let head = readBoxHead(bytes, 0);
    // A box cut short is where the recording stopped.
    if (!head || head.size === 0 || at + head.size > size) break;
    if (head.type === 'moof') {
      if (head.size > bytes.length) bytes = await readExactly(read, at, at + head.size);
      entries.push({ time: moofTiming(bytes, trackId, defaults).time, offset: at });
      at += head.size;
      head = readBoxHead(bytes, head.size);
      if (!head) continue;
      if (head.size === 0 || at + head.size > size) {
        // Its samples are not all there.
        entries.pop();
        break;
      }
    }
    at += head.size;
  }
  return entries;
}

// The end of the last fragment: its moof and the mdat that follows.
async function fragmentEnd(read: RangeReader, at: number, size: number): Promise<number> {
  const moof = readBoxHead(await readExactly(read, at, Math.min(size, at + 16)), 0, Math.min(16, size - at));
  if (!moof || moof.type !== 'moof') throw new Error('no moof where the fragment starts');
  const next = at + moof.size;
  const mdat = next + 8 <= size ? readBoxHead(await readExactly(read, next, Math.min(size, next + 16)), 0) : null;
  return mdat && mdat.type === 'mdat' ? Math.min(size, next + mdat.size) : next;
}

async function readMoofBytes(read: RangeReader, at: number): Promise<Uint8Array> {
  const { bytes } = await read(at, at + MOOF_BYTES);
  const head = readBoxHead(bytes, 0);
  if (!head || head.type !== 'moof') throw new Error('no moof where the fragment starts');
  return head.size <= bytes.length ? bytes : readExactly(read, at, at + head.size);
}
