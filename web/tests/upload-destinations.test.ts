import { describe, expect, it } from 'vitest';
import {
  destinationAddress,
  destinationsForUpload,
  headerSecrets,
  newDestination,
  normalizeDestinations,
  readDestination,
  removeDestination,
  sameTarget,
  secretsNeedReentry,
  secretStillStored,
  type CustomHttpDestination,
  type Destination,
  type S3Destination,
} from '../src/settings/upload-destinations';

const http = (over: Partial<CustomHttpDestination> = {}): CustomHttpDestination => ({
  ...(newDestination('customHttp', {
    id: 'h1',
    name: 'Host',
    endpoint: 'https://up.example.com/api',
  }) as CustomHttpDestination),
  ...over,
});
const s3 = (over: Partial<S3Destination> = {}): S3Destination => ({
  ...(newDestination('s3', { id: 's1', name: 'Bucket', endpoint: 'https://s3.example.com//' }) as S3Destination),
  bucket: 'shots',
  accessKey: 'AKID',
  ...over,
});

describe('new destinations', () => {
  it('get a version 4 id and the defaults of their kind', () => {
    const d = newDestination('customHttp');
    expect(d.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(d).toMatchObject({
      name: '',
      endpoint: '',
      proxyUrl: '',
      method: 'POST',
      fileField: 'image',
      response: { type: 'json', path: '/url' },
    });
    expect(newDestination('s3', { id: 'x', endpoint: 'https://e' })).toMatchObject({
      id: 'x',
      endpoint: 'https://e',
      region: 'us-east-1',
    });
  });
});

describe('reading destinations from the settings', () => {
  it('makes the legacy destination from an old single endpoint', () => {
    const { destinations, defaultId } = normalizeDestinations({
      uploadEndpoint: 'https://img.example.org/up',
      proxyUrl: '',
    });
    expect(destinations).toHaveLength(1);
    expect(destinations[0]).toMatchObject({
      id: 'legacy-upload',
      name: 'img.example.org',
      endpoint: 'https://img.example.org/up',
    });
    expect(defaultId).toBe('legacy-upload');
    expect(normalizeDestinations({ uploadEndpoint: 'not an address' }).destinations[0].name).toBe('');
    expect(normalizeDestinations({ uploadDestinations: 'x', uploadEndpoint: 'https://a' }).destinations).toEqual([]);
    expect(normalizeDestinations({}).destinations).toEqual([]);
  });

  it('drops unusable items and repeated ids, keeping the first', () => {
    const { destinations, defaultId } = normalizeDestinations({
      uploadDestinations: [
        { id: 'a', kind: 'customHttp', name: 'First', response: { type: 'body' } },
        { id: 'a', kind: 'customHttp', name: 'Second', response: { type: 'body' } },
        { id: 'b', kind: 'customHttp', response: { type: 'xml' } },
        { id: 'c', kind: 'ftp' },
        { id: '', kind: 's3' },
        { id: 'd', kind: 's3', bucket: 'x', credentialId: 'cred' },
      ],
      defaultUploadDestination: 'gone',
    });
    expect(destinations.map((d) => d.id)).toEqual(['a', 'd']);
    expect(destinations[0].name).toBe('First');
    expect(defaultId).toBe('a');
  });

  it('empties stored secret values and keeps their credential ids only for secrets', () => {
    const d = readDestination({
      id: 'a',
      kind: 'customHttp',
      method: 'put',
      response: { type: 'regex', pattern: 'x', group: '' },
      headers: [
        { name: 'Authorization', value: 'leaked', secret: true, credentialId: 'c1' },
        { name: 'X-Plain', value: 'v', secret: 'true', credentialId: 'c2' },
        { value: 'no name' },
      ],
    }) as CustomHttpDestination;
    expect(d.method).toBe('POST');
    expect(d.headers).toEqual([
      { name: 'Authorization', value: '', secret: true, credentialId: 'c1' },
      { name: 'X-Plain', value: 'v', secret: false },
    ]);
  });
});

describe('choosing and removing destinations', () => {
  it('moves the default to the first remaining one', () => {
    const settings = {
      uploadDestinations: [http(), s3()] as Destination[],
      defaultUploadDestination: 'h1' as string | null,
    };
    removeDestination(settings, 'h1');
    expect(settings.defaultUploadDestination).toBe('s1');
    removeDestination(settings, 's1');
    expect(settings.defaultUploadDestination).toBeNull();
  });

  it('offers only destinations with an endpoint, preselecting the default', () => {
    const settings = {
      uploadDestinations: [http({ id: 'e', endpoint: ' ' }), http(), s3()],
      defaultUploadDestination: 's1',
    };
    expect(destinationsForUpload(settings, false).configured.map((d) => d.id)).toEqual(['h1', 's1']);
    expect(destinationsForUpload(settings, false).selected?.id).toBe('s1');
    expect(destinationsForUpload(settings, true).configured.map((d) => d.id)).toEqual(['s1']);
    settings.defaultUploadDestination = 'e';
    expect(destinationsForUpload(settings, true).selected?.id).toBe('h1');
    expect(destinationsForUpload({ uploadDestinations: [], defaultUploadDestination: null }, true)).toEqual({
      configured: [],
      selected: null,
    });
  });

  it("shows an S3 address without the endpoint's trailing slashes", () => {
    expect(destinationAddress(s3())).toBe('https://s3.example.com/shots');
    expect(destinationAddress(http())).toBe('https://up.example.com/api');
  });
});

describe('stored secrets after an edit', () => {
  const savedHttp = http({
    headers: [{ name: 'Authorization', value: '', secret: true, credentialId: 'c1' }],
    fields: [{ name: 'token', value: '', secret: true, credentialId: 'c2' }],
  });
  const savedS3 = s3({ credentialId: 'c3' });

  it.each<[string, Destination, Destination, boolean]>([
    ['same http', http(), http(), true],
    ['http endpoint', http({ endpoint: 'https://other' }), http(), false],
    ['s3 bucket', s3({ bucket: 'other' }), s3(), false],
    ['s3 access key', s3({ accessKey: 'other' }), s3(), false],
    ['s3 region only', s3({ region: 'eu-west-1' }), s3(), true],
    ['kind', newDestination('s3', { id: 'h1', endpoint: 'https://up.example.com/api' }), http(), false],
  ])('same target: %s', (_, a, b, expected) => {
    expect(sameTarget(a, b)).toBe(expected);
  });

  it.each<[string, Destination, 'headers' | 'fields' | 'query' | null, string, boolean]>([
    ['header in other case', http(), 'headers', 'authorization', true],
    ['field in other case', http(), 'fields', 'Token', false],
    ['field by name', http(), 'fields', 'token', true],
    ['query without one', http(), 'query', 'token', false],
    ['header after the endpoint changed', http({ endpoint: 'https://other' }), 'headers', 'Authorization', false],
  ])('http: %s', (_, draft, section, name, expected) => {
    expect(secretStillStored(draft, savedHttp, section, name)).toBe(expected);
  });

  it('s3 secret key follows the endpoint, and the notice comes and goes with it', () => {
    expect(secretStillStored(s3(), savedS3, null, '')).toBe(true);
    const moved = s3({ endpoint: 'https://elsewhere.example.com' });
    expect(secretStillStored(moved, savedS3, null, '')).toBe(false);
    expect(secretsNeedReentry(moved, savedS3)).toBe(true);
    expect(secretsNeedReentry(s3(), savedS3)).toBe(false);
    expect(secretsNeedReentry(moved, s3())).toBe(false);
    expect(secretsNeedReentry(http({ endpoint: 'https://x' }), savedHttp)).toBe(true);
    expect(secretsNeedReentry(http(), undefined)).toBe(false);
    expect(secretStillStored(s3(), undefined, null, '')).toBe(false);
  });

  it('collects typed header secrets by lower-case name, the first header winning', () => {
    const headers = [
      { name: 'X-Key', value: '', secret: true },
      { name: 'x-key', value: '', secret: true },
      { name: 'Plain', value: 'p', secret: false },
      { name: 'Empty', value: '', secret: true },
    ];
    expect(headerSecrets(headers, ['one', 'two', 'typed', ''])).toEqual({ 'x-key': 'one' });
  });
});
