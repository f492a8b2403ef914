// The gallery page: the head, the type filter, the library toolbar, the bulk
// toolbar in selection mode, and the card grid built in pages of 60.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  appApi,
  confirmQuestion,
  convertFileSrc,
  currentLanguage,
  documentErrorText,
  failureMessage,
  failureText,
  formatLocale,
  message,
  isShell,
  platformFeatures,
  translate,
  type Message,
  type TextKey,
} from '../bridge';
import { Icon } from '../view/icon';
import { ModalDialog } from '../view/modal-dialog';
import {
  applyFilters,
  cardSignature,
  clearedFilters,
  clickSelection,
  dragStarts,
  entryFileName,
  filtersActive,
  historyMediaKind,
  isClipboardOnly,
  isPdfEntry,
  nameWithoutExtension,
  PAGE_SIZE,
  parseTagList,
  selectedTags,
  type DatePreset,
  type Filters,
  type HistoryEntry,
  type LibraryEntry,
  type SortOrder,
  type TypeFilter,
} from './model';
import type { GalleryHooks, GalleryState } from './state';

const t = (key: TextKey, values?: Record<string, string | number>) => translate(key, values);
const count = (n: number) => n.toLocaleString(formatLocale());

function folderOf(location: string): string {
  const cut = location.lastIndexOf('/');
  return cut > 0 ? location.slice(0, cut) : location;
}

function entryTitle(entry: HistoryEntry): string {
  const name = entryFileName(entry);
  if (name && (historyMediaKind(entry) || isPdfEntry(entry))) return name;
  if (entry.kind === 'save') return t('gallery.savedToFile');
  if (entry.kind === 'copy') return t('gallery.copied');
  return t('gallery.linkCreated');
}

function entryTime(entry: HistoryEntry, app: string | null | undefined): string {
  const at = new Date(entry.createdAt);
  const time = Number.isNaN(at.getTime())
    ? ''
    : at.toLocaleString(formatLocale(), {
        day: 'numeric',
        month: 'short',
        hour: '2-digit',
        minute: '2-digit',
      });
  return app ? `${app} · ${time}` : time;
}

function previewIcon(entry: HistoryEntry): string {
  const kind = historyMediaKind(entry);
  if (kind === 'audio') return 'mic';
  if (kind === 'video') return 'video';
  if (isPdfEntry(entry)) return 'file';
  if (entry.kind === 'save') return 'image';
  if (entry.kind === 'copy') return 'copy';
  return 'link';
}

// A control of the card now showing the entry: a change to the entry's
// library data rebuilds its card, so the element pressed may be gone.
function focusCardControl(id: string, selector: string, pressed?: HTMLElement) {
  requestAnimationFrame(() => {
    if (pressed?.isConnected) return pressed.focus();
    const card = [...document.querySelectorAll<HTMLElement>('.gallery-card[data-id]')].find(
      (li) => li.dataset.id === id,
    );
    card?.querySelector<HTMLElement>(selector)?.focus();
  });
}

// Loads its picture only after staying near the scroll area for 150 ms.
function Thumbnail({ src, scrollArea }: { src: string; scrollArea: () => Element | null }) {
  const holder = useRef<HTMLSpanElement>(null);
  const [state, setState] = useState<'waiting' | 'loading' | 'loaded' | 'failed'>('waiting');
  const settled = state === 'failed' || state === 'loaded';
  useEffect(() => {
    // A loaded or failed picture is no longer watched.
    if (settled || typeof IntersectionObserver === 'undefined') return;
    const root = scrollArea();
    const margin = Math.max(200, root?.clientHeight ?? 0);
    let timer = 0;
    const observer = new IntersectionObserver(
      (changes) => {
        const near = changes[changes.length - 1]?.isIntersecting;
        window.clearTimeout(timer);
        if (near) timer = window.setTimeout(() => setState('loading'), 150);
        else setState((s) => (s === 'loading' ? 'waiting' : s));
      },
      { root, rootMargin: `${margin}px` },
    );
    observer.observe(holder.current!);
    return () => {
      window.clearTimeout(timer);
      observer.disconnect();
    };
  }, [settled]);
  if (state === 'failed') return null;
  return (
    <span class="gallery-thumb" ref={holder}>
      {(state === 'loading' || state === 'loaded') && (
        <img
          src={src}
          alt=""
          draggable={false}
          decoding="async"
          onLoad={() => setState('loaded')}
          onError={() => setState('failed')}
        />
      )}
    </span>
  );
}

interface CardProps {
  entry: HistoryEntry;
  item: LibraryEntry | undefined;
  byText: boolean;
  gallery: GalleryState;
  hooks: GalleryHooks;
  shownIds: () => string[];
  scrollArea: () => Element | null;
  openRename: (entry: HistoryEntry, from: HTMLElement) => void;
  openTags: (entry: HistoryEntry, from: HTMLElement) => void;
}

function Card({ entry, item, byText, gallery, hooks, shownIds, scrollArea, openRename, openTags }: CardProps) {
  const kind = historyMediaKind(entry);
  const pdf = isPdfEntry(entry);
  const clipboardOnly = isClipboardOnly(entry);
  const selecting = gallery.selecting.value;
  const selected = gallery.selected.value.has(entry.id);
  const libraryOff = gallery.libraryFailed.value !== null || !isShell;
  const [busy, setBusy] = useState<string | null>(null);
  const drag = useRef<{ x: number; y: number; started: boolean } | null>(null);
  const swallow = useRef(false);
  const title = entryTitle(entry);
  const time = entryTime(entry, item?.app);
  const tags = item?.tags ?? [];
  const actionable = !!entry.location || entry.editable || clipboardOnly;

  async function run(name: string, work: () => Promise<unknown>, done?: () => void) {
    setBusy(name);
    try {
      await work();
      done?.();
    } catch (error) {
      hooks.showError(error);
    } finally {
      setBusy(null);
    }
  }

  function activate(event: MouseEvent) {
    if (swallow.current) {
      swallow.current = false;
      return;
    }
    if (selecting) {
      const next = clickSelection(gallery.selected.value, gallery.anchor.value, shownIds(), entry.id, event.shiftKey);
      gallery.selected.value = next.selected;
      gallery.anchor.value = next.anchor;
      return;
    }
    if (clipboardOnly) return hooks.openSettings('general');
    if (pdf) {
      void gallery
        .call('open_document_history', { id: entry.id })
        .catch((error) => hooks.showError(failureMessage(error, documentErrorText)));
      return;
    }
    // Saved media open on the media review page; the rest in the desktop's program.
    if (isShell && historyMediaKind(entry)) {
      hooks.openReview(entry);
      return;
    }
    if (entry.location) {
      void appApi.open(entry.location).catch((error) => hooks.showError(error));
      return;
    }
    if (entry.editable) {
      void gallery.openEditor(entry.id).catch((error) => hooks.showError(error));
    }
  }

  function pointerDown(event: PointerEvent) {
    // A drag that ended outside the page left no click behind to swallow.
    swallow.current = false;
    if (!isShell || !kind || selecting || event.button !== 0) return;
    drag.current = { x: event.clientX, y: event.clientY, started: false };
  }
  function pointerMove(event: PointerEvent) {
    const d = drag.current;
    if (!d || d.started || (event.buttons & 1) === 0) return;
    if (!dragStarts(event.clientX - d.x, event.clientY - d.y)) return;
    d.started = true;
    swallow.current = true;
    void gallery.call('drag_gallery_file', { id: entry.id }).catch((error) => hooks.showError(error));
  }
  function pointerUp() {
    drag.current = null;
  }

  const thumbSrc =
    kind === 'image' || kind === 'video' || kind === 'gif' || (entry.editable && !pdf)
      ? `${convertFileSrc(entry.id, 'quillex-media')}?thumbnail`
      : pdf
        ? convertFileSrc(`history/${entry.id}`, 'quillex-doc')
        : null;

  const mainContent = (
    <>
      <span class="gallery-preview">
        <Icon name={previewIcon(entry)} />
        {thumbSrc && <Thumbnail src={thumbSrc} scrollArea={scrollArea} />}
        {kind === 'video' && (
          <span class="gallery-play">
            <Icon name="play" />
          </span>
        )}
      </span>
      <span class="gallery-title" title={entry.location}>
        {title}
      </span>
      <span class="gallery-time">{time}</span>
      {clipboardOnly && <span class="gallery-hint">{t('gallery.clipboardOnly')}</span>}
      {byText && <span class="gallery-badge">{t('gallery.textInImage')}</span>}
      {tags.length > 0 && (
        // An aria-label here would stand for the chips in the card's name,
        // which then said "Tags" without them.
        <span class="gallery-tags">
          <span class="sr-only">{t('gallery.tags')}: </span>
          {tags.map((tag) => (
            <span class="gallery-chip">{tag}</span>
          ))}
        </span>
      )}
    </>
  );

  const actions: preact.JSX.Element[] = [];
  if (kind) {
    actions.push(
      <button
        type="button"
        class="icon-button"
        title={t('gallery.showInFolder')}
        aria-label={t('gallery.showInFolder')}
        onClick={() => void appApi.open(folderOf(entry.location)).catch((e) => hooks.showError(e))}
      >
        <Icon name="folder" />
      </button>,
    );
  }
  if (isShell && (kind === 'image' || entry.editable)) {
    actions.push(
      <button
        type="button"
        class="icon-button"
        title={t('gallery.edit')}
        aria-label={t('gallery.edit')}
        onClick={() => void gallery.openEditor(entry.id).catch((e) => hooks.showError(e))}
      >
        <Icon name="pencil" />
      </button>,
    );
  }
  if (entry.kind === 'save' && entry.location) {
    actions.push(
      <button
        type="button"
        class="icon-button"
        data-rename
        title={t('gallery.rename')}
        aria-label={t('gallery.rename')}
        onClick={(e) => openRename(entry, e.currentTarget as HTMLElement)}
      >
        <Icon name="text" />
      </button>,
    );
    actions.push(
      <button
        type="button"
        class="icon-button"
        title={t('gallery.copyPath')}
        aria-label={t('gallery.copyPath')}
        onClick={() =>
          appApi.copyGalleryPath(entry.id).then(
            () => hooks.notice(message('gallery.pathCopied')),
            () => hooks.notice(message('gallery.pathCopyFailed'), true),
          )
        }
      >
        <Icon name="copy" />
      </button>,
    );
    if (kind === 'image' && platformFeatures.pins) {
      actions.push(
        <button
          type="button"
          class="icon-button"
          title={t('gallery.pin')}
          aria-label={t('gallery.pin')}
          onClick={() => void gallery.call('pin_history_image', { id: entry.id }).catch((e) => hooks.showError(e))}
        >
          <Icon name="pin" />
        </button>,
      );
    }
  }
  if (entry.kind === 'upload' && entry.location) {
    actions.push(
      <button
        type="button"
        class="icon-button"
        title={t('gallery.copyLink')}
        aria-label={t('gallery.copyLink')}
        onClick={() =>
          navigator.clipboard.writeText(entry.location).then(
            () => hooks.notice(message('gallery.linkCopied')),
            (e) => hooks.showError(e),
          )
        }
      >
        <Icon name="link" />
      </button>,
    );
  }
  actions.push(
    <button
      type="button"
      class="icon-button"
      data-edit-tags
      title={t('gallery.editTags')}
      aria-label={t('gallery.editTags')}
      disabled={libraryOff}
      onClick={(e) => openTags(entry, e.currentTarget as HTMLElement)}
    >
      <Icon name="tag" />
    </button>,
  );
  actions.push(
    <button
      type="button"
      class="icon-button danger"
      title={t('gallery.delete')}
      aria-label={t('gallery.delete')}
      disabled={busy === 'delete'}
      onClick={() =>
        run(
          'delete',
          () => appApi.deleteHistory(entry.id),
          () => void gallery.load(hooks),
        )
      }
    >
      <Icon name="trash" />
    </button>,
  );

  const favourite = item?.favourite ?? false;
  return (
    <li
      class={selected ? 'gallery-card is-selected' : 'gallery-card'}
      data-id={entry.id}
      aria-label={`${title}, ${time}`}
    >
      {selecting && (
        <input
          type="checkbox"
          class="gallery-check"
          checked={selected}
          aria-label={title}
          onClick={(e) => activate(e as unknown as MouseEvent)}
        />
      )}
      {actionable || selecting ? (
        <button
          type="button"
          class="gallery-main"
          onClick={(e) => activate(e as unknown as MouseEvent)}
          onPointerDown={pointerDown}
          onPointerMove={pointerMove}
          onPointerUp={pointerUp}
          onPointerCancel={pointerUp}
        >
          {mainContent}
        </button>
      ) : (
        <div class="gallery-main">{mainContent}</div>
      )}
      <button
        type="button"
        class="icon-button gallery-star"
        aria-pressed={favourite}
        disabled={libraryOff || busy === 'star'}
        aria-label={favourite ? t('gallery.removeFavourite') : t('gallery.addFavourite')}
        title={favourite ? t('gallery.removeFavourite') : t('gallery.addFavourite')}
        onClick={(e) => {
          const star = e.currentTarget as HTMLElement;
          void run(
            'star',
            async () => {
              gallery.library.value = await gallery.call('library_update', {
                ids: [entry.id],
                change: { favourite: !favourite },
              });
            },
            () => focusCardControl(entry.id, '.gallery-star', star),
          );
        }}
      >
        <Icon name={favourite ? 'star-filled' : 'star'} />
      </button>
      <span class="gallery-actions">{actions}</span>
    </li>
  );
}

function RenameDialog({
  entry,
  gallery,
  onClose,
}: {
  entry: HistoryEntry;
  gallery: GalleryState;
  onClose: (renamed: boolean) => void;
}) {
  const [name, setName] = useState(nameWithoutExtension(entryFileName(entry)));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<Message | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.select(), []);
  const codes: Record<string, TextKey> = {
    missing: 'gallery.renameMissing',
    taken: 'gallery.renameTaken',
    invalid: 'gallery.renameInvalid',
  };
  async function submit(event: Event) {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await gallery.call('rename_gallery_file', { id: entry.id, name });
      onClose(true);
    } catch (failure) {
      const code = failureText(failure);
      setError(() => message(codes[code] ?? 'gallery.renameFailed'));
      setBusy(false);
    }
  }
  return (
    <ModalDialog class="gallery-dialog" title={t('gallery.rename')} busy={busy} onClose={() => onClose(false)}>
      <form noValidate onSubmit={submit}>
        <label>
          {t('gallery.newName')}
          <input
            ref={field}
            type="text"
            required
            maxLength={512}
            value={name}
            disabled={busy}
            onInput={(e) => setName((e.target as HTMLInputElement).value)}
          />
        </label>
        <p class="gallery-error" role="alert">
          {error?.()}
        </p>
        <div class="gallery-dialog-buttons">
          <button type="button" class="secondary" disabled={busy} onClick={() => onClose(false)}>
            {t('gallery.cancel')}
          </button>
          <button type="submit" disabled={busy}>
            {t('gallery.rename')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

function TagsDialog({ entry, gallery, onClose }: { entry: HistoryEntry; gallery: GalleryState; onClose: () => void }) {
  const current = gallery.library.value.entries[entry.id]?.tags ?? [];
  const [text, setText] = useState(current.join(', '));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<Message | null>(null);
  async function submit(event: Event) {
    event.preventDefault();
    const tags = parseTagList(text);
    if (!tags) {
      setError(() => message('gallery.tagError'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      gallery.library.value = await gallery.call('library_update', { ids: [entry.id], change: { setTags: tags } });
      onClose();
    } catch (failure) {
      setError(() => failureMessage(failure, failureText));
      setBusy(false);
    }
  }
  return (
    <ModalDialog class="gallery-dialog" title={t('gallery.editTags')} busy={busy} onClose={onClose}>
      <form onSubmit={submit}>
        <label>
          {t('gallery.tags')}
          <input
            type="text"
            list="gallery-tag-suggestions"
            value={text}
            disabled={busy}
            aria-invalid={error ? 'true' : undefined}
            onInput={(e) => setText((e.target as HTMLInputElement).value)}
          />
        </label>
        <p class="hint">{t('gallery.tagsHint')}</p>
        <p class="gallery-error" role="alert">
          {error?.()}
        </p>
        <div class="gallery-dialog-buttons">
          <button type="button" class="secondary" disabled={busy} onClick={onClose}>
            {t('gallery.cancel')}
          </button>
          <button type="submit" disabled={busy}>
            {t('gallery.saveChanges')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

const DATE_KEYS: Array<[DatePreset, TextKey]> = [
  ['any', 'gallery.dateAny'],
  ['today', 'gallery.dateToday'],
  ['week', 'gallery.dateWeek'],
  ['month', 'gallery.dateMonth'],
  ['year', 'gallery.dateYear'],
  ['custom', 'gallery.dateCustom'],
];
const SORT_KEYS: Array<[SortOrder, TextKey]> = [
  ['newest', 'gallery.sortNewest'],
  ['oldest', 'gallery.sortOldest'],
  ['nameAsc', 'gallery.sortNameAsc'],
  ['nameDesc', 'gallery.sortNameDesc'],
];
const TYPE_KEYS: Array<[TypeFilter, TextKey]> = [
  ['all', 'gallery.typeAll'],
  ['image', 'gallery.typeImages'],
  ['recording', 'gallery.typeRecordings'],
];

export function GalleryPage({ gallery, hooks }: { gallery: GalleryState; hooks: GalleryHooks }) {
  const [query, setQuery] = useState(gallery.filters.value.query);
  const [pages, setPages] = useState(1);
  const [now, setNow] = useState(() => new Date());
  const [dialog, setDialog] = useState<{ kind: 'rename' | 'tags'; entry: HistoryEntry; from?: HTMLElement } | null>(
    null,
  );
  const [bulkTag, setBulkTag] = useState('');
  const [bulkError, setBulkError] = useState<Message | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const sentinel = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const filters = gallery.filters.value;
  const library = gallery.library.value;
  const libraryFailed = gallery.libraryFailed.value;
  const libraryOff = libraryFailed !== null || !isShell;
  const locale = formatLocale();
  const scrollArea = () => root.current?.closest('.page-content') ?? null;

  const setFilters = (change: Partial<Filters>) => {
    gallery.filters.value = { ...gallery.filters.value, ...change };
  };

  useEffect(() => {
    void gallery.load(hooks);
  }, []);

  // Typing re-renders 120 ms after the last key; the image-text search runs 200 ms after it.
  useEffect(() => {
    if (query === gallery.filters.value.query) return;
    const render = window.setTimeout(() => {
      setFilters({ query });
      setNow(new Date());
    }, 120);
    const text = window.setTimeout(() => void gallery.searchText(query), 200);
    return () => {
      window.clearTimeout(render);
      window.clearTimeout(text);
    };
  }, [query]);

  const textIds =
    gallery.textMatches.value.query === filters.query.trim() ? gallery.textMatches.value.ids : new Set<string>();
  const result = useMemo(
    () =>
      applyFilters({
        entries: gallery.entries.value,
        filters,
        library,
        libraryFailed: libraryFailed !== null,
        textMatches: textIds,
        now,
        cache: gallery.cache,
        locale,
      }),
    [gallery.entries.value, filters, library, libraryFailed, textIds, now, locale],
  );
  const shown = result.shown;
  const shownIds = () => shown.map((e) => e.id);

  // Back from a media review, the entry reviewed gets the focus once the
  // grid shows it, with the pages of cards it needs.
  const renamed = useRef<{ id: string; location: string } | null>(null);
  useEffect(() => {
    const was = renamed.current;
    if (!was) return;
    const now = shown.find((e) => e.id === was.id);
    if (now && now.location === was.location) return;
    renamed.current = null;
    if (now) focusCardControl(now.id, '[data-rename]');
  }, [shown]);

  const focusId = useRef<string | null>(null);
  useEffect(() => {
    focusId.current = hooks.takeFocus();
  }, []);
  useEffect(() => {
    const id = focusId.current;
    if (!id || !gallery.loaded.value) return;
    const at = shown.findIndex((e) => e.id === id);
    if (at >= pages * PAGE_SIZE) {
      setPages(Math.floor(at / PAGE_SIZE) + 1);
      return;
    }
    focusId.current = null;
    const card = [...(root.current?.querySelectorAll<HTMLElement>('li[data-id]') ?? [])]
      .find((li) => li.dataset.id === id)
      ?.querySelector<HTMLElement>('.gallery-main');
    card?.focus();
    card?.scrollIntoView?.({ block: 'nearest' });
  }, [shown, pages, gallery.loaded.value]);

  // A dropped tag or app filter, and selected ids no longer shown, go away.
  useEffect(() => {
    if (result.filters.tag !== filters.tag || result.filters.app !== filters.app) {
      setFilters({ tag: result.filters.tag, app: result.filters.app });
    }
    const visible = new Set(shownIds());
    const kept = [...gallery.selected.value].filter((id) => visible.has(id));
    if (kept.length !== gallery.selected.value.size) gallery.selected.value = new Set(kept);
  }, [result]);

  // The sentinel adds 60 more cards when it comes within 800 px; a fresh
  // observer after each page reports a sentinel still in reach, so a wide
  // window keeps filling without a scroll.
  useEffect(() => {
    if (!sentinel.current || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (changes) => {
        if (changes.some((c) => c.isIntersecting)) setPages((p) => p + 1);
      },
      { root: scrollArea(), rootMargin: '800px' },
    );
    observer.observe(sentinel.current);
    return () => observer.disconnect();
  }, [pages, shown.length > pages * PAGE_SIZE]);

  useEffect(() => {
    const keys = (event: KeyboardEvent) => {
      if (!hooks.isShown() || dialog) return;
      const inField = (event.target as HTMLElement | null)?.closest?.('input, select, textarea') != null;
      const mod = event.ctrlKey || event.metaKey;
      if (mod && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        search.current?.focus();
        search.current?.select();
      } else if (mod && event.key.toLowerCase() === 'a' && !inField) {
        event.preventDefault();
        gallery.selecting.value = true;
        gallery.selected.value = new Set(shownIds());
      } else if (event.key === 'Escape' && gallery.selecting.value && !gallery.bulkBusy.value && !inField) {
        stopSelecting();
      }
    };
    window.addEventListener('keydown', keys);
    return () => window.removeEventListener('keydown', keys);
  });

  function stopSelecting() {
    gallery.selecting.value = false;
    gallery.selected.value = new Set();
    gallery.anchor.value = null;
  }

  function clearFilters() {
    setQuery('');
    gallery.filters.value = clearedFilters(filters);
  }

  function bulk(work: (ids: string[]) => Promise<void>): Promise<boolean> {
    const ids = shown.map((e) => e.id).filter((id) => gallery.selected.value.has(id));
    // Enter in the tag field is Add tag, which needs a selection like its button.
    if (ids.length === 0) return Promise.resolve(false);
    return gallery.runBulk(() => work(ids), hooks.showError);
  }

  const update = (change: Record<string, unknown>) =>
    bulk(async (ids) => {
      gallery.library.value = await gallery.call('library_update', { ids, change });
    });

  function addBulkTag() {
    const tags = parseTagList(bulkTag);
    if (!tags || tags.length === 0) {
      setBulkError(tags ? null : () => message('gallery.tagError'));
      return;
    }
    setBulkError(null);
    void update({ addTags: tags }).then((done) => done && setBulkTag(''));
  }

  async function exportSelected(ids: string[]) {
    let report: { copied: number; missing: number; failed: number; skipped: number } | null;
    try {
      report = await gallery.call('export_gallery_files', { ids });
    } catch {
      hooks.notice(message('gallery.exportFailed'), true);
      return;
    }
    if (!report) return;
    const total = report.copied + report.missing + report.failed;
    if (report.missing === 0 && report.failed === 0 && report.skipped === 0) {
      hooks.notice(message('gallery.exportedAll', { count: count(report.copied) }));
    } else {
      hooks.notice(
        message('gallery.exportedSome', {
          copied: count(report.copied),
          total: count(total),
          missing: count(report.missing),
          failed: count(report.failed),
          skipped: count(report.skipped),
        }),
        report.copied === 0,
      );
    }
  }

  const entries = gallery.entries.value;
  const selectedCount = gallery.selected.value.size;
  const busy = gallery.bulkBusy.value;
  const active = filtersActive(filters);
  const apps = [...library.apps].sort(new Intl.Collator(locale).compare);
  const visible = shown.slice(0, Math.max(pages * PAGE_SIZE, PAGE_SIZE));
  const language = currentLanguage();
  const signatures = useRef(new Map<string, string>());
  signatures.current = new Map(
    visible.map((e) => [
      e.id,
      cardSignature(language, e, library.entries[e.id], result.byText.has(e.id), libraryFailed !== null),
    ]),
  );

  let body: preact.JSX.Element;
  if (!gallery.loaded.value) {
    body = (
      <p class="gallery-empty" role="status">
        {gallery.readFailed.value ? t('gallery.readFailed') : t('gallery.loading')}
      </p>
    );
  } else if (entries.length === 0) {
    body = (
      <div class="gallery-empty">
        <h2>{t('gallery.emptyTitle')}</h2>
        <p>{t('gallery.emptyLead')}</p>
        <button type="button" onClick={hooks.startRegionCapture}>
          {t('gallery.selectArea')}
        </button>
      </div>
    );
  } else if (result.ofType === 0) {
    body = <p class="gallery-empty">{t('gallery.noneOfType')}</p>;
  } else if (shown.length === 0) {
    body = (
      <div class="gallery-empty">
        <p>{t('gallery.noMatch')}</p>
        <button type="button" class="secondary" onClick={clearFilters}>
          {t('gallery.clearFilters')}
        </button>
      </div>
    );
  } else {
    body = (
      <>
        <ul class="gallery-grid">
          {visible.map((entry) => (
            <Card
              key={`${entry.id}:${signatures.current.get(entry.id)}`}
              entry={entry}
              item={library.entries[entry.id]}
              byText={result.byText.has(entry.id)}
              gallery={gallery}
              hooks={hooks}
              shownIds={shownIds}
              scrollArea={scrollArea}
              openRename={(e, from) => setDialog({ kind: 'rename', entry: e, from })}
              openTags={(e, from) => setDialog({ kind: 'tags', entry: e, from })}
            />
          ))}
        </ul>
        {shown.length > visible.length && <div class="gallery-sentinel" ref={sentinel} />}
      </>
    );
  }

  return (
    <div class="gallery-page" ref={root} onDragStart={(e) => e.preventDefault()}>
      <header class="gallery-head">
        <div>
          <h2>{t('gallery.title')}</h2>
          <p>{t('gallery.lead')}</p>
        </div>
        {entries.length > 0 && (
          <button
            type="button"
            class="secondary"
            onClick={async () => {
              if (!(await confirmQuestion(t('gallery.clearConfirm'), t('gallery.clearAll')))) return;
              appApi.clearHistory().then(
                () => gallery.load(hooks),
                (e) => hooks.showError(e),
              );
            }}
          >
            {t('gallery.clearAll')}
          </button>
        )}
        <button
          type="button"
          class="icon-button"
          aria-label={t('gallery.refresh')}
          title={t('gallery.refresh')}
          disabled={gallery.loading.value}
          onClick={() => void gallery.load(hooks)}
        >
          <Icon name="repeat" />
        </button>
      </header>
      <div class="gallery-types" role="group" aria-label={t('gallery.typeGroup')}>
        {TYPE_KEYS.map(([type, key]) => (
          <button type="button" aria-pressed={filters.type === type} onClick={() => setFilters({ type })}>
            {t(key)}
          </button>
        ))}
      </div>
      <div class="gallery-toolbar">
        <div class="gallery-search-row">
          <input
            ref={search}
            type="search"
            class="gallery-search"
            aria-label={t('gallery.search')}
            value={query}
            placeholder={library.textSearch ? t('gallery.searchPlaceholderText') : t('gallery.searchPlaceholder')}
            onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && query) {
                e.stopPropagation();
                setQuery('');
              }
            }}
          />
          <label>
            {t('gallery.sort')}
            <select
              value={filters.sort}
              onChange={(e) => setFilters({ sort: (e.target as HTMLSelectElement).value as SortOrder })}
            >
              {SORT_KEYS.map(([value, key]) => (
                <option value={value}>{t(key)}</option>
              ))}
            </select>
          </label>
        </div>
        <div class="gallery-filter-row">
          <label>
            {t('gallery.date')}
            <select
              value={filters.date}
              onChange={(e) => {
                setNow(new Date());
                setFilters({ date: (e.target as HTMLSelectElement).value as DatePreset });
              }}
            >
              {DATE_KEYS.map(([value, key]) => (
                <option value={value}>{t(key)}</option>
              ))}
            </select>
          </label>
          {filters.date === 'custom' && (
            <>
              <label>
                {t('gallery.from')}
                <input
                  type="date"
                  value={filters.from}
                  onChange={(e) => setFilters({ from: (e.target as HTMLInputElement).value })}
                />
              </label>
              <label>
                {t('gallery.to')}
                <input
                  type="date"
                  value={filters.to}
                  onChange={(e) => setFilters({ to: (e.target as HTMLInputElement).value })}
                />
              </label>
            </>
          )}
          {library.tags.length > 0 && (
            <label>
              {t('gallery.tag')}
              <select
                value={filters.tag ?? ''}
                disabled={libraryOff}
                onChange={(e) => setFilters({ tag: (e.target as HTMLSelectElement).value || null })}
              >
                <option value="">{t('gallery.anyTag')}</option>
                {library.tags.map((tag) => (
                  <option value={tag}>{tag}</option>
                ))}
              </select>
            </label>
          )}
          {apps.length > 0 && (
            <label>
              {t('gallery.app')}
              <select
                value={filters.app ?? ''}
                disabled={libraryOff}
                onChange={(e) => setFilters({ app: (e.target as HTMLSelectElement).value || null })}
              >
                <option value="">{t('gallery.anyApp')}</option>
                {apps.map((app) => (
                  <option value={app}>{app}</option>
                ))}
              </select>
            </label>
          )}
          <label class="gallery-toggle">
            <input
              type="checkbox"
              checked={filters.favourites}
              disabled={libraryOff && !filters.favourites}
              onChange={(e) => setFilters({ favourites: (e.target as HTMLInputElement).checked })}
            />
            {t('gallery.favouritesOnly')}
          </label>
          {active && (
            <>
              <span class="gallery-count">
                {t('gallery.resultCount', { count: count(shown.length), total: count(result.ofType) })}
              </span>
              <button type="button" class="secondary" onClick={clearFilters}>
                {t('gallery.clearFilters')}
              </button>
            </>
          )}
          <button
            type="button"
            class="secondary"
            aria-pressed={gallery.selecting.value}
            onClick={() => {
              if (gallery.selecting.value) return stopSelecting();
              gallery.selecting.value = true;
              requestAnimationFrame(() => root.current?.querySelector<HTMLElement>('.gallery-bulk button')?.focus());
            }}
          >
            {t('gallery.select')}
          </button>
        </div>
      </div>
      {gallery.selecting.value && (
        <div class="gallery-bulk" role="toolbar" aria-busy={busy}>
          <span>{t('gallery.selectedCount', { count: count(selectedCount) })}</span>
          <button
            type="button"
            class="secondary"
            disabled={busy}
            onClick={() => {
              gallery.selected.value = new Set(shownIds());
            }}
          >
            {t('gallery.selectAllShown')}
          </button>
          <input
            type="text"
            list="gallery-tag-suggestions"
            value={bulkTag}
            aria-label={t('gallery.addTag')}
            disabled={busy || libraryOff}
            aria-invalid={bulkError ? 'true' : undefined}
            onInput={(e) => setBulkTag((e.target as HTMLInputElement).value)}
            onKeyDown={(e) => e.key === 'Enter' && addBulkTag()}
          />
          <button type="button" disabled={busy || libraryOff || selectedCount === 0} onClick={addBulkTag}>
            {t('gallery.addTag')}
          </button>
          <select
            aria-label={t('gallery.removeTag')}
            disabled={busy || libraryOff || selectedCount === 0}
            value=""
            onChange={(e) => {
              const tag = (e.target as HTMLSelectElement).value;
              if (tag) void update({ removeTags: [tag] });
            }}
          >
            <option value="">{t('gallery.removeTag')}</option>
            {selectedTags(library, gallery.selected.value, locale).map((tag) => (
              <option value={tag}>{tag}</option>
            ))}
          </select>
          <button
            type="button"
            disabled={busy || libraryOff || selectedCount === 0}
            onClick={() => void update({ favourite: true })}
          >
            {t('gallery.addFavourite')}
          </button>
          <button
            type="button"
            disabled={busy || libraryOff || selectedCount === 0}
            onClick={() => void update({ favourite: false })}
          >
            {t('gallery.removeFavourite')}
          </button>
          <button
            type="button"
            disabled={busy || selectedCount === 0}
            onClick={() =>
              void bulk(async (ids) => {
                const copied = await gallery.call('copy_gallery_locations', { ids });
                hooks.notice(message('gallery.copiedCount', { count: count(copied) }));
              })
            }
          >
            {t('gallery.copyLocations')}
          </button>
          <button type="button" disabled={busy || selectedCount === 0} onClick={() => void bulk(exportSelected)}>
            {t('gallery.exportFolder')}
          </button>
          <button
            type="button"
            class="danger"
            disabled={busy || selectedCount === 0}
            onClick={() =>
              void bulk(async (ids) => {
                const question = t('gallery.removeConfirm', { count: count(ids.length) });
                if (!(await confirmQuestion(question, t('gallery.removeFromGallery')))) return;
                await gallery.call('delete_history_entries', { ids });
                await gallery.load(hooks);
              })
            }
          >
            {t('gallery.removeFromGallery')}
          </button>
          <button type="button" class="secondary" disabled={busy} onClick={stopSelecting}>
            {t('gallery.done')}
          </button>
          {bulkError && (
            <span class="gallery-error" role="alert">
              {bulkError()}
            </span>
          )}
        </div>
      )}
      <datalist id="gallery-tag-suggestions">
        {library.tags.map((tag) => (
          <option value={tag} />
        ))}
      </datalist>
      {body}
      {dialog?.kind === 'rename' && (
        <RenameDialog
          entry={dialog.entry}
          gallery={gallery}
          onClose={(done) => {
            setDialog(null);
            // A renamed file's card is built anew once the history is read
            // again (as after a delete, not waiting for the change event);
            // its Rename button takes the focus then.
            if (done) {
              renamed.current = { id: dialog.entry.id, location: dialog.entry.location };
              void gallery.load(hooks);
            } else focusCardControl(dialog.entry.id, '[data-rename]', dialog.from);
          }}
        />
      )}
      {dialog?.kind === 'tags' && (
        <TagsDialog
          entry={dialog.entry}
          gallery={gallery}
          onClose={() => {
            const from = dialog.from;
            setDialog(null);
            focusCardControl(dialog.entry.id, '[data-edit-tags]', from);
          }}
        />
      )}
    </div>
  );
}
