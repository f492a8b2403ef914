// The number field every form uses, and the one rule by which it commits.
//
// A field given a number (`value`) is the view's: while the user types, it
// shows the typed text; once the text is committed (Enter, the arrows,
// leaving the field), `onCommit` hears it and the field shows again the
// number the view keeps, so an empty, unparsable, out-of-range or refused
// text never stays on screen over another value. A view whose Part answers
// a refused value with a message (the image crop) owns the text instead: it
// passes the text as `value` and the number it stands for as `stands`.
//
// The engine counts a field's steps from its `min` and refuses a value
// between two of them, or outside the range; a stored value need not lie on
// that grid (the command line, another window or an older version may have
// written it, and a typed value is stored as the form rounds it). Such a
// value would make the field refuse what it shows and block its form's
// save, so the limits the field is given never refuse the value it stands
// for: `min` is left out when the value lies off its grid or below it, and
// the steps then count from the field's default value, which is that value;
// the arrows still move by `step`. The range and the whole numbers are the
// form's own checks, with its own messages.
import type { JSX } from 'preact';
import { useRef, useState } from 'preact/hooks';

type InputProps = Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'type' | 'min' | 'max' | 'step' | 'value'>;

// The number a typed text stands for: none for an empty text (never 0) or
// one that is no finite number.
export function typedNumber(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

// A number field's value once it is left: not a number keeps the previous
// value, and so does the previous value itself (a stored value off the whole
// numbers stays as it is when the field is only passed through); others are
// clamped (and rounded where the field takes whole steps).
export function numberFieldValue(text: string, previous: number, low: number, high: number, whole = true): number {
  const value = typedNumber(text);
  if (value === null || value === previous) return previous;
  const clamped = Math.min(high, Math.max(low, value));
  return whole ? Math.round(clamped) : clamped;
}

// A whole-number text field (`inputmode="numeric"`, where a form checks the
// numbers itself when it is applied) once it is left: a text that stands for
// no number gives way to what the view keeps, so the field never shows an
// empty or unparsable value over the one in use. A number, even out of
// range, stays for the form's own check and message.
export function leftNumberText(text: string, kept: number | string): string {
  return typedNumber(text) === null ? String(kept) : text;
}

// The same for a field the view fills itself, outside a drawing.
export function keepNumberOnLeave(field: HTMLInputElement, kept: () => number | string | null): void {
  field.addEventListener('blur', () => {
    const value = kept();
    if (value !== null) field.value = leftNumberText(field.value, value);
  });
}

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

const shownNumber = (value: number) => (Number.isFinite(value) ? String(value) : '');

export function NumberInput({
  value,
  stands,
  min,
  max,
  step,
  onCommit,
  onInput,
  onChange,
  onBlur,
  onKeyDown,
  ...rest
}: InputProps & {
  // The number the view keeps, or the text being typed where the view owns it.
  value: number | string;
  // The number the field stands for, when `value` is a typed text.
  stands?: number;
  min?: number;
  max?: number;
  step: number;
  // The text the user committed; the view keeps what it makes of it.
  onCommit?: (text: string) => void;
}) {
  // Read by the handlers of one event burst (input, then change, then blur),
  // before any new drawing: a ref, not state.
  const typed = useRef<string | null>(null);
  const [, redraw] = useState(0);
  const owned = typeof value === 'number';
  // A change is always the user's commit; leaving or Enter commits only
  // what was typed.
  const commit = (field: HTMLInputElement, changed = false) => {
    if (typed.current === null && !changed) return;
    typed.current = null;
    if (owned) onCommit?.(field.value);
    // Back to the number the view keeps, also when it did not change.
    redraw((n) => n + 1);
  };
  const number = stands ?? (owned ? value : Number.NaN);
  const shown = owned ? (typed.current ?? shownNumber(value)) : value;
  return (
    <input
      {...rest}
      type="number"
      {...numberLimits(number, min, max, step)}
      value={shown}
      onInput={(e) => {
        if (owned) typed.current = e.currentTarget.value;
        onInput?.(e);
      }}
      onChange={(e) => {
        onChange?.(e);
        commit(e.currentTarget, true);
      }}
      onBlur={(e) => {
        commit(e.currentTarget);
        onBlur?.(e);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit(e.currentTarget);
        onKeyDown?.(e);
      }}
    />
  );
}
