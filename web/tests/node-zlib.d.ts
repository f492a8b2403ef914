// The Node modules the tests use: zlib checks what the PNG encoder writes.
declare module 'node:zlib' {
  export function inflateSync(data: Uint8Array): Uint8Array;
}

// And fs reads the small MP4 fixtures the media player's reader is tried on,
// the style sheets whose cascade the tests check, and the views' modules
// whose commands the command windows test reads.
declare module 'node:fs' {
  export function existsSync(path: URL): boolean;
  export function readFileSync(path: URL): Uint8Array;
  export function readFileSync(path: URL, encoding: 'utf8'): string;
  // every file under the folder, as paths relative to it
  export function readdirSync(path: URL, options: { recursive: true }): string[];
}
