// Reading the boxes of an MP4 recording, enough to play it through a
// MediaSource a fragment at a time: the tracks and their codecs from the
// `moov`, where each fragment starts from the `mfra` (or from the `moof`s
// themselves), and each fragment rewritten so it can be appended alone.

export interface BoxHead {
  type: string;
  start: number;
  size: number;
  header: number;
}

function u32(bytes: Uint8Array, at: number): number {
  return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
}

function u64(bytes: Uint8Array, at: number): number {
  return u32(bytes, at) * 2 ** 32 + u32(bytes, at + 4);
}

function put32(bytes: Uint8Array, at: number, value: number): void {
  bytes[at] = (value >>> 24) & 0xff;
  bytes[at + 1] = (value >>> 16) & 0xff;
  bytes[at + 2] = (value >>> 8) & 0xff;
  bytes[at + 3] = value & 0xff;
}

// The box header at `at`, or null when fewer bytes than the header are
// there. `size` is the whole box; a size of 0 runs to `end`.
export function readBoxHead(bytes: Uint8Array, at: number, end = bytes.length): BoxHead | null {
  if (at + 8 > end) return null;
  let size = u32(bytes, at);
  let header = 8;
  const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
  if (size === 1) {
    if (at + 16 > end) return null;
    size = u64(bytes, at + 8);
    header = 16;
  } else if (size === 0) {
    size = end - at;
  }
  if (size < header) throw new Error(`bad ${type} box size`);
  return { type, start: at, size, header };
}

// The boxes directly inside [from, to) of `bytes`; a box running past `to`
// is a damaged file.
export function childBoxes(bytes: Uint8Array, from: number, to: number): BoxHead[] {
  const boxes: BoxHead[] = [];
  for (let at = from; at < to;) {
    const box = readBoxHead(bytes, at, to);
    if (!box || box.start + box.size > to) throw new Error('box runs past its parent');
    boxes.push(box);
    at += box.size;
  }
  return boxes;
}

function child(bytes: Uint8Array, parent: BoxHead, type: string, skip = 0): BoxHead | undefined {
  return childBoxes(bytes, parent.start + parent.header + skip, parent.start + parent.size).find(
    (b) => b.type === type,
  );
}

function path(bytes: Uint8Array, parent: BoxHead, types: string[]): BoxHead | undefined {
  let box: BoxHead | undefined = parent;
  for (const type of types) {
    if (!box) return undefined;
    box = child(bytes, box, type);
  }
  return box;
}

export interface Track {
  id: number;
  kind: 'video' | 'audio' | 'other';
  timescale: number;
  // The MediaSource codec name ("avc1.64001f", "mp4a.40.2"), or null for a
  // codec this reader does not name.
  codec: string | null;
}

export interface Movie {
  tracks: Track[];
  // A `mvex` in the `moov`: the samples are in fragments.
  fragmented: boolean;
}

const hex2 = (n: number) => n.toString(16).padStart(2, '0');

// The codec name of a sample entry: avc1's profile, compatibility and level
// from its avcC; mp4a's object type and audio object type from its esds.
function sampleCodec(bytes: Uint8Array, entry: BoxHead): string | null {
  if (entry.type === 'avc1' || entry.type === 'avc3') {
    // A visual sample entry has 78 bytes before its boxes.
    const avcc = child(bytes, entry, 'avcC', 78);
    if (!avcc) return null;
    const at = avcc.start + avcc.header;
    return `${entry.type}.${hex2(bytes[at + 1])}${hex2(bytes[at + 2])}${hex2(bytes[at + 3])}`;
  }
  if (entry.type === 'mp4a') {
    // An audio sample entry has 28 bytes before its boxes.
    const esds = child(bytes, entry, 'esds', 28);
    if (!esds) return 'mp4a.40.2';
    return esdsCodec(bytes, esds.start + esds.header + 4, esds.start + esds.size);
  }
  return null;
}

// Walks the ES descriptor to the decoder's object type and, for AAC, the
// first five bits of its specific info.
function esdsCodec(bytes: Uint8Array, from: number, to: number): string {
  let at = from;
  const descriptor = (): { tag: number; end: number } => {
    const tag = bytes[at++];
    let length = 0;
    for (let i = 0; i < 4; i++) {
      const b = bytes[at++];
      length = (length << 7) | (b & 0x7f);
      if (!(b & 0x80)) break;
    }
    return { tag, end: at + length };
  };
  let objectType = 0x40;
  let audioType = 2;
  while (at < to) {
    const d = descriptor();
    if (d.tag === 0x03) {
      const flags = bytes[at + 2];
      at += 3 + (flags & 0x80 ? 2 : 0) + (flags & 0x20 ? 2 : 0);
      if (flags & 0x40) at += 1 + bytes[at];
    } else if (d.tag === 0x04) {
      objectType = bytes[at];
      at += 13;
    } else if (d.tag === 0x05) {
      audioType = bytes[at] >> 3;
      break;
    } else {
      at = d.end;
    }
  }
  return objectType === 0x40 ? `mp4a.40.${audioType}` : `mp4a.${hex2(objectType)}`;
}

// The tracks of a `moov` box held whole in `bytes` at `moov`.
export function readMovie(bytes: Uint8Array, moov: BoxHead): Movie {
  const tracks: Track[] = [];
  for (const trak of childBoxes(bytes, moov.start + moov.header, moov.start + moov.size)) {
    if (trak.type !== 'trak') continue;
    const tkhd = child(bytes, trak, 'tkhd');
    const mdhd = path(bytes, trak, ['mdia', 'mdhd']);
    const hdlr = path(bytes, trak, ['mdia', 'hdlr']);
    const stsd = path(bytes, trak, ['mdia', 'minf', 'stbl', 'stsd']);
    if (!tkhd || !mdhd || !hdlr || !stsd) throw new Error('track without its headers');
    const id = u32(bytes, tkhd.start + tkhd.header + (bytes[tkhd.start + tkhd.header] === 1 ? 20 : 12));
    const timescale = u32(bytes, mdhd.start + mdhd.header + (bytes[mdhd.start + mdhd.header] === 1 ? 20 : 12));
    const handler = String.fromCharCode(...bytes.subarray(hdlr.start + hdlr.header + 8, hdlr.start + hdlr.header + 12));
    const entry = childBoxes(bytes, stsd.start + stsd.header + 8, stsd.start + stsd.size)[0];
    tracks.push({
      id,
      kind: handler === 'vide' ? 'video' : handler === 'soun' ? 'audio' : 'other',
      timescale,
      codec: entry ? sampleCodec(bytes, entry) : null,
    });
  }
  return { tracks, fragmented: !!child(bytes, moov, 'mvex') };
}

// The MediaSource type for the movie's tracks, or null when a track's codec
// has no name here.
export function mimeType(movie: Movie): string | null {
  const played = movie.tracks.filter((t) => t.kind !== 'other');
  if (played.length === 0 || played.some((t) => !t.codec)) return null;
  return `${played.some((t) => t.kind === 'video') ? 'video' : 'audio'}/mp4; codecs="${played.map((t) => t.codec).join(', ')}"`;
}

// The track that times the fragments: the video, else the first.
export function timingTrack(movie: Movie): Track {
  return movie.tracks.find((t) => t.kind === 'video') ?? movie.tracks[0];
}

// The `tfra` entries of one track in an `mfra` held whole: each fragment's
// start in the track's units and the file offset of its `moof`.
export function readMfra(bytes: Uint8Array, trackId: number): { time: number; offset: number }[] {
  const mfra = readBoxHead(bytes, 0);
  if (!mfra || mfra.type !== 'mfra' || mfra.size > bytes.length) throw new Error('not a whole mfra');
  for (const tfra of childBoxes(bytes, mfra.header, mfra.size)) {
    if (tfra.type !== 'tfra') continue;
    let at = tfra.start + tfra.header;
    const version = bytes[at];
    if (u32(bytes, at + 4) !== trackId) continue;
    const sizes = u32(bytes, at + 8);
    const count = u32(bytes, at + 12);
    at += 16;
    const skip = ((sizes >> 4) & 3) + 1 + (((sizes >> 2) & 3) + 1) + ((sizes & 3) + 1);
    const entries: { time: number; offset: number }[] = [];
    for (let i = 0; i < count; i++) {
      const time = version === 1 ? u64(bytes, at) : u32(bytes, at);
      const offset = version === 1 ? u64(bytes, at + 8) : u32(bytes, at + 4);
      at += (version === 1 ? 16 : 8) + skip;
      if (entries.length === 0 || offset !== entries[entries.length - 1].offset) entries.push({ time, offset });
    }
    return entries;
  }
  return [];
}

export interface MoofInfo {
  // Per track fragment: its track, decode start and summed sample durations.
  tracks: { id: number; start: number; duration: number }[];
}

// The decode start and length of each track in a `moof` held whole in
// `bytes` from 0; `defaults` gives the `trex` sample durations by track.
export function readMoof(bytes: Uint8Array, defaults: Map<number, number> = new Map()): MoofInfo {
  const moof = readBoxHead(bytes, 0);
  if (!moof || moof.type !== 'moof' || moof.size > bytes.length) throw new Error('not a whole moof');
  const tracks: MoofInfo['tracks'] = [];
  for (const traf of childBoxes(bytes, moof.header, moof.size)) {
    if (traf.type !== 'traf') continue;
    const tfhd = child(bytes, traf, 'tfhd');
    if (!tfhd) throw new Error('traf without tfhd');
    const at = tfhd.start + tfhd.header;
    const flags = u32(bytes, at) & 0xffffff;
    const id = u32(bytes, at + 4);
    const field = at + 8 + (flags & 0x1 ? 8 : 0) + (flags & 0x2 ? 4 : 0);
    const fallback = flags & 0x8 ? u32(bytes, field) : (defaults.get(id) ?? 0);
    const tfdt = child(bytes, traf, 'tfdt');
    const start = tfdt
      ? bytes[tfdt.start + tfdt.header] === 1
        ? u64(bytes, tfdt.start + tfdt.header + 4)
        : u32(bytes, tfdt.start + tfdt.header + 4)
      : 0;
    let duration = 0;
    for (const trun of childBoxes(bytes, traf.start + traf.header, traf.start + traf.size)) {
      if (trun.type !== 'trun') continue;
      let t = trun.start + trun.header;
      const tf = u32(bytes, t) & 0xffffff;
      const count = u32(bytes, t + 4);
      t += 8 + (tf & 0x1 ? 4 : 0) + (tf & 0x4 ? 4 : 0);
      const each = ((tf & 0x100 ? 1 : 0) + (tf & 0x200 ? 1 : 0) + (tf & 0x400 ? 1 : 0) + (tf & 0x800 ? 1 : 0)) * 4;
      if (tf & 0x100) for (let i = 0; i < count; i++) duration += u32(bytes, t + i * each);
      else duration += count * fallback;
    }
    tracks.push({ id, start, duration });
  }
  return { tracks };
}

// The `trex` default sample durations of a `moov`, by track.
export function trexDurations(bytes: Uint8Array, moov: BoxHead): Map<number, number> {
  const found = new Map<number, number>();
  const mvex = child(bytes, moov, 'mvex');
  if (!mvex) return found;
  for (const trex of childBoxes(bytes, mvex.start + mvex.header, mvex.start + mvex.size)) {
    if (trex.type === 'trex')
      found.set(u32(bytes, trex.start + trex.header + 4), u32(bytes, trex.start + trex.header + 12));
  }
  return found;
}

// A fragment (`moof` and what follows it, read from the file) made to stand
// alone: FFmpeg gives each track fragment a base data offset counted from
// the file's start, which means nothing to a MediaSource given the fragment
// out of order. Each `tfhd` loses that offset and counts from its own `moof`
// instead, and each `trun`'s data offset moves by the bytes the `moof` lost.
// `fileOffset` is where the `moof` is in the file.
export function rewriteFragment(bytes: Uint8Array, fileOffset: number): Uint8Array {
  const moof = readBoxHead(bytes, 0);
  if (!moof || moof.type !== 'moof' || moof.size > bytes.length) throw new Error('not a whole moof');
  const trafs = childBoxes(bytes, moof.header, moof.size).filter((b) => b.type === 'traf');
  const cut: number[] = [];
  for (const traf of trafs) {
    const tfhd = child(bytes, traf, 'tfhd');
    if (!tfhd) throw new Error('traf without tfhd');
    const flags = u32(bytes, tfhd.start + tfhd.header) & 0xffffff;
    if (flags & 0x1) cut.push(tfhd.start + tfhd.header + 8);
  }
  if (cut.length === 0) return bytes;
  const out = new Uint8Array(bytes.length - 8 * cut.length);
  // Copy everything but the eight bytes at each cut.
  let from = 0;
  let to = 0;
  for (const at of cut) {
    out.set(bytes.subarray(from, at), to);
    to += at - from;
    from = at + 8;
  }
  out.set(bytes.subarray(from), to);
  const moved = (at: number) => at - 8 * cut.filter((c) => c < at).length;
  const shrink = 8 * cut.length;
  put32(out, 0, moof.size - shrink);
  for (const traf of trafs) {
    const tfhd = child(bytes, traf, 'tfhd')!;
    const lost = 8 * cut.filter((c) => c > traf.start && c < traf.start + traf.size).length;
    put32(out, moved(traf.start), traf.size - lost);
    const flagsAt = moved(tfhd.start) + tfhd.header;
    const flags = u32(out, flagsAt);
    if (flags & 0x1) {
      const base = u32(bytes, tfhd.start + tfhd.header + 8) * 2 ** 32 + u32(bytes, tfhd.start + tfhd.header + 12);
      // Every track fragment's base must be this `moof`'s own place, or its
      // data offsets cannot be carried over.
      if (base !== fileOffset) throw new Error('track fragment data outside its fragment');
      put32(out, flagsAt, ((flags & 0xff000000) | (flags & 0xfffffe) | 0x20000) >>> 0);
      put32(out, moved(tfhd.start), tfhd.size - 8);
    }
    for (const trun of childBoxes(bytes, traf.start + traf.header, traf.start + traf.size)) {
      if (trun.type !== 'trun') continue;
      const tf = u32(bytes, trun.start + trun.header) & 0xffffff;
      if (!(tf & 0x1)) continue;
      const offsetAt = trun.start + trun.header + 8;
      put32(out, moved(offsetAt), (u32(bytes, offsetAt) | 0) - shrink);
    }
  }
  return out;
}
