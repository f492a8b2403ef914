// The take's own commands: start, stop, pause, restart, mark, save, delete
// and picking the area. One runs at a time; each ends with a fresh status,
// and its notice or error replaces the last one.
import { batch } from '@preact/signals';
import { translate, type RecordingOptions } from '../bridge';
import { codecHint, optionsOfChoice, readiness, RESTART_COMMAND, type Operation, type Readiness } from './choice';
import type { SourceReading } from './sources';
import {
  isLive,
  isLocked,
  said,
  setChoice,
  showError,
  showNotice,
  type Core,
  type ErrorSource,
  type Said,
} from './state';
import type { StatusReading } from './status';
import type { WindowList } from './windows';

export interface TakeCommands {
  readinessNow(): Readiness;
  canStart(): boolean;
  startOptions(): RecordingOptions;
  start(): Promise<void>;
  stop(): Promise<void>;
  pauseOrResume(): Promise<void>;
  restart(): Promise<void>;
  mark(): Promise<void>;
  save(target: 'ask' | 'folder' | 'clipboard'): Promise<void>;
  discard(): Promise<void>;
  pickArea(): Promise<void>;
  tryAgain(): Promise<void>;
}

// One operation at a time: it clears the last notice and error, shows its
// own, and ends with a fresh status.
async function runOperation(
  core: Core,
  status: StatusReading,
  op: Operation,
  work: () => Promise<Said | null>,
  from: ErrorSource,
): Promise<void> {
  const { s } = core;
  if (s.operation.value !== null || s.status.value?.transition) return;
  batch(() => {
    s.operation.value = op;
    s.notice.value = null;
    s.error.value = null;
  });
  try {
    const message = await work();
    if (message && !core.disposed) showNotice(core, message);
  } catch (error) {
    showError(core, error, from);
  } finally {
    await status.refresh(true);
    if (!core.disposed) s.operation.value = null;
  }
}

function readinessOf({ s }: Core, windows: WindowList): Readiness {
  return readiness({
    status: s.status.value,
    sources: s.sources.value,
    readingSources: s.readingSources.value,
    choice: s.choice.value,
    chosenWindow: windows.chosen(),
    codecHint: codecHint(s.choice.value, s.sources.value, s.hevcPlaybackFailed.value),
  });
}

function canStartNow(core: Core, windows: WindowList): boolean {
  const { s } = core;
  return (
    readinessOf(core, windows).blocker === null &&
    s.operation.value === null &&
    s.status.value !== null &&
    s.sources.value?.available === true &&
    !isLocked(core)
  );
}

function optionsToStart({ s }: Core): RecordingOptions {
  const info = s.cameraInfo.value;
  const withCamera = info?.supported && s.camera.value.enabled ? s.camera.value : null;
  return optionsOfChoice(s.choice.value, withCamera, s.choice.value.area === 'window' ? s.windowId.value : null);
}

export function takeCommands(
  core: Core,
  status: StatusReading,
  sources: SourceReading,
  windows: WindowList,
): TakeCommands {
  const { env, s } = core;
  const operate = (op: Operation, work: () => Promise<Said | null>, from: ErrorSource = 'other') =>
    runOperation(core, status, op, work, from);
  const canStart = () => canStartNow(core, windows);

  function start(): Promise<void> {
    if (!canStart()) return Promise.resolve();
    windows.close();
    const options = optionsToStart(core);
    return operate(
      'starting',
      async () => {
        await env.call('start_recording', { options });
        return said('rec.started');
      },
      'start',
    );
  }

  function stop(): Promise<void> {
    return operate('stopping', async () => {
      const path = await env.call('stop_recording');
      await status.refresh(true);
      if (s.status.value?.pendingPath) return said('rec.readyToSave');
      return path ? said('rec.savedTo', { path }) : null;
    });
  }

  function pauseOrResume(): Promise<void> {
    const paused = s.status.value?.paused === true;
    return operate(paused ? 'resuming' : 'pausing', async () => {
      await env.call(paused ? 'resume_recording' : 'pause_recording');
      return null;
    });
  }

  async function restart(): Promise<void> {
    // The recording may have ended while the question was open.
    const live = () => isLive(core);
    if (!live() || !(await env.confirm(translate('rec.restartConfirm'), translate('rec.restart'))) || !live()) return;
    return operate('restarting', async () => {
      await env.call(RESTART_COMMAND);
      return null;
    });
  }

  function mark(): Promise<void> {
    return operate('marking', async () => {
      await env.call('mark_recording');
      return said('rec.markerAdded');
    });
  }

  function save(target: 'ask' | 'folder' | 'clipboard'): Promise<void> {
    return operate('saving', async () => {
      const path = await env.call('save_recording', { target });
      if (path === null) return said('rec.saveCancelled');
      if (target === 'clipboard') return said('rec.copiedFile');
      return said('rec.savedTo', { path });
    });
  }

  async function discard(): Promise<void> {
    if (!(await env.confirm(translate('rec.deleteConfirm'), translate('rec.delete')))) return;
    return operate('deleting', async () => {
      await env.call('discard_recording');
      return said('rec.deleted');
    });
  }

  function pickArea(): Promise<void> {
    const choice = s.choice.value;
    if (choice.monitor === '') return Promise.resolve();
    return operate('picking', async () => {
      const region = await env.call('open_recording_region', { monitorId: Number(choice.monitor) });
      if (region && !core.disposed) {
        setChoice(core, {
          ...s.choice.value,
          region: { x: region.x, y: region.y, width: region.width, height: region.height },
        });
      }
      return null;
    });
  }

  function tryAgain(): Promise<void> {
    if (s.error.value?.from === 'start' && canStart()) return start();
    return sources.refresh();
  }

  return {
    readinessNow: () => readinessOf(core, windows),
    canStart,
    startOptions: () => optionsToStart(core),
    start,
    stop,
    pauseOrResume,
    restart,
    mark,
    save,
    discard,
    pickArea,
    tryAgain,
  };
}
