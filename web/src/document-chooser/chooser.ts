// The document chooser without its markup: the view the back end reports,
// the title and hint line of each offered route, and the actions that pick
// a route, cancel, or open the companion's page.
import type { CommandAnswer } from '../bridge/commands.generated';
import type { Invoke } from '../bridge/shell';
import { signal, type Signal } from '@preact/signals';
import { failureMessage, translate, type Message, type TextKey } from '../bridge';
import { reviewFailureText } from '../document-review/failure';

// The answer of `document_chooser_state`: null when no chooser waits.
export type ChooserView = NonNullable<CommandAnswer['document_chooser_state']>;
export type ChooserRoute = ChooserView['routes'][number];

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
  error: Signal<Message | null>;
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
  const error = signal<Message | null>(null);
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
      error.value = failureMessage(e, reviewFailureText);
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
        read = await call('document_chooser_state');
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
