// The review's "Export share page" button runs this: the page exported to a
// folder, or the dialog that offers uploading it to an S3 destination.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { appApi } from '../bridge/api';
import { invoke, message, translate, type Message } from '../bridge';
import { ModalDialog } from '../view/modal-dialog';
import { CLOSED, SharePageFlow, canDismiss, type ShareDialog } from './share-page';

const t = translate;

export interface SharePageView {
  setBusy: (busy: boolean) => void;
  // the notice line: a text or an error
  notify: (text: Message, error: boolean) => void;
  failed: (error: unknown) => void;
  // the view's export run for the local page
  exportLocally: () => Promise<void>;
}

export function useSharePage(id: string, view: SharePageView) {
  // The dialog shown, with the flow it belongs to: one of an earlier entry is
  // never shown for the current one.
  const [shown, show] = useState<{ flow: SharePageFlow | null; dialog: ShareDialog }>({ flow: null, dialog: CLOSED });
  // The view's callbacks change with every render; the flow reads the latest.
  const latest = useMemo(() => ({ view }), []);
  latest.view = view;
  const flow = useMemo(() => {
    const made: SharePageFlow = new SharePageFlow({
      getSettings: () => appApi.getSettings(),
      exportLocally: () => latest.view.exportLocally(),
      upload: (destinationId) => invoke('upload_share_page', { id, destinationId }),
      show: (dialog) => show({ flow: made, dialog }),
      busy: (busy) => latest.view.setBusy(busy),
      linkReady: (url) => latest.view.notify(message('editor.linkReady', { url }), false),
      failed: (error) => latest.view.failed(error),
    });
    return made;
  }, [id]);
  // Another entry in the review closes the dialog of the one before.
  useEffect(() => () => flow.close(), [flow]);
  const { dialog } = shown;
  const element =
    shown.flow !== flow || dialog.step === 'closed' ? null : <SharePageDialog dialog={dialog} flow={flow} />;
  return { start: () => void flow.start(), dialog: element };
}

function SharePageDialog({ dialog, flow }: { dialog: Exclude<ShareDialog, { step: 'closed' }>; flow: SharePageFlow }) {
  const busy = !canDismiss(dialog);
  return (
    <ModalDialog class="review-dialog" title={t('review.sharePage')} busy={busy} onClose={() => flow.dismiss()}>
      <label>
        {t('upload.destination')}
        <select
          value={dialog.offer.chosen}
          disabled={busy}
          onChange={(e) => flow.choose((e.target as HTMLSelectElement).value)}
        >
          {dialog.offer.destinations.map((d) => (
            <option key={d.id} value={d.id}>
              {d.name || d.id}
            </option>
          ))}
        </select>
      </label>
      <p class={dialog.step === 'choosing' && dialog.error ? 'review-notice error' : 'review-notice'} role="status">
        {dialog.step === 'uploading' ? t('review.preparing') : (dialog.error ?? '')}
      </p>
      <div class="review-dialog-buttons">
        <button type="button" disabled={busy} onClick={() => flow.dismiss()}>
          {t('review.cancel')}
        </button>
        <button type="button" disabled={busy} onClick={() => void flow.exportLocally()}>
          {t('review.sharePage')}
        </button>
        <button type="button" class="primary" disabled={busy} onClick={() => void flow.upload()}>
          {t('review.uploadPage')}
        </button>
      </div>
    </ModalDialog>
  );
}
