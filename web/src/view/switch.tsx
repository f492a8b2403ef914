// The on/off switch every page uses: a checkbox that says it is a switch,
// reporting the new state on each toggle.
import type { JSX } from 'preact';

type InputProps = Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'type' | 'role' | 'checked' | 'onInput' | 'onChange'>;

export function SwitchInput({
  checked,
  onSwitch,
  ...rest
}: InputProps & { checked: boolean; onSwitch: (on: boolean) => void }) {
  return (
    <input
      {...rest}
      type="checkbox"
      role="switch"
      checked={checked}
      onInput={(e) => onSwitch((e.currentTarget as HTMLInputElement).checked)}
    />
  );
}
