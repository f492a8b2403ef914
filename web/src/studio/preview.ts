// The live preview's pieces: which cursor shape is in effect, which click
// rings are alive, the plate's paint, and the overlay drawing itself.
import { formatLocale, translate } from '../bridge/i18n';
import { GRADIENTS, type Look } from '../editor/background';
import { pictureAddress } from '../editor/background-picture';
import type { CursorAsset, LoadedRecording } from './controller';
import { activeBadge, badgeFontSize, clickRing, RING_LIFE } from './overlays';
import type { CursorSample, Rect } from './plan';
import type { StudioProject } from './project';

// The shape key in effect at `ms` in a time-sorted list; before the first
// entry, and without one, the fallback shape "".
export function shapeAt(at: ReadonlyArray<readonly [number, string]>, ms: number): string {
  let lo = 0;
  let hi = at.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (at[mid][0] <= ms) lo = mid + 1;
    else hi = mid;
  }
  return lo === 0 ? '' : at[lo - 1][1];
}

// Clicks within the last 0.45 s at time t, oldest first, with their age.
export function liveClicks(
  clicks: ReadonlyArray<readonly [number, number, number]>,
  t: number,
): Array<{ x: number; y: number; age: number }> {
  const out: Array<{ x: number; y: number; age: number }> = [];
  for (const [time, x, y] of clicks) {
    const age = t - time;
    if (age >= 0 && age <= RING_LIFE) out.push({ x, y, age });
  }
  return out;
}

// The plate as a CSS background; `auto` and pictures fall back to the
// look's colour here (the export paints them exactly).
export function plateBackground(look: Look): string {
  if (look.kind === 'gradient') {
    const [a, b] = GRADIENTS[look.gradient] ?? GRADIENTS[0];
    return `linear-gradient(135deg, ${a}, ${b})`;
  }
  if (look.kind === 'image' && look.image) return `center / cover no-repeat url("${pictureAddress(look.image)}")`;
  if (look.kind === 'none') return 'transparent';
  return look.color;
}

// Where the whole source frame lies in the canvas: the review's crop (in
// source pixels) fills the capture rectangle, as the export cuts it, and
// the rest of the frame lies around it, outside the picture. Without a crop
// the frame is the capture rectangle.
export function sourceFrameRect(
  capture: Rect,
  crop: readonly [number, number, number, number] | null,
  source: { width: number; height: number },
): Rect {
  if (!crop || !(crop[2] > 0) || !(crop[3] > 0) || !(source.width > 0) || !(source.height > 0)) return capture;
  const kx = capture.width / crop[2];
  const ky = capture.height / crop[3];
  return {
    x: capture.x - crop[0] * kx,
    y: capture.y - crop[1] * ky,
    width: source.width * kx,
    height: source.height * ky,
  };
}

// The video element over the preview box (CSS pixels): the whole frame at
// its place, cut to the picture with the look's corners, so the preview
// shows the crop the export writes and never the frame squeezed into it.
export function videoPlacement(
  frame: Rect,
  capture: Rect,
  offset: { x: number; y: number },
  scale: number,
  radius: number,
): { left: string; top: string; width: string; height: string; clipPath: string } {
  const px = (v: number) => `${Math.max(0, v * scale)}px`;
  const top = px(capture.y - frame.y);
  const right = px(frame.x + frame.width - capture.x - capture.width);
  const bottom = px(frame.y + frame.height - capture.y - capture.height);
  const left = px(capture.x - frame.x);
  return {
    left: `${offset.x + frame.x * scale}px`,
    top: `${offset.y + frame.y * scale}px`,
    width: `${frame.width * scale}px`,
    height: `${frame.height * scale}px`,
    clipPath: `inset(${top} ${right} ${bottom} ${left}${radius > 0 ? ` round ${radius}px` : ''})`,
  };
}

export interface OverlayFrame {
  t: number;
  capture: Rect; // in canvas units
  source?: Rect; // the whole source frame in canvas units (sourceFrameRect); the capture when absent
  scale: number; // device pixels per canvas unit
  offset: { x: number; y: number }; // device pixels
  output: { width: number; height: number };
  box: { width: number; height: number }; // the preview box in device pixels; it shows the output frame
  cursor: CursorSample | null;
}

// Draws the cursor, the click rings and the newest key badge for one frame.
export function drawOverlays(
  ctx: CanvasRenderingContext2D,
  frame: OverlayFrame,
  project: StudioProject,
  loaded: LoadedRecording,
  shapes: ReadonlyMap<string, { image: CanvasImageSource; asset: CursorAsset }>,
): void {
  const { capture, scale, offset, t } = frame;
  const whole = frame.source ?? capture;
  // Points are in 0..1 of the whole source frame.
  const toX = (x: number) => offset.x + (whole.x + x * whole.width) * scale;
  const toY = (y: number) => offset.y + (whole.y + y * whole.height) * scale;
  const perSource = (whole.width * scale) / Math.max(1, loaded.source.width);
  ctx.save();
  ctx.beginPath();
  // The picture's own rounded corners (the look's radius) clip the marks too.
  const radius = project.look.kind === 'none' ? 0 : project.look.radius * scale;
  const left = offset.x + capture.x * scale;
  const top = offset.y + capture.y * scale;
  if (radius > 0) ctx.roundRect(left, top, capture.width * scale, capture.height * scale, radius);
  else ctx.rect(left, top, capture.width * scale, capture.height * scale);
  ctx.clip();
  const cursorTrack = loaded.pointer?.cursor;
  if (frame.cursor && cursorTrack) {
    const shape = shapes.get(shapeAt(cursorTrack.at, t * 1000)) ?? shapes.get('');
    if (shape) {
      const size = (project.cursor.size / shape.asset.scale) * perSource;
      ctx.imageSmoothingEnabled = false;
      ctx.globalAlpha = Math.min(1, Math.max(0, frame.cursor.alpha));
      const w = (shape.image as HTMLImageElement).width * size;
      const h = (shape.image as HTMLImageElement).height * size;
      ctx.drawImage(
        shape.image,
        toX(frame.cursor.x) - shape.asset.hotspot[0] * size,
        toY(frame.cursor.y) - shape.asset.hotspot[1] * size,
        w,
        h,
      );
      ctx.globalAlpha = 1;
    }
  }
  if (project.clicks.show && loaded.pointer) {
    const outputScale = frame.box.height / Math.max(1, frame.output.height);
    for (const click of liveClicks(loaded.pointer.clicks, t)) {
      const ring = clickRing(click.age, project.clicks.size, frame.output.height);
      if (!ring) continue;
      ctx.globalAlpha = ring.opacity;
      ctx.strokeStyle = project.clicks.color;
      ctx.lineWidth = ring.width * outputScale;
      ctx.beginPath();
      ctx.arc(toX(click.x), toY(click.y), ring.radius * outputScale, 0, Math.PI * 2);
      ctx.stroke();
    }
    ctx.globalAlpha = 1;
  }
  ctx.restore();
  const badge = project.keys.show ? activeBadge(loaded.keys, t) : null;
  if (badge) {
    const { width: boxW, height: boxH } = frame.box;
    const font = badgeFontSize(boxW, boxH);
    ctx.font = `${font}px "Segoe UI", Arial, sans-serif`;
    const width = ctx.measureText(badge.label).width + 1.16 * font;
    const height = 1.52 * font;
    const x = (boxW - width) / 2;
    const margin = 0.045 * boxH;
    const y = project.keys.position === 'top' ? margin : boxH - margin - height;
    ctx.globalAlpha = badge.opacity;
    ctx.fillStyle = 'rgba(16, 16, 16, 0.88)';
    ctx.beginPath();
    ctx.roundRect(x, y, width, height, height / 2);
    ctx.fill();
    ctx.fillStyle = '#fff';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(badge.label, x + width / 2, y + height / 2);
    ctx.globalAlpha = 1;
  }
}

export const localNumber = (v: number, digits = 2) =>
  new Intl.NumberFormat(formatLocale(), { maximumFractionDigits: digits }).format(v);
export const timesText = (v: number) => `${localNumber(v)}×`;

// How much of [start, end] lies outside the review's kept ranges.
export function deletedCover(
  segment: { start: number; end: number },
  kept: ReadonlyArray<{ start: number; end: number }>,
): 'none' | 'partly' | 'wholly' {
  const length = segment.end - segment.start;
  if (!(length > 0)) return 'none';
  let inside = 0;
  for (const r of kept) inside += Math.max(0, Math.min(r.end, segment.end) - Math.max(r.start, segment.start));
  if (inside >= length - 1e-6) return 'none';
  return inside <= 1e-6 ? 'wholly' : 'partly';
}

// The spoken label of a zoom bar.
export function zoomLabel(
  segment: { start: number; end: number; scale: number; focus: unknown; auto: boolean },
  kept: ReadonlyArray<{ start: number; end: number }>,
): string {
  const parts = [
    translate('studio.zoomLabel', {
      scale: localNumber(segment.scale),
      start: `${localNumber(segment.start)} s`,
      end: `${localNumber(segment.end)} s`,
    }),
    translate(segment.focus ? 'studio.fixedPoint' : 'studio.followPointer'),
  ];
  if (segment.auto) parts.push(translate('studio.automatic'));
  const cover = deletedCover(segment, kept);
  if (cover !== 'none') parts.push(translate(cover === 'wholly' ? 'studio.inDeleted' : 'studio.partlyDeleted'));
  return new Intl.ListFormat(formatLocale(), { type: 'unit' }).format(parts);
}

// The shortcut track's marks: key events closer than 1/8 % of the duration
// to the group's first share its place; each mark seeks to its first event.
export function keyMarks(
  keys: ReadonlyArray<readonly [number, string]>,
  duration: number,
): Array<{ at: number; title: string }> {
  const gap = (Math.max(duration, 0) * 0.125) / 100;
  const marks: Array<{ at: number; titles: string[] }> = [];
  for (const [ms, label] of keys) {
    const at = ms / 1000;
    const title = `${label} · ${at.toLocaleString(formatLocale(), { minimumFractionDigits: 2, maximumFractionDigits: 2 })} s`;
    const last = marks[marks.length - 1];
    if (last && at - last.at < gap) last.titles.push(title);
    else marks.push({ at, titles: [title] });
  }
  return marks.map((m) => ({ at: m.at, title: m.titles.join('\n') }));
}

// A point of the preview box (CSS pixels) in 0..1 of the whole source
// frame (`source`, as sourceFrameRect places it; the capture without a
// crop), rounded to four decimals; null outside the picture.
export function previewPointToSource(
  px: number,
  py: number,
  offset: { x: number; y: number },
  scale: number,
  capture: Rect,
  source: Rect = capture,
): [number, number] | null {
  if (!(scale > 0) || !(capture.width > 0) || !(capture.height > 0)) return null;
  const cx = (px - offset.x) / scale;
  const cy = (py - offset.y) / scale;
  const within = (v: number, from: number, length: number) => v >= from && v <= from + length;
  if (!within(cx, capture.x, capture.width) || !within(cy, capture.y, capture.height)) return null;
  const x = Math.min(1, Math.max(0, (cx - source.x) / source.width));
  const y = Math.min(1, Math.max(0, (cy - source.y) / source.height));
  return [Math.round(x * 10_000) / 10_000, Math.round(y * 10_000) / 10_000];
}
