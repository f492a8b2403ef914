// The settings page as the main window mounts it: one draft per content
// element, reused by a later mount and rebased onto records saved elsewhere.
import { render as mount } from 'preact';
import { applyAppearance, type Settings } from '../bridge';
import { createDraftState, isDirty, rebaseState, TABS, type DraftState, type Tab } from './draft';
import { render, SettingsView } from './view';
import '../styles/settings.css';

export { rebaseDraft } from './draft';

export interface ShellOptions {
  open: () => void;
  shortcuts?: Settings['shortcuts'];
  // The shortcuts the system refused, as the shell last heard.
  refused?: () => readonly string[];
}

type SaveFunction = (record: Settings, secrets: Record<string, unknown>, approved: number) => Promise<Settings>;

const states = new WeakMap<HTMLElement, DraftState>();

export function mountSettings(content: HTMLElement, saved: Settings, save: SaveFunction, shell?: ShellOptions): void {
  let state = states.get(content);
  if (state) {
    state.cleanup?.();
    rebaseState(state, saved);
  } else {
    state = createDraftState(saved, shell?.shortcuts);
    states.set(content, state);
  }
  const current = state;
  applyAppearance(current.draft.appearance);
  mount(<SettingsView state={current} save={save} openSetup={shell?.open} refused={shell?.refused} />, content);
  current.cleanup = () => mount(null, content);
}

export function selectSettingsTab(content: HTMLElement, tab: string): void {
  const state = states.get(content);
  if (!state || !(TABS as readonly string[]).includes(tab)) return;
  state.active = tab as Tab;
  render(state);
}

export function hasUnsavedSettings(content: HTMLElement): boolean {
  const state = states.get(content);
  return state ? isDirty(state) : false;
}

export function discardSettingsDraft(content: HTMLElement): void {
  const state = states.get(content);
  if (!state) return;
  state.cleanup?.();
  applyAppearance(state.original.appearance);
  states.delete(content);
}

export function rebaseSettings(content: HTMLElement, next: Settings): void {
  const state = states.get(content);
  if (!state) return;
  // The shell leaves the appearance to this page while it is shown: a draft
  // that took another window's appearance previews it.
  if (rebaseState(state, next)) applyAppearance(state.draft.appearance);
  render(state);
}
