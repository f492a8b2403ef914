// The number field every form uses. The engine counts a field's steps from
// its `min` and refuses a value between two of them, or outside the range;
// a stored value need not lie on that grid (the command line, another window
// or an older version may have written it, and a typed value is stored as
// the form rounds it). Such a value would make the field refuse what it
// shows and block its form's save, so the limits the field is given never
// refuse the value it stands for: `min` is left out when the value lies off
// its grid or below it, and the steps then count from the field's default
// value, which is that value; the arrows still move by `step`. The range and
// the whole numbers are the form's own checks, with its own messages.
import type { JSX } from 'preact';

type InputProps = Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'type' | 'min' | 'max' | 'step' | 'value'>;

interface NumberLimits {
  min?: number;
  max?: number;
  step: number;
  defaultValue: string;
}

// The field's own limits for `value` (the number the field stands for).
function numberLimits(value: number, min: number | undefined, max: number | undefined, step: number): NumberLimits {
  const known = Number.isFinite(value);
  const onGrid = known && min !== undefined && value >= min && Number.isInteger((value - min) / step);
  return {
    ...(min !== undefined && (onGrid || !known) ? { min } : {}),
    ...(max !== undefined && (!known || value <= max) ? { max } : {}),
    step,
    defaultValue: known ? String(value) : '',
  };
}

export function NumberInput({
  value,
  stands,
  min,
  max,
  step,
  ...rest
}: InputProps & {
  // What the field shows: the number, or the text being typed.
  value: number | string;
  // The number the field stands for, when `value` is a typed text.
  stands?: number;
  min?: number;
  max?: number;
  step: number;
}) {
  const number = stands ?? (typeof value === 'number' ? value : Number.NaN);
  const shown = typeof value === 'number' ? (Number.isFinite(value) ? String(value) : '') : value;
  return <input {...rest} type="number" {...numberLimits(number, min, max, step)} value={shown} />;
}
