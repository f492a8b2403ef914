import { beforeEach, describe, expect, it } from 'vitest';
import {
  documentErrorText,
  failureText,
  readFailure,
  sentenceAndDetails,
  shortcutFailureText,
  uploaderErrorText,
} from '../src/bridge/errors';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { en } from '../src/bridge/texts/en';

describe('error texts', () => {
  beforeEach(async () => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
  });

  it.each([
    ['uploader:invalidEndpoint:https://x.example', en['upload.invalidEndpoint']],
    ['uploader:httpStatus:503', 'The upload server returned HTTP 503.'],
    ['uploader:sharexUnsupported', 'Unsupported ShareX setting: .'],
    [
      'uploader:invalidForm:unknown configuration field',
      'Check the form fields of this destination: unknown configuration field',
    ],
    ['uploader:noSuchCode:whatever', 'uploader:noSuchCode:whatever'],
    ['not available in this build', 'not available in this build'],
    ['Uploader:timeout', 'Uploader:timeout'],
  ])('%s', (message, text) => {
    expect(uploaderErrorText(message)).toBe(text);
    expect(uploaderErrorText(new Error(message))).toBe(text);
  });

  // A bare code fills the value with empty text, in every language: the
  // text keeps its colon and what follows it.
  it.each([
    ['en', 'uploader:connection', 'Could not connect to the upload server: '],
    ['en', 'uploader:connection:refused', 'Could not connect to the upload server: refused'],
    ['de-DE', 'uploader:connection', 'Keine Verbindung zum Upload-Server: '],
    ['fr-FR', 'uploader:connection', 'Impossible de se connecter au serveur d’envoi : '],
    ['zh-Hans', 'uploader:connection', '无法连接到上传服务器：'],
    ['tr', 'uploader:connection', 'Yükleme sunucusuna bağlanılamadı: '],
  ])('%s %s', async (language, message, text) => {
    resetCatalogueForTests();
    await applyLanguage(language);
    expect(uploaderErrorText(message)).toBe(text);
  });

  it('maps document failure codes and falls back to the message', () => {
    expect(documentErrorText({ code: 'wrong_password' })).toBe(en['doc.error.wrong_password']);
    expect(documentErrorText({ code: 'other', message: 'Disk full' })).toBe('Disk full');
    expect(documentErrorText({ code: 'other', message: 7 })).toBe('[object Object]');
    expect(documentErrorText('plain text')).toBe('plain text');
  });

  it('shows the microphone text for the access code only as the whole message', () => {
    expect(failureText('QUILLEX_MICROPHONE_ACCESS')).toBe(en['access.microphoneWindows']);
    expect(failureText('QUILLEX_MICROPHONE_ACCESS denied')).toBe('QUILLEX_MICROPHONE_ACCESS denied');
  });

  // Every way the app rejects reads as one record; a wrong reading would
  // show a code's text for a message or a message for a code.
  it.each([
    [
      { code: 'wrong_password', message: 'Wrong password.' },
      { code: 'wrong_password', message: 'Wrong password.' },
    ],
    [
      { code: 'other', message: 'Disk full' },
      { code: 'other', message: 'Disk full' },
    ],
    [
      { code: 7, message: 'Disk full' },
      { code: null, message: 'Disk full' },
    ],
    ['uploader:httpStatus:503', { code: 'httpStatus', message: 'uploader:httpStatus:503', value: '503' }],
    ['uploader:missingSecret', { code: 'missingSecret', message: 'uploader:missingSecret', value: '' }],
    [new Error('uploader:timeout'), { code: 'timeout', message: 'uploader:timeout', value: '' }],
    ['uploader:noSuchCode:x', { code: null, message: 'uploader:noSuchCode:x' }],
    ['review_export_failed', { code: 'review_export_failed', message: 'review_export_failed' }],
    [new Error('gif_limit'), { code: 'gif_limit', message: 'gif_limit' }],
    ['QUILLEX_MICROPHONE_ACCESS', { code: 'QUILLEX_MICROPHONE_ACCESS', message: 'QUILLEX_MICROPHONE_ACCESS' }],
    ['QUILLEX_MICROPHONE_ACCESS denied', { code: null, message: 'QUILLEX_MICROPHONE_ACCESS denied' }],
    ['The file is gone.', { code: null, message: 'The file is gone.' }],
    ['cancelled', { code: null, message: 'cancelled' }],
    [{ message: 'no code' }, { code: null, message: 'no code' }],
  ])('reads %j as one failure record', (error, failure) => {
    expect(readFailure(error)).toEqual(failure);
  });

  it('translates a document code only from a document record', () => {
    expect(documentErrorText({ code: 'password_required', message: 'x' })).toBe(en['doc.error.password_required']);
    expect(documentErrorText('password_required')).toBe('password_required');
    expect(documentErrorText(new Error('password_required'))).toBe('password_required');
    expect(failureText({ code: 'timeout', message: 'Took too long' })).toBe('Took too long');
  });
});

describe('a shortcut failure', () => {
  // The remembered error is the system's English words, said again in the
  // page's language inside the line; the app's refusal of a change is that
  // line already: its reason is said again inside it, never wrapped twice.
  it.each([
    [
      'en',
      'The shortcut "PrintScreen" is already in use by another program.',
      'Could not register the system shortcut: the shortcut “PrtSc” is already in use by another program. Choose a different key under Settings → Shortcuts.',
    ],
    [
      'en',
      'Could not register the shortcuts: The shortcut "Ctrl + Alt + W" is already in use by another program.',
      'Could not register the shortcuts: the shortcut “Ctrl + Alt + W” is already in use by another program',
    ],
    [
      'de-DE',
      'Die Tastenkürzel konnten nicht registriert werden: Das Tastenkürzel „Ctrl + Alt + W“ wird bereits von einem anderen Programm verwendet.',
      'Die Tastenkürzel konnten nicht registriert werden: Das Tastenkürzel „Ctrl + Alt + W“ wird bereits von einem anderen Programm verwendet.',
    ],
    [
      // the shell's English sentence inside the app's Russian refusal
      'ru',
      'Не удалось зарегистрировать сочетания клавиш: The shortcut "PrintScreen" is already in use by another program.; восстановление: выполнено',
      'Не удалось зарегистрировать сочетания клавиш: сочетание «PrtSc» уже занято другой программой; восстановление: выполнено',
    ],
  ])('%s %s', async (language, error, shown) => {
    resetCatalogueForTests();
    await applyLanguage(language);
    expect(shortcutFailureText(error)).toBe(shown);
  });
});

describe('a failure read as a sentence and the system’s words behind it', () => {
  it.each([
    [
      'a recorder that ended, with its log',
      'Die Aufnahme konnte nicht gestartet werden (exit code: 1). [x11grab @ 0x5] Stream #0: not enough frames\nConversion failed!',
      'Die Aufnahme konnte nicht gestartet werden.',
      'exit code: 1\n[x11grab @ 0x5] Stream #0: not enough frames\nConversion failed!',
    ],
    [
      'a recorder ended by a signal, with no log',
      'Could not start the recording (signal: 9). ',
      'Could not start the recording.',
      'signal: 9',
    ],
    [
      'a system message before its error number',
      'Datei konnte nicht geöffnet werden: No such file or directory (os error 2)',
      'Datei konnte nicht geöffnet werden.',
      'No such file or directory (os error 2)',
    ],
    [
      'a system message with advice after it',
      'Cannot save in /proc/sys: Permission denied (os error 13). Choose another folder.',
      'Cannot save in /proc/sys. Choose another folder.',
      'Permission denied (os error 13)',
    ],
    [
      'a full-width colon ends at a full-width stop',
      '録画を開始できませんでした：No such file or directory (os error 2)',
      '録画を開始できませんでした。',
      'No such file or directory (os error 2)',
    ],
    [
      'lines after the first',
      'Could not join the segments.\nmoov atom not found',
      'Could not join the segments.',
      'moov atom not found',
    ],
    [
      'a plain sentence, colon and all',
      'Could not read the list: the folder is gone.',
      'Could not read the list: the folder is gone.',
      '',
    ],
  ])('%s', (_, message, sentence, details) => {
    expect(sentenceAndDetails(message)).toEqual({ sentence, details });
  });
});
