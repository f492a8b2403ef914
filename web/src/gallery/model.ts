// What the gallery page decides without the page: media kinds, text folding,
// tag lists, the filters, the sort and the selection.

import type { CommandAnswer } from '../bridge/shell';

// The history and the library as the back end answers them; an entry's
// `editable`, and a library entry's tags and star, are left out when unset.
export type HistoryEntry = CommandAnswer['get_history'][number];
export type LibraryView = CommandAnswer['library_view'];
export type LibraryEntry = LibraryView['entries'][string];

export const EMPTY_LIBRARY: LibraryView = { entries: {}, tags: [], apps: [], textSearch: false };

export type MediaKind = 'image' | 'gif' | 'video' | 'audio';
export type TypeFilter = 'all' | 'image' | 'recording';
export type DatePreset = 'any' | 'today' | 'week' | 'month' | 'year' | 'custom';
export type SortOrder = 'newest' | 'oldest' | 'nameAsc' | 'nameDesc';

export interface Filters {
  type: TypeFilter;
  query: string;
  date: DatePreset;
  from: string;
  to: string;
  tag: string | null;
  app: string | null;
  favourites: boolean;
  sort: SortOrder;
}

export const DEFAULT_FILTERS: Filters = {
  type: 'all',
  query: '',
  date: 'any',
  from: '',
  to: '',
  tag: null,
  app: null,
  favourites: false,
  sort: 'newest',
};

export const MAX_TAGS = 20;
export const MAX_TAG_LENGTH = 40;
export const PAGE_SIZE = 60;

function extension(location: string): string {
  const name = baseName(location);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function baseName(location: string): string {
  const parts = location.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

const KINDS: Record<string, MediaKind> = {
  png: 'image',
  jpg: 'image',
  jpeg: 'image',
  webp: 'image',
  gif: 'gif',
  mp4: 'video',
  mov: 'video',
  webm: 'video',
  wav: 'audio',
  m4a: 'audio',
};

// Only saved files have a media kind, by extension in any case.
export function historyMediaKind(entry: Pick<HistoryEntry, 'kind' | 'location'>): MediaKind | null {
  if (entry.kind !== 'save') return null;
  return KINDS[extension(entry.location)] ?? null;
}

export function isPdfEntry(entry: Pick<HistoryEntry, 'kind' | 'location'>): boolean {
  return entry.kind === 'save' && extension(entry.location) === 'pdf';
}

export function isClipboardOnly(entry: HistoryEntry): boolean {
  return entry.kind === 'copy' && !entry.location && !entry.editable;
}

// The file name a card shows and sorts by; links and clipboard copies have none.
export function entryFileName(entry: HistoryEntry): string {
  if (entry.kind !== 'save' || !entry.location) return '';
  return baseName(entry.location);
}

// Lower case, no combining dot above, white space runs made one blank, trimmed.
export function foldText(text: string): string {
  return text
    .toLowerCase()
    .replace(/\u0307/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

export function foldQuery(text: string): string {
  return foldText(text.normalize('NFKC'));
}

// A tag list typed as one text; null when it breaks the limits.
export function parseTagList(text: string): string[] | null {
  const tags: string[] = [];
  const seen = new Set<string>();
  for (const raw of text.split(',')) {
    const tag = raw
      .replace(/[\u0000-\u001f\u007f-\u009f]/g, '')
      .replace(/\s+/g, ' ')
      .trim();
    if ([...tag].length > MAX_TAG_LENGTH) return null;
    const folded = foldText(tag);
    if (!folded || seen.has(folded)) continue;
    seen.add(folded);
    tags.push(tag);
  }
  return tags.length > MAX_TAGS ? null : tags;
}

function startOfDay(date: Date, dayOffset = 0): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + dayOffset).getTime();
}

function parseDay(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const day = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(day.getTime()) ? null : day;
}

// The preset's times as [start, end) in local time; null for `any`.
export function dateRange(preset: DatePreset, now: Date, from = '', to = ''): [number, number] | null {
  const tomorrow = startOfDay(now, 1);
  switch (preset) {
    case 'any':
      return null;
    case 'today':
      return [startOfDay(now), tomorrow];
    case 'week':
      return [startOfDay(now, -6), tomorrow];
    case 'month':
      return [startOfDay(now, -29), tomorrow];
    case 'year': {
      const ago = new Date(now.getFullYear() - 1, now.getMonth(), now.getDate());
      return [startOfDay(ago, 1), tomorrow];
    }
    case 'custom': {
      let first = parseDay(from);
      let last = parseDay(to);
      if (first && last && first.getTime() > last.getTime()) [first, last] = [last, first];
      return [first ? startOfDay(first) : -Infinity, last ? startOfDay(last, 1) : Infinity];
    }
  }
}

// Folded once per entry; emptied when it grows past 50,000 entries.
export class SearchCache {
  private texts = new Map<string, string>();

  text(entry: HistoryEntry, library: LibraryEntry | undefined): string {
    const key = `${entry.id}\u0000${entry.location}\u0000${library?.app ?? ''}\u0000${(library?.tags ?? []).join('\u0001')}`;
    let folded = this.texts.get(key);
    if (folded === undefined) {
      if (this.texts.size >= 50_000) this.texts.clear();
      folded = foldQuery([searchName(entry), library?.app ?? '', ...(library?.tags ?? [])].join('\n'));
      this.texts.set(key, folded);
    }
    return folded;
  }
}

// Links with a scheme count only when they are https links, then whole.
function searchName(entry: HistoryEntry): string {
  const location = entry.location;
  if (/^[a-z][a-z0-9+.-]*:/i.test(location) && !/^[a-z]:[\\/]/i.test(location)) {
    return /^https:/i.test(location) ? location : '';
  }
  return baseName(location);
}

export function matchesType(entry: HistoryEntry, type: TypeFilter): boolean {
  if (type === 'all') return true;
  const kind = historyMediaKind(entry);
  if (type === 'recording') return kind === 'audio' || kind === 'video' || kind === 'gif';
  return kind === 'image' || entry.kind === 'copy' || entry.editable || isPdfEntry(entry);
}

export interface FilterInput {
  entries: HistoryEntry[];
  filters: Filters;
  library: LibraryView;
  libraryFailed: boolean;
  // Ids the image-text search returned for the current query.
  textMatches: ReadonlySet<string>;
  now: Date;
  cache: SearchCache;
  // The UI locale the name sorts collate in.
  locale?: string;
}

export interface FilterResult {
  shown: HistoryEntry[];
  // Entries of the chosen type, before the library filters.
  ofType: number;
  // Ids listed only because their image text matched.
  byText: Set<string>;
  // The filters after dropping a tag or app that no longer exists.
  filters: Filters;
}

export function filtersActive(filters: Filters): boolean {
  return (
    filters.query.trim() !== '' ||
    filters.date !== 'any' ||
    filters.tag !== null ||
    filters.app !== null ||
    filters.favourites
  );
}

// Clearing the filters keeps only the sort.
export function clearedFilters(filters: Filters): Filters {
  return { ...DEFAULT_FILTERS, sort: filters.sort };
}

export function applyFilters(input: FilterInput): FilterResult {
  const { library } = input;
  const filters = { ...input.filters };
  if (!input.libraryFailed) {
    if (filters.tag !== null && !library.tags.some((t) => foldText(t) === foldText(filters.tag!))) filters.tag = null;
    if (filters.app !== null && !library.apps.some((a) => foldText(a) === foldText(filters.app!))) filters.app = null;
  }
  const typed = input.entries.filter((e) => matchesType(e, filters.type));
  const range = dateRange(filters.date, input.now, filters.from, filters.to);
  const query = foldQuery(filters.query);
  const tag = filters.tag === null ? null : foldText(filters.tag);
  const app = filters.app === null ? null : foldText(filters.app);
  const byText = new Set<string>();
  const shown = typed.filter((entry) => {
    const item = library.entries[entry.id];
    if (filters.favourites && !item?.favourite) return false;
    if (tag !== null && !(item?.tags ?? []).some((t) => foldText(t) === tag)) return false;
    if (app !== null && foldText(item?.app ?? '') !== app) return false;
    if (range) {
      const at = Date.parse(entry.createdAt);
      if (Number.isNaN(at) || at < range[0] || at >= range[1]) return false;
    }
    if (query) {
      if (input.cache.text(entry, item).includes(query)) return true;
      if (!input.textMatches.has(entry.id)) return false;
      byText.add(entry.id);
    }
    return true;
  });
  return { shown: sortEntries(shown, filters.sort, input.locale), ofType: typed.length, byText, filters };
}

export function sortEntries(entries: HistoryEntry[], sort: SortOrder, locale?: string): HistoryEntry[] {
  if (sort === 'newest') return entries;
  if (sort === 'oldest') return [...entries].reverse();
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const sign = sort === 'nameAsc' ? 1 : -1;
  const indexed = entries.map((entry, index) => ({ entry, index, name: entryFileName(entry) }));
  indexed.sort((a, b) => {
    if (!a.name || !b.name) return (a.name ? 0 : 1) - (b.name ? 0 : 1) || a.index - b.index;
    return sign * collator.compare(a.name, b.name) || a.index - b.index;
  });
  return indexed.map((i) => i.entry);
}

// A click toggles; Shift+click adds the shown range from the anchor.
export function clickSelection(
  selected: ReadonlySet<string>,
  anchor: string | null,
  shownIds: readonly string[],
  id: string,
  shift: boolean,
): { selected: Set<string>; anchor: string } {
  const next = new Set(selected);
  const from = anchor === null ? -1 : shownIds.indexOf(anchor);
  const to = shownIds.indexOf(id);
  if (shift && from >= 0 && to >= 0) {
    const [a, b] = from < to ? [from, to] : [to, from];
    for (let i = a; i <= b; i++) next.add(shownIds[i]);
  } else if (next.has(id)) {
    next.delete(id);
  } else {
    next.add(id);
  }
  return { selected: next, anchor: id };
}

// The tags of the selected entries, in locale order.
export function selectedTags(library: LibraryView, ids: Iterable<string>, locale?: string): string[] {
  const tags = new Map<string, string>();
  for (const id of ids)
    for (const tag of library.entries[id]?.tags ?? []) if (!tags.has(foldText(tag))) tags.set(foldText(tag), tag);
  return [...tags.values()].sort(new Intl.Collator(locale).compare);
}

// A drag starts after a move of at least 6 px with the primary button held.
export const DRAG_THRESHOLD = 6;
export function dragStarts(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD;
}

// The file name without its extension, as the rename dialog fills it.
export function nameWithoutExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// The parts that decide whether a card can be kept as it is.
export function cardSignature(
  language: string,
  entry: HistoryEntry,
  item: LibraryEntry | undefined,
  byText: boolean,
  libraryFailed: boolean,
): string {
  return JSON.stringify([
    language,
    entry.kind,
    entry.location,
    entry.createdAt,
    entry.editable,
    item?.favourite ?? false,
    item?.app ?? '',
    item?.tags ?? [],
    byText,
    libraryFailed,
  ]);
}
