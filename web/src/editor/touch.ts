// Fingers on the windowed editor's viewport: one drags the picture, two pan
// and pinch-zoom about their midpoint. A finger never draws: the stage keeps
// every touch from the canvas, so mouse and pen draw as before and a finger
// that lands or lifts during a pen stroke leaves the stroke alone.
import { panBy, zoomTo, type Frame, type Viewport } from './zoom';

export interface Spot {
  x: number;
  y: number;
}

const midpoint = (a: Spot, b: Spot): Spot => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
const distance = (a: Spot, b: Spot) => Math.hypot(b.x - a.x, b.y - a.y);

// The viewport after the steering fingers moved from `before` to `after`
// (the same fingers in the same order, in viewport CSS pixels): one pans by
// its move; with two the image point under their old midpoint goes under the
// new one, scaled by how far they spread.
export function touchStep(v: Viewport, f: Frame, before: Spot[], after: Spot[]): Viewport {
  if (before.length < 2) return panBy(v, f, after[0].x - before[0].x, after[0].y - before[0].y);
  const from = midpoint(before[0], before[1]),
    to = midpoint(after[0], after[1]);
  const spread = distance(before[0], before[1]);
  const factor = spread > 0 ? distance(after[0], after[1]) / spread : 1;
  return zoomTo({ ...v, x: v.x + to.x - from.x, y: v.y + to.y - from.y }, f, v.scale * factor, to);
}

export interface FingerEvent {
  type: string;
  pointerId: number;
  pointerType: string;
  clientX: number;
  clientY: number;
  preventDefault(): void;
  stopPropagation(): void;
}

// The fingers down on the stage, in the order they landed; the first two
// steer. A further finger only takes over when one of them lifts.
export class Fingers {
  private readonly spots = new Map<number, Spot>();

  constructor(private readonly apply: (step: (v: Viewport) => Viewport) => void) {}

  get count(): number {
    return this.spots.size;
  }

  // Takes a pointer event on the stage: a finger's is used here and kept
  // from the canvas (true), any other pointer's is left to it (false).
  // `origin` is the stage's top-left corner in client pixels; `enabled`
  // false (no picture, a drag, loading) keeps the view still while the
  // fingers are followed, so it does not jump once it is enabled again.
  take(e: FingerEvent, origin: Spot, frame: Frame, enabled: boolean): boolean {
    if (e.pointerType !== 'touch') return false;
    e.preventDefault();
    e.stopPropagation();
    const at = { x: e.clientX - origin.x, y: e.clientY - origin.y };
    if (e.type === 'pointerdown') this.spots.set(e.pointerId, at);
    else if (e.type === 'pointerup' || e.type === 'pointercancel') this.spots.delete(e.pointerId);
    else if (e.type === 'pointermove' && this.spots.has(e.pointerId)) {
      const steering = [...this.spots.keys()].slice(0, 2);
      const before = steering.map((id) => this.spots.get(id)!);
      this.spots.set(e.pointerId, at);
      if (enabled && steering.includes(e.pointerId)) {
        const after = steering.map((id) => this.spots.get(id)!);
        this.apply((v) => touchStep(v, frame, before, after));
      }
    }
    return true;
  }
}
