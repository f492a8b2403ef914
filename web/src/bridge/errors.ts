// Turning command failures into the texts the views show.
import { shortcutLabel } from './dom';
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

// A command failure in one form, however the app said it: document commands
// reject with a record `{code, message}`, uploads with the text
// "uploader:<code>[:<value>]", and the other commands with a bare code
// ("review_export_failed", "QUILLEX_MICROPHONE_ACCESS") or a message. The
// views decide on `code` and show `message` when they know no better text.
export interface Failure {
  code: string | null;
  message: string;
  value?: string;
}

// A whole message that is a code, not a sentence.
const BARE_CODE = /^(?:[a-z]+(?:_[a-z]+)+|QUILLEX_[A-Z_]+)$/;

// A document command's rejection: a record with a `code` field.
function isRecord(error: unknown): error is { code?: unknown; message?: unknown } {
  return !!error && typeof error === 'object' && !(error instanceof Error) && 'code' in error;
}

export function readFailure(error: unknown): Failure {
  if (isRecord(error)) {
    return {
      code: typeof error.code === 'string' ? error.code : null,
      message: typeof error.message === 'string' ? error.message : errorMessage(error),
    };
  }
  const message = errorMessage(error);
  const upload = /^uploader:(\w+)(?::(.*))?$/.exec(message);
  if (upload && UPLOADER_CODES.has(upload[1])) return { code: upload[1], message, value: upload[2] ?? '' };
  return { code: BARE_CODE.test(message) ? message : null, message };
}

// The message of a failure: an error object's `message`, else its text form.
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export function uploaderErrorText(error: unknown): string {
  const { code, message, value = '' } = readFailure(errorMessage(error));
  if (code === null || !UPLOADER_CODES.has(code)) return message;
  const key = `upload.${code}` as TextKey;
  const shown = value === 'unknown configuration field' ? translate('upload.unknownField') : value;
  return translate(key, { value: shown });
}

export function isMicrophoneAccessError(error: unknown): boolean {
  return readFailure(errorMessage(error)).code === MICROPHONE_ACCESS;
}

// A document command's failure whose code has a text of its own.
export function isDocumentFailure(error: unknown): boolean {
  const { code } = readFailure(error);
  return isRecord(error) && code !== null && DOCUMENT_CODES.has(code);
}

export function documentErrorText(error: unknown): string {
  const { code, message } = readFailure(error);
  if (isRecord(error) && code !== null && DOCUMENT_CODES.has(code)) return translate(`doc.error.${code}` as TextKey);
  return message;
}

// The text for any command failure a view shows in its status area.
export function failureText(error: unknown): string {
  if (isMicrophoneAccessError(error)) return translate('access.microphoneWindows');
  if (isRecord(error)) return documentErrorText(error);
  return uploaderErrorText(error);
}
// Whether a failure is the app's refusal of a shortcut change. The app words
// it in the page's language with the opening words of this catalogue's text.
export function isShortcutRefusal(message: string): boolean {
  const lead = translate('settings.shortcutsNotRegistered').split('{error}')[0];
  return lead !== '' && message.startsWith(lead);
}

// The app's refusal of a shortcut change, read in the language it was said
// in: the shell's reason and, when the app tried one, how the restore went.
function readRefusal(text: string): { error: string; restore: string | null } | null {
  const [lead, after = ''] = translate('settings.shortcutsNotRegistered').split('{error}');
  if (lead === '' || !text.startsWith(lead)) return null;
  const rest = text.slice(lead.length);
  const between = after.split('{restore}')[0];
  const at = between ? rest.lastIndexOf(between) : -1;
  if (at < 0) return { error: rest, restore: null };
  return { error: rest.slice(0, at), restore: rest.slice(at + between.length) };
}

// The shell reports a taken key in English: that sentence is said again in
// the page's language, wherever it stands in the report. The keys read as
// the window shows them elsewhere ("PrtSc", not the binding's "PrintScreen").
function sayShortcuts(error: string): string {
  // a key the app has already written as the window shows it stays so
  const label = (shortcut: string) => (shortcut.includes(' + ') ? shortcut : shortcutLabel(shortcut));
  return error
    .replace(/The shortcut "([^"]+)" is already in use by another program\./g, (_, shortcut: string) =>
      translate('app.shortcutInUse', { shortcut: label(shortcut) }),
    )
    .replace(/The shortcut "([^"]+)"/g, (_, shortcut: string) => `The shortcut "${label(shortcut)}"`);
}

// The line that says a system shortcut could not be had, kept as what it
// says and worded in the page's language each time it is drawn. The app's
// refusal of a change is already that line: it is read once, in the
// language it came in, and worded again, never wrapped a second time.
export function shortcutFailureMessage(error: string): () => string {
  const refusal = readRefusal(error);
  if (!refusal) return () => translate('app.shortcutFailed', { error: errorClause(sayShortcuts(error)) });
  return () => {
    const said = sayShortcuts(refusal.error);
    if (refusal.restore !== null)
      return translate('settings.shortcutsNotRegistered', { error: said, restore: refusal.restore });
    return translate('settings.shortcutsNotRegistered').split('{error}')[0] + said;
  };
}

export function shortcutFailureText(error: string): string {
  return shortcutFailureMessage(error)();
}

// A failure split into the sentence a user reads in their language and the
// system's own words behind it, which stay in English: the status of an
// ended program ("(exit code: 1)") and the log after it, the system's message
// before "(os error 2)", and every line after the first.
export interface SentenceAndDetails {
  sentence: string;
  details: string;
}

const EXIT_STATUS = /\s*\(((?:exit code|signal): [^)]*)\)\s*([.。])?\s*/u;
const OS_ERROR = /\s*(?::\s+|：\s*)([^:：]*\(os error \d+\))/u;

export function sentenceAndDetails(message: string): SentenceAndDetails {
  const lineEnd = message.indexOf('\n');
  let sentence = lineEnd < 0 ? message : message.slice(0, lineEnd);
  const details: string[] = [];
  const rest = lineEnd < 0 ? '' : message.slice(lineEnd + 1).trim();
  const exit = EXIT_STATUS.exec(sentence);
  const system = exit ? null : OS_ERROR.exec(sentence);
  if (exit) {
    details.push(exit[1], sentence.slice(exit.index + exit[0].length).trim());
    sentence = sentence.slice(0, exit.index) + (exit[2] ?? '');
  } else if (system) {
    details.push(system[1]);
    const tail = sentence.slice(system.index + system[0].length).replace(/^[\s.。]+/u, '');
    const head = sentence.slice(0, system.index) + (/[：]/u.test(system[0]) ? '。' : '.');
    sentence = tail ? `${head} ${tail}` : head;
  }
  details.push(rest);
  return { sentence: sentence.trim(), details: details.filter((d) => d !== '').join('\n') };
}
