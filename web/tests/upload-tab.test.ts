import { describe, expect, it } from 'vitest';
import { normalizeSettings } from '../src/bridge/settings';
import { createDraftState, isDirty } from '../src/settings/draft';
import { shownDestination, uploadEdits, uploadTabState } from '../src/settings/upload-tab';
import { newDestination, type CustomHttpDestination, type S3Destination } from '../src/settings/upload-destinations';

const savedHost = (): CustomHttpDestination => ({
  ...(newDestination('customHttp', {
    id: 'h1',
    name: 'Host',
    endpoint: 'https://up.example.com',
  }) as CustomHttpDestination),
  headers: [
    { name: 'Authorization', value: '', secret: true, credentialId: 'c1' },
    { name: 'X-Tag', value: 'one', secret: false },
  ],
});
const stateWith = (...destinations: unknown[]) =>
  createDraftState(
    normalizeSettings({ onboarded: true, uploadDestinations: destinations, defaultUploadDestination: null }),
  );
const draftHost = (state: ReturnType<typeof stateWith>) => state.draft.uploadDestinations[0] as CustomHttpDestination;

describe("the upload tab's edits", () => {
  it('keeps a typed secret header value beside the record, by lower-case name', () => {
    const state = stateWith(savedHost());
    const d = draftHost(state);
    uploadEdits.setEntryValue(state, d, 'headers', 0, 'Bearer typed');
    expect(d.headers[0].value).toBe('');
    expect(state.uploadSecrets).toEqual({ h1: { headers: { authorization: 'Bearer typed' } } });
    uploadEdits.setEntryValue(state, d, 'headers', 1, 'two');
    expect(d.headers[1].value).toBe('two');
    uploadEdits.setEntryValue(state, d, 'headers', 0, '');
    expect(state.uploadSecrets).toEqual({});
  });

  it('moves a header value between the record and the typed secrets when its switch flips', () => {
    const state = stateWith(savedHost());
    const d = draftHost(state);
    uploadEdits.setEntrySecret(state, d, 'headers', 1, true);
    expect(d.headers[1]).toEqual({ name: 'X-Tag', value: '', secret: true });
    expect(state.uploadSecrets).toEqual({ h1: { headers: { 'x-tag': 'one' } } });
    uploadEdits.setEntrySecret(state, d, 'headers', 1, false);
    expect(d.headers[1]).toEqual({ name: 'X-Tag', value: 'one', secret: false });
    uploadEdits.setEntrySecret(state, d, 'headers', 0, false);
    expect(d.headers[0]).toEqual({ name: 'Authorization', value: '', secret: false });
    expect(state.uploadSecrets).toEqual({});
  });

  it('follows renames and removals of secret headers', () => {
    const state = stateWith(savedHost());
    const d = draftHost(state);
    uploadEdits.setEntryValue(state, d, 'headers', 0, 'Bearer typed');
    uploadEdits.setEntryName(state, d, 'headers', 0, '  X-Api-Key ');
    expect(d.headers[0].name).toBe('X-Api-Key');
    expect(state.uploadSecrets).toEqual({ h1: { headers: { 'x-api-key': 'Bearer typed' } } });
    uploadEdits.addEntry(state, d, 'headers');
    uploadEdits.addEntry(state, d, 'fields');
    uploadEdits.addEntry(state, d, 'query');
    expect([d.headers[2].secret, d.fields[0].secret, d.query[0].secret]).toEqual([true, false, true]);
    uploadEdits.removeEntry(state, d, 'headers', 0);
    expect(state.uploadSecrets).toEqual({});
  });

  it('drops typed secrets with a change of kind or the destination itself', () => {
    const s3: S3Destination = {
      ...(newDestination('s3', { id: 's1', endpoint: 'https://s3.example.com' }) as S3Destination),
      bucket: 'b',
    };
    const state = stateWith(savedHost(), s3);
    state.draft.defaultUploadDestination = 'h1';
    uploadEdits.setS3Secret(state, state.draft.uploadDestinations[1] as S3Destination, 'secret-key');
    uploadEdits.setEntryValue(state, draftHost(state), 'headers', 0, 'Bearer typed');
    const changed = uploadEdits.changeKind(state, draftHost(state), 's3');
    expect(changed).toMatchObject({ id: 'h1', name: 'Host', endpoint: 'https://up.example.com', kind: 's3' });
    expect(Object.keys(state.uploadSecrets)).toEqual(['s1']);
    uploadEdits.remove(state, 'h1');
    expect(state.draft.defaultUploadDestination).toBe('s1');
    uploadEdits.remove(state, 's1');
    expect(state.uploadSecrets).toEqual({});
    expect(state.draft.defaultUploadDestination).toBeNull();
  });

  it('adds a destination as the default when there is none, with imported secrets on its secret headers', () => {
    const state = stateWith();
    const imported: CustomHttpDestination = {
      ...(newDestination('customHttp', { id: 'i1', endpoint: 'https://i.example.com' }) as CustomHttpDestination),
      headers: [
        { name: 'X-Key', value: '', secret: true },
        { name: 'Plain', value: 'p', secret: false },
      ],
    };
    uploadEdits.add(state, imported, { headers: { 'x-key': 'from-file', plain: 'ignored' } });
    expect(state.draft.defaultUploadDestination).toBe('i1');
    expect(shownDestination(state)?.id).toBe('i1');
    expect(state.uploadSecrets).toEqual({ i1: { headers: { 'x-key': 'from-file' } } });
    expect(isDirty(state)).toBe(true);
    uploadEdits.add(state, newDestination('customHttp', { id: 'i2' }));
    expect(state.draft.defaultUploadDestination).toBe('i1');
    expect(uploadTabState(state).shown).toBe('i2');
  });

  it('forgets typed header values once the typed secrets were dropped by a save or cancel', () => {
    const state = stateWith(savedHost());
    uploadEdits.setEntryValue(state, draftHost(state), 'headers', 0, 'Bearer typed');
    state.uploadSecrets = {};
    uploadEdits.setEntryName(state, draftHost(state), 'headers', 0, 'Authorization');
    expect(state.uploadSecrets).toEqual({});
  });
});
