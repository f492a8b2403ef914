import type { CommandAnswer, Invoke } from '../bridge/shell';
// The camera bubble's page logic: find the chosen camera, open it, tell the
// app once whether it shows a picture or why not, and move the window with
// the pointer. The page itself (page.ts) only wires these to the document.

export type FailureKind = 'access' | 'notFound' | 'busy' | 'failed' | 'lost';

// The bubble's look and camera, as the app answers them to the bubble window.
export type CameraConfig = NonNullable<CommandAnswer['camera_bubble_config']>;

export type { Invoke };

// What the page uses of navigator.mediaDevices.
export interface MediaSource {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  enumerateDevices(): Promise<Array<Pick<MediaDeviceInfo, 'deviceId' | 'kind' | 'label'>>>;
}

const ACCESS = new Set(['NotAllowedError', 'SecurityError', 'PermissionDeniedError']);
const NOT_FOUND = new Set(['NotFoundError', 'OverconstrainedError', 'DevicesNotFoundError']);
const BUSY = new Set(['NotReadableError', 'TrackStartError', 'AbortError']);

export function failureKind(error: unknown): Exclude<FailureKind, 'lost'> {
  const name = typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
  if (typeof name !== 'string') return 'failed';
  if (ACCESS.has(name)) return 'access';
  if (NOT_FOUND.has(name)) return 'notFound';
  if (BUSY.has(name)) return 'busy';
  return 'failed';
}

function notConnected(): Error {
  const error = new Error('camera not connected');
  error.name = 'NotFoundError';
  return error;
}

// The input labelled `name`, else the first labelled `name (…)`.
export function pickCamera(
  inputs: ReadonlyArray<Pick<MediaDeviceInfo, 'deviceId' | 'kind' | 'label'>>,
  name: string,
): string | undefined {
  const video = inputs.filter((d) => d.kind === 'videoinput');
  return (video.find((d) => d.label === name) ?? video.find((d) => d.label.startsWith(`${name} (`)))?.deviceId;
}

const IDEAL = { width: { ideal: 1280 }, height: { ideal: 720 } };

function stop(stream: MediaStream | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}

function deviceOf(stream: MediaStream): string | undefined {
  return stream.getVideoTracks()[0]?.getSettings?.().deviceId;
}

// The stream of the chosen camera (`device` is its name), or the default one.
export async function openCamera(media: MediaSource, device: string | null): Promise<MediaStream> {
  if (device === null) return media.getUserMedia({ video: { ...IDEAL }, audio: false });
  const open = (id: string) => media.getUserMedia({ video: { ...IDEAL, deviceId: { exact: id } }, audio: false });
  const inputs = (await media.enumerateDevices()).filter((d) => d.kind === 'videoinput');
  if (inputs.every((d) => d.label !== '')) {
    const picked = pickCamera(inputs, device);
    if (picked === undefined) throw notConnected();
    return open(picked);
  }
  // Names stay hidden until the camera was allowed once: open the default
  // camera to reveal them, then look again.
  let first: MediaStream | undefined;
  let firstError: unknown;
  try {
    first = await media.getUserMedia({ video: { ...IDEAL }, audio: false });
  } catch (error) {
    firstError = error;
  }
  const picked = pickCamera(await media.enumerateDevices(), device);
  if (picked === undefined) {
    stop(first);
    throw firstError ?? notConnected();
  }
  if (first && deviceOf(first) === picked) return first;
  stop(first);
  return open(picked);
}

// What the page needs of its video element.
export interface VideoLike {
  srcObject: MediaProvider | null;
  readyState: number;
  play(): Promise<void>;
  addEventListener(type: 'loadeddata', listener: () => void, options: { once: true }): void;
}

const HAVE_CURRENT_DATA = 2;

function firstFrame(video: VideoLike): Promise<void> {
  if (video.readyState >= HAVE_CURRENT_DATA) return Promise.resolve();
  return new Promise((resolve) => video.addEventListener('loadeddata', () => resolve(), { once: true }));
}

// Runs the bubble: configuration, camera, first picture, ready. Every
// failure stops the tracks and is reported once; later ones are dropped.
export async function runBubble(deps: {
  invoke: Invoke;
  media: MediaSource | undefined;
  video: VideoLike;
  apply: (config: CameraConfig) => void;
}): Promise<void> {
  let config: CameraConfig | null;
  try {
    config = await deps.invoke('camera_bubble_config');
  } catch {
    return;
  }
  if (config === null) return;
  deps.apply(config);

  let stream: MediaStream | undefined;
  let reported = false;
  const fail = (kind: FailureKind) => {
    if (reported) return;
    reported = true;
    stop(stream);
    void deps.invoke('camera_bubble_failed', { kind }).catch(() => undefined);
  };
  try {
    if (!deps.media) throw new Error('media capture is off');
    stream = await openCamera(deps.media, config.device);
  } catch (error) {
    fail(failureKind(error));
    return;
  }
  for (const track of stream.getVideoTracks()) track.addEventListener('ended', () => fail('lost'));
  try {
    deps.video.srcObject = stream;
    await deps.video.play();
    await firstFrame(deps.video);
  } catch (error) {
    fail(failureKind(error));
    return;
  }
  if (!reported) void deps.invoke('camera_bubble_ready').catch(() => fail('failed'));
}

// The drag of the window: primary press captures the pointer and starts,
// moves go at most once per animation frame, release or cancel ends.
export function attachDrag(
  target: EventTarget & {
    setPointerCapture?(id: number): void;
    releasePointerCapture?(id: number): void;
  },
  deps: {
    invoke: Invoke;
    frame: (run: () => void) => void;
    marking: (dragging: boolean) => void;
  },
): void {
  let pointer: number | null = null;
  let queued = false;
  const send = (phase: 'start' | 'move' | 'end') =>
    void deps.invoke('camera_bubble_drag', { phase }).catch(() => undefined);
  target.addEventListener('pointerdown', (event) => {
    const e = event as PointerEvent;
    if (e.button !== 0 || pointer !== null) return;
    pointer = e.pointerId;
    target.setPointerCapture?.(e.pointerId);
    deps.marking(true);
    send('start');
  });
  target.addEventListener('pointermove', (event) => {
    if (pointer === null || (event as PointerEvent).pointerId !== pointer || queued) return;
    queued = true;
    deps.frame(() => {
      queued = false;
      if (pointer !== null) send('move');
    });
  });
  const end = (event: Event) => {
    const id = (event as PointerEvent).pointerId;
    if (pointer === null || id !== pointer) return;
    pointer = null;
    target.releasePointerCapture?.(id);
    deps.marking(false);
    send('end');
  };
  target.addEventListener('pointerup', end);
  target.addEventListener('pointercancel', end);
  target.addEventListener('contextmenu', (event) => event.preventDefault());
}
