import { beforeEach, describe, expect, it } from 'vitest';
import {
  applyLanguage,
  currentLanguage,
  errorClause,
  fill,
  formatLocale,
  LANGUAGES,
  resetCatalogueForTests,
  resolveLanguage,
  translate,
  type Pack,
} from '../src/bridge/i18n';
import { en } from '../src/bridge/texts/en';
import { tr } from '../src/bridge/texts/tr';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('resolving the language setting', () => {
  it.each([
    ['system', ['zh-TW', 'en'], 'zh-Hant'],
    ['system', ['zh-CN'], 'zh-Hans'],
    ['system', ['zh'], 'zh-Hans'],
    ['system', ['pt'], 'pt-PT'],
    ['system', ['pt-BR'], 'pt-BR'],
    ['system', ['es-419'], 'es-MX'],
    ['system', ['es'], 'es-ES'],
    ['system', ['de-AT'], 'de-DE'],
    ['system', ['en-GB'], 'en-US'],
    ['system', ['nl_BE'], 'nl-NL'],
    ['system', ['not a tag!'], 'en-US'],
    ['system', ['xx-YY', 'fr-CA'], 'fr-FR'],
    ['system', [], 'en-US'],
    ['en', ['de-DE'], 'en-US'],
    ['ja', ['de-DE'], 'ja'],
  ])('%s with %j gives %s', (setting, preferred, tag) => {
    expect(resolveLanguage(setting, preferred)).toBe(tag);
  });
});

describe('translating', () => {
  beforeEach(() => resetCatalogueForTests(async () => undefined));

  it('starts in Turkish', () => {
    expect(currentLanguage()).toBe('tr');
    expect(formatLocale()).toBe('tr-TR');
    expect(translate('nav.capture')).toBe(tr['nav.capture']);
  });

  it.each([
    [
      'The shortcut "F1" is already in use by another program.',
      'The shortcut "F1" is already in use by another program',
    ],
    ['ショートカットは使用中です。', 'ショートカットは使用中です'],
    ['no stop', 'no stop'],
    ['v1.2 failed. ', 'v1.2 failed'],
  ])('an error set inside a sentence loses its own final stop: %j', (text, clause) => {
    expect(errorClause(text)).toBe(clause);
  });

  it('the shortcut failure reads as one sentence with the error inside it', async () => {
    await applyLanguage('en-US');
    const text = translate('app.shortcutFailed', {
      error: errorClause('The shortcut "F1" is already in use by another program.'),
    });
    expect(text).not.toContain('..');
    expect(text).toContain('another program. Choose a different key');
  });

  it('fills only the placeholders it is given', () => {
    expect(fill('{count} of {total}', { count: 3, extra: 'x' })).toBe('3 of {total}');
    expect(fill('{count} steps')).toBe('{count} steps');
    expect(fill('{a}{a}', { a: 0 })).toBe('00');
  });

  it('falls back to English while a pack is loading and for keys a pack lacks', async () => {
    let release: (pack: Pack) => void = () => {};
    resetCatalogueForTests(
      (tag) =>
        new Promise((resolve) => {
          release = (pack) => resolve(tag === 'ko' ? pack : undefined);
        }),
    );
    const pending = applyLanguage('ko');
    expect(translate('nav.settings')).toBe(en['nav.settings']);
    release({ 'nav.settings': '설정', 'nav.history': '' });
    await pending;
    expect(translate('nav.settings')).toBe('설정');
    expect(translate('nav.history')).toBe(en['nav.history']);
    expect(translate('nav.capture')).toBe(en['nav.capture']);
    expect(formatLocale()).toBe('ko');
  });

  it('leaves English in place when a pack fails and tries again next time', async () => {
    let calls = 0;
    resetCatalogueForTests(async () => {
      calls += 1;
      if (calls === 1) throw new Error('offline');
      return { 'nav.capture': 'Erfassen' };
    });
    await applyLanguage('de-DE');
    expect(translate('nav.capture')).toBe(en['nav.capture']);
    await applyLanguage('de-DE');
    expect(translate('nav.capture')).toBe('Erfassen');
    expect(calls).toBe(2);
  });
});

describe('the page direction', () => {
  it.each([
    ['ar', 'ar', 'rtl'],
    ['he', 'he', 'rtl'],
    ['en', 'en-US', 'ltr'],
    ['de-DE', 'de-DE', 'ltr'],
    ['tr', 'tr', 'ltr'],
  ])('%s sets lang %s and dir %s', async (setting, lang, dir) => {
    const root = { lang: '', dir: '' };
    const previous = (globalThis as { document?: unknown }).document;
    (globalThis as { document?: unknown }).document = { documentElement: root };
    try {
      resetCatalogueForTests(async () => undefined);
      root.dir = dir === 'rtl' ? 'ltr' : 'rtl';
      await applyLanguage(setting);
      expect(root).toEqual({ lang, dir });
    } finally {
      (globalThis as { document?: unknown }).document = previous;
    }
  });
});

describe('the tables', () => {
  const packs = import.meta.glob<{ default: Record<string, string> }>('../src/locales/*.json', { eager: true });

  it('has a pack for every language but English and Turkish', () => {
    const tags = Object.keys(packs)
      .map((p) => p.replace(/^.*\/(.*)\.json$/, '$1'))
      .sort();
    expect(tags).toEqual(
      LANGUAGES.map((l) => l.tag)
        .filter((t) => t !== 'en-US' && t !== 'tr')
        .sort(),
    );
  });

  const tables: Array<[string, Record<string, string>]> = [
    ['tr', tr],
    ...Object.entries(packs).map(([path, module]): [string, Record<string, string>] => [path, module.default]),
  ];
  it.each(tables)('%s has every key with the English placeholders', (_, table) => {
    expect(Object.keys(table).sort()).toEqual(Object.keys(en).sort());
    for (const [key, text] of Object.entries(en)) {
      expect(table[key], key).toBeTruthy();
      expect(placeholders(table[key]), key).toEqual(placeholders(text));
    }
  });
});
