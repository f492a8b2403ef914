// The recording page as the main window mounts it. Returns the dispose
// function; options are present when the back end asked for a setup.
import { effect } from '@preact/signals';
import { render } from 'preact';
import { isShell, type StoredRecordingOptions } from '../bridge';
import { desktopEnvironment } from './environment';
import { createRecordingModel } from './model';
import { RecordingPage } from './view';
import probeClip from './recording-hevc.mp4';
import '../styles/recording.css';

export {
  elapsedLabel,
  formatBytes,
  loadStoredChoice,
  monitorLabel,
  resolveChoice,
  resolveProfileChoice,
  RESTART_COMMAND,
} from './choice';

// Whether this web view can play HEVC, learnt once per page.
let hevcPlayback: Promise<boolean> | null = null;

function probeHevcPlayback(): Promise<boolean> {
  hevcPlayback ??= new Promise<boolean>((resolve) => {
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    video.hidden = true;
    const done = (ok: boolean) => {
      window.clearTimeout(timer);
      video.remove();
      resolve(ok);
    };
    const timer = window.setTimeout(() => done(false), 3500);
    video.addEventListener('loadeddata', () => done(video.videoWidth > 0), { once: true });
    video.addEventListener('error', () => done(false), { once: true });
    video.src = probeClip;
    document.body.append(video);
  });
  return hevcPlayback;
}

export function mountRecording(container: HTMLElement, requested: StoredRecordingOptions | null = null): () => void {
  const rec = createRecordingModel(desktopEnvironment(), requested);
  if (isShell) rec.mount();
  // The probe runs the first time HEVC is chosen on a device that records it.
  const stopProbe = effect(() => {
    const sources = rec.state.sources.value;
    if (!sources?.canRecordHevc || rec.state.choice.value.videoSettings.codec !== 'hevc') return;
    void probeHevcPlayback().then(rec.setHevcPlayback);
  });
  render(<RecordingPage rec={rec} />, container);
  return () => {
    stopProbe();
    rec.dispose();
    render(null, container);
  };
}
