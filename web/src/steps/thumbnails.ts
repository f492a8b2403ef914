// Step thumbnails of the guide editor: which steps are near enough to the
// visible area to be drawn, the least-recently-used cache of drawn base
// pictures, and the one-at-a-time queue that turns them into picture URLs.

export const BASE_CACHE_ENTRIES = 30;
export const THUMB_REACH_PX = 400;

// A map that keeps at most `capacity` entries and drops the least recently
// used one first, handing each dropped value to `drop`.
export class LruCache<K, V> {
  private entries = new Map<K, V>();

  constructor(
    readonly capacity: number,
    private readonly drop: (value: V, key: K) => void = () => {},
  ) {}

  get size(): number {
    return this.entries.size;
  }

  get(key: K): V | undefined {
    if (!this.entries.has(key)) return undefined;
    const value = this.entries.get(key) as V;
    this.entries.delete(key);
    this.entries.set(key, value);
    return value;
  }

  set(key: K, value: V): void {
    const old = this.entries.get(key);
    this.entries.delete(key);
    if (old !== undefined && old !== value) this.drop(old, key);
    this.entries.set(key, value);
    for (const [k, v] of this.entries) {
      if (this.entries.size <= this.capacity) break;
      this.entries.delete(k);
      this.drop(v, k);
    }
  }

  clear(): void {
    const all = [...this.entries];
    this.entries.clear();
    for (const [k, v] of all) this.drop(v, k);
  }
}

export interface Span {
  top: number;
  bottom: number;
}

// The indices of the spans that come within `reach` px of the view.
export function spansNear(spans: readonly Span[], view: Span, reach = THUMB_REACH_PX): number[] {
  const near: number[] = [];
  spans.forEach((s, i) => {
    if (s.bottom >= view.top - reach && s.top <= view.bottom + reach) near.push(i);
  });
  return near;
}

export interface ThumbStep {
  image: string;
  annotations: string | null;
}

// A base picture is the step picture with its strokes besides the click
// marker, so it is the same for every place the step takes in the guide.
export const baseKey = (step: ThumbStep) => `${step.image}\u0000${step.annotations ?? ''}`;

export interface ThumbnailDeps<G, B> {
  // The scaled step picture with its strokes besides the marker.
  base: (guide: G, index: number) => Promise<B>;
  // The base with the click marker on top, as a picture URL.
  finish: (guide: G, index: number, base: B) => Promise<string>;
  release: (url: string) => void;
  // A thumbnail was added or replaced.
  changed: () => void;
  warn: (index: number, error: unknown) => void;
}

// The thumbnails of the shown guide. Steps are drawn only when asked for
// (once near the visible area), one at a time; work for a guide or step that
// is gone by the time it runs is dropped.
export class StepThumbnails<G extends { steps: readonly ThumbStep[] }, B> {
  private guide: G | null = null;
  private readonly bases: LruCache<string, B>;
  private urls = new Map<number, { key: string; url: string }>();
  private pending: number[] = [];
  private running = false;

  constructor(
    private readonly deps: ThumbnailDeps<G, B>,
    dropBase: (base: B) => void = () => {},
  ) {
    this.bases = new LruCache(BASE_CACHE_ENTRIES, dropBase);
  }

  // A new version of the same guide keeps what still fits; another guide
  // starts with empty caches.
  show(guide: G | null, sameGuide: boolean): void {
    this.guide = guide;
    this.pending = [];
    if (!sameGuide) {
      this.bases.clear();
      this.releaseAll();
    }
  }

  url(index: number): string | undefined {
    const entry = this.urls.get(index);
    return entry && entry.key === this.keyOf(index) ? entry.url : undefined;
  }

  request(indices: readonly number[]): void {
    for (const i of indices) {
      if (this.guide === null || i < 0 || i >= this.guide.steps.length) continue;
      if (this.url(i) === undefined && !this.pending.includes(i)) this.pending.push(i);
    }
    void this.run();
  }

  dispose(): void {
    this.guide = null;
    this.pending = [];
    this.bases.clear();
    this.releaseAll();
  }

  private keyOf(index: number): string | null {
    const step = this.guide?.steps[index];
    return step ? `${baseKey(step)}\u0000${index}` : null;
  }

  private releaseAll(): void {
    for (const { url } of this.urls.values()) this.deps.release(url);
    this.urls.clear();
  }

  private async run(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      for (let index = this.pending.shift(); index !== undefined; index = this.pending.shift()) {
        await this.draw(index);
      }
    } finally {
      this.running = false;
    }
  }

  private async draw(index: number): Promise<void> {
    const guide = this.guide;
    const key = this.keyOf(index);
    if (guide === null || key === null || this.url(index) !== undefined) return;
    const step = guide.steps[index];
    const still = () => this.guide === guide && this.keyOf(index) === key;
    try {
      let base = this.bases.get(baseKey(step));
      if (base === undefined) {
        base = await this.deps.base(guide, index);
        if (!still()) return;
        this.bases.set(baseKey(step), base);
      }
      const url = await this.deps.finish(guide, index, base);
      if (!still()) {
        this.deps.release(url);
        return;
      }
      const old = this.urls.get(index);
      if (old) this.deps.release(old.url);
      this.urls.set(index, { key, url });
      this.deps.changed();
    } catch (e) {
      this.deps.warn(index, e);
    }
  }
}
