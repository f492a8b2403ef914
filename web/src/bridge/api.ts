// `appApi`: the commands several views use, with the browser preview's
// local fallbacks where a view can still work without the desktop app.
import type { CommandAnswer } from './commands.generated';
import { applyLanguage } from './i18n';
import { invoke, isShell, listen, type CommandArgs, type Unlisten } from './shell';
import { normalizeSettings, pageSettings, type Settings } from './settings';
import { applyAppearance } from './theme';

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const LOCAL_SETTINGS = 'quillex.settings';

function localSettings(): Settings {
  try {
    const text = localStorage.getItem(LOCAL_SETTINGS);
    return normalizeSettings(text === null ? undefined : JSON.parse(text));
  } catch {
    return normalizeSettings(undefined);
  }
}

// A yes-or-no question in the app's own dialog (titled "quillex", in the UI
// language) rather than the web view's bare one, which names the page's
// address. Where the dialog cannot be had, the page's own asks instead.
export async function confirmQuestion(message: string, confirm: string): Promise<boolean> {
  if (isShell) {
    try {
      return await invoke('confirm_question', { message, confirm });
    } catch {
      // the web view's dialog below
    }
  }
  return window.confirm(message);
}

type NativeStatus = CommandAnswer['get_native_status'];

export const appApi = {
  // Outside the app only the shortcut error is known (there is none).
  status: (): Promise<Partial<NativeStatus>> =>
    isShell ? invoke('get_native_status') : Promise.resolve({ shortcutError: null }),
  getSettings: async (): Promise<Settings> => (isShell ? pageSettings(await invoke('get_settings')) : localSettings()),
  saveSettings: async (
    settings: Settings,
    uploadSecrets: Record<string, unknown> = {},
    approvedRetentionCount: number | null = null,
  ): Promise<Settings> => {
    if (!isShell) {
      localStorage.setItem(LOCAL_SETTINGS, JSON.stringify(settings));
      return settings;
    }
    return pageSettings(await invoke('save_settings', { settings, uploadSecrets, approvedRetentionCount }));
  },
  capture: (action = 'region') => invoke('start_capture', { action }),
  getCapture: () => invoke('get_capture'),
  getCaptureFrame: (captureId: string) => invoke('get_capture_frame', { captureId }),
  present: (captureId: string) => invoke('present_capture', { captureId }),
  completeSelection: (captureId: string, region: Rect) => invoke('complete_capture_selection', { captureId, region }),
  rememberCaptureRegion: (region: Rect, captureId?: string | null) =>
    invoke('remember_capture_region', { region, captureId: captureId ?? null }),
  copyColour: async (value: string, pick?: { captureId: string; rgb: [number, number, number] }) => {
    if (!isShell) return navigator.clipboard.writeText(value);
    return invoke('copy_picked_colour', pick ? { value, pick } : { value });
  },
  pickedColours: () => invoke('get_picked_colours') as Promise<Array<[number, number, number]>>,
  previewFileName: (media: string, template: string, format: string) =>
    invoke('preview_file_name', { media, template, format }),
  pickOutputDirectory: (media: string, current: string) => invoke('pick_output_directory', { media, current }),
  testUploadDestination: (profile: unknown, secrets: unknown) =>
    invoke('test_upload_destination', { profile, secrets }),
  importUploadDestination: () => invoke('import_upload_destination'),
  exportUploadDestination: (profile: unknown) => invoke('export_upload_destination', { profile }),
  close: (captureId: string, draft: CommandArgs['close_capture']['draft']) =>
    invoke('close_capture', { captureId, draft }),
  abort: (captureId: string, message: string) => invoke('abort_capture', { captureId, message }),
  history: () => (isShell ? invoke('get_history') : Promise.resolve([])),
  deleteHistory: (id: string) => (isShell ? invoke('delete_history_entry', { id }) : Promise.resolve()),
  renameGalleryFile: (id: string, name: string) => invoke('rename_gallery_file', { id, name }),
  copyGalleryPath: (id: string) => invoke('copy_gallery_path', { id }),
  clearHistory: () => (isShell ? invoke('clear_history') : Promise.resolve()),
  open: (location: string) => invoke('open_location', { location }),
};

// Each read of the saved settings takes a number: an answer that arrives
// after a later read began applies nothing, so two saves in quick
// succession leave the window in the second.
let settingsReads = 0;

async function readAndApplySettings(): Promise<{ settings: Settings; latest: boolean } | null> {
  const read = ++settingsReads;
  let settings: Settings;
  try {
    settings = await appApi.getSettings();
  } catch {
    return null;
  }
  if (read !== settingsReads) return { settings, latest: false };
  applyAppearance(settings.appearance);
  await applyLanguage(settings.language);
  return { settings, latest: true };
}

// Keeps an open window in the saved language and appearance: the
// `settings-changed` event carries no settings, so each one re-reads them,
// applies both and then calls `changed` so the window draws itself again.
// A failed read keeps what the window shows.
export function followSettingsChanges(changed: (settings: Settings) => void): Promise<Unlisten> {
  return listen('settings-changed', async () => {
    const read = await readAndApplySettings();
    if (read?.latest) changed(read.settings);
  });
}

// How a window other than the main one starts: in the saved language and
// appearance, and following every later save (`changed` redraws what the
// language signal does not reach). The answer is the settings read at the
// start, or null when they could not be read: the window then works in the
// default language and appearance.
export async function startInSavedSettings(changed: (settings: Settings) => void = () => {}): Promise<Settings | null> {
  await followSettingsChanges(changed);
  return (await readAndApplySettings())?.settings ?? null;
}
