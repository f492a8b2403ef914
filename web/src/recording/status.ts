// Reading the recording's status. Reads are coalesced: a forced read waits
// for the running one, then reads again. The clock counts on from the last
// report while the take runs.
import { batch } from '@preact/signals';
import { failureText } from '../bridge';
import { isBusy, type Core } from './state';

export interface StatusReading {
  refresh(force?: boolean): Promise<void>;
  shownSeconds(): number;
}

// `needSources` runs after a read that finds no sources read and nothing running.
export function statusReading(core: Core, needSources: () => void): StatusReading {
  const { env, s } = core;
  let reading: Promise<void> | null = null;
  let again = false;
  let lastJson = '';
  let lastError = '';

  function shownSeconds(): number {
    const status = s.status.value;
    if (!status) return 0;
    if (status.recording && !status.paused && !status.transition) {
      return status.elapsedSeconds + Math.floor((env.now() - s.statusAt.value) / 1000);
    }
    return status.elapsedSeconds;
  }

  async function readOnce(): Promise<void> {
    try {
      const next = await env.call('recording_status');
      if (core.disposed) return;
      const previous = s.status.value;
      // While the back end finishes a stop it reports no recording; the
      // counted seconds and the area stay as they were.
      if (next.transition === 'stopping' && !next.recording && previous) {
        next.elapsedSeconds = Math.max(next.elapsedSeconds, shownSeconds());
        next.area = next.area ?? previous.area;
      }
      const { elapsedSeconds: _ignored, ...rest } = next;
      const json = JSON.stringify(rest);
      batch(() => {
        s.statusAt.value = env.now();
        if (json !== lastJson || !previous) {
          lastJson = json;
          s.status.value = next;
        } else {
          previous.elapsedSeconds = next.elapsedSeconds;
          s.clock.value += 1;
        }
        s.statusError.value = null;
        // The start's notice speaks of a recording that runs: one stopped
        // from elsewhere takes it along.
        if (!next.recording && !next.transition && s.notice.value?.key === 'rec.started') s.notice.value = null;
      });
      lastError = '';
      // Sources are not read while a recording runs; once it is over the
      // setup needs them.
      if (!s.sources.value && !isBusy(core) && !s.readingSources.value) needSources();
    } catch (error) {
      if (core.disposed) return;
      const text = failureText(error);
      if (text !== lastError) {
        lastError = text;
        s.statusError.value = text;
        s.errorRaised.value += 1;
      }
    }
  }

  async function refresh(force = false): Promise<void> {
    if (reading) {
      if (!force) return reading;
      again = true;
      await reading;
      if (reading) return reading;
    }
    reading = (async () => {
      do {
        again = false;
        await readOnce();
      } while (again && !core.disposed);
    })();
    try {
      await reading;
    } finally {
      reading = null;
    }
  }

  return { refresh, shownSeconds };
}
