// Saving the draft: the checks, the AI key and the retention confirmation,
// then the main window's save function.
import { formatLocale, message, translate, type Settings } from '../bridge';
import { checkDraft, recordToSave, saveFailure, type DraftState } from './draft';

export interface SaveDeps {
  save(record: Settings, secrets: Record<string, unknown>, approved: number): Promise<Settings>;
  retentionPreview(value: string): Promise<number>;
  confirm(text: string): boolean | Promise<boolean>;
  render(): void;
}

// Runs one save; the state tells the outcome (status, error, active tab).
export async function saveDraft(state: DraftState, deps: SaveDeps): Promise<void> {
  if (state.busy || state.choosing) return;
  const failed = checkDraft(state.draft);
  if (failed) {
    state.active = failed.tab;
    state.status = () => translate('settings.saveFailed') + failed.message();
    state.error = true;
    deps.render();
    return;
  }
  const record = recordToSave(state.draft);
  state.busy = true;
  state.status = null;
  deps.render();
  try {
    let approved = 0;
    if (record.historyRetention !== state.original.historyRetention) {
      const count = await deps.retentionPreview(record.historyRetention);
      if (count > 0) {
        const text = translate('settings.retentionConfirm', { count: count.toLocaleString(formatLocale()) });
        if (!(await deps.confirm(text))) return;
        approved = count;
      }
    }
    // The AI key is stored only once the save is sure to go ahead.
    if (state.pendingAiKey && state.flushAiKey) {
      await state.flushAiKey();
      state.pendingAiKey = false;
    }
    const saved = await deps.save(record, state.uploadSecrets, approved);
    state.original = structuredClone(saved);
    state.draft = structuredClone(saved);
    state.uploadSecrets = {};
    state.status = message('settings.saved');
    state.error = false;
  } catch (error) {
    const failure = saveFailure(error, state.active);
    state.status = failure.status;
    state.active = failure.tab;
    state.error = true;
  } finally {
    state.busy = false;
    deps.render();
  }
}
