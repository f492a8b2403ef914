// The audio inputs and the camera. An audio change goes to the back end
// first (it may ask for microphone access) and is kept only once it took.
import { batch } from '@preact/signals';
import { withInputDevice, withMicrophone, withSystemAudio, type AudioSources, type CameraOptions } from '../bridge';
import type { SourceReading } from './sources';
import { isLocked, setCamera, setChoice, showError, type Core } from './state';

export interface DeviceChanges {
  changeAudio(next: AudioSources, requestMicrophone: boolean): Promise<void>;
  setSystemAudio(on: boolean): Promise<void>;
  setMicrophone(on: boolean): Promise<void>;
  setMicrophoneDevice(id: string | null): Promise<void>;
  setInputDevice(name: string | null): Promise<void>;
  setCameraOn(on: boolean): Promise<void>;
  setCameraOption(patch: Partial<CameraOptions>): void;
  openSettings(which: 'camera' | 'microphone' | 'screen'): Promise<void>;
}

export function deviceChanges(core: Core, sources: SourceReading): DeviceChanges {
  const { env, s } = core;

  async function changeAudio(next: AudioSources, requestMicrophone: boolean): Promise<void> {
    if (s.audioBusy.value || isLocked(core)) return;
    s.audioBusy.value = true;
    sources.noteAudioChange();
    try {
      const answer = await env.call('set_recording_audio', { audio: next, requestMicrophone });
      if (core.disposed) return;
      batch(() => {
        setChoice(core, { ...s.choice.value, audioSources: next });
        sources.audioTaken(next, next.microphone ? answer : null);
      });
    } catch (error) {
      showError(core, error);
    } finally {
      if (!core.disposed) s.audioBusy.value = false;
    }
  }

  async function setCameraOn(on: boolean): Promise<void> {
    if (isLocked(core)) return;
    if (!on) {
      batch(() => {
        setCamera(core, { ...s.camera.value, enabled: false });
        s.cameraProblem.value = null;
      });
      return;
    }
    const info = await sources.readCameras(true);
    if (!info || core.disposed) return;
    if (info.access === 'denied') s.cameraProblem.value = 'access';
    else if ((info.access === 'granted' || info.access === 'unknown') && info.cameras.length === 0)
      s.cameraProblem.value = 'notFound';
    else {
      batch(() => {
        s.cameraProblem.value = null;
        setCamera(core, { ...s.camera.value, enabled: true });
      });
    }
  }

  async function openSettings(which: 'camera' | 'microphone' | 'screen'): Promise<void> {
    const command =
      which === 'camera'
        ? 'open_recording_camera_settings'
        : which === 'microphone'
          ? 'open_recording_microphone_settings'
          : 'open_screen_recording_settings';
    try {
      await env.call(command);
    } catch (error) {
      showError(core, error);
    }
  }

  const audio = () => s.choice.value.audioSources;
  return {
    changeAudio,
    setSystemAudio: (on) => changeAudio(withSystemAudio(audio(), on), false),
    setMicrophone: (on) => changeAudio(withMicrophone(audio(), on), on),
    setMicrophoneDevice: (id) => changeAudio(withMicrophone(audio(), true, id), false),
    setInputDevice: (name) => changeAudio(withInputDevice(audio(), name), false),
    setCameraOn,
    setCameraOption: (patch) => {
      if (!isLocked(core)) setCamera(core, { ...s.camera.value, ...patch });
    },
    openSettings,
  };
}
