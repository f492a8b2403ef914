// The recording banner and the step capture banner above every page.
import { translate } from '../bridge';
import type { ShellCommands } from './commands';
import { transitionText } from './capture-page';
import { elapsedSeconds, formatElapsed, type ShellState } from './state';

// A take waiting to be saved reads as ready even when its finish left a
// warning: only an error with nothing to save is shown as one.
export function bannerTone(
  recording: { recording?: boolean; pendingPath?: string | null; error?: string | null },
  transition: unknown,
): 'recording' | 'error' | 'pending' {
  if (recording.recording === true || transition) return 'recording';
  return recording.error && !recording.pendingPath ? 'error' : 'pending';
}

export function RecordingBanner({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const recording = state.recording.value;
  const transition = state.transition.value;
  const live = recording.recording === true;
  if (state.page.value === 'recording' || (!live && !transition && !recording.pendingPath && !recording.error)) {
    return <div class="recording-banner" hidden />;
  }
  state.clock.value; // re-read the time each tick
  const time = formatElapsed(elapsedSeconds(state, Date.now()));
  const label = transition
    ? transitionText(transition)
    : live
      ? translate(recording.paused ? 'banner.paused' : 'banner.recording', { time })
      : recording.pendingPath
        ? translate('banner.ready')
        : translate('banner.stopped');
  const pausable = live && recording.canPause !== false;
  const busy = !!transition;
  return (
    <div class="recording-banner" data-state={bannerTone(recording, transition)}>
      <span class="dot" />
      <span class="banner-label">{label}</span>
      {pausable && (
        <button
          type="button"
          class="secondary"
          data-banner="pause"
          disabled={busy}
          onClick={() => void commands.bannerAction('pause')}
        >
          {translate(recording.paused ? 'banner.resume' : 'banner.pause')}
        </button>
      )}
      {live && (
        <button
          type="button"
          class="secondary"
          data-banner="restart"
          disabled={busy}
          onClick={() => void commands.bannerAction('restart')}
        >
          {translate('rec.restart')}
        </button>
      )}
      {(live || transition === 'stopping') && (
        <button
          type="button"
          class="secondary"
          data-banner="stop"
          disabled={busy}
          onClick={() => void commands.bannerAction('stop')}
        >
          {translate(transition === 'stopping' ? 'banner.stopping' : 'banner.stop')}
        </button>
      )}
      <button type="button" class="secondary" data-banner="open" onClick={() => void commands.bannerAction('open')}>
        {translate('banner.open')}
      </button>
    </div>
  );
}

export function StepBanner({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const steps = state.steps.value;
  if (!steps.active) return <div class="step-banner" hidden />;
  const count = steps.saved ?? 0;
  const label = steps.paused
    ? `${translate('steps.hud.paused')} · ${translate('steps.hud.count', { count })}`
    : translate('steps.bannerActive', { count });
  const busy = state.stepsBusy.value;
  return (
    <div class="step-banner" data-tone={steps.paused ? 'paused' : 'active'}>
      <span class="banner-label">{label}</span>
      <button
        type="button"
        class="secondary"
        data-step={steps.paused ? 'resume' : 'pause'}
        disabled={busy}
        onClick={() => void commands.stepAction(steps.paused ? 'resume' : 'pause')}
      >
        {translate(steps.paused ? 'steps.hud.resume' : 'steps.hud.pause')}
      </button>
      <button
        type="button"
        class="secondary"
        data-step="stop"
        disabled={busy}
        onClick={() => void commands.stepAction('stop')}
      >
        {translate('steps.hud.finish')}
      </button>
    </div>
  );
}
