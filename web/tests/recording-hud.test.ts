import { describe, expect, it } from 'vitest';
import { formatElapsed, microphoneButton } from '../src/recording-hud/hud';

describe('formatElapsed', () => {
  it.each([
    [0, '0:00'],
    [59_999, '0:59'],
    [61_000, '1:01'],
    [3_600_000, '1:00:00'],
    [3_725_500, '1:02:05'],
  ])('%i ms reads %s', (millis, text) => {
    expect(formatElapsed(millis)).toBe(text);
  });
});

describe('microphoneButton', () => {
  const labels = { muteMicrophone: 'Mute microphone', unmuteMicrophone: 'Unmute microphone' };
  it.each([
    [null, null],
    [false, 'Mute microphone'],
    [true, 'Unmute microphone'],
  ] as const)('muted %s shows %s', (muted, text) => {
    expect(microphoneButton(muted, labels)).toBe(text);
  });
});
