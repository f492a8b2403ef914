// The preview's plate: the backdrop under the video, painted by the
// editor's frame painter with the plan's canvas and capture, so the inset
// ring, shadow and edge line take the same numbers as the editor and the
// export. Its resolution follows the strongest zoom within a pixel budget.
import { paintBackdrop, paintEdgeLine, plateParts, type Look, type PlateLayout } from '../editor/background';
import type { PreviewPlan } from './plan';

export const PLATE_SIDE = 4096;
export const PLATE_PIXELS = 4_000_000;

// The largest zoom of the plan: the canvas over its smallest view; 1
// without frames or with views that are empty or not numbers.
export function largestZoom(plan: Pick<PreviewPlan, 'canvas' | 'frames' | 'views'>): number {
  let zoom = 1;
  for (let i = 0; i < plan.frames; i++) {
    const w = plan.views[i * 4 + 2];
    const h = plan.views[i * 4 + 3];
    if (w > 0 && Number.isFinite(w)) zoom = Math.max(zoom, plan.canvas.width / w);
    if (h > 0 && Number.isFinite(h)) zoom = Math.max(zoom, plan.canvas.height / h);
  }
  return zoom;
}

// The plate's pixel size for a canvas: the device pixel ratio times the
// largest zoom per canvas unit, held to 4,096 px on the long edge and
// 4,000,000 pixels in all.
export function plateSize(
  canvas: { width: number; height: number },
  ratio: number,
  zoom: number,
): { width: number; height: number; scale: number } {
  const long = Math.max(canvas.width, canvas.height, 1);
  const area = Math.max(canvas.width * canvas.height, 1);
  const wanted = Math.max(ratio, 0) * Math.max(zoom, 1);
  const scale = Math.min(
    wanted > 0 && Number.isFinite(wanted) ? wanted : 1,
    PLATE_SIDE / long,
    Math.sqrt(PLATE_PIXELS / area),
  );
  return {
    width: Math.max(1, Math.floor(canvas.width * scale + 1e-9)),
    height: Math.max(1, Math.floor(canvas.height * scale + 1e-9)),
    scale,
  };
}

// The plate's geometry in canvas units: the plan's canvas and capture, with
// the look's parts sized by the capture as the export sizes them.
export function studioPlateLayout(look: Look, plan: Pick<PreviewPlan, 'canvas' | 'capture'>): PlateLayout {
  const { canvas, capture } = plan;
  return {
    width: canvas.width,
    height: canvas.height,
    capture: { ...capture },
    ...plateParts(look, capture.width, capture.height),
  };
}

// Paints the plate on a canvas of `size` pixels: fill, picture, inset
// ring, shadow, and the edge line last (the video never covers it).
export function paintStudioPlate(
  ctx: CanvasRenderingContext2D,
  look: Look,
  layout: PlateLayout,
  size: { width: number; height: number },
  source: { automatic?: string; picture?: CanvasImageSource & { width: number; height: number } },
): void {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, size.width, size.height);
  ctx.save();
  ctx.scale(size.width / layout.width, size.height / layout.height);
  paintBackdrop(ctx, look, layout, source);
  paintEdgeLine(ctx, layout);
  ctx.restore();
}
