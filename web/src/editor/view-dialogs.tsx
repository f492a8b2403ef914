// The small dialogs of the action bar: the key overview, the quick
// settings popover and the share confirmation.
import { useEffect, useRef, useState } from 'preact/hooks';
import { appApi } from '../bridge/api';
import type { Bindings } from '../bridge/editor-keys';
import { errorMessage } from '../bridge/errors';
import { message, type Message } from '../bridge/message';
import { fill, translate } from '../bridge/i18n';
import { isMac } from '../bridge/shell';
import type { Settings } from '../bridge/settings';
import { destinationAddress, type Destination } from '../settings/upload-destinations';
import type { ShareOffer } from './share';
import { keyOverview } from './key-overview';
import { useAnchoredPlacement, type PopoverFrame } from './anchored';
import { useFocusOnOpen, useFocusWhenPlaced } from './focus-on-open';
import { giveFocusBack } from './pressed';
import { focusFromKeys } from '../bridge/tab-wrap';

// Escape closes; the keys stop here so the editor takes none of them.
function closeOnEscape(onClose: () => void) {
  return (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  };
}

const firstControl = (box: HTMLElement) => box.querySelector<HTMLElement>('button, select, input');

function useFocusFirst() {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (box.current) firstControl(box.current)?.focus();
  }, []);
  return box;
}

export function KeyOverviewDialog({
  bindings,
  onClose,
  windowed = true,
}: {
  bindings: Bindings;
  onClose: () => void;
  windowed?: boolean;
}) {
  // The list takes the focus, so the dialog opens at its first row and the
  // arrow keys scroll it; Cancel, its only control, sits at the end.
  const list = useFocusOnOpen<HTMLDListElement>();
  const rows = keyOverview(bindings, { mac: isMac, windowed, text: translate });
  return (
    <div
      class="editor-dialog editor-keys"
      role="dialog"
      aria-modal="true"
      aria-labelledby="editor-keys-title"
      onKeyDown={closeOnEscape(onClose)}
    >
      <h2 id="editor-keys-title">{translate('settings.editorShortcuts')}</h2>
      <dl ref={list} tabIndex={0} aria-labelledby="editor-keys-title">
        {rows.map((row) => (
          <div key={row.label} class="editor-keys-row">
            <dt>{translate(row.label)}</dt>
            <dd>
              {row.keys.map((k, i) => (
                <>
                  <kbd dir="ltr" key={k}>
                    {k}
                  </kbd>
                  {i + 1 < row.keys.length ? ' ' : ''}
                </>
              ))}
            </dd>
          </div>
        ))}
      </dl>
      <div class="editor-dialog-buttons">
        <button type="button" onClick={onClose}>
          {translate('editor.cancel')}
        </button>
      </div>
    </div>
  );
}

export interface QuickSettingsHost {
  // the view's copy of the settings, or null before they are read
  settings: Settings | null;
  // reads the settings, saves them with the one key changed; the message on failure
  save: (change: Partial<Pick<Settings, QuickKey>>) => Promise<string | null>;
  notify: (text: Message, error?: boolean) => void;
  // The capture overlay adds the switches for future captures.
  overlay?: boolean;
  // a demonstration without back end
  demo?: boolean;
  // Where the popover goes: the dock holding its button and the monitor;
  // by default this window's dock and the whole window.
  frame?: PopoverFrame;
}

export type QuickKey = 'format' | 'showCursor' | 'rememberRegion';

// A quick setting: the stored settings read again, saved with the one key
// changed and handed to `saved`; the message on failure.
export async function saveQuickChange(
  change: Partial<Pick<Settings, QuickKey>>,
  saved: (settings: Settings) => void,
  api: Pick<typeof appApi, 'getSettings' | 'saveSettings'> = appApi,
): Promise<string | null> {
  try {
    const fresh = await api.getSettings();
    saved(await api.saveSettings({ ...fresh, ...change }));
    return null;
  } catch (error) {
    return errorMessage(error);
  }
}

const FORMATS: Array<[Settings['format'], string]> = [
  ['png', 'PNG'],
  ['jpeg', 'JPEG'],
  ['webp', 'WebP'],
];

// A demonstration writes WebP only for framed images, so it does not offer it.
export function quickFormats(demo: boolean): Array<[Settings['format'], string]> {
  return demo ? FORMATS.filter(([value]) => value !== 'webp') : FORMATS;
}

// This window's quick settings: the output format only (the cursor and
// region switches belong to screen captures).
export function QuickSettings(props: QuickSettingsHost & { busy: boolean; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const button = () => {
    const dock = props.frame
      ? props.frame.dock()
      : box.current?.closest('.image-editor')?.querySelector('.editor-dock');
    return { dock, button: dock?.querySelector<HTMLElement>('[data-menu="more-actions"]') ?? null };
  };
  // beside the button that opened it, over or under the dock, inside the
  // monitor (in this window, the whole window)
  const placed = useAnchoredPlacement(
    box,
    () => {
      const { dock, button: opener } = button();
      return dock ? { button: opener ?? dock, dock } : null;
    },
    props.frame,
  );
  // hidden until placed: only then can its first control take the keys
  useFocusWhenPlaced(box, placed !== null, firstControl, focusFromKeys);
  // Escape gives the focus back to the menu button, once the view behind
  // has its controls enabled again.
  const leave = () => {
    const opener = button().button;
    props.onClose();
    setTimeout(() => focusFromKeys(opener), 0);
  };
  // a press elsewhere closes it, as it closes the dock's menus
  useEffect(() => {
    const away = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) props.onClose();
    };
    document.addEventListener('pointerdown', away);
    return () => document.removeEventListener('pointerdown', away);
  }, []);
  const [saving, setSaving] = useState(false);
  const read = (): Pick<Settings, QuickKey> => ({
    format: props.settings?.format ?? 'png',
    showCursor: props.settings?.showCursor ?? false,
    rememberRegion: props.settings?.rememberRegion ?? false,
  });
  const [values, setValues] = useState(read);
  useEffect(() => setValues(read()), [props.settings]);
  const disabled = saving || props.busy || !props.settings;
  const change = async <K extends QuickKey>(key: K, next: Settings[K]) => {
    const before = values;
    // the inputs are disabled while saving, which drops the focus
    const control = document.activeElement as HTMLElement | null;
    setValues({ ...values, [key]: next });
    setSaving(true);
    const failure = await props.save({ [key]: next });
    setSaving(false);
    giveFocusBack(box.current?.contains(control) ? control : null, document, undefined, focusFromKeys);
    if (failure === null) props.notify(message('editor.settingsSaved'));
    else {
      setValues(before);
      props.notify(message('editor.settingsFailed', { error: failure }), true);
    }
  };
  const toggle = (key: 'showCursor' | 'rememberRegion', label: 'editor.quickCursor' | 'editor.quickRemember') => (
    <label class="editor-toggle">
      <input
        type="checkbox"
        name={key}
        checked={values[key]}
        disabled={disabled}
        onChange={(e) => void change(key, (e.target as HTMLInputElement).checked)}
      />
      <span>{translate(label)}</span>
    </label>
  );
  return (
    <div
      ref={box}
      class="editor-popover"
      role="dialog"
      aria-labelledby="editor-quick-title"
      onKeyDown={closeOnEscape(leave)}
      style={
        placed
          ? { left: `${placed.left}px`, top: `${placed.top}px`, maxHeight: `${placed.maxHeight}px` }
          : { visibility: 'hidden' }
      }
    >
      <h2 id="editor-quick-title">{translate('editor.settingsLabel')}</h2>
      {props.overlay && toggle('showCursor', 'editor.quickCursor')}
      {props.overlay && toggle('rememberRegion', 'editor.quickRemember')}
      <label class="editor-choice">
        <span>{translate('editor.quickFormat')}</span>
        <select
          value={values.format}
          disabled={disabled}
          onChange={(e) => void change('format', (e.target as HTMLSelectElement).value as Settings['format'])}
        >
          {quickFormats(props.demo === true).map(([value, name]) => (
            <option key={value} value={value}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <div class="editor-dialog-buttons">
        <button type="button" onClick={props.onClose}>
          {translate('editor.cancel')}
        </button>
      </div>
    </div>
  );
}

export function ShareDialog({
  offer,
  onClose,
  onConfirm,
}: {
  offer: ShareOffer;
  onClose: () => void;
  onConfirm: (destination: Destination) => void;
}) {
  const box = useFocusFirst();
  const [chosen, setChosen] = useState(offer.selected);
  const name = (d: Destination) =>
    d.id === offer.defaultId ? fill(translate('upload.defaultName'), { name: d.name }) : d.name;
  return (
    <div
      ref={box}
      class="editor-dialog"
      role="dialog"
      aria-modal="true"
      aria-labelledby="editor-share-title"
      onKeyDown={closeOnEscape(onClose)}
    >
      <h2 id="editor-share-title">{translate('editor.shareTitle')}</h2>
      <p>{fill(translate('editor.shareBody'), { endpoint: `${chosen.name} (${destinationAddress(chosen)})` })}</p>
      {offer.configured.length >= 2 && (
        <label class="editor-choice">
          <span>{translate('upload.destination')}</span>
          <select
            value={chosen.id}
            onChange={(e) => {
              const id = (e.target as HTMLSelectElement).value;
              setChosen(offer.configured.find((d) => d.id === id) ?? offer.selected);
            }}
          >
            {offer.configured.map((d) => (
              <option key={d.id} value={d.id}>
                {name(d)}
              </option>
            ))}
          </select>
        </label>
      )}
      <div class="editor-dialog-buttons">
        <button type="button" onClick={onClose}>
          {translate('editor.cancel')}
        </button>
        <button type="button" class="is-primary" data-action="share-confirm" onClick={() => onConfirm(chosen)}>
          {translate('editor.shareConfirm')}
        </button>
      </div>
    </div>
  );
}
