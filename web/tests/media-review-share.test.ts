import { beforeEach, describe, expect, it } from 'vitest';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { en } from '../src/bridge/texts/en';
import {
  canDismiss,
  offersSharePage,
  SharePageFlow,
  sharePageErrorText,
  sharePageOffer,
  type ShareDialog,
  type SharePageHost,
} from '../src/media-review/share-page';
import type { Destination } from '../src/settings/upload-destinations';

// Destinations as the settings answer carries them.
const s3 = (id: string, name = id): Destination => ({
  id,
  name,
  endpoint: 'https://s3.example.com',
  proxyUrl: '',
  kind: 's3',
  region: 'us-east-1',
  bucket: 'shots',
  accessKey: 'AKID',
  keyTemplate: '',
  publicUrlTemplate: '',
});
const http = (id: string): Destination => ({
  id,
  name: id,
  endpoint: 'https://up.example.com',
  proxyUrl: '',
  kind: 'customHttp',
  method: 'POST',
  fileField: 'file',
  headers: [],
  fields: [],
  query: [],
  response: { type: 'body' },
});
const none: Destination[] = [];

describe('the share page offer', () => {
  it.each([
    ['no destinations', none, null, null],
    ['only HTTP destinations', [http('h1')], 'h1', null],
    ['the default among the S3 ones', [s3('a'), http('h1'), s3('b')], 'b', { ids: ['a', 'b'], chosen: 'b' }],
    ['a default that is not S3', [http('h1'), s3('a'), s3('b')], 'h1', { ids: ['a', 'b'], chosen: 'a' }],
    ['no default at all', [s3('a'), s3('b')], null, { ids: ['a', 'b'], chosen: 'a' }],
    ['a default that no longer exists', [s3('a')], 'gone', { ids: ['a'], chosen: 'a' }],
  ])('%s', (_what, uploadDestinations, defaultUploadDestination, expected) => {
    const offer = sharePageOffer({ uploadDestinations, defaultUploadDestination });
    expect(offer && { ids: offer.destinations.map((d) => d.id), chosen: offer.chosen }).toEqual(expected);
  });

  it.each([
    ['/home/u/Videos/take.mp4', true],
    ['/home/u/Videos/TAKE.MP4', true],
    ['/home/u/Videos/take.mov', false],
    ['/home/u/Videos/take.mp4.wav', false],
    ['/home/u/mp4', false],
  ])('%s offers a share page: %s', (location, offered) => {
    expect(offersSharePage(location)).toBe(offered);
  });
});

describe('the share page dialog', () => {
  beforeEach(async () => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
  });

  interface Run {
    flow: SharePageFlow;
    shown: ShareDialog[];
    log: string[];
    // The upload's answer, the link or null, or the error it fails with.
    answer: (value: string | null | Error) => void;
  }

  // A flow whose upload waits until the test answers it.
  function run(
    destinations: Destination[],
    defaultUploadDestination: string | null = null,
    overrides: Partial<SharePageHost> = {},
  ): Run {
    const shown: ShareDialog[] = [];
    const log: string[] = [];
    let settle: ((value: string | null | Error) => void) | null = null;
    const host: SharePageHost = {
      getSettings: async () => ({ uploadDestinations: destinations, defaultUploadDestination }),
      exportLocally: async () => void log.push('export'),
      upload: (id) => {
        log.push(`upload ${id}`);
        return new Promise((resolve, reject) => {
          settle = (value) => (value instanceof Error ? reject(value) : resolve(value));
        });
      },
      show: (d) => shown.push(d),
      busy: (b) => log.push(b ? 'busy' : 'idle'),
      linkReady: (url) => log.push(`link ${url}`),
      failed: (error) => log.push(`failed ${String(error)}`),
      ...overrides,
    };
    return { flow: new SharePageFlow(host), shown, log, answer: (v) => settle!(v) };
  }

  it('exports at once without an S3 destination', async () => {
    const r = run([http('h1')], 'h1');
    await r.flow.start();
    expect(r.log).toEqual(['export']);
    expect(r.shown).toEqual([]);
    expect(r.flow.state.step).toBe('closed');
  });

  it('reports settings it cannot read and opens nothing', async () => {
    const r = run([s3('a')], null, { getSettings: () => Promise.reject(new Error('settings unreadable')) });
    await r.flow.start();
    expect(r.log).toEqual(['failed Error: settings unreadable']);
    expect(r.flow.state.step).toBe('closed');
  });

  it('offers the S3 destinations, uploads to the chosen one and shows the link', async () => {
    const r = run([s3('a'), s3('b')], 'a');
    await r.flow.start();
    expect(r.flow.state).toMatchObject({ step: 'choosing', offer: { chosen: 'a' }, error: null });
    r.flow.choose('not offered');
    expect(r.flow.state).toMatchObject({ offer: { chosen: 'a' } });
    r.flow.choose('b');
    const uploading = r.flow.upload();
    expect(r.flow.state.step).toBe('uploading');
    expect(r.log).toEqual(['busy', 'upload b']);
    r.answer('https://cdn.example.com/pages/x/index.html');
    await uploading;
    expect(r.flow.state.step).toBe('closed');
    expect(r.log.slice(2)).toEqual(['link https://cdn.example.com/pages/x/index.html', 'idle']);
  });

  it('cannot be dismissed, changed or run again while the upload runs', async () => {
    const r = run([s3('a'), s3('b')]);
    await r.flow.start();
    const uploading = r.flow.upload();
    expect(canDismiss(r.flow.state)).toBe(false);
    r.flow.dismiss();
    r.flow.choose('b');
    await r.flow.exportLocally();
    await r.flow.upload();
    await r.flow.start();
    expect(r.flow.state).toMatchObject({ step: 'uploading', offer: { chosen: 'a' } });
    expect(r.log).toEqual(['busy', 'upload a']);
    r.answer(null);
    await uploading;
    // Declined at the back end's confirmation: the choice is open again.
    expect(r.flow.state).toMatchObject({ step: 'choosing', error: null });
    expect(canDismiss(r.flow.state)).toBe(true);
    r.flow.dismiss();
    expect(r.flow.state.step).toBe('closed');
  });

  // Settings and the local export answer when the test says.
  function waiting() {
    const answers: (() => void)[] = [];
    const later = <T>(value: T) => new Promise<T>((resolve) => answers.push(() => resolve(value)));
    const next = async () => {
      answers.shift()!();
      // Let the flow take the answer.
      await Promise.resolve();
    };
    return { later, next, pending: () => answers.length };
  }

  it.each([
    ['with an S3 destination: one dialog', [s3('a')], [], ['choosing']],
    ['without one: one export', [http('h1')], ['export', 'exported'], []],
  ])('a second click while the first one runs does nothing, %s', async (_what, destinations, log, shown) => {
    const w = waiting();
    let reads = 0;
    const r = run(destinations, null, {
      getSettings: () => {
        reads++;
        return w.later({ uploadDestinations: destinations, defaultUploadDestination: null });
      },
      exportLocally: () => {
        r.log.push('export');
        return w.later(undefined).then(() => void r.log.push('exported'));
      },
    });
    const first = r.flow.start();
    const second = r.flow.start();
    await w.next();
    // The export runs (or the dialog is open): clicked again.
    const third = r.flow.start();
    while (w.pending() > 0) await w.next();
    await Promise.all([first, second, third]);
    expect(reads).toBe(1);
    expect(r.log).toEqual(log);
    expect(r.shown.map((d) => d.step)).toEqual(shown);
  });

  it.each([
    ['the dialog is open', [s3('a')], 'open', null, []],
    ['the settings are read', [s3('a')], 'reading', null, []],
    ['the settings are read, without an S3 destination', [http('h1')], 'reading', null, []],
    [
      'the upload runs, which then gives its link',
      [s3('a')],
      'uploading',
      'https://cdn.example.com/p',
      ['link https://cdn.example.com/p'],
    ],
    [
      'the upload runs, which then fails',
      [s3('a')],
      'uploading',
      new Error('review_export_failed'),
      ['failed Error: review_export_failed'],
    ],
    ['the upload runs, which is then declined', [s3('a')], 'uploading', null, []],
  ])(
    'the review moving to another entry while %s closes the dialog for good',
    async (_what, destinations, when, answer, log) => {
      const w = waiting();
      const r = run(destinations, null, {
        getSettings: () => w.later({ uploadDestinations: destinations, defaultUploadDestination: null }),
      });
      const started = r.flow.start();
      let uploading: Promise<void> | null = null;
      if (when !== 'reading') {
        await w.next();
        await started;
        expect(r.flow.state.step).toBe('choosing');
      }
      if (when === 'uploading') uploading = r.flow.upload();
      const before = r.shown.length;
      r.flow.close();
      expect(r.flow.state.step).toBe('closed');
      if (when === 'reading') {
        await w.next();
        await started;
      }
      if (uploading) {
        r.answer(answer);
        await uploading;
      }
      // Closed once, and nothing of the run shows again, not even on a click.
      await r.flow.start();
      expect(r.shown.slice(before)).toEqual([{ step: 'closed' }]);
      expect(r.log).toEqual(uploading ? ['busy', 'upload a', ...log, 'idle'] : log);
      expect(w.pending()).toBe(0);
    },
  );

  it('exports locally instead from the dialog', async () => {
    const r = run([s3('a')]);
    await r.flow.start();
    await r.flow.exportLocally();
    expect(r.flow.state.step).toBe('closed');
    expect(r.log).toEqual(['export']);
  });

  it.each([
    ['review_export_failed', en['review.exportFailed']],
    ['recording_still_unavailable', en['review.stillUnavailable']],
    ['uploader:destinationMissing', en['upload.destinationMissing']],
    ['uploader:httpStatus:403', 'The upload server returned HTTP 403.'],
    ['something else', 'something else'],
  ])('a failed upload %s keeps the dialog open with its text', async (code, text) => {
    expect(sharePageErrorText(code)).toBe(text);
    const r = run([s3('a')]);
    await r.flow.start();
    const uploading = r.flow.upload();
    r.answer(new Error(code));
    await uploading;
    expect(r.flow.state).toMatchObject({ step: 'choosing', error: text });
    expect(r.log).toEqual(['busy', 'upload a', 'idle']);
  });
});
