// The gallery's state for the life of the window: filters, selection, the
// history and library as last read, and the loads that keep them current.
import type { Invoke } from '../bridge/shell';
import { batch, signal } from '@preact/signals';
import { failureMessage, failureText, invoke, isShell, message, type Message } from '../bridge';
import { DRAWING_TOOLS } from '../editor/tools';
import {
  DEFAULT_FILTERS,
  EMPTY_LIBRARY,
  SearchCache,
  type Filters,
  type HistoryEntry,
  type LibraryView,
} from './model';

export interface GalleryHooks {
  notice: (text: Message, error?: boolean) => void;
  showError: (error: unknown) => void;
  isShown: () => boolean;
  repaint: () => void;
  // Where the page's own links lead in the main window.
  openSettings: (tab: string) => void;
  startRegionCapture: () => void;
  // Saved media open on the window's media review page.
  openReview: (entry: HistoryEntry) => void;
  // The id of the entry to focus once the grid shows it (the one the user
  // came back from), taken once.
  takeFocus: () => string | null;
}

export type GalleryCall = Invoke;

export function createGalleryState(call: GalleryCall = invoke) {
  const state = {
    entries: signal<HistoryEntry[]>([]),
    library: signal<LibraryView>(EMPTY_LIBRARY),
    // The library's failure text; its controls are off while it is set.
    libraryFailed: signal<string | null>(null),
    libraryNoticeShown: false,
    loaded: signal(false),
    loading: signal(false),
    readFailed: signal(false),
    filters: signal<Filters>({ ...DEFAULT_FILTERS }),
    // The query the image-text answer belongs to, and its ids.
    textMatches: signal<{ query: string; ids: Set<string> }>({ query: '', ids: new Set() }),
    selecting: signal(false),
    selected: signal<Set<string>>(new Set()),
    anchor: signal<string | null>(null),
    bulkBusy: signal(false),
    cache: new SearchCache(),
    call,
  };
  let again = false;
  let textRequest = 0;

  async function searchText(query: string): Promise<void> {
    const trimmed = query.trim();
    const mine = ++textRequest;
    if (!trimmed || !state.library.value.textSearch || state.libraryFailed.value !== null) {
      state.textMatches.value = { query: trimmed, ids: new Set() };
      return;
    }
    try {
      const ids = await call('library_search_text', { query: trimmed });
      // Only the newest answer counts, and only while the text is unchanged.
      if (mine !== textRequest || state.filters.value.query.trim() !== trimmed) return;
      state.textMatches.value = { query: trimmed, ids: new Set(ids) };
    } catch {
      if (mine === textRequest) state.textMatches.value = { query: trimmed, ids: new Set() };
    }
  }

  async function load(hooks: Pick<GalleryHooks, 'showError' | 'notice'>): Promise<void> {
    if (state.loading.value) {
      again = true;
      return;
    }
    state.loading.value = true;
    try {
      const [history, library] = await Promise.allSettled([
        isShell ? call('get_history') : Promise.resolve([]),
        isShell ? call('library_view') : Promise.resolve(EMPTY_LIBRARY),
      ]);
      batch(() => {
        if (history.status === 'fulfilled') {
          state.entries.value = history.value;
          state.loaded.value = true;
          state.readFailed.value = false;
        } else {
          hooks.showError(history.reason);
          if (!state.loaded.value) state.readFailed.value = true;
        }
        if (library.status === 'fulfilled') {
          state.library.value = library.value;
          state.libraryFailed.value = null;
        } else {
          state.library.value = EMPTY_LIBRARY;
          state.libraryFailed.value = failureText(library.reason);
        }
      });
      if (library.status === 'rejected' && !state.libraryNoticeShown) {
        state.libraryNoticeShown = true;
        hooks.notice(message('gallery.libraryFailed', { error: failureMessage(library.reason, failureText) }), true);
      }
      if (state.filters.value.query.trim()) void searchText(state.filters.value.query);
    } finally {
      state.loading.value = false;
    }
    if (again) {
      again = false;
      await load(hooks);
    }
  }

  // Bulk actions run one at a time; the answer says whether this one ran
  // and succeeded, so what the user typed is kept after a failure.
  async function runBulk(work: () => Promise<void>, showError: (error: unknown) => void): Promise<boolean> {
    if (state.bulkBusy.value) return false;
    state.bulkBusy.value = true;
    try {
      await work();
      return true;
    } catch (error) {
      showError(error);
      return false;
    } finally {
      state.bulkBusy.value = false;
    }
  }

  // The editor offers every tool the front end can draw, so an editable
  // copy's strokes all stay editable.
  function openEditor(id: string): Promise<unknown> {
    return call('open_gallery_image', { id, tools: [...DRAWING_TOOLS] });
  }

  return { ...state, load, searchText, runBulk, openEditor };
}

export type GalleryState = ReturnType<typeof createGalleryState>;

let windowState: GalleryState | null = null;

// One state per window: the filters and the selection are kept across page
// switches.
export function enterGallery(): GalleryState {
  windowState ??= createGalleryState();
  return windowState;
}
