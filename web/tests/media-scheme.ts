import type { Fetcher } from '../src/media-review/media-read';

// The media scheme over `file`: at most `limit` bytes an answer, 416 past
// the end, as the app's scheme answers.
export function scheme(file: Uint8Array, limit = 4096, asked: string[] = []): Fetcher {
  return async (_url, init) => {
    asked.push(init.headers.Range);
    const [, first, last] = /bytes=(\d+)-(\d*)/.exec(init.headers.Range)!;
    const start = Number(first);
    if (start >= file.length)
      return {
        status: 416,
        headers: { get: (n: string) => (n === 'content-range' ? `bytes */${file.length}` : null) },
        arrayBuffer: async () => new ArrayBuffer(0),
      };
    const end = Math.min(last ? Number(last) + 1 : file.length, start + limit, file.length);
    return {
      status: 206,
      headers: {
        get: (n: string) =>
          n === 'content-range'
            ? `bytes ${start}-${end - 1}/${file.length}`
            : n === 'content-type'
              ? 'video/mp4'
              : null,
      },
      arrayBuffer: async () => file.slice(start, end).buffer,
    };
  };
}
