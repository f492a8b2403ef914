// The Node modules the tests use: zlib checks what the PNG encoder writes.
declare module 'node:zlib' {
  export function inflateSync(data: Uint8Array): Uint8Array;
}

// And fs reads the small MP4 fixtures the media player's reader is tried on.
declare module 'node:fs' {
  export function readFileSync(path: URL): Uint8Array;
}
