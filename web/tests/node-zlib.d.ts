// The Node modules the tests use: zlib checks what the PNG encoder writes.
declare module 'node:zlib' {
  export function inflateSync(data: Uint8Array): Uint8Array;
}

// And fs reads the small MP4 fixtures the media player's reader is tried on,
// and the style sheets whose cascade the tests check.
declare module 'node:fs' {
  export function readFileSync(path: URL): Uint8Array;
  export function readFileSync(path: URL, encoding: 'utf8'): string;
}
