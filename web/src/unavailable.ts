// Views whose back end is not part of this build say so instead of
// showing anything made up.
import { applyLanguage, escapeHtml } from './bridge';
import { appApi } from './bridge/api';

export const NOT_AVAILABLE = 'not available in this build';

export async function mountUnavailable(root: HTMLElement): Promise<void> {
  try {
    await applyLanguage((await appApi.getSettings()).language);
  } catch {
    // the notice reads the same in every language
  }
  root.innerHTML = `<p class="unavailable" role="status">${escapeHtml(NOT_AVAILABLE)}</p>`;
}
