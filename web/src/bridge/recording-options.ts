// One model of a recording setup: what `start_recording` receives and what
// recording profiles store. The profiles come typed from the back end (its
// declaration); the normalisers read what comes from elsewhere (the page's
// stored choice, the browser preview's settings copy) and give a valid
// record, unknown values falling back to the defaults.
import type { CommandAnswer } from './commands.generated';

export type RecordingMode = 'video' | 'audio';
export type AreaKind = 'display' | 'window';
export type Destination = 'folder' | 'ask' | 'clipboard';

export interface VideoSettings {
  frameRate: 15 | 30 | 60;
  resolution: 'native' | '1080p' | '720p';
  codec: 'h264' | 'hevc';
  quality: 'sharp' | 'balanced' | 'small';
}

export interface AudioSources {
  systemAudio: boolean;
  microphone: boolean;
  microphoneDeviceId: string | null;
  inputDevice: string | null;
}

export interface CameraOptions {
  enabled: boolean;
  deviceId: string | null;
  shape: 'circle' | 'rounded';
  size: 'small' | 'medium' | 'large';
  mirror: boolean;
  corner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight';
}

export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface AutoUpload {
  destination: string;
  consent: string;
}

export interface RecordingOptions {
  mode: RecordingMode;
  areaKind: AreaKind;
  monitorId: number | null;
  audioSources: AudioSources;
  region: Region | null;
  camera?: CameraOptions;
  editableCursor?: true;
  recordShortcuts?: true;
  separateAudio?: true;
  videoSettings: VideoSettings;
  destination: Destination | null;
  stopAfterMinutes?: number;
  autoUpload?: AutoUpload;
  windowId?: number;
}

// The profiles as the back end keeps them. A profile's `mode` is the text it
// was saved with; the page records only 'video' and 'audio'.
export type RecordingProfiles = CommandAnswer['get_settings']['recordingProfiles'];
export type RecordingProfile = RecordingProfiles['items'][number];
export type StoredRecordingOptions = RecordingProfile['options'];

export const DEFAULT_VIDEO_SETTINGS: VideoSettings = {
  frameRate: 30,
  resolution: 'native',
  codec: 'h264',
  quality: 'balanced',
};
export const DEFAULT_CAMERA_OPTIONS: CameraOptions = {
  enabled: false,
  deviceId: null,
  shape: 'circle',
  size: 'medium',
  mirror: true,
  corner: 'bottomRight',
};
export const NO_AUDIO: AudioSources = {
  systemAudio: false,
  microphone: false,
  microphoneDeviceId: null,
  inputDevice: null,
};
export const EMPTY_PROFILES: RecordingProfiles = { items: [], quickProfile: null };

// The stop-after minutes the view lists besides "Off".
export const STOP_AFTER_CHOICES = [1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 120] as const;

type Raw = Record<string, unknown>;

function isRecord(value: unknown): value is Raw {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function record(value: unknown): Raw {
  return isRecord(value) ? value : {};
}

function oneOf<T>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

export function normalizeVideoSettings(value: unknown): VideoSettings {
  const raw = record(value);
  const d = DEFAULT_VIDEO_SETTINGS;
  return {
    frameRate: oneOf(raw.frameRate, [15, 30, 60] as const, d.frameRate),
    resolution: oneOf(raw.resolution, ['native', '1080p', '720p'] as const, d.resolution),
    codec: oneOf(raw.codec, ['h264', 'hevc'] as const, d.codec),
    quality: oneOf(raw.quality, ['sharp', 'balanced', 'small'] as const, d.quality),
  };
}

// A direct input stands alone: with one chosen, the other sources are off.
export function normalizeAudioSources(value: unknown): AudioSources {
  const raw = record(value);
  const inputDevice = nonEmptyText(raw.inputDevice);
  if (inputDevice) return { ...NO_AUDIO, inputDevice };
  return {
    systemAudio: raw.systemAudio === true,
    microphone: raw.microphone === true,
    microphoneDeviceId: nonEmptyText(raw.microphoneDeviceId),
    inputDevice: null,
  };
}

export function hasAudio(audio: AudioSources): boolean {
  return audio.systemAudio || audio.microphone || audio.inputDevice !== null;
}

// The selection after one change, with the exclusion rule applied.
export function withInputDevice(audio: AudioSources, inputDevice: string | null): AudioSources {
  if (inputDevice) return { ...NO_AUDIO, inputDevice };
  return { ...audio, inputDevice: null };
}

export function withSystemAudio(audio: AudioSources, on: boolean): AudioSources {
  return { ...audio, systemAudio: on, inputDevice: on ? null : audio.inputDevice };
}

export function withMicrophone(audio: AudioSources, on: boolean, deviceId = audio.microphoneDeviceId): AudioSources {
  return { ...audio, microphone: on, microphoneDeviceId: deviceId, inputDevice: on ? null : audio.inputDevice };
}

export function normalizeCameraOptions(value: unknown): CameraOptions {
  const raw = record(value);
  const d = DEFAULT_CAMERA_OPTIONS;
  return {
    enabled: typeof raw.enabled === 'boolean' ? raw.enabled : d.enabled,
    deviceId: nonEmptyText(raw.deviceId),
    shape: oneOf(raw.shape, ['circle', 'rounded'] as const, d.shape),
    size: oneOf(raw.size, ['small', 'medium', 'large'] as const, d.size),
    mirror: typeof raw.mirror === 'boolean' ? raw.mirror : d.mirror,
    corner: oneOf(raw.corner, ['topLeft', 'topRight', 'bottomLeft', 'bottomRight'] as const, d.corner),
  };
}

export function normalizeRegion(value: unknown): Region | null {
  if (value === null || typeof value !== 'object') return null;
  const raw = value as Raw;
  const [x, y, width, height] = [raw.x, raw.y, raw.width, raw.height];
  const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height)) return null;
  if (width < 2 || height < 2) return null;
  return { x, y, width, height };
}

export function normalizeStopAfter(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 1440 ? value : undefined;
}

// The listed stop-after minutes, with a kept value outside the list put in order.
export function stopAfterChoices(current: unknown): number[] {
  const kept = normalizeStopAfter(current);
  const list: number[] = [...STOP_AFTER_CHOICES];
  if (kept !== undefined && !list.includes(kept)) list.push(kept);
  return list.sort((a, b) => a - b);
}

export function normalizeAutoUpload(value: unknown): AutoUpload | undefined {
  const raw = record(value);
  const destination = nonEmptyText(raw.destination);
  const consent = nonEmptyText(raw.consent);
  return destination && consent ? { destination, consent } : undefined;
}

export function normalizeDestination(value: unknown): Destination | null {
  return oneOf(value, ['folder', 'ask', 'clipboard', null] as const, null);
}

export function normalizeRecordingOptions(value: unknown): RecordingOptions {
  const raw = record(value);
  const mode: RecordingMode = raw.mode === 'audio' ? 'audio' : 'video';
  const areaKind: AreaKind = mode === 'video' && raw.areaKind === 'window' ? 'window' : 'display';
  const onDisplay = mode === 'video' && areaKind === 'display';
  const monitor = raw.monitorId;
  const options: RecordingOptions = {
    mode,
    areaKind,
    monitorId: onDisplay && typeof monitor === 'number' && Number.isInteger(monitor) && monitor >= 0 ? monitor : null,
    audioSources: normalizeAudioSources(raw.audioSources),
    region: onDisplay ? normalizeRegion(raw.region) : null,
    videoSettings: normalizeVideoSettings(raw.videoSettings),
    destination: normalizeDestination(raw.destination),
  };
  // Only a record carries camera settings; any other value means none were given.
  if (isRecord(raw.camera)) options.camera = normalizeCameraOptions(raw.camera);
  if (raw.editableCursor === true) options.editableCursor = true;
  if (raw.recordShortcuts === true) options.recordShortcuts = true;
  if (raw.separateAudio === true) options.separateAudio = true;
  const stopAfter = normalizeStopAfter(raw.stopAfterMinutes);
  if (stopAfter !== undefined) options.stopAfterMinutes = stopAfter;
  const upload = normalizeAutoUpload(raw.autoUpload);
  if (upload) options.autoUpload = upload;
  return options;
}

export function normalizeRecordingProfiles(value: unknown): RecordingProfiles {
  const raw = record(value);
  const items: Array<{ name: string; options: RecordingOptions }> = [];
  for (const entry of Array.isArray(raw.items) ? raw.items : []) {
    const item = record(entry);
    const name = item.name;
    if (typeof name !== 'string' || name.trim() === '' || items.some((p) => p.name === name)) continue;
    const mode = record(item.options).mode;
    if (mode !== 'video' && mode !== 'audio') continue;
    items.push({ name, options: normalizeRecordingOptions(item.options) });
  }
  const quick = raw.quickProfile;
  return { items, quickProfile: typeof quick === 'string' && items.some((p) => p.name === quick) ? quick : null };
}
