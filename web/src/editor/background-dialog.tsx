// The "Background" dialog: edits the look of the open image, shows the
// export preview and keeps named looks as presets in the settings.
import { useEffect, useRef, useState } from 'preact/hooks';
import { fill, formatLocale, translate, type TextKey } from '../bridge/i18n';
import { focusIsLost } from '../bridge/focus-lost';
import { message, type Message } from '../bridge/message';
import { invoke, isShell } from '../bridge/shell';
import {
  answeredPresets,
  EXPORT_LIMITS,
  frameLayout,
  isActive,
  NAME_LIMIT,
  PRESET_LIMIT,
  PREVIEW_LIMITS,
  type BackgroundPresets,
  type Look,
  type LookKind,
  type LookRatio,
} from './background';
import { GradientSwatches, LOOK_NUMBERS, LOOK_RATIOS, NumberField } from '../view/look-fields';
import { composeFrame, PictureError, pictureFromFile, PICTURE_TYPES } from './background-picture';
import { surfaceContext } from './surface';
import { useFocusOnOpen } from './focus-on-open';

export interface BackgroundDialogProps {
  look: Look;
  presets: BackgroundPresets;
  source: { width: number; height: number; paint: (ctx: CanvasRenderingContext2D) => void };
  onLook: (look: Look) => void;
  onPresets: (presets: BackgroundPresets) => void;
  // After a failed save the editor reads the settings again.
  onReload: () => void;
  onClose: () => void;
}

const STYLES: Array<[LookKind, TextKey]> = [
  ['none', 'editor.backgroundNone'],
  ['gradient', 'editor.backgroundGradient'],
  ['solid', 'editor.backgroundSolid'],
  ['auto', 'editor.backgroundAutoColor'],
  ['image', 'editor.backgroundImage'],
];

// The store answers with the saved record; outside the shell it stays in memory.
export async function savePresets(presets: BackgroundPresets): Promise<BackgroundPresets> {
  if (!isShell) return { ...presets, revision: presets.revision + 1 };
  return answeredPresets(await invoke('save_background_presets', { presets }));
}

export function presetLook(look: Look): Look {
  return look.kind === 'image' ? look : { ...look, image: null };
}

export function BackgroundDialog(props: BackgroundDialogProps) {
  const box = useFocusOnOpen<HTMLDivElement>();
  const { look, presets } = props;
  const preview = useRef<HTMLCanvasElement>(null);
  const file = useRef<HTMLInputElement>(null);
  const paintRequest = useRef(0);
  const [chosen, setChosen] = useState<string>('');
  const [naming, setNaming] = useState<'save' | 'rename' | null>(null);
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<Message | null>(null);
  const [caption, setCaption] = useState('');
  // When the name form or a deleted preset's buttons go, the focus goes to
  // the preset choice, not the page.
  const presetChoice = useRef<HTMLSelectElement>(null);
  const endNaming = () => {
    setNaming(null);
    presetChoice.current?.focus({ preventScroll: true });
  };
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (naming) nameField.current?.focus({ preventScroll: true });
  }, [naming]);

  const change = (next: Look) => {
    setChosen('');
    setError(null);
    props.onLook(next);
  };

  // Only the newest repaint is shown.
  useEffect(() => {
    const n = ++paintRequest.current;
    const { width, height } = props.source;
    const layout = frameLayout(look, width, height, EXPORT_LIMITS);
    const size = isActive(look) ? [layout.outWidth, layout.outHeight] : [width, height];
    const numbers = size.map((v) => v.toLocaleString(formatLocale()));
    setCaption(
      fill(translate('editor.backgroundSize'), { width: numbers[0], height: numbers[1] }) +
        (isActive(look) && layout.scaled ? ` · ${translate('editor.backgroundScaled')}` : ''),
    );
    void composeFrame(look, props.source, PREVIEW_LIMITS).then(
      ({ canvas }) => {
        const target = preview.current;
        if (n !== paintRequest.current || !target) return;
        target.width = canvas.width;
        target.height = canvas.height;
        surfaceContext(target).drawImage(canvas, 0, 0);
        canvas.width = 1;
        canvas.height = 1;
      },
      () => {
        if (n === paintRequest.current) setError(() => message('editor.backgroundImageFailed'));
      },
    );
  }, [JSON.stringify(look)]);
  useEffect(
    () => () => {
      paintRequest.current++;
    },
    [],
  );

  // The presets group is disabled while it saves, which drops the focus:
  // afterwards it goes back to the control that had it, or to the choice.
  const store = async (next: BackgroundPresets) => {
    const had = document.activeElement as HTMLSelectElement | null;
    setSaving(true);
    setError(null);
    try {
      props.onPresets(await savePresets(next));
    } catch {
      setError(() => message('editor.backgroundPresetFailed'));
      props.onReload();
    } finally {
      setSaving(false);
      setTimeout(() => {
        if (!open.current || !focusIsLost()) return;
        const back = had?.isConnected && !had.disabled ? had : presetChoice.current;
        back?.focus({ preventScroll: true });
      }, 0);
    }
  };

  // The look as it is now, and whether the dialog is still open: a picture
  // that arrives late goes onto the fields edited meanwhile, and nowhere
  // once the dialog has closed.
  const latest = useRef(look);
  latest.current = look;
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );
  const choosePicture = async (picked: File) => {
    setLoading(true);
    setError(null);
    try {
      const image = await pictureFromFile(picked);
      if (open.current) change({ ...latest.current, kind: 'image', image });
    } catch (e) {
      if (open.current && (e instanceof PictureError || e instanceof Error))
        setError(() => message('editor.backgroundImageFailed'));
    } finally {
      if (open.current) setLoading(false);
    }
  };

  const chosenPreset = presets.items.find((p) => p.id === chosen) ?? null;
  const busy = saving || loading;
  return (
    <div
      // the dialog itself takes the focus, so Escape reaches it and the
      // arrow keys change no choice before Tab reaches one
      ref={box}
      tabIndex={-1}
      class="editor-dialog editor-background"
      role="dialog"
      aria-modal="true"
      aria-labelledby="editor-background-title"
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape') props.onClose();
      }}
    >
      <h2 id="editor-background-title">{translate('editor.background')}</h2>
      <figure class="editor-background-preview">
        <canvas ref={preview} aria-label={translate('editor.backgroundPreview')} />
        <figcaption>{caption}</figcaption>
      </figure>
      <label class="editor-choice">
        <span>{translate('editor.backgroundStyle')}</span>
        <select
          value={look.kind}
          disabled={loading}
          data-field="kind"
          onChange={(e) => {
            const kind = (e.target as HTMLSelectElement).value as LookKind;
            if (kind === 'image' && !look.image) {
              (e.target as HTMLSelectElement).value = look.kind;
              file.current?.click();
            } else change({ ...look, kind });
          }}
        >
          {STYLES.map(([kind, label]) => (
            <option key={kind} value={kind}>
              {translate(label)}
            </option>
          ))}
        </select>
      </label>
      {look.kind === 'gradient' && <GradientSwatches look={look} change={change} />}
      {look.kind === 'solid' && (
        <input
          type="color"
          value={look.color}
          aria-label={translate('editor.backgroundSolid')}
          onChange={(e) => change({ ...look, color: (e.target as HTMLInputElement).value.toLowerCase() })}
        />
      )}
      {(look.kind === 'image' || loading) && (
        <button type="button" class="dock-button" disabled={loading} onClick={() => file.current?.click()}>
          {translate('editor.backgroundChooseImage')}
        </button>
      )}
      <input
        ref={file}
        type="file"
        hidden
        accept={PICTURE_TYPES.join(',')}
        onChange={(e) => {
          const input = e.target as HTMLInputElement;
          const picked = input.files?.[0];
          input.value = '';
          if (picked) void choosePicture(picked);
        }}
      />
      {look.kind !== 'none' && (
        <>
          {LOOK_NUMBERS.map(([field, label, max]) => (
            <NumberField key={field} field={field} label={label} max={max} look={look} change={change} />
          ))}
          <label class="editor-choice">
            <span>{translate('editor.backgroundRatio')}</span>
            <select
              value={look.ratio}
              data-field="ratio"
              onChange={(e) => change({ ...look, ratio: (e.target as HTMLSelectElement).value as LookRatio })}
            >
              {LOOK_RATIOS.map((r) => (
                <option key={r} value={r}>
                  {r === 'free' ? translate('editor.backgroundFree') : r === 'og' ? 'Open Graph · 1.91:1' : r}
                </option>
              ))}
            </select>
          </label>
          <label class="editor-toggle">
            <input
              type="checkbox"
              checked={look.balance}
              disabled={look.ratio === 'free'}
              onChange={(e) => change({ ...look, balance: (e.target as HTMLInputElement).checked })}
            />
            <span>{translate('editor.backgroundBalance')}</span>
          </label>
        </>
      )}
      <label class="editor-toggle">
        <input
          type="checkbox"
          checked={look.border}
          data-field="border"
          onChange={(e) => change({ ...look, border: (e.target as HTMLInputElement).checked })}
        />
        <span>{translate('editor.backgroundBorder')}</span>
      </label>
      <fieldset class="editor-background-presets" disabled={busy}>
        <legend>{translate('editor.backgroundPresets')}</legend>
        <label class="editor-choice">
          <span>{translate('editor.backgroundPreset')}</span>
          <select
            ref={presetChoice}
            value={chosen}
            onChange={(e) => {
              const id = (e.target as HTMLSelectElement).value;
              const preset = presets.items.find((p) => p.id === id);
              setChosen(id);
              if (preset) props.onLook(preset.look);
            }}
          >
            <option value="">{translate('editor.backgroundCurrent')}</option>
            {presets.items.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          class="dock-button"
          disabled={presets.items.length >= PRESET_LIMIT || !isActive(look)}
          onClick={() => {
            setNaming('save');
            setName('');
          }}
        >
          {translate('editor.backgroundSavePreset')}
        </button>
        <button
          type="button"
          class="dock-button"
          disabled={!chosenPreset}
          onClick={() => {
            setNaming('rename');
            setName(chosenPreset?.name ?? '');
          }}
        >
          {translate('editor.backgroundRename')}
        </button>
        <button
          type="button"
          class="dock-button"
          disabled={!chosenPreset}
          onClick={() => {
            if (!chosenPreset) return;
            setChosen('');
            presetChoice.current?.focus({ preventScroll: true });
            void store({
              ...presets,
              items: presets.items.filter((p) => p.id !== chosenPreset.id),
              autoApply: presets.autoApply === chosenPreset.id ? null : presets.autoApply,
            });
          }}
        >
          {translate('editor.backgroundDelete')}
        </button>
        {naming && (
          <form
            class="editor-choice"
            onSubmit={(e) => {
              e.preventDefault();
              const trimmed = name.trim();
              if (!trimmed) return;
              if (naming === 'save') {
                const id = crypto.randomUUID();
                void store({ ...presets, items: [...presets.items, { id, name: trimmed, look: presetLook(look) }] });
                setChosen(id);
              } else if (chosenPreset) {
                void store({
                  ...presets,
                  items: presets.items.map((p) => (p.id === chosenPreset.id ? { ...p, name: trimmed } : p)),
                });
              }
              endNaming();
            }}
            onKeyDown={(e) => {
              // Escape leaves the name, not the whole dialog
              if (e.key !== 'Escape') return;
              e.stopPropagation();
              endNaming();
            }}
          >
            <label>
              <span>{translate('editor.backgroundPresetName')}</span>
              <input
                ref={nameField}
                type="text"
                required
                maxLength={NAME_LIMIT}
                value={name}
                onInput={(e) => setName((e.target as HTMLInputElement).value)}
              />
            </label>
            <button type="submit" class="dock-button" disabled={name.trim() === ''}>
              {translate('editor.backgroundConfirm')}
            </button>
            <button type="button" class="dock-button" onClick={endNaming}>
              {translate('editor.cancel')}
            </button>
          </form>
        )}
        <label class="editor-choice">
          <span>{translate('editor.backgroundAutoApply')}</span>
          <select
            value={presets.autoApply ?? ''}
            onChange={(e) => {
              const id = (e.target as HTMLSelectElement).value;
              void store({ ...presets, autoApply: id === '' ? null : id });
            }}
          >
            <option value="">{translate('editor.backgroundNone')}</option>
            {presets.items.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        {presets.autoApply && <p class="editor-hint">{translate('editor.backgroundShift')}</p>}
      </fieldset>
      {error && (
        <p class="editor-error" role="alert">
          {error()}
        </p>
      )}
      <div class="editor-dialog-buttons">
        <button type="button" class="is-primary" data-action="background-done" onClick={props.onClose}>
          {translate('editor.backgroundDone')}
        </button>
      </div>
    </div>
  );
}
