// Computed pixels of redactions, smart-erase fills and the spotlight layer,
// kept per stroke object so a redraw does not compute them again.
import type { Box } from './geometry';
import { strokeScale, type Stroke } from './model';
import type { PixelRect } from './pixels';

export const CACHE_BUDGET = 64 * 1024 * 1024;

interface Entry {
  area: PixelRect;
  image: ImageData;
  radius?: number;
}

const WHOLE_CANVAS = new Set(['spotlight', 'text', 'bubble', 'marker', 'pointer', 'ruler', 'contrast', 'magnifier']);

// What a change of `stroke` may reach: the whole canvas, or its widened point box.
export function reachOf(stroke: Stroke): Box | 'canvas' {
  if (WHOLE_CANVAS.has(stroke.tool) || stroke.points.length === 0) return 'canvas';
  let minX = Infinity,
    minY = Infinity,
    maxX = -Infinity,
    maxY = -Infinity;
  for (const p of stroke.points) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  const grow =
    (stroke.tool === 'highlight' ? stroke.width * 5 : Math.max(12, stroke.width * 5)) * strokeScale(stroke) + 8;
  return { x: minX - grow, y: minY - grow, width: maxX - minX + 2 * grow, height: maxY - minY + 2 * grow };
}

function meets(reach: Box | 'canvas', area: PixelRect | 'canvas'): boolean {
  if (reach === 'canvas' || area === 'canvas') return true;
  return (
    reach.x < area.x + area.width &&
    area.x < reach.x + reach.width &&
    reach.y < area.y + area.height &&
    area.y < reach.y + reach.height
  );
}

const sameRect = (a: PixelRect, b: PixelRect) =>
  a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
const lastSpotlight = (list: readonly Stroke[]) => list.map((s) => s.tool).lastIndexOf('spotlight');

export class StrokeRenderCache {
  private entries = new Map<Stroke, Entry>();
  private spot: { look: Stroke; entry: Entry } | null = null;
  private bytes = 0;

  get size(): number {
    return this.entries.size + (this.spot ? 1 : 0);
  }

  pixels(stroke: Stroke, area: PixelRect): ImageData | undefined {
    const entry = this.entries.get(stroke);
    return entry && sameRect(entry.area, area) ? entry.image : undefined;
  }

  keepPixels(stroke: Stroke, area: PixelRect, read: () => ImageData): void {
    const bytes = area.width * area.height * 4;
    if (bytes > CACHE_BUDGET) return;
    this.drop(stroke);
    this.makeRoom(bytes);
    this.entries.set(stroke, { area, image: read() });
    this.bytes += bytes;
  }

  spotlight(look: Stroke, clip: PixelRect, radius: number): ImageData | undefined {
    const s = this.spot;
    return s && s.look === look && s.entry.radius === radius && sameRect(s.entry.area, clip)
      ? s.entry.image
      : undefined;
  }

  keepSpotlight(look: Stroke, clip: PixelRect, radius: number, image: ImageData): void {
    const bytes = clip.width * clip.height * 4;
    this.dropSpotlight();
    if (bytes > CACHE_BUDGET) return;
    this.makeRoom(bytes);
    this.spot = { look, entry: { area: clip, image, radius } };
    this.bytes += bytes;
  }

  clear(): void {
    this.entries.clear();
    this.spot = null;
    this.bytes = 0;
  }

  // An entry survives a change of the list only when its stroke keeps its
  // place relative to the last spotlight and nothing added, removed or
  // changed before it reaches its area.
  update(before: readonly Stroke[], after: readonly Stroke[]): void {
    if (before === after) return;
    const oldAt = new Map(before.map((s, i) => [s, i]));
    const newAt = new Map(after.map((s, i) => [s, i]));
    const oldSpot = lastSpotlight(before),
      newSpot = lastSpotlight(after);
    const survives = (stroke: Stroke, area: PixelRect | 'canvas') => {
      const i = oldAt.get(stroke),
        j = newAt.get(stroke);
      if (i === undefined || j === undefined) return false;
      if (i < oldSpot !== j < newSpot) return false;
      const earlierOld = new Set(before.slice(0, i));
      const earlierNew = new Set(after.slice(0, j));
      for (const s of earlierOld) if (!earlierNew.has(s) && meets(reachOf(s), area)) return false;
      for (const s of earlierNew) if (!earlierOld.has(s) && meets(reachOf(s), area)) return false;
      return true;
    };
    for (const [stroke, entry] of [...this.entries]) if (!survives(stroke, entry.area)) this.drop(stroke);
    if (this.spot && !survives(this.spot.look, 'canvas')) this.dropSpotlight();
  }

  private drop(stroke: Stroke): void {
    const entry = this.entries.get(stroke);
    if (!entry) return;
    this.bytes -= entry.area.width * entry.area.height * 4;
    this.entries.delete(stroke);
  }

  private dropSpotlight(): void {
    if (!this.spot) return;
    this.bytes -= this.spot.entry.area.width * this.spot.entry.area.height * 4;
    this.spot = null;
  }

  private makeRoom(bytes: number): void {
    for (const stroke of [...this.entries.keys()]) {
      if (this.bytes + bytes <= CACHE_BUDGET) return;
      this.drop(stroke);
    }
    if (this.bytes + bytes > CACHE_BUDGET) this.dropSpotlight();
  }
}
