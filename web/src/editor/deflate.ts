// A fast zlib encoder for PNG exports: greedy LZ77 matching with one hash
// probe and the fixed Huffman codes, in one block. It compresses less than
// the canvas encoder but several times faster, which matters for 4K
// captures; screenshots (flat areas, repeated rows) still shrink well.
const MIN_MATCH = 4;
const MAX_MATCH = 258;
const WINDOW = 32768;
const HASH_BITS = 16;

function reverse(code: number, length: number): number {
  let r = 0;
  for (let i = 0; i < length; i++) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

// Fixed literal/length codes, reversed for LSB-first output.
const LIT_CODE = new Uint16Array(288);
const LIT_BITS = new Uint8Array(288);
for (let v = 0; v < 288; v++) {
  const [base, bits, first] =
    v < 144 ? [0x30, 8, 0] : v < 256 ? [0x190, 9, 144] : v < 280 ? [0, 7, 256] : [0xc0, 8, 280];
  LIT_BITS[v] = bits;
  LIT_CODE[v] = reverse(base + v - first, bits);
}

const LENGTH_BASE = [
  3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258,
];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DIST_BASE = [
  1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
  8193, 12289, 16385, 24577,
];
const DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];

// Per length 3…258 and distance 1…32768: the code index.
const LENGTH_INDEX = new Uint8Array(MAX_MATCH + 1);
for (let i = 0; i < LENGTH_BASE.length; i++) {
  const end = i + 1 < LENGTH_BASE.length ? LENGTH_BASE[i + 1] : MAX_MATCH + 1;
  for (let l = LENGTH_BASE[i]; l < end && l <= MAX_MATCH; l++) LENGTH_INDEX[l] = i;
}
LENGTH_INDEX[MAX_MATCH] = 28;
const DIST_INDEX = new Uint8Array(WINDOW + 1);
for (let i = 0; i < DIST_BASE.length; i++) {
  const end = i + 1 < DIST_BASE.length ? DIST_BASE[i + 1] : WINDOW + 1;
  for (let d = DIST_BASE[i]; d < end; d++) DIST_INDEX[d] = i;
}
const DIST_CODE = Uint8Array.from(DIST_BASE, (_, i) => reverse(i, 5));

export function adler32(data: Uint8Array): number {
  let a = 1,
    b = 0;
  const chunk = 5552;
  for (let i = 0; i < data.length;) {
    const end = Math.min(data.length, i + chunk);
    for (; i < end; i++) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

// The zlib stream of `data`: one final fixed-Huffman block. The bit writer
// is written out in the loop: this runs over tens of megabytes.
export function zlibCompress(data: Uint8Array): Uint8Array {
  // worst case: 9 bits a byte, plus the headers
  const out = new Uint8Array(Math.ceil((data.length * 9) / 8) + 64);
  let pos = 0;
  out[pos++] = 0x78;
  out[pos++] = 0x01;
  let bitBuf = 1 | (1 << 1); // the final block, fixed Huffman codes
  let bitCount = 3;
  const head = new Int32Array(1 << HASH_BITS).fill(-1);
  // the four bytes each hash entry was made from: one compare instead of four
  const headWord = new Int32Array(1 << HASH_BITS);
  const n = data.length;
  let i = 0;
  // the four bytes at i, rolled forward a byte at a time over literals
  let word = n >= MIN_MATCH ? data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24) : 0;
  while (i < n) {
    let length = 0;
    let distance = 0;
    if (i + MIN_MATCH <= n) {
      const h = Math.imul(word, 0x9e3779b1) >>> (32 - HASH_BITS);
      const candidate = head[h];
      const same = headWord[h] === word;
      head[h] = i;
      headWord[h] = word;
      if (candidate >= 0 && same && i - candidate <= WINDOW) {
        const limit = n - i < MAX_MATCH ? n - i : MAX_MATCH;
        let l = MIN_MATCH;
        while (l < limit && data[candidate + l] === data[i + l]) l++;
        length = l;
        distance = i - candidate;
      }
    }
    if (length === 0) {
      const v = data[i++];
      word = (word >>> 8) | (data[i + 3] << 24);
      bitBuf |= LIT_CODE[v] << bitCount;
      bitCount += LIT_BITS[v];
    } else {
      const li = LENGTH_INDEX[length];
      const symbol = 257 + li;
      bitBuf |= LIT_CODE[symbol] << bitCount;
      bitCount += LIT_BITS[symbol];
      const extra = LENGTH_EXTRA[li];
      if (extra) {
        bitBuf |= (length - LENGTH_BASE[li]) << bitCount;
        bitCount += extra;
      }
      while (bitCount >= 8) {
        out[pos++] = bitBuf & 0xff;
        bitBuf >>>= 8;
        bitCount -= 8;
      }
      const di = DIST_INDEX[distance];
      bitBuf |= DIST_CODE[di] << bitCount;
      bitCount += 5;
      const dextra = DIST_EXTRA[di];
      if (dextra) {
        while (bitCount >= 8) {
          out[pos++] = bitBuf & 0xff;
          bitBuf >>>= 8;
          bitCount -= 8;
        }
        bitBuf |= (distance - DIST_BASE[di]) << bitCount;
        bitCount += dextra;
      }
      i += length;
      word = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24);
    }
    while (bitCount >= 8) {
      out[pos++] = bitBuf & 0xff;
      bitBuf >>>= 8;
      bitCount -= 8;
    }
  }
  bitBuf |= LIT_CODE[256] << bitCount;
  bitCount += LIT_BITS[256];
  while (bitCount > 0) {
    out[pos++] = bitBuf & 0xff;
    bitBuf >>>= 8;
    bitCount -= 8;
  }
  const sum = adler32(data);
  out.set([sum >>> 24, (sum >>> 16) & 0xff, (sum >>> 8) & 0xff, sum & 0xff], pos);
  return out.subarray(0, pos + 4);
}
