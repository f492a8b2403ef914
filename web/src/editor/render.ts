// Painting strokes onto a 2-D canvas context, in list order.
import { arrowHead, bubbleBody, first, last, spanBox } from './geometry';
import { lineHeight, markerRadius, markerTextColour, strokeScale, textSize, type Point, type Stroke } from './model';
import { blur, blurRadius, pixelate, pixelateCell, redactionRect, type PixelRect } from './pixels';
import type { StrokeRenderCache } from './cache';
import { drawErase, drawMagnifier, drawSpotlights } from './effects';
import { drawContrast, drawPointer, drawRuler } from './marks';
import { roundedPath } from './path';

export type Context = CanvasRenderingContext2D;

const TEXT_FONT = '"Segoe UI", sans-serif';
const OPACITY = 0.32;

function polyline(ctx: Context, points: readonly Point[]): void {
  ctx.beginPath();
  ctx.moveTo(points[0].x, points[0].y);
  for (const p of points.slice(1)) ctx.lineTo(p.x, p.y);
  ctx.stroke();
}

function dot(ctx: Context, p: Point): void {
  ctx.beginPath();
  ctx.arc(p.x, p.y, ctx.lineWidth / 2, 0, Math.PI * 2);
  ctx.fill();
}

function shape(ctx: Context, stroke: Stroke): void {
  const b = spanBox(first(stroke), last(stroke));
  if (stroke.tool === 'ellipse') {
    ctx.beginPath();
    ctx.ellipse(b.x + b.width / 2, b.y + b.height / 2, b.width / 2, b.height / 2, 0, 0, Math.PI * 2);
  } else if (stroke.rounded) {
    roundedPath(ctx, b.x, b.y, b.width, b.height, 0.2 * Math.min(b.width, b.height));
  } else {
    ctx.beginPath();
    ctx.rect(b.x, b.y, b.width, b.height);
  }
  if (stroke.fill === 'filled') ctx.fill();
  else if (stroke.fill === 'translucent') {
    ctx.globalAlpha = OPACITY;
    ctx.fill();
  } else {
    if (stroke.dashed) dashes(ctx, stroke);
    ctx.stroke();
  }
}

function dashes(ctx: Context, stroke: Stroke): void {
  const unit = stroke.width * strokeScale(stroke);
  ctx.setLineDash([unit * 4, unit * 3]);
}

function arrow(ctx: Context, stroke: Stroke): void {
  const a = first(stroke);
  const z = last(stroke);
  if (stroke.dashed) dashes(ctx, stroke);
  polyline(ctx, [a, z]);
  if (stroke.tool !== 'arrow') return;
  ctx.setLineDash([]);
  const heads: Array<[Point, Point]> = [[a, z]];
  if (stroke.arrowheads === 'double') heads.push([z, a]);
  for (const [from, tip] of heads) {
    const sides = arrowHead(from, tip, stroke);
    if (!sides) continue;
    ctx.beginPath();
    ctx.moveTo(sides[0].x, sides[0].y);
    ctx.lineTo(tip.x, tip.y);
    ctx.lineTo(sides[1].x, sides[1].y);
    ctx.stroke();
  }
}

function text(ctx: Context, stroke: Stroke): void {
  const p = first(stroke);
  ctx.font = `600 ${textSize(stroke)}px ${TEXT_FONT}`;
  ctx.textBaseline = 'top';
  const step = lineHeight(stroke);
  (stroke.text ?? '').split('\n').forEach((line, i) => ctx.fillText(line, p.x, p.y + i * step));
}

function marker(ctx: Context, stroke: Stroke): void {
  const p = first(stroke);
  const r = markerRadius(stroke);
  const ink = markerTextColour(stroke.color);
  if (stroke.markerLabel) {
    ctx.font = `600 ${r}px sans-serif`;
    const left = p.x + 1.25 * r;
    const top = p.y - 0.75 * r;
    const width = ctx.measureText(stroke.markerLabel).width + r;
    roundedPath(ctx, left, top, width, 1.5 * r, 0.75 * r);
    ctx.fill();
    ctx.fillStyle = ink;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    ctx.fillText(stroke.markerLabel, left + r / 2, p.y);
    ctx.fillStyle = stroke.color;
  }
  ctx.beginPath();
  ctx.arc(p.x, p.y, r, 0, Math.PI * 2);
  ctx.fill();
  const digits = String(stroke.number ?? 1);
  ctx.font = `700 ${r * Math.min(1, 3 / digits.length)}px sans-serif`;
  ctx.fillStyle = ink;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(digits, p.x, p.y);
}

// The bubble body's box: padding half a line height around the text.

function bubble(ctx: Context, stroke: Stroke): void {
  ctx.font = `600 ${textSize(stroke)}px ${TEXT_FONT}`;
  const body = bubbleBody(stroke, (line) => ctx.measureText(line).width);
  const tip = stroke.points[1];
  roundedPath(ctx, body.x, body.y, body.width, body.height, body.radius);
  ctx.fill();
  const insideBody =
    tip && tip.x >= body.x && tip.x <= body.x + body.width && tip.y >= body.y && tip.y <= body.y + body.height;
  if (tip && !insideBody) {
    const cx = body.x + body.width / 2;
    const cy = body.y + body.height / 2;
    const horizontal = Math.abs(tip.x - cx) / body.width > Math.abs(tip.y - cy) / body.height;
    const base = Math.min(body.width, body.height) / 4;
    ctx.beginPath();
    if (horizontal) {
      const x = tip.x < cx ? body.x : body.x + body.width;
      ctx.moveTo(x, cy - base);
      ctx.lineTo(tip.x, tip.y);
      ctx.lineTo(x, cy + base);
    } else {
      const y = tip.y < cy ? body.y : body.y + body.height;
      ctx.moveTo(cx - base, y);
      ctx.lineTo(tip.x, tip.y);
      ctx.lineTo(cx + base, y);
    }
    ctx.closePath();
    ctx.fill();
  }
  ctx.fillStyle = markerTextColour(stroke.color);
  ctx.textBaseline = 'top';
  body.lines.forEach((line, i) => ctx.fillText(line, body.x + body.pad / 2, body.y + body.pad / 2 + i * body.lh));
}

function redaction(ctx: Context, stroke: Stroke, cache?: StrokeRenderCache): void {
  const area = redactionRect(first(stroke), last(stroke), ctx.canvas.width, ctx.canvas.height);
  if (!area) return;
  const style = stroke.redactionStyle ?? 'pixelate';
  if (style === 'black_out') {
    ctx.fillStyle = '#000';
    ctx.fillRect(area.x, area.y, area.width, area.height);
    return;
  }
  const cached = cache?.pixels(stroke, area);
  if (cached) {
    ctx.putImageData(cached, area.x, area.y);
    return;
  }
  const image = ctx.getImageData(area.x, area.y, area.width, area.height);
  const local = { x: 0, y: 0, width: area.width, height: area.height };
  const shorter = Math.min(area.width, area.height);
  const scale = strokeScale(stroke);
  if (style === 'blur') blur(image, local, blurRadius(stroke.width, scale, shorter));
  else pixelate(image, local, pixelateCell(stroke.width, scale, shorter));
  ctx.putImageData(image, area.x, area.y);
  cache?.keepPixels(stroke, area, () => image);
}

export interface PaintOptions {
  cache?: StrokeRenderCache;
  // Effects read and change only this part of the canvas (default: all of it).
  clip?: PixelRect;
}

const wholeCanvas = (ctx: Context): PixelRect => ({ x: 0, y: 0, width: ctx.canvas.width, height: ctx.canvas.height });

// A lone spotlight is drawn as a group of one.
export function drawStroke(ctx: Context, stroke: Stroke, options: PaintOptions = {}): void {
  if (stroke.points.length === 0) return;
  ctx.save();
  const scale = strokeScale(stroke);
  ctx.strokeStyle = stroke.color;
  ctx.fillStyle = stroke.color;
  ctx.lineWidth = stroke.width * scale;
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  switch (stroke.tool) {
    case 'pen':
    case 'highlight':
      if (stroke.tool === 'highlight') {
        ctx.globalAlpha = OPACITY;
        ctx.lineWidth = stroke.width * 5 * scale;
      }
      if (stroke.points.length === 1) dot(ctx, stroke.points[0]);
      else polyline(ctx, stroke.points);
      break;
    case 'block_highlight': {
      const b = spanBox(first(stroke), last(stroke));
      ctx.globalAlpha = OPACITY;
      ctx.fillRect(b.x, b.y, b.width, b.height);
      break;
    }
    case 'rectangle':
    case 'ellipse':
      shape(ctx, stroke);
      break;
    case 'line':
    case 'arrow':
      arrow(ctx, stroke);
      break;
    case 'text':
      text(ctx, stroke);
      break;
    case 'marker':
      marker(ctx, stroke);
      break;
    case 'bubble':
      bubble(ctx, stroke);
      break;
    case 'pixelate':
      redaction(ctx, stroke, options.cache);
      break;
    case 'spotlight':
      drawSpotlights(ctx, [stroke], options.clip ?? wholeCanvas(ctx), options.cache);
      break;
    case 'magnifier':
      drawMagnifier(ctx, stroke, options.clip ?? wholeCanvas(ctx));
      break;
    case 'erase':
      drawErase(ctx, stroke, options.clip ?? wholeCanvas(ctx), options.cache);
      break;
    case 'pointer':
      drawPointer(ctx, stroke);
      break;
    case 'ruler':
      drawRuler(ctx, stroke);
      break;
    case 'contrast':
      drawContrast(ctx, stroke);
      break;
  }
  ctx.restore();
}

export type PaintStep = { kind: 'stroke'; index: number } | { kind: 'spotlights'; indices: number[] };

// The order of painting from `from` on: every spotlight of the list is drawn
// once, together, where the last one stands.
export function paintPlan(strokes: readonly Stroke[], from = 0): PaintStep[] {
  const spots = strokes.flatMap((s, i) => (s.tool === 'spotlight' ? [i] : []));
  const lastSpot = spots.length > 0 ? spots[spots.length - 1] : -1;
  const steps: PaintStep[] = [];
  for (let i = from; i < strokes.length; i++) {
    if (strokes[i].tool !== 'spotlight') steps.push({ kind: 'stroke', index: i });
    else if (i === lastSpot) steps.push({ kind: 'spotlights', indices: spots });
  }
  return steps;
}

export function drawStrokes(ctx: Context, strokes: readonly Stroke[], from = 0, options: PaintOptions = {}): void {
  for (const step of paintPlan(strokes, from)) {
    if (step.kind === 'stroke') drawStroke(ctx, strokes[step.index], options);
    else
      drawSpotlights(
        ctx,
        step.indices.map((i) => strokes[i]),
        options.clip ?? wholeCanvas(ctx),
        options.cache,
      );
  }
}

// Strokes that read what the canvas holds: everything before the last of
// them can be painted once into a composite.
export const readsCanvas = (s: Stroke) =>
  s.tool === 'pixelate' || s.tool === 'spotlight' || s.tool === 'magnifier' || s.tool === 'erase';
