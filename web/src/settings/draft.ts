// The settings page's draft: the saved copy, the copy being edited, and the
// rules that merge other windows' saves into it and check it before a save.
import { signal, type Signal } from '@preact/signals';
import {
  failureMessage,
  isShortcutRefusal,
  message,
  type Message,
  normalizeSavedSizes,
  SHORTCUT_ACTIONS,
  platformFeatures,
  shortcutFailureMessage,
  translate,
  uploaderErrorText,
  type Settings,
  type ShortcutAction,
} from '../bridge';
import { duplicateCombination, isTaken, MAX_COMBINATIONS } from './shortcut-keys';

export type Tab = 'general' | 'keys' | 'file' | 'upload' | 'ai';
export const TABS: readonly Tab[] = ['general', 'keys', 'file', 'upload', 'ai'];

const json = (value: unknown) => JSON.stringify(value);
const copy = <T>(value: T): T => structuredClone(value);

// The new record with every key the user changed in the draft kept as drafted.
export function rebaseDraft(saved: Settings, draft: Settings, next: Settings): Settings {
  const merged = copy(next) as unknown as Record<string, unknown>;
  const before = saved as unknown as Record<string, unknown>;
  const edited = draft as unknown as Record<string, unknown>;
  for (const key of Object.keys(edited)) {
    if (json(edited[key]) !== json(before[key])) merged[key] = copy(edited[key]);
  }
  return merged as unknown as Settings;
}

// The global shortcut actions this window offers, in the keys tab's order.
export const SHOWN_ACTIONS: readonly ShortcutAction[] = [
  'region',
  'repeatArea',
  'delayedAreaCapture',
  'captureText',
  'captureScrolling',
  'captureDocument',
  'capturePin',
  'pickColour',
  'fullscreenSave',
  'fullscreenUpload',
  'activeWindow',
  'recordingToggle',
  'recordingStop',
  'recordingPause',
  'recordingMark',
  'annotateClipboard',
  'restoreLastCapture',
];
const SHELL_ONLY = new Set<ShortcutAction>([
  'captureText',
  'capturePin',
  'captureScrolling',
  'captureDocument',
  'activeWindow',
]);

export function availableActions(shell = platformFeatures.captureText): ShortcutAction[] {
  return SHOWN_ACTIONS.filter((a) => shell || !SHELL_ONLY.has(a));
}

export function availableLists(settings: Settings, shell?: boolean): string[][] {
  return availableActions(shell).map((a) => settings.shortcuts[a]);
}

// Adds a recorded combination to an action of the draft, unless the action
// is full or another shown action already has it.
export function addShortcut(
  draft: Settings,
  action: ShortcutAction,
  combination: string,
  shell?: boolean,
): 'full' | 'taken' | 'added' {
  if (draft.shortcuts[action].length >= MAX_COMBINATIONS) return 'full';
  if (isTaken(combination, availableLists(draft, shell))) return 'taken';
  draft.shortcuts[action] = [...draft.shortcuts[action], combination];
  return 'added';
}

export interface DraftState {
  original: Settings;
  draft: Settings;
  active: Tab;
  busy: boolean;
  // The footer's line, worded when drawn.
  status: Message | null;
  error: boolean;
  uploadSecrets: Record<string, unknown>;
  pendingAiKey: boolean;
  flushAiKey: (() => Promise<void>) | null;
  // A folder is being chosen: tabs, save and cancel wait.
  choosing: boolean;
  // Bumped to render the page again.
  version: Signal<number>;
  cleanup: (() => void) | null;
}

export function createDraftState(saved: Settings, shortcuts?: Settings['shortcuts']): DraftState {
  const draft = copy(saved);
  if (shortcuts) draft.shortcuts = copy(shortcuts);
  return {
    original: copy(saved),
    draft,
    active: shortcuts ? 'keys' : 'general',
    busy: false,
    status: null,
    error: false,
    uploadSecrets: {},
    pendingAiKey: false,
    flushAiKey: null,
    choosing: false,
    version: signal(0),
    cleanup: null,
  };
}

export function isDirty(state: DraftState): boolean {
  return (
    json(state.draft) !== json(state.original) || Object.keys(state.uploadSecrets).length > 0 || state.pendingAiKey
  );
}

// Takes a record saved elsewhere as the new saved copy; true when the draft
// changed (the page renders again), false when only the footer may differ.
export function rebaseState(state: DraftState, next: Settings): boolean {
  if (state.busy || json(next) === json(state.original)) return false;
  const before = json(state.draft);
  state.draft = rebaseDraft(state.original, state.draft, next);
  state.original = copy(next);
  return json(state.draft) !== before;
}

export type CheckFailure = { message: Message; tab: Tab };

// The checks before a save; the failure names the tab that shows the fault.
export function checkDraft(draft: Settings, shell?: boolean): CheckFailure | null {
  const badSize = draft.savedSizes.some((s) => {
    const name = typeof s.name === 'string' ? [...s.name.trim()].length : 0;
    const side = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 32768;
    return name < 1 || name > 40 || !side(s.width) || !side(s.height);
  });
  if (badSize) return { message: message('settings.savedSizeInvalid'), tab: 'general' };
  if (duplicateCombination(availableLists(draft, shell))) {
    return { message: message('settings.duplicate'), tab: 'keys' };
  }
  return null;
}

// The footer line of a failed save and the tab it brings the user to; the
// reason is read now, in the language it came in, and worded when drawn.
export function saveFailure(error: unknown, current: Tab): { status: Message; tab: Tab } {
  const said = error instanceof Error ? error.message : typeof error === 'string' ? error : uploaderErrorText(error);
  const refused = isShortcutRefusal(said);
  const reason =
    said === 'gallery-retention-changed'
      ? message('settings.tryAgain')
      : refused
        ? shortcutFailureMessage(said)
        : failureMessage(said, uploaderErrorText);
  const status = message('settings.saveFailed');
  let tab = current;
  if (said.includes('uploader:')) tab = 'upload';
  else if (reason().includes(translate('settings.duplicate')) || refused) tab = 'keys';
  return { status: () => status() + reason(), tab };
}

// The record that goes to the save: saved sizes cleaned as the record keeps them.
export function recordToSave(draft: Settings): Settings {
  const next = copy(draft);
  next.savedSizes = normalizeSavedSizes(next.savedSizes);
  return next;
}

export function isShortcutAction(value: string): value is ShortcutAction {
  return (SHORTCUT_ACTIONS as readonly string[]).includes(value);
}
