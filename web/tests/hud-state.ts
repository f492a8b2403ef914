// A recording controls record as the app sends it, in English.
import type { HudState } from '../src/recording-hud/model';

export const labels = {
  controls: 'Recording controls',
  recording: 'Recording',
  areaRecording: 'Area recording',
  paused: 'Recording paused',
  finishing: 'Finishing recording',
  restarting: 'Restarting recording',
  pause: 'Pause',
  resume: 'Resume',
  muteMicrophone: 'Mute microphone',
  unmuteMicrophone: 'Unmute microphone',
  stop: 'Stop',
  stopRecording: 'Stop recording',
  mark: 'Add marker',
  pinArea: 'Pin recording area',
  unpinArea: 'Unpin recording area',
  restart: 'Restart',
  restartRecording: 'Discard and restart recording',
  restartConfirm: 'Discard and start again?',
  cancel: 'Cancel',
  stopsAt: 'Stops automatically at {time}',
};

export function record(over: Partial<HudState> = {}): HudState {
  return {
    phase: 'recording',
    elapsedMillis: 0,
    running: true,
    canPause: true,
    microphoneMuted: null,
    hasArea: false,
    outlinePinned: false,
    limitMillis: null,
    labels,
    ...over,
  };
}
