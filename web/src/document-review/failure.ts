// The text of a failed document command, shared by the review and the
// chooser windows: a document failure's own text, a text as it stands, an
// object's message, else a plain "went wrong".
import { documentErrorText, isDocumentFailure } from '../bridge/errors';
import { translate } from '../bridge/i18n';

export function reviewFailureText(error: unknown): string {
  if (isDocumentFailure(error)) return documentErrorText(error);
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  return translate('doc.error.unknown');
}
