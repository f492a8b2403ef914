// The loupe: the pixels around the pointer magnified, with the pointer
// pixel's coordinates and colour. The capture overlay and the windowed editor
// show the same box; each says where the pointer is and which screen (or
// viewport) the box must stay inside.
import { colourText } from '../capture/colour';
import { contains, type Point, type Rect } from '../capture/geometry';

export const LOUPE_CELLS = 11;
export const LOUPE_ZOOM = 8;
export const LOUPE_SIZE = LOUPE_CELLS * LOUPE_ZOOM;

// Whether a tool that takes one pixel shows the loupe at `at`: the eyedropper
// anywhere, the contrast check over the area.
export function pixelToolLoupe(eyedropper: boolean, tool: string, area: Rect | null, at: Point): boolean {
  return eyedropper || (tool === 'contrast' && !!area && contains(area, at));
}

// Where the loupe's top-left corner goes, in CSS px, for a pointer at `at`
// and a box of `size` that must stay 4 px inside `bounds`: along each axis
// 16 px after the pointer, else 16 px before it, else centred on it. Null
// when neither axis has room for either side, or the bounds are too small.
export function loupePlace(
  at: { x: number; y: number },
  size: { width: number; height: number },
  bounds: Rect,
): { x: number; y: number } | null {
  const { width: w, height: h } = size;
  if (bounds.width < w + 8 || bounds.height < h + 8) return null;
  const axis = (p: number, length: number, start: number, extent: number): number | null => {
    if (p + 16 + length <= start + extent - 4) return p + 16;
    if (p - 16 - length >= start + 4) return p - 16 - length;
    return null;
  };
  const lx = axis(at.x, w, bounds.x, bounds.width);
  const ly = axis(at.y, h, bounds.y, bounds.height);
  if (lx === null && ly === null) return null;
  const within = (v: number, length: number, start: number, extent: number) =>
    Math.min(Math.max(v, start + 4), start + extent - 4 - length);
  return {
    x: within(lx ?? at.x - w / 2, w, bounds.x, bounds.width),
    y: within(ly ?? at.y - h / 2, h, bounds.y, bounds.height),
  };
}

export interface LoupeView {
  // the pointer pixel, in image pixels
  pixel: { x: number; y: number };
  // the pointer in the loupe's positioning frame (CSS px), and the box it stays inside
  at: { x: number; y: number };
  bounds: Rect;
  // the image the cells are drawn from, and its size
  source: CanvasImageSource;
  width: number;
  height: number;
  // the pointer pixel's colour, or null where there is none to take
  rgb: [number, number, number] | null;
  // the setting `colourFormat`
  format: string;
  // the screens, in image pixels: a cell outside all of them shows nothing
  // (none given: the whole image is shown)
  screens?: readonly Rect[];
}

// The cells (column, row) of the loupe around `pixel` that lie outside every screen.
export function cellsOffScreens(pixel: { x: number; y: number }, screens: readonly Rect[]): [number, number][] {
  const half = (LOUPE_CELLS - 1) / 2;
  const off: [number, number][] = [];
  for (let row = 0; row < LOUPE_CELLS; row++)
    for (let column = 0; column < LOUPE_CELLS; column++) {
      const x = pixel.x - half + column,
        y = pixel.y - half + row;
      if (!screens.some((m) => x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height))
        off.push([column, row]);
    }
  return off;
}

// Shows the loupe for `view`, or hides it (null, or no room to place it).
export function updateLoupeBox(loupe: HTMLElement, view: LoupeView | null): void {
  if (!view) {
    loupe.hidden = true;
    return;
  }
  loupe.hidden = false;
  const spot = loupePlace(view.at, { width: loupe.offsetWidth, height: loupe.offsetHeight }, view.bounds);
  if (!spot) {
    loupe.hidden = true;
    return;
  }
  loupe.style.left = `${spot.x}px`;
  loupe.style.top = `${spot.y}px`;
  const { pixel: p, width, height } = view;
  const g = loupe.querySelector('canvas')!.getContext('2d')!;
  g.imageSmoothingEnabled = false;
  g.clearRect(0, 0, LOUPE_SIZE, LOUPE_SIZE);
  const half = (LOUPE_CELLS - 1) / 2;
  const sx = p.x - half,
    sy = p.y - half;
  const cx = Math.max(0, sx),
    cy = Math.max(0, sy);
  const cw = Math.min(width, sx + LOUPE_CELLS) - cx,
    ch = Math.min(height, sy + LOUPE_CELLS) - cy;
  if (cw > 0 && ch > 0) {
    g.drawImage(
      view.source,
      cx,
      cy,
      cw,
      ch,
      (cx - sx) * LOUPE_ZOOM,
      (cy - sy) * LOUPE_ZOOM,
      cw * LOUPE_ZOOM,
      ch * LOUPE_ZOOM,
    );
  }
  if (view.screens?.length)
    for (const [column, row] of cellsOffScreens(p, view.screens))
      g.clearRect(column * LOUPE_ZOOM, row * LOUPE_ZOOM, LOUPE_ZOOM, LOUPE_ZOOM);
  g.lineWidth = 3;
  g.strokeStyle = '#000';
  g.strokeRect(half * LOUPE_ZOOM - 1.5, half * LOUPE_ZOOM - 1.5, LOUPE_ZOOM + 3, LOUPE_ZOOM + 3);
  g.lineWidth = 1;
  g.strokeStyle = '#fff';
  g.strokeRect(half * LOUPE_ZOOM + 0.5, half * LOUPE_ZOOM + 0.5, LOUPE_ZOOM - 1, LOUPE_ZOOM - 1);
  const { rgb } = view;
  loupe.querySelector('.loupe-xy')!.textContent = `${p.x}, ${p.y}`;
  loupe.querySelector<HTMLElement>('.loupe-swatch')!.style.background = rgb ? colourText(rgb, 'hex') : 'transparent';
  loupe.querySelector('.loupe-colour')!.textContent = rgb ? colourText(rgb, view.format) : '';
}
