// The document chooser window: which application was found, the routes
// that suit it, and the companion's box for browsers.
import { render } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { invoke, startInSavedSettings, translate } from '../bridge';
import { Icon } from '../view/icon';
import {
  companionFallbacks,
  createChooser,
  headingText,
  routeHint,
  routeTitle,
  subtitleText,
  type Chooser,
  type ChooserRoute,
} from './chooser';
import '../styles/document-chooser.css';

const ROUTE_ICONS: Record<ChooserRoute['route'], string> = {
  openFile: 'file',
  browserCompanion: 'link',
  autoScroll: 'scroll',
  manualScroll: 'scroll',
  watchPages: 'repeat',
  visibleOnly: 'window',
  refuse: 'window',
};

function ChooserPanel({ chooser }: { chooser: Chooser }) {
  const view = chooser.view.value;
  const busy = chooser.busy.value;
  const error = chooser.error.value;
  const first = useRef<HTMLButtonElement>(null);
  // The recommended route starts focused, so Enter and Space take it.
  useEffect(() => first.current?.focus(), [view]);
  if (!chooser.loaded.value || !view) return null;
  const fallbacks = companionFallbacks(view);
  return (
    <section class="document-chooser" aria-labelledby="document-chooser-heading">
      <header>
        <h1 id="document-chooser-heading">{headingText(view)}</h1>
        <p class="document-chooser-title">{subtitleText(view)}</p>
      </header>
      {view.showCompanionHint && (
        <div class="document-chooser-companion">
          <p>{translate('chooser.browserCompanionHint')}</p>
          <div class="document-chooser-quick">
            <button type="button" class="primary" disabled={busy} onClick={() => void chooser.openCompanion()}>
              {translate('chooser.companionGet')}
            </button>
            {fallbacks.map((route) => (
              <button type="button" key={route.route} disabled={busy} onClick={() => void chooser.select(route)}>
                {routeTitle(route)}
              </button>
            ))}
          </div>
        </div>
      )}
      <div class="document-chooser-routes" role="group" aria-labelledby="document-chooser-heading">
        {view.routes.map((route, index) => (
          <button
            type="button"
            class={index === 0 ? 'document-chooser-route recommended' : 'document-chooser-route'}
            ref={index === 0 ? first : undefined}
            disabled={busy}
            key={`${index}-${route.route}`}
            onClick={() => void chooser.select(route)}
          >
            <Icon name={ROUTE_ICONS[route.route]} />
            <span class="document-chooser-route-text">
              <span class="document-chooser-route-title">
                {routeTitle(route)}
                {index === 0 && <span class="document-chooser-badge">{translate('chooser.recommended')}</span>}
              </span>
              <span class="document-chooser-route-hint">{routeHint(route)}</span>
            </span>
          </button>
        ))}
      </div>
      {error && (
        <p class="document-chooser-error" role="alert">
          {error()}
        </p>
      )}
      <footer class="document-chooser-footer">
        <span class="document-chooser-keys">{translate('chooser.footer')}</span>
        <button type="button" disabled={busy} onClick={() => void chooser.cancel()}>
          {translate('chooser.cancel')}
        </button>
      </footer>
    </section>
  );
}

export async function mountDocumentChooser(root: HTMLElement): Promise<void> {
  await startInSavedSettings();
  const chooser = createChooser(invoke);
  root.textContent = '';
  render(<ChooserPanel chooser={chooser} />, root);
  document.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || event.repeat) return;
    const onButton = document.activeElement instanceof HTMLButtonElement;
    if (chooser.key(event.key, onButton)) event.preventDefault();
  });
  await chooser.load();
}
