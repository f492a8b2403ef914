// The first-run setup's steps and what each saves on the way: every step is
// stored as the user moves on, and any way out marks the settings onboarded.
import type { Invoke } from '../bridge/shell';
import { signal } from '@preact/signals';
import {
  errorMessage,
  failureMessage,
  failureText,
  pageSettings,
  shortcutFailureMessage,
  type Message,
  type Settings,
  type ShortcutAction,
} from '../bridge';

export const setupSteps = ['shortcuts', 'destination', 'try'] as const;
export type Step = (typeof setupSteps)[number];
export const setupShortcuts: readonly ShortcutAction[] = ['region', 'activeWindow', 'fullscreenSave'];
export { hasPrintScreen } from '../settings/shortcut-keys';

export interface FirstRunOptions {
  settings: Settings;
  platform: string;
  onSaved: (record: Settings) => void;
  onSaveShortcuts: (record: Settings) => Promise<Settings>;
  onFinish: () => void;
  onShortcuts: (shortcuts: Settings['shortcuts']) => void;
  onError: (text: Message) => void;
  // The shortcuts the system refused, as the shell last heard.
  refused?: () => readonly string[];
}

export type { Invoke };

// A step's failure already kept as its message (a refused shortcut save).
class StepFailure extends Error {
  constructor(readonly text: Message) {
    super(text());
  }
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export function createWizard(options: FirstRunOptions, invoke: Invoke) {
  const state = {
    saved: structuredClone(options.settings),
    draft: structuredClone(options.settings),
    step: signal(0),
    busy: signal(false),
    // The step's error line, worded when drawn.
    error: signal<Message | null>(null),
    // Bumped when the draft changed, so the page renders again.
    version: signal(0),
    disposed: false,
  };

  function takeSaved(record: Settings): void {
    state.saved = record;
    options.onSaved(record);
  }

  // One action at a time; failures go to the error line, or after disposal
  // to the main window.
  async function guard(work: () => Promise<void>): Promise<void> {
    if (state.busy.value || state.disposed) return;
    // The buttons are disabled meanwhile, which drops the focus; the element
    // the user acted from gets it back, unless a new step's heading took it.
    const focused = globalThis.document?.activeElement as HTMLElement | null | undefined;
    const step = state.step.value;
    state.busy.value = true;
    state.error.value = null;
    try {
      await work();
    } catch (error) {
      const text = error instanceof StepFailure ? error.text : failureMessage(error, failureText);
      if (state.disposed) options.onError(text);
      else state.error.value = text;
    } finally {
      state.busy.value = false;
      if (focused && !state.disposed && state.step.value === step) {
        globalThis.requestAnimationFrame?.(() => {
          if (focused.isConnected) focused.focus();
        });
      }
    }
  }

  async function saveStep(): Promise<void> {
    const step = setupSteps[state.step.value];
    if (step === 'shortcuts' && !same(state.draft.shortcuts, state.saved.shortcuts)) {
      const record = structuredClone(state.saved);
      record.shortcuts = structuredClone(state.draft.shortcuts);
      let answer: Settings;
      try {
        answer = await options.onSaveShortcuts(record);
      } catch (error) {
        throw new StepFailure(shortcutFailureMessage(errorMessage(error)));
      }
      const kept = { ...structuredClone(answer) };
      kept.imageDestination = state.draft.imageDestination;
      kept.saveDirectory = state.draft.saveDirectory;
      kept.saveDirectoryBookmark = state.draft.saveDirectoryBookmark;
      takeSaved(answer);
      state.draft = kept;
    }
    if (step === 'destination') {
      const d = state.draft;
      const s = state.saved;
      if (
        d.imageDestination !== s.imageDestination ||
        d.saveDirectory !== s.saveDirectory ||
        d.saveDirectoryBookmark !== s.saveDirectoryBookmark
      ) {
        const answer = pageSettings(
          await invoke('save_setup_destination', {
            destination: d.imageDestination,
            directory: d.saveDirectory,
            bookmark: d.saveDirectoryBookmark,
          }),
        );
        takeSaved(answer);
        state.draft = structuredClone(answer);
      }
    }
  }

  async function finishNow(): Promise<void> {
    if (!state.saved.onboarded) takeSaved(pageSettings(await invoke('finish_setup')));
    if (!state.disposed) options.onFinish();
  }

  return {
    state,
    next: () =>
      guard(async () => {
        await saveStep();
        if (state.step.value === setupSteps.length - 1) return finishNow();
        state.step.value++;
      }),
    back: () =>
      guard(async () => {
        if (state.step.value > 0) state.step.value--;
      }),
    finish: () => guard(finishNow),
    tryCapture: () =>
      guard(async () => {
        await invoke('setup_status');
        await finishNow();
        invoke('start_capture', { action: 'region' }).catch((error) =>
          options.onError(failureMessage(error, failureText)),
        );
      }),
    changed: () => {
      state.version.value++;
    },
    dispose: () => {
      state.disposed = true;
    },
  };
}

export type Wizard = ReturnType<typeof createWizard>;
