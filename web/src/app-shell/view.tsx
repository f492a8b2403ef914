// The main window's frame: header and navigation, the banners, one page at
// a time, the status line and the footer.
import { useEffect, useRef } from 'preact/hooks';
import { isShell, translate, type TextKey } from '../bridge';
import { tabStops } from '../bridge/tab-wrap';
import { Icon } from '../view/icon';
import { FailureText } from '../view/system-details';
import { RecordingBanner, StepBanner } from './banners';
import { CapturePage } from './capture-page';
import { GalleryPage, RecordingPage, ReviewPage, SettingsPage, SetupPage } from './pages';
import type { ShellCommands } from './commands';
import type { Page, ShellState } from './state';

const NAV: Array<{ page: Page; key: TextKey; icon: string }> = [
  { page: 'capture', key: 'nav.capture', icon: 'scan' },
  { page: 'recording', key: 'nav.recording', icon: 'video' },
  { page: 'history', key: 'nav.history', icon: 'history' },
  { page: 'settings', key: 'nav.settings', icon: 'sliders-horizontal' },
];

function pageLabel(page: Page): string {
  if (page === 'setup') return translate('setup.title');
  if (page === 'review') return translate('nav.review');
  return translate(NAV.find((n) => n.page === page)!.key);
}

// Pressed from the keyboard (a click without a pointer has no count), the
// button hides itself with its line: the focus goes to the page's first
// control rather than to nothing, where Tab would pass unseen stops.
function DismissButton({ commands }: { commands: ShellCommands }) {
  return (
    <button
      type="button"
      class="icon-button dismiss"
      aria-label={translate('app.dismiss')}
      onClick={(event) => {
        const fromKeys = event.detail === 0;
        const page = (event.currentTarget as HTMLElement).closest('.workspace')?.querySelector('.page-content');
        commands.hideStatus();
        if (fromKeys && page) tabStops(page)[0]?.focus();
      }}
    >
      <Icon name="x" />
    </button>
  );
}

// The start-up errors and the latest notice are separate lines, each in
// its own tone: a success never reads as part of an error.
function StatusLine({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const status = state.status.value;
  // The setup page names a refused shortcut beside its own rows.
  const startup = state.startup.value.filter((s) => !(s.shortcut && state.page.value === 'setup'));
  const notice = status && !startup.some((s) => s.text() === status.text()) ? status : null;
  return (
    <div class="status-lines">
      <div class="status-line is-error" data-notice="startup" hidden={startup.length === 0} role="status">
        <span class="status-text">
          {startup.map((s, i) => (
            <>
              {i > 0 && <br />}
              {s.text()}
            </>
          ))}
        </span>
        <DismissButton commands={commands} />
      </div>
      <div class={notice?.error ? 'status-line is-error' : 'status-line'} hidden={!notice} role="status">
        <span class="status-text">{notice?.error ? <FailureText text={notice.text()} /> : notice?.text()}</span>
        <button
          type="button"
          class="secondary permission"
          hidden={!notice?.permission}
          onClick={commands.openMicrophoneSettings}
        >
          {translate('access.open')}
        </button>
        <DismissButton commands={commands} />
      </div>
    </div>
  );
}

export function AppShell({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  state.language.value; // every text below is in the current language
  const page = state.page.value;
  const selected = page === 'review' ? 'history' : page;
  const content = useRef<HTMLElement>(null);
  useEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [page]);
  const props = { state, commands };
  return (
    <div class="app-shell">
      <header class="app-header">
        <button
          type="button"
          class="brand"
          aria-label={translate('app.brandLabel')}
          onClick={() => void commands.switchPage('capture')}
        >
          <img src="/brand/quillex-mark.png" width="28" height="28" alt="" />
          <span>quillex</span>
        </button>
        <nav class="app-nav" aria-label={translate('nav.main')}>
          {NAV.map((n) => (
            <button
              type="button"
              data-page={n.page}
              class={n.page === selected ? 'selected' : undefined}
              aria-current={n.page === selected ? 'page' : undefined}
              onClick={() => void commands.switchPage(n.page)}
            >
              <Icon name={n.icon} />
              <span>{translate(n.key)}</span>
            </button>
          ))}
        </nav>
      </header>
      <main class="workspace">
        <h1 class="sr-only page-label" tabIndex={-1}>
          {pageLabel(page)}
        </h1>
        <RecordingBanner {...props} />
        <StepBanner {...props} />
        <section class="page-content" ref={content}>
          {page === 'capture' && <CapturePage {...props} />}
          {page === 'recording' && <RecordingPage key={state.generation.value} {...props} />}
          {page === 'history' && <GalleryPage key={state.generation.value} {...props} />}
          {page === 'review' && <ReviewPage key={state.generation.value} {...props} />}
          {page === 'settings' && <SettingsPage key={state.generation.value} {...props} />}
          {page === 'setup' && <SetupPage key={state.generation.value} {...props} />}
        </section>
        <StatusLine {...props} />
      </main>
      <footer class="app-footer">
        <span class="footer-text">{isShell ? '' : translate('app.footerBrowser')}</span>
        <span class="footer-version" title={state.executablePath.value}>
          {state.version.value}
        </span>
      </footer>
    </div>
  );
}
