import { describe, expect, it } from 'vitest';
import {
  normalizeAudioSources,
  normalizeCameraOptions,
  normalizeRecordingOptions,
  normalizeRecordingProfiles,
  normalizeVideoSettings,
  stopAfterChoices,
  withInputDevice,
  withMicrophone,
  withSystemAudio,
  NO_AUDIO,
} from '../src/bridge/recording-options';
import { normalizeSettings } from '../src/bridge/settings';

const video = { frameRate: 30, resolution: 'native', codec: 'h264', quality: 'balanced' };
const silent = { systemAudio: false, microphone: false, microphoneDeviceId: null, inputDevice: null };
const base = {
  mode: 'video',
  areaKind: 'display',
  monitorId: null,
  audioSources: silent,
  region: null,
  videoSettings: video,
  destination: null,
};

describe('normalising recording options', () => {
  it.each([
    ['anything that is not a record', 'video', base],
    ['an unknown mode', { mode: 'gif' }, base],
    ['a full-screen recording', { mode: 'video', monitorId: 2 }, { ...base, monitorId: 2 }],
    ['a negative or fractional monitor', { mode: 'video', monitorId: 1.5 }, base],
    [
      'a region of width 1',
      { mode: 'video', monitorId: 0, region: { x: 0, y: 0, width: 1, height: 50 } },
      { ...base, monitorId: 0 },
    ],
    ['a region with a non-finite side', { mode: 'video', region: { x: 0, y: Infinity, width: 10, height: 10 } }, base],
    [
      'a valid region',
      { mode: 'video', monitorId: 0, region: { x: 4, y: 6, width: 2, height: 80 } },
      { ...base, monitorId: 0, region: { x: 4, y: 6, width: 2, height: 80 } },
    ],
    [
      'a region on a window recording',
      { mode: 'video', areaKind: 'window', monitorId: 1, region: { x: 0, y: 0, width: 40, height: 40 } },
      { ...base, areaKind: 'window' },
    ],
    ['a window area in audio mode', { mode: 'audio', areaKind: 'window', monitorId: 3 }, { ...base, mode: 'audio' }],
    [
      'an unknown frame rate and codec',
      { mode: 'video', videoSettings: { frameRate: 24, codec: 'av1', quality: 'sharp' } },
      { ...base, videoSettings: { ...video, quality: 'sharp' } },
    ],
    [
      'flags that are not true',
      { mode: 'video', editableCursor: false, recordShortcuts: 'yes', separateAudio: 1 },
      base,
    ],
    [
      'flags that are true',
      { mode: 'video', editableCursor: true, recordShortcuts: true, separateAudio: true },
      { ...base, editableCursor: true, recordShortcuts: true, separateAudio: true },
    ],
    ['a stop-after out of range', { mode: 'video', stopAfterMinutes: 1441 }, base],
    ['a stop-after that is not whole', { mode: 'video', stopAfterMinutes: 2.5 }, base],
    ['a stop-after of 25', { mode: 'video', stopAfterMinutes: 25 }, { ...base, stopAfterMinutes: 25 }],
    ['an upload without a consent', { mode: 'video', autoUpload: { destination: 'd1', consent: '' } }, base],
    [
      'an upload with both',
      { mode: 'video', autoUpload: { destination: 'd1', consent: 'c', extra: 1 } },
      { ...base, autoUpload: { destination: 'd1', consent: 'c' } },
    ],
    ['an unknown destination', { mode: 'video', destination: 'cloud' }, base],
    [
      'a known destination',
      { mode: 'audio', destination: 'clipboard' },
      { ...base, mode: 'audio', destination: 'clipboard' },
    ],
    [
      'a window id outside the start call',
      { mode: 'video', areaKind: 'window', windowId: 7 },
      { ...base, areaKind: 'window' },
    ],
    [
      'a camera of unknown values',
      { mode: 'video', camera: { enabled: 'on', shape: 'star', size: 'large', corner: 'middle', mirror: false } },
      {
        ...base,
        camera: {
          enabled: false,
          deviceId: null,
          shape: 'circle',
          size: 'large',
          mirror: false,
          corner: 'bottomRight',
        },
      },
    ],
  ])('%s', (_name, input, expected) => {
    expect(normalizeRecordingOptions(input)).toEqual(expected);
  });

  it('keeps the camera key only when one was given', () => {
    expect('camera' in normalizeRecordingOptions({ mode: 'video' })).toBe(false);
    expect(normalizeCameraOptions({ deviceId: '' }).deviceId).toBeNull();
  });

  it.each([
    ['a text', 'on', false],
    ['a flag', true, false],
    ['a list', [{ enabled: true }], false],
    ['null', null, false],
    ['an empty record', {}, true],
  ])('a camera given as %s', (_name, camera, kept) => {
    expect('camera' in normalizeRecordingOptions({ mode: 'video', camera })).toBe(kept);
  });

  it.each([
    ['frame rate', { frameRate: 60 }, { ...video, frameRate: 60 }],
    ['frame rate as text', { frameRate: '60' }, video],
    [
      'resolution and quality',
      { resolution: '720p', quality: 'small' },
      { ...video, resolution: '720p', quality: 'small' },
    ],
    ['hevc', { codec: 'hevc' }, { ...video, codec: 'hevc' }],
  ])('video settings: %s', (_name, input, expected) => {
    expect(normalizeVideoSettings(input)).toEqual(expected);
  });
});

describe('audio sources', () => {
  it.each([
    [
      'a direct input excludes the others',
      { systemAudio: true, microphone: true, microphoneDeviceId: 'm', inputDevice: 'Line in' },
      { ...silent, inputDevice: 'Line in' },
    ],
    ['an empty direct input is none', { systemAudio: true, inputDevice: '' }, { ...silent, systemAudio: true }],
    [
      'a microphone device',
      { microphone: true, microphoneDeviceId: 'usb' },
      { ...silent, microphone: true, microphoneDeviceId: 'usb' },
    ],
  ])('%s', (_name, input, expected) => {
    expect(normalizeAudioSources(input)).toEqual(expected);
  });

  it('clears the other side of the exclusion in the same change', () => {
    const direct = withInputDevice(
      { ...NO_AUDIO, systemAudio: true, microphone: true, microphoneDeviceId: 'm' },
      'Line in',
    );
    expect(direct).toEqual({ ...silent, inputDevice: 'Line in' });
    expect(withSystemAudio(direct, true)).toEqual({ ...silent, systemAudio: true });
    expect(withMicrophone(direct, true, 'usb')).toEqual({ ...silent, microphone: true, microphoneDeviceId: 'usb' });
    expect(withSystemAudio(direct, false)).toEqual(direct);
  });
});

describe('stop-after choices', () => {
  it.each([
    [undefined, [1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 120]],
    [25, [1, 2, 5, 10, 15, 20, 25, 30, 45, 60, 90, 120]],
    [1440, [1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 120, 1440]],
    [30, [1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 120]],
    [0, [1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 120]],
  ])('%s', (current, expected) => {
    expect(stopAfterChoices(current)).toEqual(expected);
  });
});

describe('recording profiles', () => {
  const options = (extra: object = {}) => ({ mode: 'video', ...extra });
  it.each([
    ['not a record', null, { items: [], quickProfile: null }],
    [
      'two profiles of one name keep the first, and the quick one names it',
      {
        items: [
          { name: 'Demo', options: options({ monitorId: 1 }) },
          { name: 'Demo', options: options({ monitorId: 2 }) },
        ],
        quickProfile: 'Demo',
      },
      { items: [{ name: 'Demo', options: { ...base, monitorId: 1 } }], quickProfile: 'Demo' },
    ],
    [
      'a quick profile naming no kept item',
      {
        items: [
          { name: 'A', options: options() },
          { name: 'B', options: { mode: 'gif' } },
        ],
        quickProfile: 'B',
      },
      { items: [{ name: 'A', options: base }], quickProfile: null },
    ],
    [
      'blank and missing names, and options without a mode',
      {
        items: [
          { name: '  ', options: options() },
          { options: options() },
          { name: 'C', options: {} },
          { name: 'D', options: options() },
        ],
      },
      { items: [{ name: 'D', options: base }], quickProfile: null },
    ],
    [
      'a profile with an unknown frame rate gets 30 fps',
      {
        items: [{ name: 'Fast', options: options({ videoSettings: { frameRate: 120, codec: 'x' } }) }],
        quickProfile: 7,
      },
      { items: [{ name: 'Fast', options: base }], quickProfile: null },
    ],
  ])('%s', (_name, input, expected) => {
    expect(normalizeRecordingProfiles(input)).toEqual(expected);
  });

  it('is how the settings record reads its profiles', () => {
    const settings = normalizeSettings({
      recordingProfiles: {
        items: [{ name: 'A', options: { mode: 'audio', region: { x: 0, y: 0, width: 9, height: 9 } } }],
        quickProfile: 'A',
      },
    });
    expect(settings.recordingProfiles).toEqual({
      items: [{ name: 'A', options: { ...base, mode: 'audio' } }],
      quickProfile: 'A',
    });
    expect(normalizeSettings({}).recordingProfiles).toEqual({ items: [], quickProfile: null });
  });
});
