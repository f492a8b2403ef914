// The texts the studio panel shows for the back end's failure codes.
import { translate, type TextKey } from '../bridge/i18n';
import { errorMessage, readFailure } from '../bridge/errors';

const CODES: Record<string, TextKey> = {
  studio_export_unsupported: 'studio.error.exportUnsupported',
  studio_export_failed: 'studio.error.exportFailed',
  studio_export_busy: 'studio.error.exportBusy',
  studio_unsupported_source: 'studio.error.unsupportedSource',
  studio_not_a_recording: 'media.loadFailed',
  studio_invalid_project: 'studio.error.invalidProject',
  studio_unsupported_version: 'studio.error.unsupportedVersion',
  review_invalid_edit: 'studio.error.invalidEdit',
  review_ffmpeg: 'rec.ffmpegMissing',
};

export function studioErrorText(error: unknown): string {
  const message = errorMessage(error).trim();
  const code = readFailure(message).code;
  const known = code === null ? undefined : CODES[code];
  if (known) return translate(known);
  if (/ffmpeg/i.test(message)) return translate('rec.ffmpegMissing');
  return translate('studio.error.other', { error: message });
}

// The progress bar's share and its percentage, rounded down; a total of
// zero or a broken count shows nothing done.
export function exportShare(done: number, total: number): { share: number; percent: number } {
  if (!(total > 0) || !Number.isFinite(done) || done <= 0) return { share: 0, percent: 0 };
  const share = Math.min(1, done / total);
  return { share, percent: Math.floor(share * 100) };
}
