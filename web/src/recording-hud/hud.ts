// The recording controls: the recorded time and the buttons that pause,
// resume, mute the microphone, mark, pin the outline, restart and stop. Every button is an
// action of `recording_hud_action`; the app sends the state on each change.
import '../styles/small-window.css';
import './hud.css';
import { invoke, listen } from '../bridge/shell';

export interface HudState {
  phase: 'recording' | 'paused' | 'pausing' | 'resuming' | 'finishing' | 'restarting';
  elapsedMillis: number;
  running: boolean;
  canPause: boolean;
  microphoneMuted: boolean | null;
  hasArea: boolean;
  outlinePinned: boolean;
  limitMillis: number | null;
  labels: Record<string, string>;
}

export function formatElapsed(millis: number): string {
  const total = Math.floor(millis / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = String(total % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${seconds}` : `${minutes}:${seconds}`;
}

// The microphone button: none without a microphone; else the label of
// what a press does.
export function microphoneButton(
  muted: boolean | null,
  labels: Record<string, string>,
): string | null {
  if (muted === null) return null;
  return muted ? labels.unmuteMicrophone : labels.muteMicrophone;
}

const element = (id: string) => document.getElementById(id) as HTMLElement;
const act = (action: string) => () => {
  void invoke('recording_hud_action', { action }).catch(() => undefined);
};

let state: HudState | null = null;

function apply(next: HudState | null): void {
  state = next;
  if (!next) return;
  const l = next.labels;
  const paused = next.phase === 'paused';
  element('hud').setAttribute('aria-label', l.controls ?? '');
  element('hud-elapsed').textContent = formatElapsed(next.elapsedMillis);
  const pause = element('hud-pause');
  pause.textContent = paused ? l.resume : l.pause;
  pause.hidden = !next.canPause;
  const mic = element('hud-mic');
  const micLabel = microphoneButton(next.microphoneMuted, l);
  mic.hidden = micLabel === null;
  mic.textContent = micLabel ?? '';
  element('hud-mark').textContent = l.mark;
  const outline = element('hud-outline');
  outline.hidden = !next.hasArea;
  outline.textContent = next.outlinePinned ? l.unpinArea : l.pinArea;
  element('hud-restart').textContent = l.restart;
  element('hud-restart').title = l.restartRecording;
  element('hud-stop').textContent = l.stop;
  element('hud-stop').title = l.stopRecording;
}

if (typeof document !== 'undefined' && document.getElementById('hud')) {
  element('hud-pause').addEventListener('click', () => act(state?.phase === 'paused' ? 'resume' : 'pause')());
  element('hud-mic').addEventListener('click', act('toggleMicrophone'));
  element('hud-mark').addEventListener('click', act('mark'));
  element('hud-outline').addEventListener('click', act('outline'));
  element('hud-restart').addEventListener('click', act('restart'));
  element('hud-stop').addEventListener('click', act('stop'));
  element('hud').addEventListener('pointerenter', act('enter'));
  element('hud').addEventListener('pointerleave', act('leave'));
  void listen<HudState | null>('recording-hud-state', (event) => apply(event.payload)).then(async () => {
    apply(await invoke<HudState | null>('recording_hud_state'));
  });
}
