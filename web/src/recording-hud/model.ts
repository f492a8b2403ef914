// The recording controls' model: the time text, the view of a state record
// and the page's own state (pending action, restart confirmation).

export type HudPhase = 'recording' | 'finishing' | 'pausing' | 'resuming' | 'paused' | 'restarting';

export interface HudState {
  phase: HudPhase;
  elapsedMillis: number;
  running: boolean;
  canPause: boolean;
  microphoneMuted: boolean | null;
  hasArea: boolean;
  outlinePinned: boolean;
  limitMillis: number | null;
  labels: Record<string, string>;
}

export type HudAction =
  'stop' | 'mark' | 'toggleMicrophone' | 'pause' | 'resume' | 'restart' | 'outline' | 'drag' | 'enter' | 'leave';

// MM:SS under an hour, else H:MM:SS; whole seconds, never below 0.
export function formatTime(millis: number): string {
  const total = Math.max(0, Math.floor(millis / 1000));
  const two = (n: number) => String(n).padStart(2, '0');
  const hours = Math.floor(total / 3600);
  const rest = `${two(Math.floor((total % 3600) / 60))}:${two(total % 60)}`;
  return hours > 0 ? `${hours}:${rest}` : rest;
}

// The recorded time now: the record's time plus what passed since it came,
// while time is advancing.
export function shownElapsed(state: HudState, arrivedAt: number, now: number): number {
  return state.elapsedMillis + (state.running ? Math.max(0, now - arrivedAt) : 0);
}

export interface HudView {
  busy: boolean;
  confirming: boolean;
  tone: 'recording' | 'paused' | 'busy';
  status: string;
  time: string;
  timeTitle: string | null;
  pause: { shown: boolean; disabled: boolean; label: string; glyph: 'pause' | 'play'; action: 'pause' | 'resume' };
  microphone: { shown: boolean; disabled: boolean; label: string; muted: boolean };
  outline: { shown: boolean; disabled: boolean; pressed: boolean; label: string };
  mark: { disabled: boolean; label: string };
  restart: { disabled: boolean; label: string };
  stop: { disabled: boolean; text: string; label: string };
}

export function hudView(state: HudState, elapsed: number, pending: boolean, confirming: boolean): HudView {
  const l = state.labels;
  const active = state.phase === 'recording' || state.phase === 'paused';
  const busy = pending || !active;
  const pausedLike = state.phase === 'paused' || state.phase === 'pausing';
  const shownConfirm = confirming && !busy;
  let status = l.recording;
  if (shownConfirm) status = l.restartConfirm;
  else if (state.phase === 'finishing') status = l.finishing;
  else if (state.phase === 'restarting') status = l.restarting;
  else if (pausedLike) status = l.paused;
  else if (state.hasArea) status = l.areaRecording;
  const limit = state.limitMillis === null ? null : formatTime(state.limitMillis);
  const muted = state.microphoneMuted === true;
  return {
    busy,
    confirming: shownConfirm,
    tone: active ? (pausedLike ? 'paused' : 'recording') : 'busy',
    status: status ?? '',
    time: limit === null ? formatTime(elapsed) : `${formatTime(elapsed)} / ${limit}`,
    timeTitle: limit === null ? null : (l.stopsAt ?? '').replace('{time}', limit),
    pause: {
      shown: state.canPause,
      disabled: busy,
      label: pausedLike ? l.resume : l.pause,
      glyph: pausedLike ? 'play' : 'pause',
      action: state.phase === 'paused' ? 'resume' : 'pause',
    },
    microphone: {
      shown: state.running && state.phase === 'recording' && state.microphoneMuted !== null,
      disabled: busy,
      label: muted ? l.unmuteMicrophone : l.muteMicrophone,
      muted,
    },
    outline: {
      shown: state.hasArea,
      disabled: state.phase === 'finishing' || state.phase === 'restarting',
      pressed: state.outlinePinned,
      label: state.outlinePinned ? l.unpinArea : l.pinArea,
    },
    mark: { disabled: busy || pausedLike, label: l.mark },
    restart: { disabled: busy, label: l.restartRecording },
    stop: { disabled: busy, text: l.stop, label: l.stopRecording },
  };
}

export interface HudDeps {
  send(action: HudAction): Promise<unknown>;
  now(): number;
  later(work: () => void, ms: number): () => void;
  render(): void;
}

export const CONFIRM_MILLIS = 6000;

// What the page holds between records: the record, its arrival time, the
// action in flight and the restart confirmation.
export class HudController {
  state: HudState | null = null;
  arrivedAt = 0;
  pending = false;
  confirming = false;
  private cancelConfirm: (() => void) | null = null;

  constructor(private readonly deps: HudDeps) {}

  apply(next: HudState | null): void {
    this.state = next;
    this.arrivedAt = this.deps.now();
    this.pending = false;
    if (!next) this.dropConfirm();
    this.render();
  }

  view(): HudView | null {
    if (!this.state) return null;
    return hudView(
      this.state,
      shownElapsed(this.state, this.arrivedAt, this.deps.now()),
      this.pending,
      this.confirming,
    );
  }

  // stop, mark, toggleMicrophone, pause and resume: one at a time.
  act(action: 'stop' | 'mark' | 'toggleMicrophone' | 'pause' | 'resume'): void {
    if (this.pending || !this.state) return;
    this.pending = true;
    this.render();
    this.deps.send(action).catch(() => {
      this.pending = false;
      this.render();
    });
  }

  restart(): void {
    if (this.confirming || !this.state) return;
    this.confirming = true;
    this.cancelConfirm = this.deps.later(() => {
      this.cancelConfirm = null;
      this.confirming = false;
      this.render();
    }, CONFIRM_MILLIS);
    this.render();
  }

  confirmRestart(): void {
    this.dropConfirm();
    if (this.pending || !this.state) return this.render();
    this.pending = true;
    this.render();
    this.deps.send('restart').catch(() => {
      this.pending = false;
      this.render();
    });
  }

  cancelRestart(): void {
    this.dropConfirm();
    this.render();
  }

  // Fire and forget: the next record shows the effect.
  quiet(action: 'outline' | 'drag' | 'enter' | 'leave'): void {
    this.deps.send(action).catch(() => undefined);
  }

  private dropConfirm(): void {
    this.confirming = false;
    this.cancelConfirm?.();
    this.cancelConfirm = null;
  }

  private render(): void {
    // A confirmation that a busy view cannot show is dropped.
    const v = this.state && this.confirming ? this.view() : null;
    if (v && !v.confirming) this.dropConfirm();
    this.deps.render();
  }
}
