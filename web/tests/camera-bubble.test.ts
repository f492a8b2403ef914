import { describe, expect, it, vi } from 'vitest';
import { asInvoke } from './fake-invoke';
import {
  attachDrag,
  failureKind,
  openCamera,
  pickCamera,
  runBubble,
  type CameraConfig,
  type MediaSource,
  type VideoLike,
} from '../src/camera/bubble';

type Device = { deviceId: string; kind: MediaDeviceKind; label: string };

// A stream of one video track that remembers being stopped and can end.
function fakeStream(deviceId: string) {
  const track = new EventTarget() as EventTarget & {
    stopped: boolean;
    stop(): void;
    getSettings(): { deviceId: string };
  };
  track.stopped = false;
  track.stop = () => {
    track.stopped = true;
  };
  track.getSettings = () => ({ deviceId });
  const stream = { getTracks: () => [track], getVideoTracks: () => [track] } as unknown as MediaStream;
  return { stream, track };
}

function namedError(name: string): Error {
  const error = new Error(name);
  error.name = name;
  return error;
}

// Cameras whose names show only after the first opening, like a browser
// before access was given.
function fakeMedia(options: { devices: Device[]; hiddenUntilOpened?: boolean; fail?: string }) {
  let opened = false;
  const streams: ReturnType<typeof fakeStream>[] = [];
  const media: MediaSource & { asked: MediaStreamConstraints[] } = {
    asked: [],
    async enumerateDevices() {
      return options.devices.map((d) => (options.hiddenUntilOpened && !opened ? { ...d, label: '' } : d));
    },
    async getUserMedia(constraints) {
      media.asked.push(constraints);
      if (options.fail) throw namedError(options.fail);
      opened = true;
      const wanted = (constraints.video as { deviceId?: { exact: string } }).deviceId?.exact;
      const made = fakeStream(wanted ?? options.devices[0]?.deviceId ?? 'default');
      streams.push(made);
      return made.stream;
    },
  };
  return { media, streams };
}

const cams: Device[] = [
  { deviceId: 'a', kind: 'audioinput', label: 'Desk Cam' },
  { deviceId: 'v1', kind: 'videoinput', label: 'Integrated Camera' },
  { deviceId: 'v2', kind: 'videoinput', label: 'Desk Cam (046d:0825)' },
  { deviceId: 'v3', kind: 'videoinput', label: 'Desk Cam (second)' },
];

describe('failureKind', () => {
  it.each([
    ['NotAllowedError', 'access'],
    ['SecurityError', 'access'],
    ['PermissionDeniedError', 'access'],
    ['NotFoundError', 'notFound'],
    ['OverconstrainedError', 'notFound'],
    ['DevicesNotFoundError', 'notFound'],
    ['NotReadableError', 'busy'],
    ['TrackStartError', 'busy'],
    ['AbortError', 'busy'],
    ['TypeError', 'failed'],
  ])('%s is %s', (name, kind) => {
    expect(failureKind(namedError(name))).toBe(kind);
  });
  it('something without a name is failed', () => {
    expect(failureKind('broken')).toBe('failed');
  });
});

describe('pickCamera', () => {
  it.each([
    ['Integrated Camera', 'v1'],
    ['Desk Cam', 'v2'], // the first with a suffix; the audio input of that name does not count
    ['Desk', undefined], // a prefix without " (" is another camera
    ['integrated camera', undefined],
  ])('%s picks %s', (name, id) => {
    expect(pickCamera(cams, name)).toBe(id);
  });
});

describe('openCamera', () => {
  it('opens the default camera without a device', async () => {
    const { media } = fakeMedia({ devices: cams });
    await openCamera(media, null);
    expect(media.asked).toEqual([{ video: { width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false }]);
  });

  it('opens the named camera by its id when names show', async () => {
    const { media } = fakeMedia({ devices: cams });
    const stream = await openCamera(media, 'Desk Cam');
    expect(stream.getVideoTracks()[0].getSettings().deviceId).toBe('v2');
    expect(media.asked).toHaveLength(1);
  });

  it('keeps the first stream when the revealed name is the default camera', async () => {
    const { media, streams } = fakeMedia({ devices: cams.slice(1), hiddenUntilOpened: true });
    await openCamera(media, 'Integrated Camera');
    expect(media.asked).toHaveLength(1);
    expect(streams[0].track.stopped).toBe(false);
  });

  it('stops the first stream and opens the named one when it is another', async () => {
    const { media, streams } = fakeMedia({ devices: cams.slice(1), hiddenUntilOpened: true });
    const stream = await openCamera(media, 'Desk Cam');
    expect(streams[0].track.stopped).toBe(true);
    expect(stream.getVideoTracks()[0].getSettings().deviceId).toBe('v2');
  });

  it('a camera that is not there is not found', async () => {
    const { media } = fakeMedia({ devices: cams });
    await expect(openCamera(media, 'Gone Cam')).rejects.toMatchObject({ name: 'NotFoundError' });
  });

  it('with hidden names the first opening error counts', async () => {
    const { media } = fakeMedia({ devices: cams, hiddenUntilOpened: true, fail: 'NotAllowedError' });
    await expect(openCamera(media, 'Desk Cam')).rejects.toMatchObject({ name: 'NotAllowedError' });
  });
});

function fakeVideo(options: { playError?: string; readyState?: number } = {}) {
  const listeners: Array<() => void> = [];
  const video: VideoLike & { frame(): void } = {
    srcObject: null,
    readyState: options.readyState ?? 0,
    async play() {
      if (options.playError) throw namedError(options.playError);
    },
    addEventListener(_type, listener) {
      listeners.push(listener);
    },
    frame() {
      video.readyState = 2;
      listeners.splice(0).forEach((l) => l());
    },
  };
  return video;
}

const config: CameraConfig = { device: 'Desk Cam', shape: 'circle', mirror: true, label: 'Camera bubble' };

function recorder(answerConfig: CameraConfig | null = config) {
  const calls: Array<[string, unknown]> = [];
  const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
    calls.push([command, args]);
    return (command === 'camera_bubble_config' ? answerConfig : null) as never;
  });
  return { calls, invoke: asInvoke(invoke) };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('runBubble', () => {
  it('stays empty without a configuration', async () => {
    const { calls, invoke } = recorder(null);
    const apply = vi.fn();
    await runBubble({ invoke, media: fakeMedia({ devices: cams }).media, video: fakeVideo(), apply });
    expect(apply).not.toHaveBeenCalled();
    expect(calls.map(([c]) => c)).toEqual(['camera_bubble_config']);
  });

  it('is ready once the first picture is there', async () => {
    const { calls, invoke } = recorder();
    const video = fakeVideo();
    const apply = vi.fn();
    const running = runBubble({ invoke, media: fakeMedia({ devices: cams }).media, video, apply });
    await settled();
    expect(calls.map(([c]) => c)).toEqual(['camera_bubble_config']);
    video.frame();
    await running;
    expect(apply).toHaveBeenCalledWith(config);
    expect(video.srcObject).not.toBeNull();
    expect(calls.map(([c]) => c)).toEqual(['camera_bubble_config', 'camera_bubble_ready']);
  });

  it.each([
    [
      'no such camera',
      { devices: cams.filter((d) => d.label !== 'Desk Cam (046d:0825)' && d.deviceId !== 'v3') },
      {},
      'notFound',
    ],
    ['access refused', { devices: cams, fail: 'NotAllowedError' }, {}, 'access'],
    ['camera busy', { devices: cams, fail: 'NotReadableError' }, {}, 'busy'],
    ['play refused', { devices: cams }, { playError: 'NotAllowedError' }, 'access'],
  ] as const)('%s reports %s once', async (_what, mediaOptions, videoOptions, kind) => {
    const { calls, invoke } = recorder();
    await runBubble({ invoke, media: fakeMedia(mediaOptions).media, video: fakeVideo(videoOptions), apply: () => {} });
    expect(calls.filter(([c]) => c !== 'camera_bubble_config')).toEqual([['camera_bubble_failed', { kind }]]);
  });

  it('without media capture the camera failed', async () => {
    const { calls, invoke } = recorder();
    await runBubble({ invoke, media: undefined, video: fakeVideo(), apply: () => {} });
    expect(calls.at(-1)).toEqual(['camera_bubble_failed', { kind: 'failed' }]);
  });

  it('a track that ends reports lost, and only the first failure', async () => {
    const { calls, invoke } = recorder();
    const { media, streams } = fakeMedia({ devices: cams });
    await runBubble({ invoke, media, video: fakeVideo({ readyState: 4 }), apply: () => {} });
    const { track } = streams[0];
    track.dispatchEvent(new Event('ended'));
    track.dispatchEvent(new Event('ended'));
    expect(calls.map(([c, a]) => [c, a])).toEqual([
      ['camera_bubble_config', undefined],
      ['camera_bubble_ready', undefined],
      ['camera_bubble_failed', { kind: 'lost' }],
    ]);
    expect(track.stopped).toBe(true);
  });
});

describe('attachDrag', () => {
  function pointer(type: string, init: { button?: number; pointerId?: number } = {}) {
    const event = new Event(type, { cancelable: true }) as Event & { button: number; pointerId: number };
    event.button = init.button ?? 0;
    event.pointerId = init.pointerId ?? 1;
    return event;
  }

  it('starts on a primary press, moves once per frame and ends on release', () => {
    const target = Object.assign(new EventTarget(), { setPointerCapture: vi.fn(), releasePointerCapture: vi.fn() });
    const phases: unknown[] = [];
    const frames: Array<() => void> = [];
    const marks: boolean[] = [];
    attachDrag(target, {
      invoke: asInvoke(async (_c, args) => {
        phases.push(args?.phase);
        return null;
      }),
      frame: (run) => frames.push(run),
      marking: (dragging) => marks.push(dragging),
    });
    target.dispatchEvent(pointer('pointermove')); // nothing before a press
    target.dispatchEvent(pointer('pointerdown', { button: 2 })); // not the primary button
    target.dispatchEvent(pointer('pointerdown'));
    target.dispatchEvent(pointer('pointermove'));
    target.dispatchEvent(pointer('pointermove'));
    target.dispatchEvent(pointer('pointermove', { pointerId: 7 })); // another pointer
    frames.splice(0).forEach((run) => run());
    target.dispatchEvent(pointer('pointermove'));
    frames.splice(0).forEach((run) => run());
    target.dispatchEvent(pointer('pointercancel'));
    target.dispatchEvent(pointer('pointerup'));
    expect(phases).toEqual(['start', 'move', 'move', 'end']);
    expect(marks).toEqual([true, false]);
    expect(target.setPointerCapture).toHaveBeenCalledWith(1);
    expect(target.releasePointerCapture).toHaveBeenCalledWith(1);
    const menu = pointer('contextmenu');
    target.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
  });
});
