// The one Node module the tests use: zlib checks what the PNG encoder writes.
declare module 'node:zlib' {
  export function inflateSync(data: Uint8Array): Uint8Array;
}
