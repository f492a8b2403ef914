import { beforeEach, describe, expect, it } from 'vitest';
import { documentErrorText, failureText, uploaderErrorText } from '../src/bridge/errors';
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
});
