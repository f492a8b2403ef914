// The step capture counter's model: what the page shows for a status
// record, and which action its buttons send.

export interface StepStatus {
  active: boolean;
  guideId: string | null;
  paused: boolean;
  saved: number;
  skipped: number;
  excluded: boolean;
}

export type StepAction = 'pause' | 'resume' | 'stop';

export interface StepHudView {
  count: number;
  paused: boolean;
  // The action and label key of the pause button.
  toggle: { action: 'pause' | 'resume'; label: 'steps.hud.pause' | 'steps.hud.resume' };
  // While an action is on its way, or once the session has ended.
  busy: boolean;
}

// A record from the shell, or null when it is not one.
export function readStatus(value: unknown): StepStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  const count = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) && n >= 0 ? Math.floor(n) : null);
  const saved = count(v.saved);
  const skipped = count(v.skipped);
  if (typeof v.active !== 'boolean' || typeof v.paused !== 'boolean' || saved === null || skipped === null) return null;
  return {
    active: v.active,
    guideId: typeof v.guideId === 'string' ? v.guideId : null,
    paused: v.paused,
    saved,
    skipped,
    excluded: v.excluded === true,
  };
}

export function stepHudView(status: StepStatus, pending: boolean): StepHudView {
  return {
    count: status.saved,
    paused: status.paused,
    toggle: status.paused
      ? { action: 'resume', label: 'steps.hud.resume' }
      : { action: 'pause', label: 'steps.hud.pause' },
    busy: pending || !status.active,
  };
}

// One action at a time; the answer, or the next event, brings the state.
export class StepHudController {
  status: StepStatus = { active: false, guideId: null, paused: false, saved: 0, skipped: 0, excluded: false };
  pending = false;

  constructor(
    private readonly send: (action: StepAction) => Promise<unknown>,
    private readonly render: () => void,
  ) {}

  apply(value: unknown): void {
    const status = readStatus(value);
    if (!status) return;
    this.status = status;
    this.render();
  }

  async act(action: StepAction): Promise<void> {
    if (this.pending || !this.status.active) return;
    this.pending = true;
    this.render();
    try {
      this.apply(await this.send(action));
    } catch {
      // the status event still comes; the buttons stay usable
    } finally {
      this.pending = false;
      this.render();
    }
  }
}
