// The preview's sound: the recording's separate microphone and system
// tracks, each through its own gain, then the review's volume and a limiter,
// played in step with the video while the video itself is muted. The nodes
// and elements are injected, so the mixing is tested without a browser.

export type Track = 'mic' | 'system';
export const TRACK_QUERY: Record<Track, string> = { mic: 'studioMic', system: 'studioSystem' };

// A track further than this from the video is moved back to it.
export const DRIFT_LIMIT = 0.12;
// Gains glide to a new value with this time constant (seconds).
export const GAIN_TIME = 0.01;
export const COMPRESSOR = { threshold: -1, knee: 0, ratio: 20 } as const;

export const trackGain = (db: number) => 10 ** (db / 20);

interface Param {
  value: number;
  setTargetAtTime(value: number, at: number, constant: number): unknown;
}
export interface SoundNode {
  connect(to: never): unknown;
  disconnect(): void;
}
export interface GainLike extends SoundNode {
  gain: Param;
}
export interface CompressorLike extends SoundNode {
  threshold: Param;
  knee: Param;
  ratio: Param;
}
export interface SoundMedia {
  currentTime: number;
  playbackRate: number;
  readonly paused: boolean;
  play(): Promise<void> | void;
  pause(): void;
}
export interface SoundGraph {
  readonly currentTime: number;
  readonly destination: unknown;
  createGain(): GainLike;
  createDynamicsCompressor(): CompressorLike;
  createMediaElementSource(media: never): SoundNode;
  resume(): Promise<void>;
  close(): Promise<void>;
}
export interface PreviewVideo extends SoundMedia {
  muted: boolean;
  volume: number;
  addEventListener(name: string, f: () => void): void;
  removeEventListener(name: string, f: () => void): void;
}
export interface SoundHost {
  // The track's bytes as an address its element can play; throws when the
  // track cannot be read.
  fetchTrack(track: Track): Promise<string>;
  element(address: string): SoundMedia;
  graph(): SoundGraph;
  release(address: string): void;
}

const VIDEO_EVENTS = ['play', 'pause', 'seeked', 'seeking', 'ratechange', 'timeupdate', 'volumechange'];

interface Loaded {
  track: Track;
  address: string;
  media: SoundMedia;
  gain: GainLike;
}

export class PreviewSound {
  private tracks: Loaded[] = [];
  private graph: SoundGraph | null = null;
  private master: GainLike | null = null;
  private active = false;
  private gains = { micGain: 0, systemGain: 0 };
  private ownMuted: boolean | null = null;
  private disposed = false;
  private readonly onVideo = () => this.follow();

  constructor(
    private readonly video: PreviewVideo,
    private readonly host: SoundHost,
  ) {}

  // Reads the tracks that exist; one that fails to load is left out, and
  // the video keeps its own sound when none loads.
  async load(exists: { mic: boolean; system: boolean }): Promise<void> {
    const wanted = (['mic', 'system'] as const).filter((t) => exists[t]);
    const read = await Promise.all(
      wanted.map((track) =>
        this.host.fetchTrack(track).then(
          (a) => ({ track, address: a }),
          () => null,
        ),
      ),
    );
    const got = read.filter((r): r is { track: Track; address: string } => r !== null);
    if (this.disposed) {
      for (const r of got) this.host.release(r.address);
      return;
    }
    if (got.length === 0) return;
    const graph = (this.graph = this.host.graph());
    const compressor = graph.createDynamicsCompressor();
    compressor.threshold.value = COMPRESSOR.threshold;
    compressor.knee.value = COMPRESSOR.knee;
    compressor.ratio.value = COMPRESSOR.ratio;
    compressor.connect(graph.destination as never);
    const master = (this.master = graph.createGain());
    master.gain.value = this.video.volume;
    master.connect(compressor as never);
    this.tracks = got.map(({ track, address }) => {
      const media = this.host.element(address);
      const gain = graph.createGain();
      gain.gain.value = trackGain(this.db(track));
      graph.createMediaElementSource(media as never).connect(gain as never);
      gain.connect(master as never);
      return { track, address, media, gain };
    });
    for (const name of VIDEO_EVENTS) this.video.addEventListener(name, this.onVideo);
    this.apply();
  }

  get loadedTracks(): Track[] {
    return this.tracks.map((t) => t.track);
  }

  setGains(audio: { micGain: number; systemGain: number }): void {
    this.gains = { micGain: audio.micGain, systemGain: audio.systemGain };
    if (!this.graph) return;
    for (const t of this.tracks)
      t.gain.gain.setTargetAtTime(trackGain(this.db(t.track)), this.graph.currentTime, GAIN_TIME);
  }

  // The mix plays only while the preview is on; otherwise the video has
  // its own sound back.
  setActive(on: boolean): void {
    this.active = on;
    this.apply();
  }

  // Keeps the tracks with the video: its play state, rate and position, and
  // the review's volume as the master gain.
  follow(): void {
    if (!this.active || !this.graph || !this.master) return;
    const video = this.video;
    this.master.gain.setTargetAtTime(video.volume, this.graph.currentTime, GAIN_TIME);
    for (const { media } of this.tracks) {
      if (media.playbackRate !== video.playbackRate) media.playbackRate = video.playbackRate;
      if (Math.abs(media.currentTime - video.currentTime) > DRIFT_LIMIT) media.currentTime = video.currentTime;
      if (video.paused) {
        if (!media.paused) media.pause();
      } else if (media.paused) {
        void this.graph.resume().catch(() => {});
        void Promise.resolve(media.play()).catch(() => {});
      }
    }
  }

  dispose(): void {
    this.disposed = true;
    this.setActive(false);
    for (const name of VIDEO_EVENTS) this.video.removeEventListener(name, this.onVideo);
    for (const t of this.tracks) this.host.release(t.address);
    this.tracks = [];
    void this.graph?.close().catch(() => {});
    this.graph = null;
  }

  private db(track: Track): number {
    return track === 'mic' ? this.gains.micGain : this.gains.systemGain;
  }

  private apply(): void {
    const mixing = this.active && this.tracks.length > 0;
    if (mixing && this.ownMuted === null) {
      this.ownMuted = this.video.muted;
      this.video.muted = true;
    } else if (!mixing && this.ownMuted !== null) {
      this.video.muted = this.ownMuted;
      this.ownMuted = null;
    }
    if (mixing) this.follow();
    else for (const { media } of this.tracks) if (!media.paused) media.pause();
  }
}
