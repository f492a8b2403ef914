// The share page of a recording: exported to a chosen folder at once, or,
// with S3 destinations set up, a choice between that and an upload.
import { errorMessage, readFailure, uploaderErrorText } from '../bridge/errors';
import { translate } from '../bridge/i18n';
import type { Settings } from '../bridge/settings';
import type { CommandAnswer } from '../bridge/shell';
import type { S3Destination } from '../settings/upload-destinations';

type DestinationSettings = Pick<Settings, 'uploadDestinations' | 'defaultUploadDestination'>;

// Share pages are made of MP4 recordings only.
export function offersSharePage(location: string): boolean {
  return /\.mp4$/i.test(location);
}

export interface SharePageOffer {
  destinations: S3Destination[];
  // preselected: the default destination when it is one of them, else the first
  chosen: string;
}

// The S3 destinations a page can be uploaded to; null without any.
export function sharePageOffer(settings: DestinationSettings): SharePageOffer | null {
  const destinations = settings.uploadDestinations.filter((d): d is S3Destination => d.kind === 's3');
  if (destinations.length === 0) return null;
  const preferred = destinations.find((d) => d.id === settings.defaultUploadDestination);
  return { destinations, chosen: (preferred ?? destinations[0]).id };
}

// The dialog's text of a failed upload.
export function sharePageErrorText(error: unknown): string {
  switch (readFailure(errorMessage(error)).code) {
    case 'review_export_failed':
      return translate('review.exportFailed');
    case 'recording_still_unavailable':
      return translate('review.stillUnavailable');
  }
  return uploaderErrorText(error);
}

export type ShareDialog =
  | { step: 'closed' }
  | { step: 'choosing'; offer: SharePageOffer; error: string | null }
  | { step: 'uploading'; offer: SharePageOffer };

export const CLOSED: ShareDialog = { step: 'closed' };

// While the upload runs the dialog stays.
export function canDismiss(dialog: ShareDialog): boolean {
  return dialog.step === 'choosing';
}

export interface SharePageHost {
  getSettings: () => Promise<DestinationSettings>;
  // the view's own export run: busy, the saved path or the error in the notice line
  exportLocally: () => Promise<void>;
  // the link, or null when the upload was declined at the confirmation
  upload: (destinationId: string) => Promise<CommandAnswer['upload_share_page']>;
  show: (dialog: ShareDialog) => void;
  busy: (busy: boolean) => void;
  linkReady: (url: string) => void;
  failed: (error: unknown) => void;
}

// One share-page run of the view, from the button to the closed dialog.
export class SharePageFlow {
  private dialog: ShareDialog = CLOSED;
  // The settings being read, or the page being exported to a folder: a
  // second click then does nothing.
  private running = false;
  private closed = false;

  constructor(private readonly host: SharePageHost) {}

  get state(): ShareDialog {
    return this.dialog;
  }

  private set(dialog: ShareDialog) {
    if (this.closed) return;
    this.dialog = dialog;
    this.host.show(dialog);
  }

  // The settings are read first: without an S3 destination the page is
  // exported at once, else the dialog opens.
  async start(): Promise<void> {
    if (this.closed || this.running || this.dialog.step !== 'closed') return;
    this.running = true;
    try {
      let offer: SharePageOffer | null;
      try {
        offer = sharePageOffer(await this.host.getSettings());
      } catch (error) {
        if (!this.closed) this.host.failed(error);
        return;
      }
      if (this.closed) return;
      if (!offer) return await this.host.exportLocally();
      this.set({ step: 'choosing', offer, error: null });
    } finally {
      this.running = false;
    }
  }

  // The review moved on to another entry: the dialog goes, nothing of this
  // run opens again, and an upload still under way ends in the notice line.
  close() {
    this.set(CLOSED);
    this.closed = true;
  }

  choose(id: string) {
    const d = this.dialog;
    if (d.step !== 'choosing' || !d.offer.destinations.some((x) => x.id === id)) return;
    this.set({ ...d, offer: { ...d.offer, chosen: id } });
  }

  dismiss() {
    if (canDismiss(this.dialog)) this.set(CLOSED);
  }

  async exportLocally(): Promise<void> {
    if (!canDismiss(this.dialog)) return;
    this.set(CLOSED);
    this.running = true;
    try {
      await this.host.exportLocally();
    } finally {
      this.running = false;
    }
  }

  async upload(): Promise<void> {
    const d = this.dialog;
    if (d.step !== 'choosing') return;
    const { offer } = d;
    this.set({ step: 'uploading', offer });
    this.host.busy(true);
    try {
      const link = await this.host.upload(offer.chosen);
      if (link !== null) {
        this.set(CLOSED);
        this.host.linkReady(link);
      } else {
        // Declined at the confirmation: the choice stays open.
        this.set({ step: 'choosing', offer, error: null });
      }
    } catch (error) {
      if (this.closed) this.host.failed(error);
      else this.set({ step: 'choosing', offer, error: sharePageErrorText(error) });
    } finally {
      this.host.busy(false);
    }
  }
}
