import { describe, expect, it } from 'vitest';
import {
  COMPRESSOR,
  DRIFT_LIMIT,
  GAIN_TIME,
  PreviewSound,
  trackGain,
  TRACK_QUERY,
  type SoundGraph,
  type SoundHost,
  type SoundMedia,
  type Track,
} from '../src/studio/audio';

class FakeParam {
  targets: Array<[number, number, number]> = [];
  constructor(public value: number) {}
  setTargetAtTime(value: number, at: number, constant: number) {
    this.targets.push([value, at, constant]);
    this.value = value;
  }
}

class FakeNode {
  out: FakeNode[] = [];
  constructor(public name: string) {}
  connect(to: FakeNode) {
    this.out.push(to);
  }
  disconnect() {
    this.out = [];
  }
}

class FakeMedia implements SoundMedia {
  currentTime = 0;
  playbackRate = 1;
  paused = true;
  plays = 0;
  play() {
    this.paused = false;
    this.plays++;
  }
  pause() {
    this.paused = true;
  }
}

class FakeVideo extends FakeMedia {
  muted = false;
  volume = 0.5;
  private readonly listeners = new Map<string, Set<() => void>>();
  addEventListener(name: string, f: () => void) {
    if (!this.listeners.has(name)) this.listeners.set(name, new Set());
    this.listeners.get(name)!.add(f);
  }
  removeEventListener(name: string, f: () => void) {
    this.listeners.get(name)?.delete(f);
  }
  emit(name: string) {
    for (const f of this.listeners.get(name) ?? []) f();
  }
  get listening() {
    return [...this.listeners.values()].reduce((n, s) => n + s.size, 0);
  }
}

// A graph that records its nodes, so the chain from a track to the
// speakers can be walked.
function fakeGraph() {
  const destination = new FakeNode('destination');
  const gains: Array<FakeNode & { gain: FakeParam }> = [];
  const sources = new Map<SoundMedia, FakeNode>();
  let compressor: (FakeNode & { threshold: FakeParam; knee: FakeParam; ratio: FakeParam }) | null = null;
  const graph = {
    currentTime: 7,
    destination,
    closed: false,
    createGain: () => {
      const g = Object.assign(new FakeNode(`gain${gains.length}`), { gain: new FakeParam(1) });
      gains.push(g);
      return g;
    },
    createDynamicsCompressor: () => {
      compressor = Object.assign(new FakeNode('compressor'), {
        threshold: new FakeParam(-24),
        knee: new FakeParam(30),
        ratio: new FakeParam(12),
      });
      return compressor;
    },
    createMediaElementSource: (media: SoundMedia) => {
      const n = new FakeNode('source');
      sources.set(media, n);
      return n;
    },
    resume: async () => {},
    close: async () => {
      graph.closed = true;
    },
  };
  return { graph, gains, sources, compressor: () => compressor, destination };
}

function setup(failing: Track[] = []) {
  const video = new FakeVideo();
  const g = fakeGraph();
  const fetched: Track[] = [];
  const released: string[] = [];
  const elements = new Map<string, FakeMedia>();
  let graphs = 0;
  const host: SoundHost = {
    fetchTrack: async (track) => {
      fetched.push(track);
      if (failing.includes(track)) throw new Error('media answered 404');
      return `blob:${TRACK_QUERY[track]}`;
    },
    element: (address) => {
      const m = new FakeMedia();
      elements.set(address, m);
      return m;
    },
    graph: () => {
      graphs++;
      return g.graph as unknown as SoundGraph;
    },
    release: (address) => released.push(address),
  };
  const sound = new PreviewSound(video, host);
  // The gain each track reaches the speakers with: its own gain, then the
  // master and the compressor.
  const chain = (address: string) => {
    const names: string[] = [];
    let node: FakeNode | undefined = g.sources.get(elements.get(address)!);
    while (node) {
      node = node.out[0];
      if (node) names.push(node.name);
    }
    return names;
  };
  return { video, g, sound, fetched, released, elements, chain, graphs: () => graphs };
}

describe('studio preview sound', () => {
  it('turns decibels into gains', () => {
    for (const [db, gain] of [
      [0, 1],
      [-30, 0.0316228],
      [12, 3.9810717],
      [-6, 0.5011872],
      [6, 1.9952623],
    ] as const)
      expect(trackGain(db)).toBeCloseTo(gain, 6);
  });

  it('loads only the tracks the recording has, each through its gain, the master and the limiter', async () => {
    const { sound, fetched, g, chain, video } = setup();
    sound.setGains({ micGain: -6, systemGain: 12 });
    await sound.load({ mic: true, system: false });
    expect(fetched).toEqual(['mic']);
    expect(sound.loadedTracks).toEqual(['mic']);
    expect(chain('blob:studioMic')).toEqual(['gain1', 'gain0', 'compressor', 'destination']);
    const [master, mic] = g.gains;
    expect(mic.gain.value).toBeCloseTo(0.5011872, 6);
    expect(master.gain.value).toBe(video.volume);
    const c = g.compressor()!;
    expect([c.threshold.value, c.knee.value, c.ratio.value]).toEqual([
      COMPRESSOR.threshold,
      COMPRESSOR.knee,
      COMPRESSOR.ratio,
    ]);
    expect(COMPRESSOR).toEqual({ threshold: -1, knee: 0, ratio: 20 });
  });

  it('glides gain changes and follows the review volume as the master', async () => {
    const { sound, g, video } = setup();
    await sound.load({ mic: true, system: true });
    sound.setActive(true);
    sound.setGains({ micGain: 0, systemGain: -30 });
    const [master, mic, system] = g.gains;
    expect(mic.gain.targets.at(-1)).toEqual([1, 7, GAIN_TIME]);
    expect(system.gain.targets.at(-1)![0]).toBeCloseTo(0.0316228, 6);
    expect(system.gain.targets.at(-1)!.slice(1)).toEqual([7, 0.01]);
    video.volume = 0.25;
    video.emit('volumechange');
    expect(master.gain.targets.at(-1)).toEqual([0.25, 7, 0.01]);
  });

  it('mutes the video only while the mix plays, and gives its sound back', async () => {
    const { sound, video } = setup();
    await sound.load({ mic: true, system: false });
    expect(video.muted).toBe(false);
    sound.setActive(true);
    expect(video.muted).toBe(true);
    sound.setActive(true);
    sound.setActive(false);
    expect(video.muted).toBe(false);
    video.muted = true; // the user's own mute stays
    sound.setActive(true);
    sound.setActive(false);
    expect(video.muted).toBe(true);
  });

  it('keeps the video sound when no track can be read', async () => {
    const { sound, video, graphs, fetched } = setup(['mic', 'system']);
    await sound.load({ mic: true, system: true });
    expect(fetched).toEqual(['mic', 'system']);
    sound.setActive(true);
    expect(video.muted).toBe(false);
    expect(graphs()).toBe(0);
  });

  it('plays the tracks that loaded when one fails', async () => {
    const { sound, video } = setup(['mic']);
    await sound.load({ mic: true, system: true });
    expect(sound.loadedTracks).toEqual(['system']);
    sound.setActive(true);
    expect(video.muted).toBe(true);
  });

  it('follows play, pause, rate and position, moving a track only when it drifts too far', async () => {
    const { sound, video, elements } = setup();
    await sound.load({ mic: true, system: false });
    sound.setActive(true);
    const mic = elements.get('blob:studioMic')!;
    video.currentTime = 3;
    video.playbackRate = 1.5;
    video.play();
    video.emit('play');
    expect([mic.paused, mic.currentTime, mic.playbackRate]).toEqual([false, 3, 1.5]);
    const drifts: Array<[number, number]> = [
      [3 + DRIFT_LIMIT - 0.01, 3 + DRIFT_LIMIT - 0.01], // close enough: left alone
      [3 - DRIFT_LIMIT + 0.01, 3 - DRIFT_LIMIT + 0.01],
      [3.5, 3], // too far ahead: back to the video
      [2.8, 3], // too far behind
    ];
    for (const [at, expected] of drifts) {
      mic.currentTime = at;
      video.emit('timeupdate');
      expect(mic.currentTime).toBeCloseTo(expected, 9);
    }
    expect(mic.plays).toBe(1);
    video.pause();
    video.emit('pause');
    expect(mic.paused).toBe(true);
    video.currentTime = 8;
    video.emit('seeked');
    expect([mic.paused, mic.currentTime]).toEqual([true, 8]);
  });

  it('stops following when the preview is off, and lets go of everything at the end', async () => {
    const { sound, video, elements, released, g } = setup();
    await sound.load({ mic: true, system: true });
    sound.setActive(true);
    video.play();
    video.emit('play');
    const mic = elements.get('blob:studioMic')!;
    expect(mic.paused).toBe(false);
    sound.setActive(false);
    expect(mic.paused).toBe(true);
    video.currentTime = 5;
    video.emit('seeked');
    expect(mic.currentTime).toBe(0);
    sound.dispose();
    expect(released.sort()).toEqual(['blob:studioMic', 'blob:studioSystem']);
    expect(video.listening).toBe(0);
    expect(g.graph.closed).toBe(true);
  });

  it('releases tracks that arrive after the panel is gone', async () => {
    const { sound, released, graphs } = setup();
    const loading = sound.load({ mic: true, system: false });
    sound.dispose();
    await loading;
    expect(released).toEqual(['blob:studioMic']);
    expect(graphs()).toBe(0);
  });
});
