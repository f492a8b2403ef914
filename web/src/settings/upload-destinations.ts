// Upload destinations as the settings carry them: new and removed
// destinations, the address shown for confirmation, the choice offered for
// an upload, and the rules that say whether a secret the back end holds
// still applies after an edit; and reading them from the browser preview's
// stored settings copy (with the older single-endpoint form), the one place
// they do not come typed from the back end. Secret values never live in a
// destination here; typed ones travel beside the draft as `uploadSecrets`.

import type { CommandAnswer } from '../bridge/commands.generated';

// The destinations as the settings answer carries them: their types are the
// back end's declaration.
export type Destination = CommandAnswer['get_settings']['uploadDestinations'][number];
export type CustomHttpDestination = Extract<Destination, { kind: 'customHttp' }>;
export type S3Destination = Extract<Destination, { kind: 's3' }>;
export type Entry = CustomHttpDestination['headers'][number];
export type ResponseMapping = CustomHttpDestination['response'];
export type Kind = Destination['kind'];
export type Section = 'headers' | 'fields' | 'query';
type Base = Pick<Destination, 'id' | 'name' | 'endpoint' | 'proxyUrl'>;

export interface DestinationSettings {
  uploadDestinations: Destination[];
  defaultUploadDestination: string | null;
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function newDestinationId(): string {
  return crypto.randomUUID().toLowerCase();
}

export function newDestination(kind: Kind, base?: Partial<Base>): Destination {
  const common: Base = {
    id: base?.id ?? newDestinationId(),
    name: base?.name ?? '',
    endpoint: base?.endpoint ?? '',
    proxyUrl: base?.proxyUrl ?? '',
  };
  if (kind === 's3') {
    return { ...common, kind, region: 'us-east-1', bucket: '', accessKey: '', keyTemplate: '', publicUrlTemplate: '' };
  }
  return {
    ...common,
    kind,
    method: 'POST',
    fileField: 'image',
    headers: [],
    fields: [],
    query: [],
    response: { type: 'json', path: '/url' },
  };
}

function readEntries(raw: unknown): Entry[] {
  if (!Array.isArray(raw)) return [];
  const out: Entry[] = [];
  for (const item of raw) {
    if (!isObject(item) || typeof item.name !== 'string') continue;
    const secret = item.secret === true;
    const entry: Entry = { name: item.name, value: secret ? '' : text(item.value), secret };
    if (secret && typeof item.credentialId === 'string') entry.credentialId = item.credentialId;
    out.push(entry);
  }
  return out;
}

function readResponse(raw: unknown): ResponseMapping | null {
  if (!isObject(raw)) return null;
  if (raw.type === 'json' && typeof raw.path === 'string') return { type: 'json', path: raw.path };
  if (raw.type === 'regex' && typeof raw.pattern === 'string' && typeof raw.group === 'string') {
    return { type: 'regex', pattern: raw.pattern, group: raw.group };
  }
  if (raw.type === 'body') return { type: 'body' };
  return null;
}

// One destination of a stored list, or null when it cannot be used.
export function readDestination(raw: unknown): Destination | null {
  if (!isObject(raw) || typeof raw.id !== 'string' || raw.id === '') return null;
  const base: Base = { id: raw.id, name: text(raw.name), endpoint: text(raw.endpoint), proxyUrl: text(raw.proxyUrl) };
  if (raw.kind === 's3') {
    const s3: S3Destination = {
      ...base,
      kind: 's3',
      region: text(raw.region),
      bucket: text(raw.bucket),
      accessKey: text(raw.accessKey),
      keyTemplate: text(raw.keyTemplate),
      publicUrlTemplate: text(raw.publicUrlTemplate),
    };
    if (typeof raw.credentialId === 'string') s3.credentialId = raw.credentialId;
    return s3;
  }
  if (raw.kind !== 'customHttp') return null;
  const response = readResponse(raw.response);
  if (!response) return null;
  return {
    ...base,
    kind: 'customHttp',
    method: raw.method === 'PUT' ? 'PUT' : 'POST',
    fileField: text(raw.fileField),
    headers: readEntries(raw.headers),
    fields: readEntries(raw.fields),
    query: readEntries(raw.query),
    response,
  };
}

function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return '';
  }
}

export function normalizeDestinations(raw: Json): { destinations: Destination[]; defaultId: string | null } {
  const destinations: Destination[] = [];
  if (Array.isArray(raw.uploadDestinations)) {
    const seen = new Set<string>();
    for (const item of raw.uploadDestinations) {
      const d = readDestination(item);
      if (!d || seen.has(d.id)) continue;
      seen.add(d.id);
      destinations.push(d);
    }
  } else if (!('uploadDestinations' in raw)) {
    const endpoint = text(raw.uploadEndpoint);
    const proxyUrl = text(raw.proxyUrl);
    if (endpoint !== '' || proxyUrl !== '') {
      destinations.push(
        newDestination('customHttp', { id: 'legacy-upload', name: hostOf(endpoint), endpoint, proxyUrl }),
      );
    }
  }
  const wanted = raw.defaultUploadDestination;
  const defaultId = destinations.some((d) => d.id === wanted) ? (wanted as string) : (destinations[0]?.id ?? null);
  return { destinations, defaultId };
}

export function removeDestination(settings: DestinationSettings, id: string): void {
  settings.uploadDestinations = settings.uploadDestinations.filter((d) => d.id !== id);
  if (settings.defaultUploadDestination === id) {
    settings.defaultUploadDestination = settings.uploadDestinations[0]?.id ?? null;
  }
}

export function destinationAddress(d: Destination): string {
  if (d.kind === 's3') return `${d.endpoint.replace(/\/+$/, '')}/${d.bucket}`;
  return d.endpoint;
}

export function destinationsForUpload(
  settings: DestinationSettings,
  defaultOnly: boolean,
): { configured: Destination[]; selected: Destination | null } {
  const configured = settings.uploadDestinations.filter((d) => d.endpoint.trim() !== '');
  const preferred = configured.find((d) => d.id === settings.defaultUploadDestination);
  const selected = preferred ?? configured[0] ?? null;
  if (defaultOnly) return { configured: selected ? [selected] : [], selected };
  return { configured, selected };
}

export function sameTarget(a: Destination, b: Destination): boolean {
  if (a.kind !== b.kind || a.endpoint !== b.endpoint) return false;
  if (a.kind === 's3' && b.kind === 's3') return a.bucket === b.bucket && a.accessKey === b.accessKey;
  return true;
}

export function secretStillStored(
  draft: Destination,
  saved: Destination | undefined,
  section: Section | null,
  name: string,
): boolean {
  if (!saved || !sameTarget(draft, saved)) return false;
  if (section === null) return saved.kind === 's3' && saved.credentialId !== undefined;
  if (saved.kind !== 'customHttp') return false;
  if (section === 'headers') {
    const lower = name.toLowerCase();
    return saved.headers.some((h) => h.credentialId !== undefined && h.name.toLowerCase() === lower);
  }
  return saved[section].some((e) => e.secret && e.credentialId !== undefined && e.name === name);
}

export function secretsNeedReentry(draft: Destination, saved: Destination | undefined): boolean {
  if (!saved || sameTarget(draft, saved)) return false;
  if (saved.kind === 's3') return saved.credentialId !== undefined;
  return [...saved.headers, ...saved.fields, ...saved.query].some((e) => e.credentialId !== undefined);
}

export function headerSecrets(headers: Entry[], typed: Array<string | undefined>): Record<string, string> {
  const out: Record<string, string> = {};
  headers.forEach((header, index) => {
    const value = typed[index];
    const key = header.name.toLowerCase();
    if (header.secret && value !== undefined && value !== '' && !(key in out)) out[key] = value;
  });
  return out;
}
