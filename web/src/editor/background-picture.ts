// Pictures of background looks: loading a look's picture, and turning a
// chosen file into the PNG data URL a look stores.
import { convertFileSrc } from '../bridge/shell';
import {
  automaticColour,
  frameLayout,
  paintFrame,
  PICTURE_URL_LIMIT,
  placementInOutput,
  type FrameSource,
  type Limits,
  type Look,
} from './background';
import { createSurface, shrinkSurface, surfaceContext } from './surface';

export const PICTURE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];
export const PICTURE_FILE_LIMIT = 20 * 1024 * 1024;
export const PICTURE_SIDE = 1600;
const LOAD_TIMEOUT_MS = 5000;

export class PictureError extends Error {}

// Where a look's picture loads from: data URLs directly, stored presets'
// pictures through the media scheme.
export function pictureAddress(ref: string): string {
  if (ref.startsWith('preset-asset:'))
    return convertFileSrc(`preset-asset/${ref.slice('preset-asset:'.length)}`, 'quillex-media');
  return ref;
}

const loaded = new Map<string, HTMLImageElement>();

export function loadLookPicture(ref: string): Promise<HTMLImageElement> {
  const known = loaded.get(ref);
  if (known) return Promise.resolve(known);
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = 'anonymous';
    const timer = setTimeout(() => {
      image.src = '';
      reject(new PictureError('timeout'));
    }, LOAD_TIMEOUT_MS);
    image.onload = () => {
      clearTimeout(timer);
      if (image.naturalWidth === 0) return reject(new PictureError('empty'));
      loaded.set(ref, image);
      resolve(image);
    };
    image.onerror = () => {
      clearTimeout(timer);
      reject(new PictureError('undecodable'));
    };
    image.src = pictureAddress(ref);
  });
}

// The scales tried for a picture: the first fits 1,600 pixels on the
// longer side; each next one is 0.7 times smaller, down to 1/16 of the first.
export function pictureScales(width: number, height: number): number[] {
  const first = Math.min(1, PICTURE_SIDE / Math.max(width, height));
  const scales: number[] = [];
  for (let s = first; s >= first / 16; s *= 0.7) scales.push(s);
  return scales;
}

export function checkPictureFile(file: { type: string; size: number }): boolean {
  return PICTURE_TYPES.includes(file.type) && file.size <= PICTURE_FILE_LIMIT;
}

export async function pictureFromFile(file: File): Promise<string> {
  if (!checkPictureFile(file)) throw new PictureError('type or size');
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new PictureError('undecodable');
  }
  try {
    for (const scale of pictureScales(bitmap.width, bitmap.height)) {
      const canvas = createSurface(bitmap.width * scale, bitmap.height * scale);
      try {
        surfaceContext(canvas).drawImage(bitmap, 0, 0, canvas.width, canvas.height);
        const url = canvas.toDataURL('image/png');
        if (url.length <= PICTURE_URL_LIMIT) return url;
      } finally {
        shrinkSurface(canvas);
      }
    }
  } finally {
    bitmap.close();
  }
  throw new PictureError('too large');
}

// The automatic colour of what `paint` draws, from a copy of at most 32 pixels.
export function automaticColourOf(
  width: number,
  height: number,
  paint: (ctx: CanvasRenderingContext2D) => void,
): string {
  const k = Math.min(1, 32 / Math.max(width, height));
  const canvas = createSurface(Math.max(1, Math.round(width * k)), Math.max(1, Math.round(height * k)));
  try {
    const ctx = surfaceContext(canvas);
    ctx.scale(canvas.width / width, canvas.height / height);
    paint(ctx);
    return automaticColour(ctx.getImageData(0, 0, canvas.width, canvas.height));
  } finally {
    shrinkSurface(canvas);
  }
}

// The framed composition on a new canvas, and the capture's place in it.
export async function composeFrame(
  look: Look,
  source: Omit<FrameSource, 'automatic' | 'picture'>,
  limits: Limits,
): Promise<{ canvas: HTMLCanvasElement; placement: [number, number, number, number]; scaled: boolean }> {
  const layout = frameLayout(look, source.width, source.height, limits);
  const picture = look.kind === 'image' && look.image ? await loadLookPicture(look.image) : undefined;
  const automatic = look.kind === 'auto' ? automaticColourOf(source.width, source.height, source.paint) : undefined;
  const canvas = createSurface(layout.outWidth, layout.outHeight);
  paintFrame(surfaceContext(canvas), look, layout, { ...source, picture, automatic });
  return { canvas, scaled: layout.scaled, placement: placementInOutput(layout) };
}
