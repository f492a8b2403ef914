// Where finished screenshots or recordings go: the destination select and
// the folder with "Choose folder" and "Use default". The files tab and the
// first-run setup share it.
import { appApi, errorMessage, translate, type Settings } from '../bridge';

export type Media = 'image' | 'recording';

const KEYS = {
  image: { destination: 'imageDestination', folder: 'saveDirectory', bookmark: 'saveDirectoryBookmark' },
  recording: {
    destination: 'recordingDestination',
    folder: 'recordingDirectory',
    bookmark: 'recordingDirectoryBookmark',
  },
} as const;

interface Picked {
  path: string;
  bookmark: string;
}

// Asks for a folder starting from the draft's; the answer goes into the
// draft as it is when the dialog closes (a save from another window may
// have replaced it meanwhile). False when the user cancelled; the failure
// text otherwise thrown.
export async function chooseFolder(current: () => Settings, media: Media): Promise<boolean> {
  const keys = KEYS[media];
  let picked: Picked | null;
  try {
    picked = await appApi.pickOutputDirectory(media, current()[keys.folder]);
  } catch (error) {
    throw new Error(translate('settings.folderFailed', { reason: errorMessage(error) }));
  }
  if (!picked) return false;
  const draft = current();
  draft[keys.folder] = picked.path;
  draft[keys.bookmark] = picked.bookmark;
  return true;
}

export function OutputDestinationFields({
  media,
  draft,
  disabled,
  onChange,
  onChoose,
}: {
  media: Media;
  draft: Settings;
  disabled: boolean;
  onChange: () => void;
  onChoose: () => void;
}) {
  const keys = KEYS[media];
  const id = `setting-${keys.destination}`;
  const folder = draft[keys.folder];
  const clipboard =
    media === 'image' ? translate('settings.destinationClipboard') : translate('settings.destinationClipboardFile');
  return (
    <div class="output-destination">
      <div class="setting-row">
        <label for={id}>
          {translate(media === 'image' ? 'settings.imageDestination' : 'settings.recordingDestination')}
        </label>
        <select
          id={id}
          data-setting={keys.destination}
          value={draft[keys.destination]}
          disabled={disabled}
          onChange={(e) => {
            // The select offers only the three destinations.
            draft[keys.destination] = (e.target as HTMLSelectElement).value as Settings['imageDestination'];
            onChange();
          }}
        >
          <option value="folder">{translate('settings.destinationFolder')}</option>
          <option value="ask">{translate('settings.destinationAsk')}</option>
          <option value="clipboard">{clipboard}</option>
        </select>
      </div>
      <div class="setting-row folder-row">
        <span class="folder-path" data-folder={media}>
          {folder || translate(media === 'image' ? 'settings.defaultImageFolder' : 'settings.defaultRecordingFolder')}
        </span>
        <button type="button" class="secondary" data-choose-folder={media} disabled={disabled} onClick={onChoose}>
          {translate('settings.chooseFolder')}
        </button>
        {folder && (
          <button
            type="button"
            class="secondary"
            disabled={disabled}
            onClick={() => {
              draft[keys.folder] = '';
              draft[keys.bookmark] = '';
              onChange();
            }}
          >
            {translate('settings.useDefault')}
          </button>
        )}
      </div>
      {media === 'recording' && draft.recordingDestination === 'clipboard' && (
        <p class="hint">{translate('settings.recordingClipboardHintOther')}</p>
      )}
    </div>
  );
}
