// The camera bubble page: the live camera in a round or rounded frame that
// the user can drag within the recorded area.
import './camera.css';
import '../bridge/focus-keeper';
import '../bridge/field-names';
import { invoke } from '../bridge/shell';
import { attachDrag, runBubble, type CameraConfig } from './bubble';

const bubble = document.getElementById('camera-bubble');
const video = document.getElementById('camera-video') as HTMLVideoElement | null;
if (bubble && video) {
  const root = document.documentElement;
  const apply = (config: CameraConfig) => {
    root.dataset.shape = config.shape;
    if (config.mirror) root.dataset.mirror = '';
    bubble.setAttribute('role', 'img');
    bubble.setAttribute('aria-label', config.label);
  };
  attachDrag(bubble, {
    invoke,
    frame: (run) => requestAnimationFrame(run),
    marking: (dragging) => {
      if (dragging) root.dataset.dragging = '';
      else delete root.dataset.dragging;
    },
  });
  void runBubble({ invoke, media: navigator.mediaDevices, video, apply });
}
