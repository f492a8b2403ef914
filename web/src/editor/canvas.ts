// The editor canvas: the image, the strokes, the stroke being drawn and the
// selection frames with their handles.
import { handlesOf, spanBox, strokeBounds } from './geometry';
import type { Stroke } from './model';
import { drawStroke, drawStrokes } from './render';
import type { EditorSession } from './session';

const MARKUP = '#4da3ff';

export function paintEditor(ctx: CanvasRenderingContext2D, image: CanvasImageSource, session: EditorSession, unit: number): void {
  const { width, height } = ctx.canvas;
  ctx.clearRect(0, 0, width, height);
  ctx.drawImage(image, 0, 0);
  const shown = session.shownStrokes();
  drawStrokes(ctx, shown);
  const preview = session.preview();
  if (preview) drawStroke(ctx, preview);
  const selected = session.history.selected;
  const moving = session.drag?.kind === 'move' || session.drag?.kind === 'handle';
  const original = session.history.strokes;
  shown.forEach((s, i) => {
    if (selected.has(original[i])) frame(ctx, s, unit, !moving);
  });
  const marquee = session.marquee();
  if (marquee) {
    const b = spanBox(marquee.from, marquee.to);
    ctx.save();
    ctx.strokeStyle = MARKUP;
    ctx.lineWidth = unit;
    ctx.setLineDash([4 * unit, 3 * unit]);
    ctx.strokeRect(b.x, b.y, b.width, b.height);
    ctx.restore();
  }
}

function frame(ctx: CanvasRenderingContext2D, stroke: Stroke, unit: number, withHandles: boolean): void {
  const b = strokeBounds(stroke, (line, size) => {
    ctx.font = `600 ${size}px "Segoe UI", sans-serif`;
    return ctx.measureText(line).width;
  });
  if (!b) return;
  const gap = 3 * unit;
  ctx.save();
  ctx.strokeStyle = MARKUP;
  ctx.lineWidth = 1.5 * unit;
  ctx.setLineDash([6 * unit, 4 * unit]);
  ctx.strokeRect(b.x - gap, b.y - gap, b.width + 2 * gap, b.height + 2 * gap);
  ctx.setLineDash([]);
  if (withHandles) {
    const side = 7 * unit;
    ctx.fillStyle = '#ffffff';
    ctx.strokeStyle = 'rgba(0, 0, 0, 0.6)';
    ctx.lineWidth = unit;
    for (const h of handlesOf(stroke)) {
      ctx.fillRect(h.at.x - side / 2, h.at.y - side / 2, side, side);
      ctx.strokeRect(h.at.x - side / 2, h.at.y - side / 2, side, side);
    }
  }
  ctx.restore();
}
