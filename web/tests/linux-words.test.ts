import { describe, expect, it } from 'vitest';
import { en } from '../src/bridge/texts/en';
import { tr } from '../src/bridge/texts/tr';

const packs = import.meta.glob<{ default: Record<string, string> }>('../src/locales/*.json', { eager: true });
const tables: Array<[string, Record<string, string>]> = [
  ['en', en],
  ['tr', tr],
  ...Object.entries(packs).map(([path, module]): [string, Record<string, string>] => [path, module.default]),
];

// Texts this build shows that once named a Windows facility, each with the
// Linux facility it names now (kept in every language as it stands).
const LINUX_WORDS: Array<[string, RegExp]> = [
  ['access.microphoneWindows', /PulseAudio.*PipeWire/],
  ['rec.camera.access', /\/dev\/video\*/],
  ['rec.camera.windowUnsupported', /Linux.*X11/],
  ['rec.desktopOnly', /Quillex/],
  ['ai.apiKeyHint', /Secret Service/],
  ['settings.indexCaptureTextWindows', /tesseract-ocr-<lang>/],
  ['settings.shortcutNeedsModifier', /Super/],
  ['rec.otherInput', /PulseAudio/],
  ['rec.ffmpegHelp', /PATH/],
  ['rec.windowNeedsFfmpeg', /FFmpeg.*x11grab|x11grab.*FFmpeg/],
];

describe('texts about the desktop name what this build uses', () => {
  it.each(tables)('%s', (_, table) => {
    for (const [key, linux] of LINUX_WORDS) {
      // Only these keys: "Windows" may sit inside other words elsewhere.
      expect(table[key], key).not.toMatch(/Windows|macOS|Keychain|⌘|Privacy & security|DirectShow|gfxcapture/);
      expect(table[key], key).toMatch(linux);
    }
  });
});

// FFmpeg comes from the system's packages or a folder on PATH; a program
// dropped beside the app, as elsewhere, is no advice for an installed build.
describe('the no-FFmpeg card', () => {
  it.each(tables)('%s', (_, table) => {
    expect(table['rec.ffmpegHelp']).not.toMatch(/Quillex/);
  });
});
