// Turning command failures into the texts the views show.
import { errorClause, translate, type TextKey } from './i18n';

const UPLOADER_CODES = new Set([
  'invalidDestination',
  'destinationMissing',
  'destinationChanged',
  'invalidEndpoint',
  'invalidProxy',
  'invalidForm',
  'invalidHeader',
  'invalidSecret',
  'missingSecret',
  'credentialStore',
  'invalidJsonPath',
  'invalidRegex',
  'responseJson',
  'responseLink',
  'invalidLink',
  'responseTooLarge',
  'invalidBucket',
  'invalidKeyTemplate',
  'invalidPublicTemplate',
  'invalidAccessKey',
  'request',
  'timeout',
  'connection',
  'httpStatus',
  'fileRead',
  'fileWrite',
  'invalidFile',
  'fileVersion',
  'fileTooLarge',
  'sharexUnsupported',
]);

const DOCUMENT_CODES = new Set([
  'restricted',
  'password_required',
  'wrong_password',
  'too_large',
  'invalid',
  'corrupt',
  'unsupported',
  'read',
  'not_found',
  'io',
  'empty',
  'bad_options',
  'cancelled',
]);

export const MICROPHONE_ACCESS = 'QUILLEX_MICROPHONE_ACCESS';

// The message of a failure: an error object's `message`, else its text form.
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export function uploaderErrorText(error: unknown): string {
  const message = errorMessage(error);
  const match = /^uploader:(\w+)(?::(.*))?$/.exec(message);
  if (!match || !UPLOADER_CODES.has(match[1])) return message;
  let value = match[2] ?? '';
  if (value === 'unknown configuration field') value = translate('upload.unknownField');
  return translate(`upload.${match[1]}` as TextKey, { value });
}

export function isMicrophoneAccessError(error: unknown): boolean {
  return errorMessage(error) === MICROPHONE_ACCESS;
}

export function documentErrorText(error: unknown): string {
  if (error && typeof error === 'object' && !(error instanceof Error)) {
    const { code, message } = error as { code?: unknown; message?: unknown };
    if (typeof code === 'string' && DOCUMENT_CODES.has(code)) return translate(`doc.error.${code}` as TextKey);
    if (typeof message === 'string') return message;
  }
  return errorMessage(error);
}

// The text for any command failure a view shows in its status area.
export function failureText(error: unknown): string {
  if (isMicrophoneAccessError(error)) return translate('access.microphoneWindows');
  if (error && typeof error === 'object' && !(error instanceof Error) && 'code' in error) {
    return documentErrorText(error);
  }
  return uploaderErrorText(error);
}

// The line that says a system shortcut could not be had, in the page's
// language: the shell reports a taken key in English, so that sentence is
// said again here, wherever it stands in the report.
export function shortcutFailureText(error: string): string {
  const said = error.replace(/The shortcut "([^"]+)" is already in use by another program\./g, (_, shortcut: string) =>
    translate('app.shortcutInUse', { shortcut }),
  );
  return translate('app.shortcutFailed', { error: errorClause(said) });
}
