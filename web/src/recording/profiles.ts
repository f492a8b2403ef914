// The saved setups: save, rename, delete, the quick recording's profile,
// and applying one to the setup. A profile saved or renamed becomes the
// chosen one.
import { batch } from '@preact/signals';
import { translate } from '../bridge';
import { optionsOfChoice, resolveProfileChoice } from './choice';
import type { DeviceChanges } from './devices';
import {
  isBusy,
  isLocked,
  isPending,
  setCamera,
  said,
  setChoice,
  showError,
  type Core,
  type RecordingSignals,
} from './state';
import type { WindowList } from './windows';

export interface ProfileChanges {
  chooseProfile(name: string): void;
  saveProfile(name: string): Promise<boolean>;
  renameProfile(name: string, replacement: string): Promise<boolean>;
  deleteProfile(name: string): Promise<boolean>;
  setQuickProfile(name: string | null): Promise<boolean>;
  applyProfile(name: string): Promise<void>;
}

export function profileChanges(core: Core, devices: DeviceChanges, windows: WindowList): ProfileChanges {
  const { env, s } = core;
  // The error a refused edit showed: an edit that then succeeds takes it away.
  let refusal: RecordingSignals['error']['value'] = null;

  async function editProfiles(edit: Record<string, unknown>): Promise<boolean> {
    if (s.profileBusy.value || isBusy(core) || isPending(core)) return false;
    s.profileBusy.value = true;
    try {
      const answer = await env.call('edit_recording_profiles', { edit });
      if (core.disposed) return false;
      batch(() => {
        s.profiles.value = answer;
        if (!answer.items.some((p) => p.name === s.chosenProfile.value)) s.chosenProfile.value = '';
        if (refusal !== null && s.error.value === refusal) s.error.value = null;
        refusal = null;
      });
      return true;
    } catch (error) {
      showError(core, error);
      refusal = s.error.value;
      return false;
    } finally {
      if (!core.disposed) s.profileBusy.value = false;
    }
  }

  async function editAndChoose(edit: Record<string, unknown>, chosen: string): Promise<boolean> {
    const ok = await editProfiles(edit);
    if (ok) s.chosenProfile.value = chosen;
    return ok;
  }

  function saveProfile(name: string): Promise<boolean> {
    const options = optionsOfChoice(s.choice.value, s.cameraInfo.value?.supported ? s.camera.value : null, null);
    if (options.destination === null) options.destination = s.settingsDestination.value;
    return editAndChoose({ action: 'save', name: name.trim(), options }, name.trim());
  }

  async function deleteProfile(name: string): Promise<boolean> {
    if (!(await env.confirm(translate('rec.profileDeleteConfirm', { name }), translate('rec.delete')))) return false;
    return editProfiles({ action: 'delete', name });
  }

  async function applyProfile(name: string): Promise<void> {
    const profile = s.profiles.value.items.find((p) => p.name === name);
    const sources = s.sources.value;
    if (!profile || !sources || isLocked(core)) return;
    const next = resolveProfileChoice(profile.options, sources);
    if (!next) {
      showError(core, said('rec.profileUnavailable'));
      return;
    }
    windows.close();
    batch(() => {
      s.error.value = null;
      setChoice(core, { ...next, audioSources: s.choice.value.audioSources });
      if (profile.options.camera) setCamera(core, profile.options.camera);
    });
    await devices.changeAudio(
      next.audioSources,
      next.audioSources.microphone && !s.choice.value.audioSources.microphone,
    );
    if (next.area === 'window') void windows.open();
  }

  return {
    chooseProfile: (name) => {
      s.chosenProfile.value = name;
    },
    saveProfile,
    renameProfile: (name, replacement) =>
      editAndChoose({ action: 'rename', name, replacement: replacement.trim() }, replacement.trim()),
    deleteProfile,
    setQuickProfile: (name) => editProfiles({ action: 'setQuick', name }),
    applyProfile,
  };
}
