// The document chooser without its markup: the view the back end reports,
// the title and hint line of each offered route, and the actions that pick
// a route, cancel, or open the companion's page.
import type { Invoke } from '../bridge/shell';
import { signal, type Signal } from '@preact/signals';
import { translate, type TextKey } from '../bridge';
import { reviewFailureText } from '../document-review/failure';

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
    routes,
  };
}

// The file name of a hint, as the title showed it.
function hintName(hint: string | null): string | null {
  if (hint === null) return null;
  const name = hint.trim().split(/[\\/]/).pop()?.trim() ?? '';
  return name === '' ? null : name;
}

const TITLES: Record<Exclude<ChooserRoute['route'], 'openFile'>, TextKey> = {
  browserCompanion: 'chooser.browserCompanion',
  autoScroll: 'chooser.autoScroll',
  manualScroll: 'chooser.manualScroll',
  watchPages: 'chooser.watchPages',
  visibleOnly: 'chooser.visibleOnly',
  refuse: 'chooser.visibleOnly',
};

export function routeTitle(route: ChooserRoute): string {
  if (route.route === 'openFile') return translate(route.kind === 'pdf' ? 'chooser.openPdf' : 'chooser.openImage');
  return translate(TITLES[route.route]);
}

// The line under a route's title: what the route does, or why only the
// visible area can be had.
export function routeHint(route: ChooserRoute): string {
  switch (route.route) {
    case 'openFile': {
      const pdf = route.kind === 'pdf';
      const hint = hintName(route.hint);
      if (hint === null) return translate(pdf ? 'chooser.openPdfHintBare' : 'chooser.openImageHintBare');
      return translate(pdf ? 'chooser.openPdfHint' : 'chooser.openImageHint', { hint });
    }
    case 'browserCompanion':
      return translate('chooser.browserCompanionHint');
    case 'autoScroll':
      return translate('chooser.autoScrollHint');
    case 'manualScroll':
      return translate('chooser.manualScrollHint');
    case 'watchPages':
      return translate('chooser.watchPagesHint');
    case 'visibleOnly':
      return translate(route.reason === 'fallback' ? 'chooser.visibleOnlyHint' : 'chooser.drmHint');
    case 'refuse':
      return translate('chooser.drmHint');
  }
}

export function headingText(view: ChooserView): string {
  return view.displayName || translate('chooser.heading');
}

export function subtitleText(view: ChooserView): string {
  return view.title || translate('chooser.subtitle');
}

// The companion box's quick buttons: the scrolling routes on offer, for
// whoever would rather not install the extension.
export function companionFallbacks(view: ChooserView): ChooserRoute[] {
  return view.routes.filter(
    (route) => (route.route === 'autoScroll' && view.autoScrollSupported) || route.route === 'manualScroll',
  );
}

export type ChooserCall = Invoke;

export interface Chooser {
  view: Signal<ChooserView | null>;
  loaded: Signal<boolean>;
  busy: Signal<boolean>;
  error: Signal<string | null>;
  load(): Promise<void>;
  select(route: ChooserRoute): Promise<void>;
  cancel(): Promise<void>;
  openCompanion(): Promise<void>;
  // A key pressed in the window: true when the chooser took it.
  key(key: string, onButton: boolean): boolean;
}

export function createChooser(call: ChooserCall): Chooser {
  const view = signal<ChooserView | null>(null);
  const loaded = signal(false);
  const busy = signal(false);
  const error = signal<string | null>(null);
  // One action at a time. A route that started or a cancel that went
  // through leaves every button off while the back end closes the window;
  // a failure turns them on again.
  const run = async (work: () => Promise<unknown>, keepBusy: boolean) => {
    if (busy.value) return;
    busy.value = true;
    error.value = null;
    try {
      await work();
      if (!keepBusy) busy.value = false;
    } catch (e) {
      error.value = reviewFailureText(e);
      busy.value = false;
    }
  };
  const cancel = () => run(() => call('document_chooser_cancel'), true);
  const select = (route: ChooserRoute) => run(() => call('document_chooser_select', { route }), true);
  return {
    view,
    loaded,
    busy,
    error,
    async load() {
      let read: ChooserView | null = null;
      try {
        read = readChooserView(await call('document_chooser_state'));
      } catch {
        read = null;
      }
      // Nothing to choose from: the chooser goes away without a word.
      if (read === null || read.routes.length === 0) {
        view.value = null;
        loaded.value = true;
        await cancel();
        return;
      }
      view.value = read;
      loaded.value = true;
    },
    select,
    cancel,
    openCompanion: () => run(() => call('document_chooser_open_companion_link'), false),
    key(key, onButton) {
      if (key === 'Escape') {
        void cancel();
        return true;
      }
      const first = view.value?.routes[0];
      if (key !== 'Enter' || onButton || !first) return false;
      void select(first);
      return true;
    },
  };
}
