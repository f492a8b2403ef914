import { afterAll, describe, expect, it } from 'vitest';
import { applyLanguage, LANGUAGES, resetCatalogueForTests } from '../src/bridge/i18n';
import { en } from '../src/bridge/texts/en';
import { tr } from '../src/bridge/texts/tr';
import { FfmpegMissingNote } from '../src/recording/ffmpeg-note';

const packs = import.meta.glob<{ default: Record<string, string> }>('../src/locales/*.json', { eager: true });
const tables: Array<[string, Record<string, string>]> = [
  ['en', en],
  ['tr', tr],
  ...Object.entries(packs).map(([path, module]): [string, Record<string, string>] => [path, module.default]),
];

// The text a rendered tree shows, its pieces joined by spaces.
const shown = (node: unknown): string => {
  if (node == null || typeof node === 'boolean') return '';
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(shown).join(' ');
  return shown((node as { props?: { children?: unknown } }).props?.children);
};

describe('the note shown when FFmpeg is missing', () => {
  afterAll(() => resetCatalogueForTests());

  it.each(tables)('%s names no Windows installer and tells the Linux way', (_, table) => {
    for (const [key, text] of Object.entries(table)) expect(text, key).not.toMatch(/winget|scoop/i);
    expect(table['rec.ffmpegHelp']).toContain('PATH');
    expect(table['rec.ffmpegHelp']).toContain('ffmpeg');
  });

  it.each(LANGUAGES.map((l) => l.tag))('in %s gives the Debian command under the help', async (tag) => {
    resetCatalogueForTests();
    await applyLanguage(tag);
    const text = shown(FfmpegMissingNote({ class: 'note' }));
    expect(text).toContain('sudo apt install ffmpeg');
    expect(text).not.toMatch(/winget|scoop/i);
    expect(text).toContain('PATH');
  });
});
