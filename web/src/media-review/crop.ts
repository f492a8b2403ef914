// The review's crop areas without a view: the video crop (even edges, fitted
// to an aspect ratio, as the encoder needs), the image crop (whole pixels),
// where a pointer on the shown picture lands in its pixels, and the image
// output size and load limit.
import type { Crop } from './model';

export type Aspect = 'free' | '16:9' | '4:3' | '1:1' | '9:16';
export const ASPECTS: readonly Aspect[] = ['free', '16:9', '4:3', '1:1', '9:16'];

export interface Size {
  width: number;
  height: number;
}

const evenUp = (n: number) => Math.ceil(n / 2) * 2;
const evenDown = (n: number) => Math.floor(n / 2) * 2;

// The box's left and top edges rounded up to even numbers and its width and
// height rounded down to even numbers inside it; for an aspect a:b the
// largest a·r × b·r (r even) centred in that, offsets rounded down to even.
// Null when a side comes out under 2.
export function normalizeVideoCrop(box: Crop, aspect: Aspect): Crop | null {
  const x = evenUp(box.x);
  const y = evenUp(box.y);
  const width = evenDown(box.x + box.width - x);
  const height = evenDown(box.y + box.height - y);
  if (width < 2 || height < 2) return null;
  if (aspect === 'free') return { x, y, width, height };
  const [a, b] = aspect.split(':').map(Number);
  const r = evenDown(Math.min(width / a, height / b));
  if (r < 2) return null;
  return { x: evenDown(x + (width - a * r) / 2), y: evenDown(y + (height - b * r) / 2), width: a * r, height: b * r };
}

// The largest crop of the aspect inside the frame (none for Free: the whole
// frame is no crop at all).
export function fitAspect(frame: Size, aspect: Aspect): Crop | null {
  if (aspect === 'free') return null;
  return normalizeVideoCrop({ x: 0, y: 0, ...frame }, aspect);
}

export interface Point {
  x: number;
  y: number;
}

// The rectangle between two points, clamped to the frame.
function clampedBox(a: Point, b: Point, frame: Size): Crop {
  const clampX = (v: number) => Math.min(frame.width, Math.max(0, v));
  const clampY = (v: number) => Math.min(frame.height, Math.max(0, v));
  const left = clampX(Math.min(a.x, b.x));
  const top = clampY(Math.min(a.y, b.y));
  return { x: left, y: top, width: clampX(Math.max(a.x, b.x)) - left, height: clampY(Math.max(a.y, b.y)) - top };
}

// A drag on the video from `a` to `b` (source pixels).
export function videoCropFromDrag(a: Point, b: Point, frame: Size, aspect: Aspect): Crop | null {
  return normalizeVideoCrop(clampedBox(a, b, frame), aspect);
}

type Inputs = Record<keyof Crop, string | number>;

function integers(values: Inputs): Crop | null {
  const read = (v: string | number) => (typeof v === 'number' ? v : v.trim() === '' ? Number.NaN : Number(v));
  const crop = { x: read(values.x), y: read(values.y), width: read(values.width), height: read(values.height) };
  return Object.values(crop).every(Number.isInteger) ? crop : null;
}

function inside(crop: Crop, frame: Size, least: number): boolean {
  return (
    crop.x >= 0 &&
    crop.y >= 0 &&
    crop.width >= least &&
    crop.height >= least &&
    crop.x + crop.width <= frame.width &&
    crop.y + crop.height <= frame.height
  );
}

// The four inputs of the video crop row: applied (normalised) only when they
// are integers within the frame with sides of at least 2, else the previous
// crop stays.
export function videoCropFromInputs(values: Inputs, frame: Size, aspect: Aspect, previous: Crop | null): Crop | null {
  const crop = integers(values);
  if (!crop || !inside(crop, frame, 2)) return previous;
  return normalizeVideoCrop(crop, aspect) ?? previous;
}

// The image crop row's inputs: the crop when they are integers inside the
// image with sides of at least 1, else null (the view says why and disables
// its actions).
export function imageCropFromInputs(values: Inputs, image: Size): Crop | null {
  const crop = integers(values);
  return crop && inside(crop, image, 1) ? crop : null;
}

// A drag on the image in whole pixels, at least 1 × 1, inside the image.
export function imageCropFromDrag(a: Point, b: Point, image: Size): Crop {
  const box = clampedBox(a, b, image);
  const x = Math.min(image.width - 1, Math.floor(box.x));
  const y = Math.min(image.height - 1, Math.floor(box.y));
  const right = Math.min(image.width, Math.max(x + 1, Math.ceil(box.x + box.width)));
  const bottom = Math.min(image.height, Math.max(y + 1, Math.ceil(box.y + box.height)));
  return { x, y, width: right - x, height: bottom - y };
}

// Where a pointer at (clientX, clientY) lands in the pixels of a picture of
// `natural` size shown contained (letterboxed) in `shown`.
export function toSourcePoint(
  client: Point,
  shown: { left: number; top: number; width: number; height: number },
  natural: Size,
): Point {
  const scale = Math.min(shown.width / natural.width, shown.height / natural.height);
  if (!(scale > 0)) return { x: 0, y: 0 };
  const left = shown.left + (shown.width - natural.width * scale) / 2;
  const top = shown.top + (shown.height - natural.height * scale) / 2;
  return { x: (client.x - left) / scale, y: (client.y - top) / scale };
}

export const OUTPUT_SCALES = [1, 0.75, 0.5, 0.25] as const;
export const ZOOMS = ['fit', 1.5, 2, 3] as const;
export type Zoom = (typeof ZOOMS)[number];
export const MAX_IMAGE_PIXELS = 64_000_000;

export function imageTooLarge(image: Size): boolean {
  return image.width * image.height > MAX_IMAGE_PIXELS;
}

// The crop times the output scale, rounded, at least 1 × 1.
export function outputSize(crop: Crop, scale: number): Size {
  return { width: Math.max(1, Math.round(crop.width * scale)), height: Math.max(1, Math.round(crop.height * scale)) };
}

// Where a crop of a picture of `natural` size shows inside a box of `box`
// size that holds the picture contained: pixels from the box's corner.
export function shownRect(crop: Crop, box: Size, natural: Size): Crop {
  const scale = Math.min(box.width / natural.width, box.height / natural.height);
  if (!(scale > 0)) return { x: 0, y: 0, width: 0, height: 0 };
  const left = (box.width - natural.width * scale) / 2;
  const top = (box.height - natural.height * scale) / 2;
  return { x: left + crop.x * scale, y: top + crop.y * scale, width: crop.width * scale, height: crop.height * scale };
}
