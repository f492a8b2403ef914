// The document chooser window: which application was found, the routes
// that suit it, and the companion's hint for browsers.
import { render } from 'preact';
import { applyAppearance, applyLanguage, appApi, invoke, translate } from '../bridge';
import { createChooser, headingText, routeLabel, showsCompanionHint, type Chooser } from './chooser';
import '../styles/document-chooser.css';

function ChooserPanel({ chooser }: { chooser: Chooser }) {
  const view = chooser.view.value;
  const busy = chooser.busy.value;
  const error = chooser.error.value;
  if (!chooser.loaded.value) return null;
  return (
    <section class="document-chooser" aria-label={translate('settings.captureDocument')}>
      {view ? (
        <>
          <h1>{headingText(view)}</h1>
          {view.title && <p class="document-chooser-title">{view.title}</p>}
          <div class="document-chooser-routes" role="group">
            {view.routes.map((route, index) => (
              <button
                type="button"
                class={index === 0 ? 'primary' : undefined}
                disabled={busy}
                key={route.route}
                onClick={() => void chooser.select(route)}
              >
                {routeLabel(route)}
              </button>
            ))}
          </div>
          {showsCompanionHint(view) && (
            <p class="document-chooser-hint">
              {translate('chooser.companionHint')}{' '}
              <button type="button" class="link" disabled={busy} onClick={() => void chooser.openCompanion()}>
                {translate('chooser.companionGet')}
              </button>
            </p>
          )}
        </>
      ) : (
        <p role="status">{translate('chooser.gone')}</p>
      )}
      {error && (
        <p class="document-chooser-error" role="alert">
          {error}
        </p>
      )}
      <div class="document-chooser-footer">
        <button type="button" disabled={busy} onClick={() => void chooser.cancel()}>
          {translate('region.cancel')}
        </button>
      </div>
    </section>
  );
}

export async function mountDocumentChooser(root: HTMLElement): Promise<void> {
  try {
    const settings = await appApi.getSettings();
    applyAppearance(settings.appearance);
    await applyLanguage(settings.language);
  } catch {
    // the chooser still works in the default language and appearance
  }
  const chooser = createChooser((command, args) => invoke(command, args));
  root.textContent = '';
  render(<ChooserPanel chooser={chooser} />, root);
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    void chooser.cancel();
  });
  await chooser.load();
}
