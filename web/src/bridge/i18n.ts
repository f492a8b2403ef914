// The front end's text catalogue: English and Turkish built in, every other
// language as a pack that loads the first time it is used.
import { signal } from '@preact/signals';
import { en, type TextKey } from './texts/en';
import { tr } from './texts/tr';

export type { TextKey };

export interface Language {
  tag: string;
  name: string;
}

export const LANGUAGES: readonly Language[] = [
  { tag: 'en-US', name: 'English (United States)' },
  { tag: 'tr', name: 'Türkçe' },
  { tag: 'de-DE', name: 'Deutsch' },
  { tag: 'fr-FR', name: 'Français' },
  { tag: 'es-ES', name: 'Español (España)' },
  { tag: 'es-MX', name: 'Español (México)' },
  { tag: 'it', name: 'Italiano' },
  { tag: 'pt-BR', name: 'Português (Brasil)' },
  { tag: 'pt-PT', name: 'Português (Portugal)' },
  { tag: 'zh-Hans', name: '简体中文' },
  { tag: 'zh-Hant', name: '繁體中文' },
  { tag: 'ja', name: '日本語' },
  { tag: 'ko', name: '한국어' },
  { tag: 'ar', name: 'العربية' },
  { tag: 'hi', name: 'हिन्दी' },
  { tag: 'id', name: 'Bahasa Indonesia' },
  { tag: 'ru', name: 'Русский' },
  { tag: 'uk', name: 'Українська' },
  { tag: 'pl', name: 'Polski' },
  { tag: 'nl-NL', name: 'Nederlands' },
  { tag: 'sv', name: 'Svenska' },
  { tag: 'vi', name: 'Tiếng Việt' },
  { tag: 'th', name: 'ไทย' },
  { tag: 'he', name: 'עברית' },
];

const TAGS = new Set(LANGUAGES.map((l) => l.tag));
const RTL = new Set(['ar', 'he']);

export type Pack = Partial<Record<TextKey, string>>;
export type PackLoader = (tag: string) => Promise<Pack | undefined>;

// Each pack is its own chunk; the glob keeps them out of the shared module.
const packModules = import.meta.glob<{ default?: Pack }>('../locales/*.json');

const defaultLoader: PackLoader = async (tag) => {
  const load = packModules[`../locales/${tag}.json`];
  if (!load) throw new Error(`No language pack for ${tag}`);
  return (await load()).default;
};

let current = 'tr';
let loader: PackLoader = defaultLoader;
const packs = new Map<string, Pack>();
const loading = new Map<string, Promise<void>>();

export function isLanguageSetting(value: unknown): value is string {
  return value === 'system' || value === 'en' || (typeof value === 'string' && TAGS.has(value));
}

function fromLocale(raw: string): string | undefined {
  let locale: Intl.Locale;
  try {
    locale = new Intl.Locale(raw.replace(/_/g, '-'));
  } catch {
    return undefined;
  }
  if (TAGS.has(locale.baseName)) return locale.baseName;
  const language = locale.language;
  if (language === 'zh') {
    let script = locale.script;
    try {
      script = locale.maximize().script;
    } catch {
      // keep the given script
    }
    return script === 'Hant' ? 'zh-Hant' : 'zh-Hans';
  }
  if (language === 'pt') return locale.region === 'BR' ? 'pt-BR' : 'pt-PT';
  if (language === 'es') return locale.region && locale.region !== 'ES' ? 'es-MX' : 'es-ES';
  return LANGUAGES.find((l) => l.tag.split('-')[0] === language)?.tag;
}

export function resolveLanguage(setting: string, preferred: readonly string[]): string {
  if (setting === 'en') return 'en-US';
  if (setting !== 'system') return setting;
  for (const raw of preferred) {
    const tag = fromLocale(raw);
    if (tag) return tag;
  }
  return 'en-US';
}

function preferredLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return [];
  return navigator.languages?.length ? navigator.languages : navigator.language ? [navigator.language] : [];
}

function loadPack(tag: string): Promise<void> {
  if (tag === 'tr' || tag === 'en-US' || packs.has(tag)) return Promise.resolve();
  const running = loading.get(tag);
  if (running) return running;
  const started = loader(tag)
    .then((pack) => {
      if (pack) packs.set(tag, pack);
    })
    .finally(() => loading.delete(tag));
  loading.set(tag, started);
  return started;
}

function makeCurrent(setting: string): string {
  const tag = resolveLanguage(setting, preferredLanguages());
  current = tag;
  if (typeof document !== 'undefined') {
    document.documentElement.lang = tag;
    document.documentElement.dir = RTL.has(tag) ? 'rtl' : 'ltr';
  }
  return tag;
}

export function applyLanguageNow(setting: string): string {
  const tag = makeCurrent(setting);
  loadPack(tag).catch(() => {});
  return tag;
}

// Views drawn outside the page's own tree (a review mounted into a page,
// its studio panel) draw themselves again when a language is applied.
const languageListeners = new Set<(tag: string) => void>();

export function onLanguageApplied(listener: (tag: string) => void): () => void {
  languageListeners.add(listener);
  return () => languageListeners.delete(listener);
}

// Views drawn with signals let a component whose props did not change skip
// drawing, and a language change touches no prop: every translation reads
// this signal, so each component that translated while drawing draws again
// when a language is applied, in whichever window or mount it lives.
const appliedLanguage = signal(current);

export async function applyLanguage(setting: string): Promise<string> {
  const tag = makeCurrent(setting);
  try {
    await loadPack(tag);
  } catch {
    // English stays in place when a pack cannot be loaded
  }
  appliedLanguage.value = tag;
  for (const listener of [...languageListeners]) listener(tag);
  return tag;
}

export function currentLanguage(): string {
  return current;
}

export function formatLocale(): string {
  return current === 'tr' ? 'tr-TR' : current;
}

export type Values = Record<string, string | number | boolean | null | undefined>;

export function fill(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

// An error text set inside a sentence of ours that goes on after it: its
// own final stop goes, so the sentence does not read "program.. Choose".
export function errorClause(text: string): string {
  return text.replace(/[\s.。।]+$/u, '');
}

export function translate(key: TextKey, values?: Values): string {
  void appliedLanguage.value;
  let text: string;
  if (current === 'tr') {
    text = tr[key];
  } else {
    const packed = packs.get(current)?.[key];
    text = packed ? packed : en[key];
  }
  return fill(text ?? key, values);
}

// For tests: swap the pack source and forget what was loaded.
export function resetCatalogueForTests(source: PackLoader = defaultLoader): void {
  loader = source;
  packs.clear();
  loading.clear();
  current = 'tr';
}
