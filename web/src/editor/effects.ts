// The strokes that read the canvas: spotlight, magnifier and smart erase.
// Each works only inside the clip rectangle the caller passes.
import type { StrokeRenderCache } from './cache';
import { eraseBand, smartErase } from './erase';
import { magnifierBoxes, spanBox, type Box } from './geometry';
import { areaShape, magnifierZoom, strokeScale, type AreaShape, type Point, type Stroke } from './model';
import { blur, redactionRect, type PixelRect } from './pixels';
import { createSurface, shrinkSurface, surfaceContext } from './surface';

type Context = CanvasRenderingContext2D;

export const spotlightOpacity = (width: number) => Math.min(0.9, Math.max(0.2, 0.2 + width * 0.055));
export const spotlightBlurRadius = (width: number, scale: number) => Math.max(2, Math.round(width * 2.5 * scale));

export function intersectRect(a: PixelRect, b: PixelRect): PixelRect | null {
  const x = Math.max(a.x, b.x),
    y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width),
    bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

function areaPath(ctx: Context | Path2D, shape: AreaShape, b: Box, dx = 0, dy = 0): void {
  if (shape === 'ellipse') {
    ctx.moveTo(b.x + dx + b.width, b.y + dy + b.height / 2);
    ctx.ellipse(b.x + dx + b.width / 2, b.y + dy + b.height / 2, b.width / 2, b.height / 2, 0, 0, Math.PI * 2);
  } else {
    ctx.rect(b.x + dx, b.y + dy, b.width, b.height);
  }
}

// All spotlights act together with the look of the last one: a dark (or
// blurred) layer over the clip rectangle with every spotlight area cut out.
export function drawSpotlights(
  ctx: Context,
  spots: readonly Stroke[],
  clip: PixelRect,
  cache?: StrokeRenderCache,
): void {
  if (spots.length === 0) return;
  const look = spots[spots.length - 1];
  const layer = createSurface(clip.width, clip.height);
  try {
    const lctx = surfaceContext(layer);
    if ((look.focus ?? 'dim') === 'blur') {
      const radius = spotlightBlurRadius(look.width, strokeScale(look));
      let blurred = cache?.spotlight(look, clip, radius);
      if (!blurred) {
        blurred = ctx.getImageData(clip.x, clip.y, clip.width, clip.height);
        blur(blurred, { x: 0, y: 0, width: clip.width, height: clip.height }, radius);
        cache?.keepSpotlight(look, clip, radius, blurred);
      }
      lctx.putImageData(blurred, 0, 0);
    } else {
      lctx.fillStyle = `rgba(0, 0, 0, ${spotlightOpacity(look.width)})`;
      lctx.fillRect(0, 0, clip.width, clip.height);
    }
    lctx.globalCompositeOperation = 'destination-out';
    lctx.fillStyle = '#000';
    for (const spot of spots) {
      if (spot.points.length === 0) continue;
      lctx.beginPath();
      areaPath(lctx, areaShape(spot), spanBox(spot.points[0], spot.points[spot.points.length - 1]), -clip.x, -clip.y);
      lctx.fill();
    }
    ctx.drawImage(layer, clip.x, clip.y);
  } finally {
    shrinkSurface(layer);
  }
}

export function drawErase(ctx: Context, stroke: Stroke, clip: PixelRect, cache?: StrokeRenderCache): void {
  const rect = redactionRect(
    stroke.points[0],
    stroke.points[stroke.points.length - 1],
    ctx.canvas.width,
    ctx.canvas.height,
  );
  const area = rect && intersectRect(rect, clip);
  if (!area) return;
  const cached = cache?.pixels(stroke, area);
  if (cached) {
    ctx.putImageData(cached, area.x, area.y);
    return;
  }
  // The samples come from a band around the area, inside the clip.
  const band = eraseBand(strokeScale(stroke));
  const around = intersectRect(
    { x: area.x - band, y: area.y - band, width: area.width + 2 * band, height: area.height + 2 * band },
    clip,
  )!;
  const image = ctx.getImageData(around.x, around.y, around.width, around.height);
  const local = { x: area.x - around.x, y: area.y - around.y, width: area.width, height: area.height };
  smartErase(image, local, band);
  ctx.putImageData(image, around.x, around.y, local.x, local.y, local.width, local.height);
  cache?.keepPixels(stroke, area, () => ctx.getImageData(area.x, area.y, area.width, area.height));
}

const overlaps = (a: Box, b: Box) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Where the line from a box's centre towards `to` leaves the rectangle or ellipse.
export function edgePoint(shape: AreaShape, b: Box, to: Point): Point {
  const cx = b.x + b.width / 2,
    cy = b.y + b.height / 2;
  const dx = to.x - cx,
    dy = to.y - cy;
  const rx = b.width / 2,
    ry = b.height / 2;
  if ((dx === 0 && dy === 0) || rx <= 0 || ry <= 0) return { x: cx, y: cy };
  const t =
    shape === 'ellipse'
      ? 1 / Math.hypot(dx / rx, dy / ry)
      : Math.min(dx === 0 ? Infinity : rx / Math.abs(dx), dy === 0 ? Infinity : ry / Math.abs(dy));
  return { x: cx + dx * t, y: cy + dy * t };
}

export function drawMagnifier(ctx: Context, stroke: Stroke, clip: PixelRect): void {
  const { source, view } = magnifierBoxes(stroke);
  const shape = areaShape(stroke);
  const full = stroke.width * strokeScale(stroke);
  ctx.lineWidth = Math.max(1, full / 2);
  ctx.beginPath();
  areaPath(ctx, shape, source);
  ctx.stroke();
  if (!view || source.width <= 0 || source.height <= 0) return;
  if (!overlaps(source, view)) {
    const vc = { x: view.x + view.width / 2, y: view.y + view.height / 2 };
    const sc = { x: source.x + source.width / 2, y: source.y + source.height / 2 };
    const a = edgePoint(shape, source, vc);
    const b = edgePoint(shape, view, sc);
    ctx.beginPath();
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x, b.y);
    ctx.stroke();
  }
  const px = redactionRect(
    source,
    { x: source.x + source.width, y: source.y + source.height },
    ctx.canvas.width,
    ctx.canvas.height,
  );
  const read = px && intersectRect(px, clip);
  ctx.save();
  ctx.beginPath();
  areaPath(ctx, shape, view);
  ctx.clip();
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(view.x, view.y, view.width, view.height);
  if (read) {
    const zoom = magnifierZoom(stroke);
    const copy = createSurface(read.width, read.height);
    try {
      surfaceContext(copy).putImageData(ctx.getImageData(read.x, read.y, read.width, read.height), 0, 0);
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(
        copy,
        view.x + (read.x - source.x) * zoom,
        view.y + (read.y - source.y) * zoom,
        read.width * zoom,
        read.height * zoom,
      );
    } finally {
      shrinkSurface(copy);
    }
  }
  ctx.restore();
  ctx.lineWidth = full;
  ctx.beginPath();
  areaPath(ctx, shape, view);
  ctx.stroke();
}

const inside = (inner: Box, outer: Box) =>
  inner.x >= outer.x &&
  inner.y >= outer.y &&
  inner.x + inner.width <= outer.x + outer.width &&
  inner.y + inner.height <= outer.y + outer.height;

function overlapArea(a: Box, b: Box): number {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// A finished magnifier without a view gets one right of, left of, below or
// above its source: the first that fits the area, else the one overlapping
// it most, moved inside.
export function placeMagnifier(stroke: Stroke, area: Box): Stroke {
  if (stroke.points[2] || stroke.points.length === 0) return stroke;
  const source = spanBox(stroke.points[0], stroke.points[1] ?? stroke.points[0]);
  const zoom = magnifierZoom(stroke);
  const w = source.width * zoom,
    h = source.height * zoom;
  const gap = (12 + stroke.width) * strokeScale(stroke);
  const cx = source.x + source.width / 2,
    cy = source.y + source.height / 2;
  const centres: Point[] = [
    { x: source.x + source.width + gap + w / 2, y: cy },
    { x: source.x - gap - w / 2, y: cy },
    { x: cx, y: source.y + source.height + gap + h / 2 },
    { x: cx, y: source.y - gap - h / 2 },
  ];
  const boxOf = (c: Point): Box => ({ x: c.x - w / 2, y: c.y - h / 2, width: w, height: h });
  let chosen = centres.find((c) => inside(boxOf(c), area));
  if (!chosen) {
    let best = centres[0];
    for (const c of centres) if (overlapArea(boxOf(c), area) > overlapArea(boxOf(best), area)) best = c;
    const clampAxis = (c: number, half: number, lo: number, size: number) =>
      2 * half >= size ? lo + size / 2 : Math.min(lo + size - half, Math.max(lo + half, c));
    chosen = { x: clampAxis(best.x, w / 2, area.x, area.width), y: clampAxis(best.y, h / 2, area.y, area.height) };
  }
  return { ...stroke, points: [stroke.points[0], stroke.points[1] ?? stroke.points[0], chosen] };
}
