// How the panel keeps the back end in step while the user edits: saves
// 300 ms after the last change, one at a time and in order, and preview
// plans 150 ms after a change of what shapes the frames, newest answer only.
import type { StudioProject } from './project';

export const SAVE_DELAY = 300;
export const PLAN_DELAY = 150;

export class SaveQueue<T> {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pending: T | null = null;
  private chain: Promise<void> = Promise.resolve();

  constructor(
    private readonly save: (value: T) => Promise<void>,
    private readonly failed: (error: unknown) => void,
    private readonly delay = SAVE_DELAY,
  ) {}

  // A new change restarts the wait.
  schedule(value: T): void {
    this.pending = value;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), this.delay);
  }

  // Sends the waiting change now, after the saves already sent.
  flush(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const value = this.pending;
    this.pending = null;
    if (value !== null)
      this.chain = this.chain.then(() => this.save(value).catch((error: unknown) => this.failed(error)));
    return this.chain;
  }
}

// What shapes the planned frames, as one comparable text.
export function planKey(
  project: StudioProject,
  edit: { ranges: Array<{ end: number }>; crop: unknown; dimensions: unknown },
): string {
  const { look } = project;
  const shows = look.kind !== 'none' && (look.kind !== 'image' || look.image !== null);
  return JSON.stringify([
    shows,
    look.padding,
    look.inset,
    look.shadow,
    look.ratio,
    look.balance,
    look.border,
    project.zoom.map((s) => [s.start, s.end, s.scale, s.focus]),
    project.zoomMotion,
    project.output.longEdge,
    project.cursor.smoothing,
    project.cursor.hideIdleAfter,
    edit.crop ?? null,
    edit.ranges.length > 0 ? edit.ranges[edit.ranges.length - 1].end : null,
    edit.dimensions,
  ]);
}

export class PlanRequests<A, P> {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private counter = 0;
  private key: string | null = null;

  constructor(
    private readonly request: (args: A) => Promise<P>,
    private readonly apply: (plan: P | null, error?: unknown) => void,
    private readonly delay = PLAN_DELAY,
  ) {}

  // Asks again only when the key changed; an older answer is dropped.
  change(key: string, args: A): void {
    if (key === this.key) return;
    this.key = key;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      const ticket = ++this.counter;
      this.request(args).then(
        (plan) => ticket === this.counter && this.apply(plan),
        (error: unknown) => ticket === this.counter && this.apply(null, error),
      );
    }, this.delay);
  }
}
