import { beforeEach, describe, expect, it } from 'vitest';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { browserStatusLines, relativeTime } from '../src/settings/status-lines';

beforeEach(async () => {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
});

const now = new Date('2026-03-10T12:00:00Z');

describe('the browser companion status lines', () => {
  it.each([
    ['nothing while the integration is unavailable', { available: false, error: 'x' }, []],
    [
      'the first readable contact, by the browser name',
      {
        available: true,
        managed: true,
        storeIdsPending: false,
        seen: [
          { browser: 'edge', at: 'not a date' },
          { browser: 'firefox', at: '2026-03-10T09:00:00Z' },
        ],
      },
      ['Companion last seen in Firefox, 3 hr. ago.'],
    ],
    [
      'an unknown browser id as given, and the store note',
      {
        available: true,
        managed: true,
        storeIdsPending: true,
        seen: [{ browser: 'netsurf', at: '2026-03-09T12:00:00Z' }],
      },
      [
        'Companion last seen in netsurf, yesterday.',
        'Chromium-based browsers can connect once the Companion is in their extension store.',
      ],
    ],
    [
      'no contact yet in a development build that failed to register',
      {
        available: true,
        managed: false,
        error: 'no manifest folder',
      },
      [
        'The Companion has not connected yet.',
        'This development build does not change the browser registration.',
        'Browser registration failed. no manifest folder',
      ],
    ],
  ])('%s', (_, status, lines) => {
    expect(browserStatusLines(status, now)).toEqual(lines);
  });

  it.each([
    ['2026-03-10T11:59:30Z', 'now'],
    ['2026-03-10T11:58:00Z', '2 min. ago'],
    ['2026-02-24T12:00:00Z', '2 wk. ago'],
  ])('%s reads %s', (at, text) => {
    expect(relativeTime(new Date(at), now, 'en-US')).toBe(text);
  });
});
