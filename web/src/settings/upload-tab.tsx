// The settings view's upload tab: the destinations of the draft, their
// typed secrets kept beside the record (sent with the save as
// `uploadSecrets`), and import, export and test of one destination.
import { appApi, isShell, translate, uploaderErrorText, type TextKey } from '../bridge';
import { SwitchInput } from '../view/switch';
import type { DraftState } from './draft';
import {
  headerSecrets,
  newDestination,
  removeDestination,
  secretsNeedReentry,
  secretStillStored,
  type CustomHttpDestination,
  type Destination,
  type Entry,
  type Kind,
  type S3Destination,
  type Section,
} from './upload-destinations';

const t = (key: string, values?: Record<string, string | number>) => translate(key as TextKey, values);

interface TypedSecrets {
  s3?: string;
  headers?: Record<string, string>;
}

interface TabState {
  shown: string | null;
  typedHeaders: Record<string, Array<string | undefined>>;
  result: { text: string; error: boolean; row: string } | null;
  acting: boolean;
  secretsSeen: Record<string, unknown> | null;
}
const tabStates = new WeakMap<DraftState, TabState>();

export function uploadTabState(state: DraftState): TabState {
  let s = tabStates.get(state);
  if (!s) {
    s = { shown: null, typedHeaders: {}, result: null, acting: false, secretsSeen: state.uploadSecrets };
    tabStates.set(state, s);
  }
  return s;
}

function destinations(state: DraftState): Destination[] {
  return state.draft.uploadDestinations;
}

function secretsOf(state: DraftState, id: string): TypedSecrets {
  return (state.uploadSecrets[id] as TypedSecrets | undefined) ?? {};
}

function setSecrets(state: DraftState, id: string, next: TypedSecrets): void {
  const clean: TypedSecrets = {};
  if (next.s3) clean.s3 = next.s3;
  if (next.headers && Object.keys(next.headers).length > 0) clean.headers = next.headers;
  if (Object.keys(clean).length === 0) delete state.uploadSecrets[id];
  else state.uploadSecrets[id] = clean;
}

// The typed values of a destination's headers by index; gone once the
// typed secrets were dropped (a save or a cancel puts a new object there).
function typedHeaders(state: DraftState, id: string): Array<string | undefined> {
  const tab = uploadTabState(state);
  if (tab.secretsSeen !== state.uploadSecrets) {
    tab.secretsSeen = state.uploadSecrets;
    tab.typedHeaders = {};
  }
  return (tab.typedHeaders[id] ??= []);
}

function syncHeaderSecrets(state: DraftState, d: CustomHttpDestination): void {
  setSecrets(state, d.id, { ...secretsOf(state, d.id), headers: headerSecrets(d.headers, typedHeaders(state, d.id)) });
}

export function shownDestination(state: DraftState): Destination | undefined {
  const list = destinations(state);
  const tab = uploadTabState(state);
  return (
    list.find((d) => d.id === tab.shown) ?? list.find((d) => d.id === state.draft.defaultUploadDestination) ?? list[0]
  );
}

// The edits of the tab, each on the draft in place.
export const uploadEdits = {
  add(state: DraftState, destination: Destination, secrets?: TypedSecrets): void {
    state.draft.uploadDestinations = [...destinations(state), destination];
    state.draft.defaultUploadDestination ??= destination.id;
    uploadTabState(state).shown = destination.id;
    if (secrets && destination.kind === 'customHttp') {
      const typed = destination.headers.map((h) => (h.secret ? secrets.headers?.[h.name.toLowerCase()] : undefined));
      typedHeaders(state, destination.id).splice(0, Infinity, ...typed);
      setSecrets(state, destination.id, { headers: headerSecrets(destination.headers, typed) });
    } else if (secrets?.s3) {
      setSecrets(state, destination.id, { s3: secrets.s3 });
    }
  },
  remove(state: DraftState, id: string): void {
    removeDestination(state.draft, id);
    delete state.uploadSecrets[id];
    delete uploadTabState(state).typedHeaders[id];
    uploadTabState(state).shown = null;
  },
  changeKind(state: DraftState, d: Destination, kind: Kind): Destination {
    const next = newDestination(kind, d);
    state.draft.uploadDestinations = destinations(state).map((x) => (x.id === d.id ? next : x));
    delete state.uploadSecrets[d.id];
    delete uploadTabState(state).typedHeaders[d.id];
    return next;
  },
  setS3Secret(state: DraftState, d: S3Destination, value: string): void {
    setSecrets(state, d.id, { ...secretsOf(state, d.id), s3: value || undefined });
  },
  addEntry(state: DraftState, d: CustomHttpDestination, section: Section): void {
    d[section].push({ name: '', value: '', secret: section !== 'fields' });
    if (section === 'headers') typedHeaders(state, d.id).push(undefined);
  },
  removeEntry(state: DraftState, d: CustomHttpDestination, section: Section, index: number): void {
    d[section].splice(index, 1);
    if (section === 'headers') {
      typedHeaders(state, d.id).splice(index, 1);
      syncHeaderSecrets(state, d);
    }
  },
  setEntryName(state: DraftState, d: CustomHttpDestination, section: Section, index: number, name: string): void {
    d[section][index].name = name.trim();
    if (section === 'headers') syncHeaderSecrets(state, d);
  },
  setEntryValue(state: DraftState, d: CustomHttpDestination, section: Section, index: number, value: string): void {
    const entry = d[section][index];
    if (section === 'headers' && entry.secret) {
      typedHeaders(state, d.id)[index] = value || undefined;
      syncHeaderSecrets(state, d);
    } else {
      entry.value = value;
    }
  },
  setEntrySecret(state: DraftState, d: CustomHttpDestination, section: Section, index: number, secret: boolean): void {
    const entry: Entry = d[section][index];
    delete entry.credentialId;
    if (section === 'headers') {
      const typed = typedHeaders(state, d.id);
      if (secret) {
        typed[index] = entry.value || undefined;
        entry.value = '';
      } else {
        entry.value = typed[index] ?? '';
        typed[index] = undefined;
      }
      entry.secret = secret;
      syncHeaderSecrets(state, d);
    } else {
      entry.secret = secret;
    }
  },
};

function savedOf(state: DraftState, id: string): Destination | undefined {
  return state.original.uploadDestinations.find((d) => d.id === id);
}

interface Props {
  state: DraftState;
  changed: () => void; // marks the draft changed and renders again
}

function TextRow({
  id,
  label,
  value,
  onInput,
  placeholder,
  hint,
  type = 'text',
  disabled,
}: {
  id: string;
  label: string;
  value: string;
  onInput: (value: string) => void;
  placeholder?: string;
  hint?: string;
  type?: 'text' | 'password' | 'address';
  disabled?: boolean;
}) {
  // An address is a text field: the back end checks it at the save, with the
  // message of the field it names, where the engine's own check would refuse
  // it first in its own words.
  const address = type === 'address';
  return (
    <div class="setting-row">
      <label for={id}>
        <span>{label}</span>
        {hint && <small class="hint">{hint}</small>}
      </label>
      <input
        id={id}
        type={address ? 'text' : type}
        inputMode={address ? 'url' : undefined}
        spellcheck={address ? false : undefined}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        autocomplete="off"
        onInput={(e) => onInput((e.target as HTMLInputElement).value)}
      />
    </div>
  );
}

function Entries({ state, d, section, changed }: Props & { d: CustomHttpDestination; section: Section }) {
  const saved = savedOf(state, d.id);
  const titles: Record<Section, string> = { headers: 'upload.headers', fields: 'upload.fields', query: 'upload.query' };
  const typed = typedHeaders(state, d.id);
  return (
    <fieldset class="upload-entries" data-entries={section}>
      <legend>{t(titles[section])}</legend>
      {d[section].map((entry, index) => {
        const stored = entry.secret && secretStillStored(d, saved, section, entry.name);
        const value = section === 'headers' && entry.secret ? (typed[index] ?? '') : entry.value;
        return (
          <div class="upload-entry" data-entry={`${section}-${index}`}>
            <input
              type="text"
              value={entry.name}
              aria-label={t('upload.name')}
              placeholder={section === 'headers' ? 'Authorization' : ''}
              onInput={(e) => {
                uploadEdits.setEntryName(state, d, section, index, (e.target as HTMLInputElement).value);
                changed();
              }}
            />
            <input
              type={entry.secret ? 'password' : 'text'}
              value={value}
              aria-label={t('upload.value')}
              autocomplete="off"
              placeholder={stored ? t('upload.secretSaved') : ''}
              onInput={(e) => {
                uploadEdits.setEntryValue(state, d, section, index, (e.target as HTMLInputElement).value);
                changed();
              }}
            />
            <label>
              <SwitchInput
                checked={entry.secret}
                onSwitch={(on) => {
                  uploadEdits.setEntrySecret(state, d, section, index, on);
                  changed();
                }}
              />
              {t('upload.secret')}
            </label>
            <button
              type="button"
              class="secondary"
              aria-label={t('upload.remove', { name: entry.name })}
              onClick={() => {
                uploadEdits.removeEntry(state, d, section, index);
                changed();
              }}
            >
              ×
            </button>
          </div>
        );
      })}
      <button
        type="button"
        class="secondary"
        data-add-entry={section}
        onClick={() => {
          uploadEdits.addEntry(state, d, section);
          changed();
        }}
      >
        {t(section === 'headers' ? 'upload.addHeader' : 'upload.addField')}
      </button>
    </fieldset>
  );
}

// Told whether it holds rather than handed the destination: the destination
// is edited in place, so the same object would let the notice skip the render
// that hides it again.
function Notice({ shown }: { shown: boolean }) {
  if (!shown) return null;
  return (
    <p class="note" role="status" data-reentry>
      {t('upload.reentry')}
    </p>
  );
}

function CustomHttpFields({ state, d, changed }: Props & { d: CustomHttpDestination }) {
  const set = (apply: () => void) => {
    apply();
    changed();
  };
  const r = d.response;
  return (
    <>
      <Notice shown={secretsNeedReentry(d, savedOf(state, d.id))} />
      <div class="setting-row">
        <label for="upload-method">{t('upload.method')}</label>
        <select
          id="upload-method"
          value={d.method}
          onChange={(e) =>
            set(() => {
              d.method = (e.target as HTMLSelectElement).value === 'PUT' ? 'PUT' : 'POST';
            })
          }
        >
          <option value="POST">POST</option>
          <option value="PUT">PUT</option>
        </select>
      </div>
      <TextRow
        id="upload-file-field"
        label={t('upload.fileField')}
        value={d.fileField}
        onInput={(v) =>
          set(() => {
            d.fileField = v.trim();
          })
        }
      />
      <Entries state={state} d={d} section="headers" changed={changed} />
      <Entries state={state} d={d} section="fields" changed={changed} />
      <Entries state={state} d={d} section="query" changed={changed} />
      <div class="setting-row">
        <label for="upload-response">{t('upload.response')}</label>
        <select
          id="upload-response"
          value={r.type}
          onChange={(e) =>
            set(() => {
              const type = (e.target as HTMLSelectElement).value;
              d.response =
                type === 'body'
                  ? { type: 'body' }
                  : type === 'regex'
                    ? { type: 'regex', pattern: '', group: '' }
                    : { type: 'json', path: '/url' };
            })
          }
        >
          <option value="json">{t('upload.responseJsonPath')}</option>
          <option value="regex">{t('upload.responseRegex')}</option>
          <option value="body">{t('upload.responseBody')}</option>
        </select>
      </div>
      {r.type === 'json' && (
        <TextRow
          id="upload-json-path"
          label={t('upload.responseJsonPath')}
          value={r.path}
          placeholder="/data/url"
          onInput={(v) =>
            set(() => {
              r.path = v.trim();
            })
          }
        />
      )}
      {r.type === 'regex' && (
        <>
          <TextRow
            id="upload-regex"
            label={t('upload.responseRegex')}
            value={r.pattern}
            onInput={(v) =>
              set(() => {
                r.pattern = v;
              })
            }
          />
          <TextRow
            id="upload-group"
            label={t('upload.group')}
            hint={t('upload.groupHint')}
            value={r.group}
            onInput={(v) =>
              set(() => {
                r.group = v;
              })
            }
          />
        </>
      )}
    </>
  );
}

function S3Fields({ state, d, changed }: Props & { d: S3Destination }) {
  const set = (apply: () => void) => {
    apply();
    changed();
  };
  const stored = secretStillStored(d, savedOf(state, d.id), null, '');
  return (
    <>
      <TextRow
        id="upload-region"
        label={t('upload.region')}
        value={d.region}
        onInput={(v) =>
          set(() => {
            d.region = v.trim();
          })
        }
      />
      <TextRow
        id="upload-bucket"
        label={t('upload.bucket')}
        value={d.bucket}
        onInput={(v) =>
          set(() => {
            d.bucket = v.trim();
          })
        }
      />
      <TextRow
        id="upload-access-key"
        label={t('upload.accessKey')}
        value={d.accessKey}
        onInput={(v) =>
          set(() => {
            d.accessKey = v.trim();
          })
        }
      />
      <TextRow
        id="upload-secret-key"
        type="password"
        label={t('upload.secretKey')}
        value={secretsOf(state, d.id).s3 ?? ''}
        placeholder={stored ? t('upload.secretSaved') : ''}
        onInput={(v) => set(() => uploadEdits.setS3Secret(state, d, v))}
      />
      <Notice shown={secretsNeedReentry(d, savedOf(state, d.id))} />
      <TextRow
        id="upload-key-template"
        label={t('upload.keyTemplate')}
        hint={t('upload.keyTemplateHint')}
        placeholder="screenshots/{date}/{filename}"
        value={d.keyTemplate}
        onInput={(v) =>
          set(() => {
            d.keyTemplate = v.trim();
          })
        }
      />
      <TextRow
        id="upload-public-url"
        label={t('upload.publicUrl')}
        hint={t('upload.publicUrlHint')}
        placeholder="https://cdn.example.com/{key}"
        value={d.publicUrlTemplate}
        onInput={(v) =>
          set(() => {
            d.publicUrlTemplate = v.trim();
          })
        }
      />
    </>
  );
}

export function UploadTab({ state, changed }: Props) {
  const tab = uploadTabState(state);
  const list = destinations(state);
  const d = shownDestination(state);
  const defaultId = state.draft.defaultUploadDestination;
  const label = (x: Destination) => {
    const name = x.name || t('upload.unnamed');
    return x.id === defaultId ? t('upload.defaultName', { name }) : name;
  };
  const edited = () => {
    tab.result = null;
    changed();
  };
  // The result line sits under the acting row, which may be the panel's
  // last: it is brought into view, else a result below the fold looks like
  // nothing happened.
  const reveal = () =>
    requestAnimationFrame(() =>
      document.querySelector<HTMLElement>('[data-upload-result]')?.scrollIntoView?.({ block: 'nearest' }),
    );
  const act = async (row: string, work: () => Promise<string | null>) => {
    if (tab.acting) return;
    tab.acting = true;
    tab.result = null;
    changed();
    try {
      const text = await work();
      tab.result = text === null ? null : { text, error: false, row };
    } catch (error) {
      tab.result = { text: uploaderErrorText(error), error: true, row };
    } finally {
      tab.acting = false;
      changed();
      reveal();
    }
  };
  const result = (row: string) =>
    tab.result && tab.result.row === row ? (
      <p class={tab.result.error ? 'upload-result is-error' : 'upload-result'} role="status" data-upload-result>
        {tab.result.text}
      </p>
    ) : null;
  return (
    <fieldset class="upload-tab" disabled={!isShell || tab.acting}>
      <p class="hint">{t('settings.disclosure')}</p>
      {!isShell && <p class="note">{t('settings.nativeOnly')}</p>}
      {list.length > 0 ? (
        <div class="setting-row">
          <label for="upload-destination">{t('upload.destination')}</label>
          <select
            id="upload-destination"
            value={d?.id}
            onChange={(e) => {
              tab.shown = (e.target as HTMLSelectElement).value;
              tab.result = null;
              changed();
            }}
          >
            {list.map((x) => (
              <option value={x.id}>{label(x)}</option>
            ))}
          </select>
        </div>
      ) : (
        <p class="hint" data-upload-empty>
          {t('upload.empty')}
        </p>
      )}
      <div class="setting-row">
        <button
          type="button"
          class="secondary"
          data-upload-add
          onClick={() => {
            uploadEdits.add(state, newDestination('customHttp'));
            edited();
            requestAnimationFrame(() => document.getElementById('upload-name')?.focus());
          }}
        >
          {t('upload.add')}
        </button>
        <button
          type="button"
          class="secondary"
          data-upload-import
          onClick={() =>
            void act('list', async () => {
              const answer = await appApi.importUploadDestination();
              if (!answer) return null;
              const { headers, s3 } = answer.secrets;
              uploadEdits.add(state, answer.profile, s3 === null ? { headers } : { headers, s3 });
              // Like a destination added by hand, the imported one is named next.
              requestAnimationFrame(() => document.getElementById('upload-name')?.focus());
              return null;
            })
          }
        >
          {t('upload.import')}
        </button>
      </div>
      {result('list')}
      {d && (
        <>
          <TextRow
            id="upload-name"
            label={t('upload.name')}
            value={d.name}
            onInput={(v) => {
              d.name = v;
              edited();
            }}
          />
          <div class="setting-row">
            <label for="upload-kind">{t('upload.kind')}</label>
            <select
              id="upload-kind"
              value={d.kind}
              onChange={(e) => {
                uploadEdits.changeKind(state, d, (e.target as HTMLSelectElement).value as Kind);
                edited();
              }}
            >
              <option value="customHttp">{t('upload.kindCustomHttp')}</option>
              <option value="s3">{t('upload.kindS3')}</option>
            </select>
          </div>
          <TextRow
            id="upload-endpoint"
            type="address"
            label={t('upload.endpoint')}
            value={d.endpoint}
            hint={d.kind === 's3' ? t('upload.endpointHint') : undefined}
            onInput={(v) => {
              d.endpoint = v.trim();
              edited();
            }}
          />
          {d.kind === 'customHttp' ? (
            <CustomHttpFields state={state} d={d} changed={edited} />
          ) : (
            <S3Fields state={state} d={d} changed={edited} />
          )}
          <TextRow
            id="upload-proxy"
            type="address"
            label={t('settings.proxy')}
            hint={t('settings.proxyHint')}
            placeholder="http://proxy.example.com:8080"
            value={d.proxyUrl}
            onInput={(v) => {
              d.proxyUrl = v.trim();
              edited();
            }}
          />
          <div class="setting-row upload-actions">
            {d.id !== defaultId && (
              <button
                type="button"
                class="secondary"
                data-upload-default
                onClick={() => {
                  state.draft.defaultUploadDestination = d.id;
                  edited();
                }}
              >
                {t('upload.setDefault')}
              </button>
            )}
            <button
              type="button"
              class="secondary"
              data-upload-remove
              onClick={() => {
                uploadEdits.remove(state, d.id);
                edited();
                requestAnimationFrame(() =>
                  document
                    .querySelector<HTMLElement>(
                      destinations(state).length ? '#upload-destination' : '[data-upload-add]',
                    )
                    ?.focus(),
                );
              }}
            >
              {t('upload.removeDestination')}
            </button>
            <button
              type="button"
              class="secondary"
              data-upload-export
              onClick={() =>
                void act('actions', async () =>
                  (await appApi.exportUploadDestination(d)) ? t('upload.exported') : null,
                )
              }
            >
              {t('upload.export')}
            </button>
            <button
              type="button"
              class="secondary"
              data-upload-test
              onClick={() =>
                void act('actions', async () => {
                  tab.result = { text: t('upload.testing'), error: false, row: 'actions' };
                  changed();
                  reveal();
                  return await appApi.testUploadDestination(d, state.uploadSecrets[d.id] ?? {});
                })
              }
            >
              {t('upload.test')}
            </button>
          </div>
          <p class="hint">{t('upload.testHint')}</p>
          {result('actions')}
        </>
      )}
    </fieldset>
  );
}
