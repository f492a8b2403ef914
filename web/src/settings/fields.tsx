// The settings page's controls. Each carries its settings key and writes
// the draft on input; `onEdit` renders the page again.
import type { ComponentChildren } from 'preact';
import { translate, type Settings, type TextKey } from '../bridge';
import { SwitchInput } from '../view/switch';

export type Key = keyof Settings;
export type Edit = (key: Key, value: unknown) => void;

const t = (key: string) => translate(key as TextKey);

export function Switch({
  name,
  draft,
  edit,
  disabled,
  hint,
  label,
}: {
  name: Key;
  draft: Settings;
  edit: Edit;
  disabled?: boolean;
  hint?: string;
  label?: string;
}) {
  const id = `setting-${name}`;
  const hintText = hint ?? (disabled ? translate('settings.nativeOnly') : undefined);
  return (
    <div class="setting-row">
      <label for={id}>
        <span>{label ?? t(`settings.${name}`)}</span>
        {hintText && <small class="hint">{hintText}</small>}
      </label>
      <SwitchInput
        id={id}
        data-setting={name}
        checked={draft[name] === true}
        disabled={disabled}
        onSwitch={(on) => edit(name, on)}
      />
    </div>
  );
}

export function Segment<V extends string>({
  name,
  draft,
  edit,
  options,
  onPreview,
}: {
  name: Key;
  draft: Settings;
  edit: Edit;
  options: Array<[V, string]>;
  onPreview?: (value: V) => void;
}) {
  return (
    <div class="setting-row">
      <span id={`segment-${name}`}>{t(`settings.${name}`)}</span>
      <div class="segment" role="radiogroup" aria-labelledby={`segment-${name}`}>
        {options.map(([value, label]) => (
          <label class={draft[name] === value ? 'selected' : undefined}>
            <input
              type="radio"
              name={`segment-${name}`}
              data-setting={name}
              value={value}
              checked={draft[name] === value}
              onInput={() => {
                edit(name, value);
                onPreview?.(value);
              }}
            />
            {label}
          </label>
        ))}
      </div>
    </div>
  );
}

export function Choice({
  name,
  draft,
  edit,
  options,
  label,
  numeric,
  disabled,
}: {
  name: Key;
  draft: Settings;
  edit: Edit;
  options: Array<[string | number, string]>;
  label?: string;
  numeric?: boolean;
  disabled?: boolean;
}) {
  const id = `setting-${name}`;
  return (
    <div class="setting-row">
      <label for={id}>{label ?? t(`settings.${name}`)}</label>
      <select
        id={id}
        data-setting={name}
        value={String(draft[name])}
        disabled={disabled}
        onChange={(e) => {
          const raw = (e.target as HTMLSelectElement).value;
          edit(name, numeric ? Number(raw) : raw);
        }}
      >
        {options.map(([value, text]) => (
          <option value={String(value)}>{text}</option>
        ))}
      </select>
    </div>
  );
}

export function Section({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="settings-section">
      <h3>{title}</h3>
      {children}
    </section>
  );
}
