// Plays a recording from the media scheme in a media element. WebKit's
// player reads no custom scheme, so the page reads the file itself: a
// fragmented recording goes through a MediaSource a fragment at a time, with
// a bounded window around the playhead; any other file is read whole into a
// blob, only when it is small.
import { readLayout, type Fragment } from './fragments';
import { fragmentAt, planWindow, WINDOW_LIMITS, type WindowLimits } from './media-window';
import { rangeReader, type Fetcher } from './media-read';
import { rewriteFragment } from './mp4';

// The largest video read whole: one that is not fragmented (an exported
// clip, an imported MP4), or whose codecs the MediaSource does not take.
export const WHOLE_LIMIT = 128 * 1024 * 1024;

// A fragment the buffer does not show as held after an append is appended
// again, up to this many times; then it is left alone until it falls out of
// the window and comes back. One the buffer never shows (a tiny fragment, or
// one WebKit trims away) must not be read without end.
export const APPEND_TRIES = 3;

export interface MediaPlayback {
  close(): void;
}

interface PlayOptions {
  onError: () => void;
  limits?: WindowLimits;
  // Sound files (WAV among them, which no MediaSource takes) are read whole
  // as before: Infinity.
  wholeLimit?: number;
  fetcher?: Fetcher;
}

// Starts `media` on the file at `url`; `onError` once when it cannot play.
export function playMedia(media: HTMLMediaElement, url: string, options: PlayOptions): MediaPlayback {
  let closed = false;
  // Closing cuts a read under way short and refuses the next, so nothing of
  // the file is read for a player no one shows.
  const aborter = new AbortController();
  const fetcher: Fetcher = options.fetcher ?? ((u, i) => fetch(u, i));
  const read = rangeReader(url, (u, init) =>
    closed ? Promise.reject(new Error('the player is closed')) : fetcher(u, { ...init, signal: aborter.signal }),
  );
  let objectUrl: string | null = null;
  let wake: (() => void) | null = null;
  let stopSeeks = () => {};
  const poke = () => {
    const w = wake;
    wake = null;
    w?.();
  };
  const events = ['timeupdate', 'seeking', 'play', 'waiting', 'ratechange'];
  const fail = () => {
    if (closed) return;
    closed = true;
    options.onError();
  };

  const start = async () => {
    const layout = await readLayout(read);
    if (closed) return;
    const supported =
      layout.kind === 'fragmented' &&
      layout.mime !== null &&
      typeof MediaSource !== 'undefined' &&
      MediaSource.isTypeSupported(layout.mime);
    if (layout.kind !== 'fragmented' || !supported) {
      if (layout.size > (options.wholeLimit ?? WHOLE_LIMIT)) return fail();
      const { bytes, type } = await read(0, layout.size);
      if (closed) return;
      objectUrl = URL.createObjectURL(new Blob([bytes], { type }));
      media.src = objectUrl;
      return;
    }
    await stream(layout.mime!, layout.init, layout.fragments, layout.duration);
  };

  const stream = async (mime: string, init: Uint8Array, fragments: Fragment[], duration: number) => {
    const source = new MediaSource();
    objectUrl = URL.createObjectURL(source);
    const opened = new Promise<void>((resolve) =>
      source.addEventListener('sourceopen', () => resolve(), { once: true }),
    );
    media.src = objectUrl;
    await opened;
    if (closed) return;
    const buffer = source.addSourceBuffer(mime);
    source.duration = duration;
    const settle = () =>
      new Promise<void>((resolve, reject) => {
        const done = () => {
          buffer.removeEventListener('updateend', done);
          buffer.removeEventListener('error', failed);
          resolve();
        };
        const failed = () => {
          buffer.removeEventListener('updateend', done);
          buffer.removeEventListener('error', failed);
          reject(new Error('the media buffer refused a fragment'));
        };
        buffer.addEventListener('updateend', done);
        buffer.addEventListener('error', failed);
      });
    const append = async (bytes: Uint8Array) => {
      if (closed) return;
      const finished = settle();
      buffer.appendBuffer(bytes);
      await finished;
    };
    const remove = async (from: number, to: number) => {
      const end = Math.min(to, source.duration);
      if (closed || !(end > from)) return;
      const finished = settle();
      buffer.remove(from, end);
      await finished;
    };
    await append(init);
    // Fragments appended and held, or given up on; and the appends of each
    // since it was last seen held.
    const appended = new Set<number>();
    const tries = new Map<number, number>();
    const held = (f: Fragment) => {
      const middle = (f.time + f.until) / 2;
      for (let i = 0; i < buffer.buffered.length; i++)
        if (buffer.buffered.start(i) <= middle && middle < buffer.buffered.end(i)) return true;
      return false;
    };
    // WebKit's player, seeking to a time not yet buffered, at times lands a
    // second or two past it once the data comes; the element's seek to a
    // buffered time is exact, so such a seek is made once more.
    let target: number | null = null;
    let ours = false;
    const seeking = () => {
      if (ours) ours = false;
      else target = media.currentTime;
    };
    const seeked = () => {
      const asked = target;
      target = null;
      if (closed || asked === null || Math.abs(media.currentTime - asked) < 0.1) return;
      if (!held(fragments[fragmentAt(fragments, asked)])) return;
      ours = true;
      media.currentTime = asked;
    };
    media.addEventListener('seeking', seeking);
    media.addEventListener('seeked', seeked);
    stopSeeks = () => {
      media.removeEventListener('seeking', seeking);
      media.removeEventListener('seeked', seeked);
    };
    const limits = options.limits ?? WINDOW_LIMITS;
    while (!closed) {
      // What the player dropped by itself is read again when wanted.
      for (const i of appended) {
        if (held(fragments[i])) tries.delete(i);
        else if ((tries.get(i) ?? 0) < APPEND_TRIES) appended.delete(i);
      }
      const time = media.currentTime;
      const plan = planWindow(fragments, appended, time, limits);
      // One that fell out of the window is tried afresh when it comes back.
      for (const i of tries.keys()) if (!appended.has(i) && !plan.keep.includes(i)) tries.delete(i);
      if (plan.remove.length > 0) {
        // Room first, then the next fragment wanted.
        for (const range of plan.remove) await remove(range.start, range.end);
        for (const i of [...appended])
          if (!plan.keep.includes(i)) {
            appended.delete(i);
            tries.delete(i);
          }
        continue;
      }
      if (plan.append !== null) {
        const f = fragments[plan.append];
        const { bytes } = await read(f.start, f.end);
        if (closed) return;
        if (bytes.length < f.end - f.start) throw new Error('media ended early');
        await append(rewriteFragment(bytes, f.start));
        appended.add(plan.append);
        tries.set(plan.append, (tries.get(plan.append) ?? 0) + 1);
        continue;
      }
      if (appended.has(fragments.length - 1) && source.readyState === 'open' && !buffer.updating) source.endOfStream();
      await new Promise<void>((resolve) => (wake = resolve));
    }
  };

  for (const name of events) media.addEventListener(name, poke);
  start().catch(fail);
  return {
    close() {
      closed = true;
      aborter.abort();
      for (const name of events) media.removeEventListener(name, poke);
      stopSeeks();
      poke();
      media.removeAttribute('src');
      media.load();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    },
  };
}
