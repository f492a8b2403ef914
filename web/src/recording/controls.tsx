// The recording page's own form controls: a labelled switch and a labelled
// choice list.
import { translate, type TextKey } from '../bridge';
import { SwitchInput } from '../view/switch';

export const t = (key: TextKey, values?: Record<string, string | number>) => translate(key, values);

export function Switch({
  label,
  checked,
  disabled,
  hidden,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  hidden?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label class="rec-switch" hidden={hidden}>
      <SwitchInput checked={checked} disabled={disabled} onSwitch={onChange} />
      <span>{label}</span>
    </label>
  );
}

export function Select<T extends string>({
  label,
  value,
  options,
  disabled,
  invalid,
  hidden,
  onChange,
}: {
  label: string;
  value: T;
  options: Array<[T, string]>;
  disabled?: boolean;
  invalid?: boolean;
  hidden?: boolean;
  onChange: (value: T) => void;
}) {
  return (
    <label class="rec-field" hidden={hidden}>
      <span>{label}</span>
      <select
        value={value}
        disabled={disabled}
        aria-invalid={invalid ? 'true' : undefined}
        onChange={(e) => onChange((e.currentTarget as HTMLSelectElement).value as T)}
      >
        {options.map(([v, text]) => (
          <option value={v}>{text}</option>
        ))}
      </select>
    </label>
  );
}
