// The front end's view of the settings record: its type is the back end's
// declaration of the settings answers, which come checked and complete. The
// built-in values serve before the first answer, and the browser preview's
// stored copy (the one settings record that does not come from the back
// end) is read here with its defaults.
import type { CommandAnswer } from './commands.generated';
import { isLanguageSetting } from './i18n';
import { normalizeEditorShortcuts } from './editor-keys';
import { EMPTY_PROFILES, normalizeRecordingProfiles } from './recording-options';
import { DEFAULT_PDF_OPTIONS, normalizeDocumentSettings } from '../document-settings/options';
import { normalizePresets } from '../editor/background';
import { normalizeDestinations } from '../settings/upload-destinations';

export type Settings = CommandAnswer['get_settings'];

export type SavedSize = Settings['savedSizes'][number];

export const SHORTCUT_ACTIONS = [
  'region',
  'delayedAreaCapture',
  'captureText',
  'captureScrolling',
  'captureDocument',
  'capturePin',
  'pickColour',
  'fullscreenSave',
  'repeatArea',
  'fullscreenUpload',
  'activeWindow',
  'recordingToggle',
  'recordingStop',
  'recordingPause',
  'recordingMark',
  'annotateClipboard',
  'restoreLastCapture',
] as const;
export type ShortcutAction = (typeof SHORTCUT_ACTIONS)[number];

function sizeNamed(width: number, height: number): SavedSize {
  return { name: `${width} × ${height}`, width, height };
}

export const DEFAULT_SAVED_SIZES: readonly SavedSize[] = [
  sizeNamed(1280, 800),
  sizeNamed(1920, 1080),
  sizeNamed(1080, 1080),
];

function defaultShortcuts(): Record<ShortcutAction, string[]> {
  const shortcuts = Object.fromEntries(SHORTCUT_ACTIONS.map((a) => [a, [] as string[]])) as Record<
    ShortcutAction,
    string[]
  >;
  shortcuts.region = ['PrintScreen', 'CommandOrControl+Shift+S'];
  shortcuts.fullscreenSave = ['Shift+PrintScreen'];
  return shortcuts;
}

export const DEFAULT_SETTINGS: Settings = {
  autoCopyLink: true,
  closeAfterUpload: true,
  notifications: true,
  onboarded: false,
  captureSound: false,
  confirmBackgroundCaptures: false,
  rememberRegion: false,
  savedSizes: DEFAULT_SAVED_SIZES.map((s) => ({ ...s })),
  captureDelay: 0,
  recordingCountdown: 0,
  acceptLauncherLinks: false,
  allowAgentCapture: false,
  aiProvider: 'mcp',
  aiModel: '',
  aiQuillexEndpoint: '',
  aiCustomEndpoint: '',
  aiDefaultPrompt: '',
  browserIntegration: true,
  document: { dpi: 150, pdf: { ...DEFAULT_PDF_OPTIONS } },
  autoScroll: { maxSeconds: 120, maxHeight: 100000 },
  pageWatch: { maxPages: 500 },
  ocrJoinParagraphs: false,
  showCursor: false,
  showLoupe: true,
  showCrosshair: false,
  snapSelectionEdges: true,
  editorEscapeAction: 'discard',
  editorDoubleClickCopy: false,
  editorDockMode: 'followSelection',
  editorShortcuts: {},
  colourFormat: 'hex',
  includePinsInCaptures: false,
  quickAccessShow: 'automatic',
  quickAccessCorner: 'bottomRight',
  quickAccessTimeout: 15,
  backgroundPresets: { items: [], autoApply: null, revision: 0 },
  language: 'system',
  appearance: 'system',
  format: 'png',
  jpegQuality: 90,
  imageNameTemplate: '',
  recordingNameTemplate: '',
  saveDirectory: '',
  saveDirectoryBookmark: '',
  imageDestination: 'folder',
  recordingDirectory: '',
  recordingDirectoryBookmark: '',
  recordingDestination: 'folder',
  recordingProfiles: EMPTY_PROFILES,
  recordPointerData: true,
  historyRetention: 'count:1000',
  rememberSourceApp: false,
  indexCaptureText: false,
  launchAtStartup: false,
  keepEditableCaptures: true,
  keepEditableClipboard: false,
  editableCaptureDays: 30,
  editableCaptureMib: 512,
  uploadDestinations: [],
  defaultUploadDestination: null,
  shortcuts: defaultShortcuts(),
};

export const EDITABLE_DAYS_CHOICES = [1, 7, 14, 30, 90, 180, 365];
export const EDITABLE_MIB_CHOICES = [64, 128, 256, 512, 1024, 2048, 4096];

const NESTED = new Set([
  'shortcuts',
  'editorShortcuts',
  'uploadDestinations',
  'defaultUploadDestination',
  'backgroundPresets',
  'recordingProfiles',
  'savedSizes',
  'document',
  'autoScroll',
  'pageWatch',
]);

const RETENTION = ['count:100', 'count:500', 'count:1000', 'count:5000', 'days:30', 'days:90', 'days:365', 'all'];

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);

function oneOf<T>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

function clampInteger(value: unknown, min: number, max: number, fallback: number): number {
  return typeof value === 'number' && Number.isInteger(value) ? Math.min(max, Math.max(min, value)) : fallback;
}

function clampRounded(value: unknown, min: number, max: number, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value)
    ? Math.min(max, Math.max(min, Math.round(value)))
    : fallback;
}

export function normalizeSavedSizes(raw: unknown): SavedSize[] {
  if (!Array.isArray(raw)) return DEFAULT_SAVED_SIZES.map((s) => ({ ...s }));
  const sizes: SavedSize[] = [];
  for (const entry of raw) {
    if (sizes.length === 8) break;
    if (!isObject(entry) || typeof entry.name !== 'string') continue;
    const name = entry.name.trim();
    const { width, height } = entry;
    const validSide = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 32768;
    if ([...name].length < 1 || [...name].length > 40 || !validSide(width) || !validSide(height)) continue;
    sizes.push({ name, width: width as number, height: height as number });
  }
  return sizes;
}

function normalizeShortcuts(raw: unknown): Settings['shortcuts'] {
  const shortcuts = defaultShortcuts();
  if (!isObject(raw)) return shortcuts;
  for (const action of SHORTCUT_ACTIONS) {
    const list = raw[action];
    if (!Array.isArray(list)) continue;
    shortcuts[action] = list.filter((k): k is string => typeof k === 'string');
  }
  shortcuts.delayedAreaCapture = shortcuts.delayedAreaCapture.slice(0, 1);
  return shortcuts;
}

// The thumbnail durations in seconds (0: until dismissed); the overlay reads
// any other stored number as 15.
export const QUICK_ACCESS_TIMEOUTS = [0, 5, 10, 15, 30, 60] as const;

// A settings answer as the views use it. Three rules are the front end's own,
// not the back end's: the editor's key rules on the stored bindings (unknown
// actions and reserved keys dropped, a later-added action moved off a key
// the user took); every global shortcut action listed, one the settings
// file does not name having no keys, as the back end registers none for it;
// and a thumbnail duration the back end keeps but the overlay does not offer
// read as the 15 s it stands for, so its choice shows one.
export function pageSettings(settings: Settings): Settings {
  const shortcuts: Settings['shortcuts'] = {};
  for (const action of SHORTCUT_ACTIONS) shortcuts[action] = settings.shortcuts[action] ?? [];
  return {
    ...settings,
    editorShortcuts: normalizeEditorShortcuts(settings.editorShortcuts),
    shortcuts: { ...settings.shortcuts, ...shortcuts },
    quickAccessTimeout: oneOf(settings.quickAccessTimeout, QUICK_ACCESS_TIMEOUTS, 15),
  };
}

// The browser preview's stored copy, which the page itself wrote and any
// other page or an older build may have changed: every key is read with its
// default, as the back end reads settings.json.
export function normalizeSettings(raw: unknown): Settings {
  const settings = structuredClone(DEFAULT_SETTINGS) as Settings;
  if (!isObject(raw)) return settings;
  const target = settings as unknown as Json;

  for (const [key, fallback] of Object.entries(DEFAULT_SETTINGS)) {
    if (NESTED.has(key)) continue;
    const value = raw[key];
    if (value !== null && value !== undefined && typeof value === typeof fallback) target[key] = value;
  }

  settings.shortcuts = normalizeShortcuts(raw.shortcuts);
  settings.onboarded = typeof raw.onboarded === 'boolean' ? raw.onboarded : true;
  settings.captureDelay = oneOf(raw.captureDelay, [0, 3, 5, 10], 0);
  settings.recordingCountdown = oneOf(raw.recordingCountdown, [0, 3, 5, 10], 0);
  settings.editableCaptureDays = clampInteger(raw.editableCaptureDays, 1, 365, 30);
  settings.editableCaptureMib = clampInteger(raw.editableCaptureMib, 1, 4096, 512);

  settings.backgroundPresets = normalizePresets(raw.backgroundPresets);
  settings.recordingProfiles = normalizeRecordingProfiles(raw.recordingProfiles);
  settings.document = normalizeDocumentSettings(raw.document);
  settings.editorShortcuts = normalizeEditorShortcuts(raw.editorShortcuts);
  settings.savedSizes = normalizeSavedSizes(raw.savedSizes);

  const autoScroll = isObject(raw.autoScroll) ? raw.autoScroll : {};
  settings.autoScroll = {
    maxSeconds: clampRounded(autoScroll.maxSeconds, 10, 600, 120),
    maxHeight: clampRounded(autoScroll.maxHeight, 2000, 1000000, 100000),
  };
  const pageWatch = isObject(raw.pageWatch) ? raw.pageWatch : {};
  settings.pageWatch = { maxPages: clampRounded(pageWatch.maxPages, 1, 2000, 500) };

  settings.historyRetention = oneOf(raw.historyRetention, RETENTION, 'count:1000');
  settings.editorEscapeAction = oneOf(raw.editorEscapeAction, ['copy', 'save'], 'discard');
  settings.editorDockMode = oneOf(raw.editorDockMode, ['fixed'], 'followSelection');
  settings.language = isLanguageSetting(raw.language) ? raw.language : 'system';
  settings.appearance = oneOf(raw.appearance, ['system', 'dark', 'light'], 'system');
  settings.format = oneOf(raw.format, ['png', 'jpeg', 'webp'], 'png');
  settings.colourFormat = oneOf(raw.colourFormat, ['hex', 'rgb', 'hsl', 'oklch'], 'hex');

  if (!('imageDestination' in raw) && 'saveDirectory' in raw) settings.imageDestination = 'ask';
  else settings.imageDestination = oneOf(raw.imageDestination, ['folder', 'ask', 'clipboard'], 'folder');
  settings.recordingDestination = oneOf(raw.recordingDestination, ['folder', 'ask', 'clipboard'], 'folder');

  settings.aiProvider = oneOf(raw.aiProvider, ['quillex', 'openai', 'anthropic', 'gemini', 'custom', 'mcp'], 'mcp');

  const upload = normalizeDestinations(raw);
  settings.uploadDestinations = upload.destinations;
  settings.defaultUploadDestination = upload.defaultId;
  settings.quickAccessShow = oneOf(raw.quickAccessShow, ['automatic', 'always', 'never'], 'automatic');
  settings.quickAccessCorner = oneOf(
    raw.quickAccessCorner,
    ['bottomRight', 'bottomLeft', 'topRight', 'topLeft'],
    'bottomRight',
  );
  settings.quickAccessTimeout = oneOf(raw.quickAccessTimeout, QUICK_ACCESS_TIMEOUTS, 15);
  return settings;
}
