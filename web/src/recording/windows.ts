// The list of windows a window recording can take. A list that answers
// after the user left the window area, or asked again, is dropped.
import { batch } from '@preact/signals';
import type { RecordableWindow } from './choice';
import { said, showError, showNotice, type Core } from './state';

export interface WindowList {
  open(): Promise<void>;
  close(): void;
  choose(id: number | null): void;
  chosen(): RecordableWindow | null;
}

const LIST_WORDS: ReadonlySet<string> = new Set(['rec.reading', 'rec.noWindows']);

export function windowList(core: Core): WindowList {
  const { env, s } = core;
  let generation = 0;
  const current = (mine: number) => !core.disposed && mine === generation;

  async function open(): Promise<void> {
    const sources = s.sources.value;
    if (s.choice.value.area !== 'window' || !sources?.canRecordWindow) return;
    const mine = ++generation;
    batch(() => {
      s.windowsLoading.value = true;
      showNotice(core, said('rec.reading'));
    });
    try {
      const list: RecordableWindow[] = await env.call('recording_windows');
      if (!current(mine)) return;
      batch(() => {
        s.windows.value = list;
        if (!list.some((w) => w.id === s.windowId.value)) s.windowId.value = null;
        if (list.length) s.notice.value = null;
        else showNotice(core, said('rec.noWindows'));
      });
    } catch (error) {
      if (current(mine)) {
        s.notice.value = null;
        showError(core, error);
      }
    } finally {
      if (current(mine)) s.windowsLoading.value = false;
    }
  }

  // The list's own words ("Reading…", "No open windows found.") go with it.
  function close(): void {
    generation += 1;
    batch(() => {
      s.windows.value = null;
      s.windowsLoading.value = false;
      if (s.notice.value && LIST_WORDS.has(s.notice.value.key)) s.notice.value = null;
    });
  }

  return {
    open,
    close,
    choose: (id) => {
      s.windowId.value = id;
    },
    chosen: () => s.windows.value?.find((w) => w.id === s.windowId.value) ?? null,
  };
}
