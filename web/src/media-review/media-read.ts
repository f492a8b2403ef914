// Reading a media file through the media scheme, which answers in ranges.
export type Fetcher = (
  url: string,
  init: { headers: Record<string, string>; signal?: AbortSignal },
) => Promise<{
  status: number;
  headers: { get(name: string): string | null };
  arrayBuffer(): Promise<ArrayBuffer>;
}>;

// Bytes [start, end) of a file (fewer at its end; `end` may be Infinity),
// with the file's size and type.
export type RangeReader = (start: number, end: number) => Promise<{ bytes: Uint8Array; size: number; type: string }>;

// Ranged reads through the media scheme, which answers at most a few MiB
// at a time: asked again from where an answer stopped. An answer that ends
// before the file does is an error, never part of a file.
export function rangeReader(url: string, fetcher: Fetcher = (u, i) => fetch(u, i)): RangeReader {
  return async (start, end) => {
    const parts: Uint8Array[] = [];
    let at = start;
    let size = Infinity;
    let type = '';
    do {
      const last = Math.min(end, size) - 1;
      const answer = await fetcher(url, { headers: { Range: `bytes=${at}-${Number.isFinite(last) ? last : ''}` } });
      // Asked past the end: nothing there.
      if (answer.status === 416) {
        size = Number(answer.headers.get('content-range')?.split('/')[1]);
        if (!Number.isFinite(size)) throw new Error('media answered no size');
        break;
      }
      if (answer.status !== 200 && answer.status !== 206) throw new Error(`media answered ${answer.status}`);
      type = answer.headers.get('content-type') ?? type;
      let bytes = new Uint8Array(await answer.arrayBuffer());
      const range = answer.headers.get('content-range');
      if (answer.status === 200) {
        // The whole file, whatever was asked.
        size = bytes.length;
        bytes = bytes.subarray(at, Math.min(end, size));
      } else {
        size = range ? Number(range.split('/')[1]) : NaN;
        if (!Number.isFinite(size)) throw new Error('media answered no size');
        if (bytes.length === 0 && at < Math.min(end, size)) throw new Error('media ended early');
      }
      parts.push(bytes);
      at += bytes.length;
    } while (at < Math.min(end, size));
    if (parts.length === 1) return { bytes: parts[0], size, type };
    const joined = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let to = 0;
    for (const p of parts) {
      joined.set(p, to);
      to += p.length;
    }
    return { bytes: joined, size, type };
  };
}

// A whole (small) media file read through the media scheme as one Blob of
// its type: WebKit's player reads no custom scheme, but it plays a blob.
export async function loadMediaBlob(url: string, fetcher?: Fetcher): Promise<Blob> {
  const { bytes, type } = await rangeReader(url, fetcher)(0, Infinity);
  return new Blob([bytes], { type });
}
