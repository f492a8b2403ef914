import { describe, expect, it } from 'vitest';
import { asInvoke } from './fake-invoke';
import { createGalleryState, enterGallery } from '../src/gallery/state';
import {
  applyFilters,
  cardSignature,
  clearedFilters,
  clickSelection,
  dateRange,
  DEFAULT_FILTERS,
  dragStarts,
  entryFileName,
  foldQuery,
  foldText,
  historyMediaKind,
  isClipboardOnly,
  matchesType,
  nameWithoutExtension,
  parseTagList,
  SearchCache,
  selectedTags,
  sortEntries,
  type Filters,
  type HistoryEntry,
  type LibraryView,
} from '../src/gallery/model';

const entry = (
  id: string,
  location: string,
  kind = 'save',
  createdAt = '2026-03-10T12:00:00',
  editable = false,
): HistoryEntry => ({ id, location, kind, createdAt, editable });

describe('media kind of a history entry', () => {
  it.each([
    ['save', '/p/shot.PNG', 'image'],
    ['save', '/p/a.jpeg', 'image'],
    ['save', '/p/a.webp', 'image'],
    ['save', '/p/loop.gif', 'gif'],
    ['save', '/p/clip.MOV', 'video'],
    ['save', '/p/clip.webm', 'video'],
    ['save', '/p/voice.m4a', 'audio'],
    ['save', '/p/doc.pdf', null],
    ['save', '/p/noext', null],
    ['copy', '/p/shot.png', null],
    ['upload', 'https://x.test/a.png', null],
  ])('%s %s is %s', (kind, location, expected) => {
    expect(historyMediaKind({ kind, location })).toBe(expected);
  });
});

describe('folding', () => {
  it.each([
    ['  Hello   World ', 'hello world'],
    ['İstanbul', 'istanbul'],
    ['a\t\nb', 'a b'],
    ['', ''],
  ])('%j folds to %j', (text, folded) => expect(foldText(text)).toBe(folded));

  it('normalises search text to NFKC first', () => {
    expect(foldQuery('ﬁle Ｘ')).toBe('file x');
  });
});

describe('tag lists', () => {
  it.each([
    ['a, A, b,,  c  d', ['a', 'b', 'c d']],
    ['x\u0007y, \u0085z', ['xy', 'z']],
    ['', []],
    [' , ,', []],
    ['a'.repeat(40), ['a'.repeat(40)]],
  ])('%j gives %j', (text, tags) => expect(parseTagList(text)).toEqual(tags));

  it('refuses 21 distinct tags or one of 41 characters', () => {
    const twenty = Array.from({ length: 20 }, (_, i) => `t${i}`);
    expect(parseTagList(twenty.join(','))).toHaveLength(20);
    expect(parseTagList([...twenty, 't20'].join(','))).toBeNull();
    expect(parseTagList([...twenty, 'T0'].join(','))).toHaveLength(20);
    expect(parseTagList('b'.repeat(41))).toBeNull();
  });
});

describe('date presets', () => {
  const now = new Date(2026, 2, 10, 15, 30);
  const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
  const inside = (range: [number, number] | null, time: number) => !!range && time >= range[0] && time < range[1];

  it('week on 10 March runs from 4 March 00:00', () => {
    const week = dateRange('week', now);
    expect(inside(week, at(2026, 3, 4))).toBe(true);
    expect(inside(week, at(2026, 3, 3, 23, 59))).toBe(false);
    expect(inside(week, at(2026, 3, 10, 23, 59))).toBe(true);
    expect(inside(week, at(2026, 3, 11))).toBe(false);
  });

  it.each([
    ['today', at(2026, 3, 10), at(2026, 3, 11)],
    ['month', at(2026, 2, 9), at(2026, 3, 11)],
    ['year', at(2025, 3, 11), at(2026, 3, 11)],
  ] as const)('%s covers its days', (preset, start, end) => {
    expect(dateRange(preset, now)).toEqual([start, end]);
  });

  it('a reversed custom range is swapped and covers the last day whole', () => {
    expect(dateRange('custom', now, '2026-05-12', '2026-05-10')).toEqual([at(2026, 5, 10), at(2026, 5, 13)]);
  });

  it('a custom range is open at a missing end', () => {
    expect(dateRange('custom', now, '', '2026-05-10')).toEqual([-Infinity, at(2026, 5, 11)]);
    expect(dateRange('custom', now, '2026-05-10', 'junk')).toEqual([at(2026, 5, 10), Infinity]);
    expect(dateRange('any', now)).toBeNull();
  });
});

describe('filtering', () => {
  const library: LibraryView = {
    entries: {
      a: { tags: ['Work'], favourite: true, app: 'Firefox' },
      b: { tags: ['home'], app: 'Terminal' },
    },
    tags: ['Work', 'home'],
    apps: ['Firefox', 'Terminal'],
    textSearch: true,
  };
  const entries = [
    entry('a', '/p/report.png'),
    entry('b', '/p/clip.mp4', 'save', '2026-03-01T10:00:00'),
    entry('c', 'https://share.test/x', 'upload'),
    entry('d', '', 'copy'),
    entry('e', '/p/guide.pdf', 'save', 'not a time'),
  ];
  const run = (change: Partial<Filters>, textMatches: string[] = [], libraryFailed = false) =>
    applyFilters({
      entries,
      filters: { ...DEFAULT_FILTERS, ...change },
      library,
      libraryFailed,
      textMatches: new Set(textMatches),
      now: new Date(2026, 2, 10, 12),
      cache: new SearchCache(),
    });
  const ids = (r: ReturnType<typeof run>) => r.shown.map((e) => e.id);

  it.each([
    [{ type: 'image' }, ['a', 'd', 'e']],
    [{ type: 'recording' }, ['b']],
    [{ favourites: true }, ['a']],
    [{ tag: 'WORK' }, ['a']],
    [{ app: 'terminal' }, ['b']],
    [{ query: 'REPORT' }, ['a']],
    [{ query: 'firefox' }, ['a']],
    [{ query: 'share.test' }, ['c']],
    [{ date: 'today' }, ['a', 'c', 'd']],
    [{ date: 'week' }, ['a', 'c', 'd']],
    [{ date: 'month' }, ['a', 'b', 'c', 'd']],
    [{ sort: 'oldest' }, ['e', 'd', 'c', 'b', 'a']],
  ] as Array<[Partial<Filters>, string[]]>)('%j keeps %j', (change, expected) => {
    expect(ids(run(change))).toEqual(expected);
  });

  it('lists an image-text match with its badge only for the query it answered', () => {
    const result = run({ query: 'invoice' }, ['b']);
    expect(ids(result)).toEqual(['b']);
    expect([...result.byText]).toEqual(['b']);
    expect(ids(run({ query: 'invoice' }))).toEqual([]);
  });

  it('drops a tag or app that no longer exists, unless the library failed', () => {
    const gone = run({ tag: 'old', app: 'Gone' });
    expect(gone.filters.tag).toBeNull();
    expect(gone.filters.app).toBeNull();
    expect(ids(gone)).toHaveLength(5);
    expect(run({ tag: 'old' }, [], true).filters.tag).toBe('old');
  });

  it('counts the entries of the type before the library filters', () => {
    expect(run({ type: 'image', favourites: true }).ofType).toBe(3);
  });

  it('an http link does not count by name, an https link counts whole', () => {
    const cache = new SearchCache();
    expect(cache.text(entry('x', 'http://plain.test/a', 'upload'), undefined)).toBe('');
    expect(cache.text(entry('y', 'https://Sec.test/A', 'upload'), { tags: ['T'], favourite: false, app: 'App' })).toBe(
      'https://sec.test/a app t',
    );
  });
});

describe('sorting by name', () => {
  it('sorts numerically, ignores case, and puts unnamed entries last in history order', () => {
    const list = [
      entry('l1', 'https://s.test/1', 'upload'),
      entry('n10', '/p/shot 10.png'),
      entry('c', '', 'copy'),
      entry('n2', '/p/Shot 2.png'),
      entry('n1', '/p/shot 1.png'),
    ];
    expect(sortEntries(list, 'nameAsc', 'en').map((e) => e.id)).toEqual(['n1', 'n2', 'n10', 'l1', 'c']);
    expect(sortEntries(list, 'nameDesc', 'en').map((e) => e.id)).toEqual(['n10', 'n2', 'n1', 'l1', 'c']);
    expect(sortEntries(list, 'newest')).toBe(list);
  });

  it.each([
    ['en', ['soft', 'cook']],
    ['tr-TR', ['cook', 'soft']],
  ])('the filtered list collates names in the UI locale %s', (locale, expected) => {
    // Turkish sorts ç after c; base-letter collation elsewhere reads it as c.
    const list = [entry('soft', '/p/çb.png'), entry('cook', '/p/cc.png')];
    const result = applyFilters({
      entries: list,
      filters: { ...DEFAULT_FILTERS, sort: 'nameAsc' },
      library: { entries: {}, tags: [], apps: [], textSearch: false },
      libraryFailed: false,
      textMatches: new Set(),
      now: new Date(2026, 2, 10),
      cache: new SearchCache(),
      locale,
    });
    expect(result.shown.map((e) => e.id)).toEqual(expected);
  });
});

describe('clearing the filters', () => {
  it.each([
    [{ type: 'recording', sort: 'oldest' }, { sort: 'oldest' }],
    [{ query: 'x', date: 'custom', from: '2026-01-01', to: '2026-01-02', sort: 'nameDesc' }, { sort: 'nameDesc' }],
    [{ tag: 'work', app: 'Firefox', favourites: true, type: 'image' }, {}],
  ] as Array<[Partial<Filters>, Partial<Filters>]>)('%j keeps only the sort', (set, kept) => {
    expect(clearedFilters({ ...DEFAULT_FILTERS, ...set })).toEqual({ ...DEFAULT_FILTERS, ...kept });
  });
});

describe('selection', () => {
  const shown = ['a', 'b', 'c', 'd', 'e'];
  it('toggles on click and adds the range on Shift+click', () => {
    let s = clickSelection(new Set(), null, shown, 'b', false);
    expect([...s.selected]).toEqual(['b']);
    s = clickSelection(s.selected, s.anchor, shown, 'd', true);
    expect([...s.selected].sort()).toEqual(['b', 'c', 'd']);
    s = clickSelection(s.selected, s.anchor, shown, 'c', false);
    expect([...s.selected].sort()).toEqual(['b', 'd']);
    expect(s.anchor).toBe('c');
    s = clickSelection(s.selected, 'gone', shown, 'a', true);
    expect([...s.selected].sort()).toEqual(['a', 'b', 'd']);
  });

  it('offers the tags of the selected entries once each, in locale order', () => {
    // The back end leaves an entry's tags out when it has none.
    const library: LibraryView = {
      entries: { a: { tags: ['zeta', 'Alpha'] }, b: { tags: ['alpha', 'beta'] }, c: { tags: ['gamma'] }, d: {} },
      tags: [],
      apps: [],
    };
    expect(selectedTags(library, ['a', 'b', 'd'], 'en')).toEqual(['Alpha', 'beta', 'zeta']);
  });
});

describe('small rules of the page', () => {
  it.each([
    [5, 0, false],
    [0, 6, true],
    [4, 4, false],
    [5, 4, true],
  ])('a move of %d,%d starts a drag: %s', (dx, dy, starts) => {
    expect(dragStarts(dx, dy)).toBe(starts);
  });

  it.each([
    ['shot.png', 'shot'],
    ['.hidden', '.hidden'],
    ['a.b.webp', 'a.b'],
    ['plain', 'plain'],
  ])('the rename field for %s holds %s', (name, base) => expect(nameWithoutExtension(name)).toBe(base));

  it('names only saved files', () => {
    expect(entryFileName(entry('a', '/p/q/shot.png'))).toBe('shot.png');
    expect(entryFileName(entry('b', 'https://s.test/x.png', 'upload'))).toBe('');
  });

  it('changes a card signature with the favourite, tags or language', () => {
    const e = entry('a', '/p/a.png');
    const base = cardSignature('en-US', e, { tags: ['x'], favourite: false }, false, false);
    expect(cardSignature('en-US', e, { tags: ['x'], favourite: false }, false, false)).toBe(base);
    expect(cardSignature('en-US', e, { tags: ['x'], favourite: true }, false, false)).not.toBe(base);
    expect(cardSignature('en-US', e, { tags: ['y'], favourite: false }, false, false)).not.toBe(base);
    expect(cardSignature('de-DE', e, { tags: ['x'], favourite: false }, false, false)).not.toBe(base);
  });

  it('counts an editable copy as an image, and an upload link not', () => {
    expect(matchesType(entry('u', 'https://s.test', 'upload'), 'image')).toBe(false);
    expect(matchesType(entry('ed', '', 'copy', '', true), 'image')).toBe(true);
  });

  it('takes a copy whose answer leaves `editable` out as one that lives on the clipboard only', () => {
    const copy: HistoryEntry = { id: 'c', createdAt: '2026-03-10T12:00:00', kind: 'copy', location: '' };
    expect(isClipboardOnly(copy)).toBe(true);
    expect(isClipboardOnly({ ...copy, editable: true })).toBe(false);
  });
});

describe('opening an entry in the editor', () => {
  it('asks for every drawing tool, which the back end requires as a list', async () => {
    const calls: Array<[string, Record<string, unknown> | undefined]> = [];
    const state = createGalleryState(
      asInvoke(async (command, args) => {
        calls.push([command, args]);
        return true;
      }),
    );
    await state.openEditor('entry-7');
    expect(calls).toHaveLength(1);
    const [command, args] = calls[0];
    expect(command).toBe('open_gallery_image');
    expect(args?.id).toBe('entry-7');
    const tools = args?.tools as string[];
    expect(Array.isArray(tools)).toBe(true);
    expect(new Set(tools)).toEqual(
      new Set([
        'pen',
        'highlight',
        'block_highlight',
        'arrow',
        'line',
        'rectangle',
        'ellipse',
        'text',
        'bubble',
        'spotlight',
        'magnifier',
        'erase',
        'marker',
        'pixelate',
        'pointer',
        'ruler',
        'contrast',
      ]),
    );
  });
});

describe('the gallery of the window', () => {
  it('keeps the filters across page switches', () => {
    const first = enterGallery();
    first.filters.value = { ...first.filters.value, query: 'invoice' };
    const again = enterGallery();
    expect(again).toBe(first);
    expect(again.filters.value.query).toBe('invoice');
  });
});

describe('bulk actions', () => {
  const state = () => createGalleryState(asInvoke(async () => null));

  it.each([
    ['succeeds', async () => undefined, true, []],
    ['fails', async () => Promise.reject(new Error('library is locked')), false, ['library is locked']],
  ])('answers whether the action that %s ran, so typed tags stay after a failure', async (_, work, done, shown) => {
    const gallery = state();
    const errors: string[] = [];
    expect(await gallery.runBulk(work, (e) => errors.push((e as Error).message))).toBe(done);
    expect(errors).toEqual(shown);
    expect(gallery.bulkBusy.value).toBe(false);
  });

  it('runs one at a time and keeps the toolbar busy meanwhile', async () => {
    const gallery = state();
    let finish = () => {};
    const first = gallery.runBulk(
      () => new Promise<void>((resolve) => (finish = resolve)),
      () => {},
    );
    expect(gallery.bulkBusy.value).toBe(true);
    let ranSecond = false;
    expect(
      await gallery.runBulk(
        async () => {
          ranSecond = true;
        },
        () => {},
      ),
    ).toBe(false);
    expect(ranSecond).toBe(false);
    finish();
    expect(await first).toBe(true);
    expect(gallery.bulkBusy.value).toBe(false);
  });
});
