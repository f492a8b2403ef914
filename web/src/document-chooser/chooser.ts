// The document chooser without its markup: the view the back end reports,
// the label of each offered route, and the actions that pick a route,
// cancel, or open the companion's page.
import { signal, type Signal } from '@preact/signals';
import { translate, type TextKey } from '../bridge';

export type ChooserRoute =
  | { route: 'openFile'; hint: string | null; kind: 'pdf' | 'image' }
  | { route: 'browserCompanion' }
  | { route: 'autoScroll' }
  | { route: 'manualScroll' }
  | { route: 'watchPages' }
  | { route: 'visibleOnly'; reason: 'drmReader' | 'drmWebReader' | 'fallback' }
  | { route: 'refuse'; reason: 'monitorOnly' | 'excludedFromCapture' };

export interface ChooserView {
  displayName: string;
  title: string;
  appClass: string;
  browserFamily: string | null;
  showCompanionHint: boolean;
  companionSeen: boolean;
  autoScrollSupported: boolean;
  routes: ChooserRoute[];
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const oneOf = <T extends string>(v: unknown, values: readonly T[]): T | null =>
  typeof v === 'string' && (values as readonly string[]).includes(v) ? (v as T) : null;

// One offered route, or null for anything the chooser cannot send back.
export function readRoute(raw: unknown): ChooserRoute | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  switch (r.route) {
    case 'openFile': {
      const kind = oneOf(r.kind, ['pdf', 'image'] as const);
      if (!kind) return null;
      return { route: 'openFile', hint: typeof r.hint === 'string' ? r.hint : null, kind };
    }
    case 'browserCompanion':
    case 'autoScroll':
    case 'manualScroll':
    case 'watchPages':
      return { route: r.route };
    case 'visibleOnly': {
      const reason = oneOf(r.reason, ['drmReader', 'drmWebReader', 'fallback'] as const);
      return reason ? { route: 'visibleOnly', reason } : null;
    }
    case 'refuse': {
      const reason = oneOf(r.reason, ['monitorOnly', 'excludedFromCapture'] as const);
      return reason ? { route: 'refuse', reason } : null;
    }
    default:
      return null;
  }
}

// The answer of `document_chooser_state`: null when no chooser waits.
export function readChooserView(raw: unknown): ChooserView | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  const routes = Array.isArray(r.routes) ? r.routes.map(readRoute).filter((x): x is ChooserRoute => x !== null) : [];
  return {
    displayName: text(r.displayName),
    title: text(r.title),
    appClass: text(r.appClass),
    browserFamily: typeof r.browserFamily === 'string' ? r.browserFamily : null,
    showCompanionHint: r.showCompanionHint === true,
    companionSeen: r.companionSeen === true,
    autoScrollSupported: r.autoScrollSupported !== false,
    routes: routes.filter((route) => route.route !== 'refuse'),
  };
}

// The file name of a hint, as the title showed it.
function hintName(hint: string | null): string | null {
  if (hint === null) return null;
  const name = hint.trim().split(/[\\/]/).pop()?.trim() ?? '';
  return name === '' ? null : name;
}

export function routeLabel(route: ChooserRoute): string {
  const keys: Record<ChooserRoute['route'], TextKey> = {
    openFile: 'chooser.openFileUnnamed',
    browserCompanion: 'chooser.browserCompanion',
    autoScroll: 'chooser.autoScroll',
    manualScroll: 'chooser.manualScroll',
    watchPages: 'chooser.watchPages',
    visibleOnly: 'chooser.visibleOnly',
    refuse: 'chooser.visibleOnly',
  };
  if (route.route === 'openFile') {
    const name = hintName(route.hint);
    if (name !== null) return translate('chooser.openFile', { name });
  }
  return translate(keys[route.route]);
}

// The companion hint shows for a browser until the companion has been seen.
export function showsCompanionHint(view: ChooserView): boolean {
  return view.showCompanionHint && !view.companionSeen;
}

export function headingText(view: ChooserView): string {
  return translate('chooser.heading', { app: view.displayName || view.title });
}

export type ChooserCall = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface Chooser {
  view: Signal<ChooserView | null>;
  loaded: Signal<boolean>;
  busy: Signal<boolean>;
  error: Signal<string | null>;
  load(): Promise<void>;
  select(route: ChooserRoute): Promise<void>;
  cancel(): Promise<void>;
  openCompanion(): Promise<void>;
}

const message = (e: unknown): string =>
  e instanceof Error
    ? e.message
    : typeof e === 'string'
      ? e
      : typeof e === 'object' && e !== null && 'message' in e
        ? String((e as { message: unknown }).message)
        : String(e);

export function createChooser(call: ChooserCall): Chooser {
  const view = signal<ChooserView | null>(null);
  const loaded = signal(false);
  const busy = signal(false);
  const error = signal<string | null>(null);
  // One action at a time: a second click while one runs does nothing.
  const run = async (work: () => Promise<unknown>) => {
    if (busy.value) return;
    busy.value = true;
    error.value = null;
    try {
      await work();
    } catch (e) {
      error.value = translate('chooser.failed', { error: message(e) });
    } finally {
      busy.value = false;
    }
  };
  return {
    view,
    loaded,
    busy,
    error,
    async load() {
      try {
        view.value = readChooserView(await call('document_chooser_state'));
      } catch (e) {
        view.value = null;
        error.value = translate('chooser.failed', { error: message(e) });
      }
      loaded.value = true;
    },
    select: (route) => run(() => call('document_chooser_select', { route })),
    cancel: () => run(() => call('document_chooser_cancel')),
    openCompanion: () => run(() => call('document_chooser_open_companion_link')),
  };
}
