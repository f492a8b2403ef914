// The step capture counter's model: what the page shows for a status
// record, and which action its buttons send.

import type { CommandAnswer } from '../bridge/shell';
import { errorMessage } from '../bridge/errors';
import { failureMessage, type Message } from '../bridge/message';

// The step capture's status, as the action's answer and the state event bring it.
export type StepStatus = CommandAnswer['step_capture'];

export type StepAction = 'pause' | 'resume' | 'stop';

export const ERROR_MILLIS = 4000;

export interface StepHudView {
  count: number;
  skipped: number;
  paused: boolean;
  // A failed action's message for a while, else the state's label key.
  status: { error: Message } | { key: 'capture.stepCapture' | 'steps.hud.paused' };
  // The action, label key and glyph of the pause button.
  toggle: { action: 'pause' | 'resume'; label: 'steps.hud.pause' | 'steps.hud.resume'; glyph: 'pause' | 'play' };
  // While an action is on its way, or once the session has ended.
  busy: boolean;
}

export function stepHudView(status: StepStatus, pending: boolean, error: Message | null = null): StepHudView {
  return {
    count: status.saved,
    skipped: status.skipped,
    paused: status.paused,
    status: error !== null ? { error } : { key: status.paused ? 'steps.hud.paused' : 'capture.stepCapture' },
    toggle: status.paused
      ? { action: 'resume', label: 'steps.hud.resume', glyph: 'play' }
      : { action: 'pause', label: 'steps.hud.pause', glyph: 'pause' },
    busy: pending || !status.active,
  };
}

// One action at a time; the answer, or the next event, brings the state.
export class StepHudController {
  status: StepStatus = { active: false, guideId: null, paused: false, saved: 0, skipped: 0, excluded: false };
  pending = false;
  error: Message | null = null;
  // Rises each time a step is saved; the page replays its flash on it.
  flashes = 0;
  private clearError: (() => void) | null = null;

  constructor(
    private readonly send: (action: StepAction) => Promise<StepStatus>,
    private readonly render: () => void,
    private readonly later: (work: () => void, ms: number) => () => void = (work, ms) => {
      const timer = setTimeout(work, ms);
      return () => clearTimeout(timer);
    },
  ) {}

  view(): StepHudView {
    return stepHudView(this.status, this.pending, this.error);
  }

  private showError(text: Message): void {
    this.clearError?.();
    this.error = text;
    this.clearError = this.later(() => {
      this.error = null;
      this.clearError = null;
      this.render();
    }, ERROR_MILLIS);
  }

  apply(status: StepStatus): void {
    // The first record of a session only shows where it stands.
    if (this.status.active && status.active && status.saved > this.status.saved) this.flashes += 1;
    this.status = status;
    this.render();
  }

  // A press on the grip or the text moves the window; a refusal shows
  // `failed` (the shell's reason is its own wording) for a while, as a
  // refused action does.
  async drag(start: () => Promise<unknown>, failed: Message): Promise<void> {
    try {
      await start();
    } catch {
      this.showError(failed);
      this.render();
    }
  }

  async act(action: StepAction): Promise<void> {
    if (this.pending || !this.status.active) return;
    this.pending = true;
    this.render();
    try {
      this.apply(await this.send(action));
    } catch (error) {
      // Shown for a while; the status event still brings the state.
      this.showError(failureMessage(error, errorMessage));
    } finally {
      this.pending = false;
      this.render();
    }
  }
}
