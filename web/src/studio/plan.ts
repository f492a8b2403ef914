// The studio's preview plan: the binary answer of `studio_preview_plan`
// read into the canvas geometry and, per frame, the camera view and the
// cursor, with the lookups the live preview makes at a playback time.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PreviewPlan {
  fps: number;
  canvas: { width: number; height: number };
  capture: Rect;
  output: { width: number; height: number };
  frames: number;
  views: Float32Array; // x, y, width, height per frame
  cursor: Float32Array | null; // x, y, alpha per frame; x NaN: no cursor
}

export interface CursorSample {
  x: number;
  y: number;
  alpha: number;
}

const HEADER = 88;
export const INVALID_PLAN = 'studio_invalid_project';

// Refuses a buffer shorter than its tables, a non-finite header value or a
// frame count that is not a non-negative integer.
export function parsePreviewPlan(buffer: ArrayBuffer): PreviewPlan {
  if (buffer.byteLength < HEADER) throw new Error(INVALID_PLAN);
  const view = new DataView(buffer);
  const header = Array.from({ length: 11 }, (_, i) => view.getFloat64(i * 8, true));
  if (!header.every(Number.isFinite)) throw new Error(INVALID_PLAN);
  const [fps, cw, ch, cx, cy, cwid, chei, ow, oh, frames, flag] = header;
  if (frames < 0 || !Number.isInteger(frames)) throw new Error(INVALID_PLAN);
  const withCursor = flag !== 0;
  const needed = HEADER + frames * (withCursor ? 28 : 16);
  if (buffer.byteLength < needed) throw new Error(INVALID_PLAN);
  const floats = (offset: number, count: number) => {
    const out = new Float32Array(count);
    for (let i = 0; i < count; i += 1) out[i] = view.getFloat32(offset + i * 4, true);
    return out;
  };
  return {
    fps,
    canvas: { width: cw, height: ch },
    capture: { x: cx, y: cy, width: cwid, height: chei },
    output: { width: ow, height: oh },
    frames,
    views: floats(HEADER, frames * 4),
    cursor: withCursor ? floats(HEADER + frames * 16, frames * 3) : null,
  };
}

// The frame at time t and the share of the way to the next one.
function framePosition(plan: PreviewPlan, t: number): [number, number, number] {
  const last = plan.frames - 1;
  const position = Math.min(Math.max(Number.isFinite(t) ? t * plan.fps : 0, 0), last);
  const i = Math.floor(position);
  return [i, Math.min(i + 1, last), position - i];
}

// The camera view at time t, linear between frames; without frames the
// whole canvas.
export function viewAt(plan: PreviewPlan, t: number): Rect {
  if (plan.frames === 0) return { x: 0, y: 0, width: plan.canvas.width, height: plan.canvas.height };
  const [a, b, f] = framePosition(plan, t);
  const at = (k: number) => plan.views[a * 4 + k] + (plan.views[b * 4 + k] - plan.views[a * 4 + k]) * f;
  return { x: at(0), y: at(1), width: at(2), height: at(3) };
}

// The cursor at time t, or null where the track has none.
export function cursorAt(plan: PreviewPlan, t: number): CursorSample | null {
  if (!plan.cursor || plan.frames === 0) return null;
  const [a, b, f] = framePosition(plan, t);
  const c = plan.cursor;
  if (Number.isNaN(c[a * 3])) return null;
  if (Number.isNaN(c[b * 3])) return { x: c[a * 3], y: c[a * 3 + 1], alpha: c[a * 3 + 2] };
  const at = (k: number) => c[a * 3 + k] + (c[b * 3 + k] - c[a * 3 + k]) * f;
  return { x: at(0), y: at(1), alpha: at(2) };
}

// The stage transform that makes `view` fill a box of the given size.
export function stageTransform(
  view: Rect,
  boxWidth: number,
  boxHeight: number,
): { scale: number; x: number; y: number } {
  const scale = Math.min(boxWidth / view.width, boxHeight / view.height);
  return { scale, x: -view.x * scale, y: -view.y * scale };
}
