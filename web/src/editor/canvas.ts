// The editor canvas: the image, the strokes, the stroke being drawn and the
// selection frames with their handles.
import { StrokeRenderCache } from './cache';
import { handlesOf, spanBox, strokeBounds, type Box } from './geometry';
import { cropHandles, sameRect } from './crop';
import type { Stroke } from './model';
import { guideColour } from './guides';
import { pointerImageArrivals } from './marks';
import type { PixelRect } from './pixels';
import { drawStroke, drawStrokes, readsCanvas } from './render';
import type { EditorSession } from './session';
import { surfaceContext } from './surface';

const MARKUP = '#4da3ff';

// Everything up to the last stroke that reads the canvas is painted once
// into a composite; the strokes after it are drawn live on every frame.
// While the list stays the same (as while a new stroke is drawn) the whole
// painted list is kept too, and a frame only adds the previews.
const sameClip = (a?: PixelRect, b?: PixelRect) => (a && b ? sameRect(a, b) : a === b);
// The strokes whose painting keeps inside the clip.
const clippedEffect = (s: Stroke) => s.tool === 'spotlight' || s.tool === 'magnifier' || s.tool === 'erase';

export class EditorPainter {
  readonly cache = new StrokeRenderCache();
  private composite: HTMLCanvasElement | null = null;
  private painted: HTMLCanvasElement | null = null;
  private paintedOf: { image: CanvasImageSource; strokes: readonly Stroke[] } | null = null;
  private compositeImage: CanvasImageSource | null = null;
  private compositeStrokes: readonly Stroke[] = [];
  private lastShown: readonly Stroke[] = [];
  private arrivals = pointerImageArrivals();
  // What the capture overlay's backdrop canvas holds; null: to be painted.
  private backdropOf: {
    image: CanvasImageSource;
    strokes: readonly Stroke[];
    width: number;
    height: number;
    clip?: PixelRect;
  } | null = null;

  // A new picture: nothing computed for the old one applies.
  reset(): void {
    this.cache.clear();
    this.compositeStrokes = [];
    this.compositeImage = null;
    this.lastShown = [];
    this.paintedOf = null;
    this.backdropOf = null;
    for (const c of [this.composite, this.painted]) {
      if (!c) continue;
      c.width = 1;
      c.height = 1;
    }
  }

  // The picture with `strokes` painted, `extra` drawn on top without caching.
  paintStrokes(
    ctx: CanvasRenderingContext2D,
    image: CanvasImageSource,
    strokes: readonly Stroke[],
    extra: readonly Stroke[] = [],
  ): void {
    const { width, height } = ctx.canvas;
    this.follow(strokes);
    // A previewed effect reads everything below it, so the frame is painted whole.
    const effectPreview = extra.some(readsCanvas);
    const p = this.painted;
    if (
      !effectPreview &&
      p &&
      this.paintedOf?.image === image &&
      this.paintedOf.strokes === strokes &&
      p.width === width &&
      p.height === height
    ) {
      ctx.clearRect(0, 0, width, height);
      ctx.drawImage(p, 0, 0);
      for (const s of extra) drawStroke(ctx, s);
      return;
    }
    const list = effectPreview ? [...strokes, ...extra] : strokes;
    const split = effectPreview ? -1 : lastReading(list);
    ctx.clearRect(0, 0, width, height);
    if (split >= 0) {
      const prefix = list.slice(0, split + 1);
      const same =
        this.compositeImage === image &&
        prefix.length === this.compositeStrokes.length &&
        prefix.every((s, i) => s === this.compositeStrokes[i]);
      if (!same || !this.composite || this.composite.width !== width || this.composite.height !== height) {
        this.composite ??= document.createElement('canvas');
        this.composite.width = width;
        this.composite.height = height;
        const c = surfaceContext(this.composite);
        c.drawImage(image, 0, 0);
        drawStrokes(c, prefix, 0, { cache: this.cache });
        this.compositeStrokes = prefix;
        this.compositeImage = image;
      }
      ctx.drawImage(this.composite, 0, 0);
      drawStrokes(ctx, list, split + 1, { cache: this.cache });
    } else {
      ctx.drawImage(image, 0, 0);
      drawStrokes(ctx, list, 0, effectPreview ? {} : { cache: this.cache });
    }
    if (effectPreview) return;
    // keep the painted list for the frames that only change the previews
    this.painted ??= document.createElement('canvas');
    if (this.painted.width !== width || this.painted.height !== height) {
      this.painted.width = width;
      this.painted.height = height;
    }
    const keep = surfaceContext(this.painted);
    keep.clearRect(0, 0, width, height);
    keep.drawImage(ctx.canvas, 0, 0);
    this.paintedOf = { image, strokes };
    for (const s of extra) drawStroke(ctx, s);
  }

  // The capture overlay's opaque backdrop: the picture with every stroke up
  // to the last one that reads the canvas. It is painted again only when
  // those strokes change, so hovering, selecting and the strokes above them
  // cost one repaint of the transparent layer alone. Gives what that layer
  // still draws: the strokes from `from` on and the previews in `extra`.
  // `clip`: the area the effects stay inside (the overlay's selection).
  paintBackdrop(
    ctx: CanvasRenderingContext2D,
    image: CanvasImageSource,
    strokes: readonly Stroke[],
    extra: readonly Stroke[] = [],
    clip?: PixelRect,
  ): { from: number; extra: readonly Stroke[] } {
    const { width, height } = ctx.canvas;
    this.follow(strokes);
    if (extra.some(readsCanvas)) {
      // a previewed effect reads every stroke below it: all go on the backdrop
      ctx.clearRect(0, 0, width, height);
      ctx.drawImage(image, 0, 0);
      drawStrokes(ctx, [...strokes, ...extra], 0, { clip });
      this.backdropOf = null;
      return { from: strokes.length, extra: [] };
    }
    const split = lastReading(strokes);
    const shown = this.backdropOf;
    const same =
      shown !== null &&
      shown.image === image &&
      shown.width === width &&
      shown.height === height &&
      shown.strokes.length === split + 1 &&
      shown.strokes.every((s, i) => s === strokes[i]) &&
      // a new area paints again only the effects it bounds
      (sameClip(shown.clip, clip) || !shown.strokes.some(clippedEffect));
    if (!same) {
      const prefix = strokes.slice(0, split + 1);
      ctx.clearRect(0, 0, width, height);
      ctx.drawImage(image, 0, 0);
      drawStrokes(ctx, prefix, 0, { cache: this.cache, clip });
      this.backdropOf = { image, strokes: prefix, width, height, clip };
    }
    return { from: split + 1, extra };
  }

  // Keeps the effect cache in step with the shown list; a cursor picture
  // that arrived makes what was painted without it go.
  private follow(strokes: readonly Stroke[]): void {
    if (this.arrivals !== pointerImageArrivals()) {
      this.arrivals = pointerImageArrivals();
      this.paintedOf = null;
      this.compositeStrokes = [];
      this.backdropOf = null;
    }
    this.cache.update(this.lastShown, strokes);
    this.lastShown = strokes;
  }
}

// The index of the last stroke that reads the canvas, or -1.
function lastReading(list: readonly Stroke[]): number {
  for (let i = list.length - 1; i >= 0; i--) if (readsCanvas(list[i])) return i;
  return -1;
}

function sampleDot(ctx: CanvasRenderingContext2D, at: { x: number; y: number }, colour: string, unit: number): void {
  ctx.save();
  ctx.fillStyle = colour;
  ctx.beginPath();
  ctx.arc(at.x, at.y, 6 * unit, 0, Math.PI * 2);
  ctx.fill();
  ctx.lineWidth = 2 * unit;
  ctx.strokeStyle = '#ffffff';
  ctx.beginPath();
  ctx.arc(at.x, at.y, 7 * unit, 0, Math.PI * 2);
  ctx.stroke();
  ctx.lineWidth = unit;
  ctx.strokeStyle = '#000000';
  ctx.beginPath();
  ctx.arc(at.x, at.y, 8.5 * unit, 0, Math.PI * 2);
  ctx.stroke();
  ctx.restore();
}

export function paintEditor(
  ctx: CanvasRenderingContext2D,
  image: CanvasImageSource,
  session: EditorSession,
  unit: number,
  painter: EditorPainter,
): void {
  const shown = session.shownStrokes();
  painter.paintStrokes(ctx, image, shown, session.previews());
  paintAids(ctx, session, unit);
  paintSelectedFrames(ctx, session, shown, unit);
  if (session.cropMode.value) paintCropArea(ctx, session.shownArea(), unit);
  paintMarquee(ctx, session, unit);
}

// The capture overlay's two canvases: the backdrop (repainted only when what
// it shows changed) and the transparent stage, which gets the other strokes,
// the previews, the guides and the contrast sample here, before its mask.
// The selected strokes' frames and the marquee go over the mask
// (paintEditorMarks).
export function paintEditorLayers(
  backdrop: CanvasRenderingContext2D,
  stage: CanvasRenderingContext2D,
  image: CanvasImageSource,
  session: EditorSession,
  unit: number,
  painter: EditorPainter,
  // effects (a spotlight's dim, a magnifier, an eraser) stay inside it
  clip?: PixelRect,
): void {
  const shown = session.shownStrokes();
  const rest = painter.paintBackdrop(backdrop, image, shown, session.previews(), clip);
  drawStrokes(stage, shown, rest.from, { cache: painter.cache, clip });
  for (const s of rest.extra) drawStroke(stage, s, { clip });
  paintAids(stage, session, unit);
  if (session.cropMode.value) paintCropArea(stage, session.shownArea(), unit);
}

// The ruler guides and a lone contrast sample.
function paintAids(ctx: CanvasRenderingContext2D, session: EditorSession, unit: number): void {
  if (session.guides.length > 0) {
    ctx.save();
    ctx.strokeStyle = guideColour();
    ctx.lineWidth = unit;
    ctx.beginPath();
    for (const g of session.guides) {
      if (g.axis === 'h') {
        ctx.moveTo(0, g.at);
        ctx.lineTo(ctx.canvas.width, g.at);
      } else {
        ctx.moveTo(g.at, 0);
        ctx.lineTo(g.at, ctx.canvas.height);
      }
    }
    ctx.stroke();
    ctx.restore();
  }
  if (session.contrastSamples.length === 1) {
    const [sample] = session.contrastSamples;
    sampleDot(ctx, sample.at, sample.colour, unit);
  }
}

// The frames and handles of the selected strokes and the marquee, for the
// capture overlay's stage over its mask.
export function paintEditorMarks(ctx: CanvasRenderingContext2D, session: EditorSession, unit: number): void {
  paintSelectedFrames(ctx, session, session.shownStrokes(), unit);
  paintMarquee(ctx, session, unit);
}

function paintSelectedFrames(
  ctx: CanvasRenderingContext2D,
  session: EditorSession,
  shown: readonly Stroke[],
  unit: number,
): void {
  const selected = session.history.selected;
  const moving = session.drag?.kind === 'move' || session.drag?.kind === 'handle';
  const original = session.history.strokes;
  shown.forEach((s, i) => {
    if (selected.has(original[i])) frame(ctx, s, unit, !moving);
  });
}

function paintMarquee(ctx: CanvasRenderingContext2D, session: EditorSession, unit: number): void {
  const marquee = session.marquee();
  if (!marquee) return;
  const b = spanBox(marquee.from, marquee.to);
  ctx.save();
  ctx.strokeStyle = MARKUP;
  ctx.lineWidth = unit;
  ctx.setLineDash([4 * unit, 3 * unit]);
  ctx.strokeRect(b.x, b.y, b.width, b.height);
  ctx.restore();
}

// Crop mode: the picture outside the area dimmed, the area framed with its handles.
function paintCropArea(ctx: CanvasRenderingContext2D, area: Box, unit: number): void {
  const { width, height } = ctx.canvas;
  ctx.save();
  ctx.fillStyle = 'rgba(0, 0, 0, 0.45)';
  ctx.beginPath();
  ctx.rect(0, 0, width, height);
  ctx.rect(area.x, area.y, area.width, area.height);
  ctx.fill('evenodd');
  ctx.strokeStyle = MARKUP;
  ctx.lineWidth = 1.5 * unit;
  ctx.strokeRect(area.x, area.y, area.width, area.height);
  const side = 8 * unit;
  ctx.fillStyle = '#ffffff';
  ctx.strokeStyle = 'rgba(0, 0, 0, 0.6)';
  ctx.lineWidth = unit;
  for (const h of cropHandles(area)) {
    ctx.fillRect(h.x - side / 2, h.y - side / 2, side, side);
    ctx.strokeRect(h.x - side / 2, h.y - side / 2, side, side);
  }
  ctx.restore();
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

// The scan's findings: dashed boxes over a wider dark line, so they show on
// any picture.
export function paintFound(ctx: CanvasRenderingContext2D, boxes: readonly Box[], unit: number): void {
  if (boxes.length === 0) return;
  ctx.save();
  ctx.setLineDash([4 * unit, 3 * unit]);
  for (const [colour, width] of [
    ['rgba(0, 0, 0, 0.6)', 3.5],
    [MARKUP, 1.5],
  ] as const) {
    ctx.strokeStyle = colour;
    ctx.lineWidth = width * unit;
    for (const b of boxes) ctx.strokeRect(b.x, b.y, b.width, b.height);
  }
  ctx.restore();
}
