// The fields of a background look that the editor's Background dialog and
// the studio panel share.
import { fill, translate, type TextKey } from '../bridge/i18n';
import { GRADIENTS, normalizeLook, type Look, type LookRatio } from '../editor/background';
import { NumberInput, typedNumber } from './number-input';

// The look's numbers with their labels and limits, and its ratios.
export const LOOK_NUMBERS: Array<['padding' | 'inset' | 'radius' | 'shadow', TextKey, number]> = [
  ['padding', 'editor.backgroundPadding', 512],
  ['inset', 'editor.backgroundInset', 128],
  ['radius', 'editor.backgroundRadius', 256],
  ['shadow', 'editor.backgroundShadow', 100],
];
export const LOOK_RATIOS: LookRatio[] = ['free', '1:1', '16:9', '4:5', '9:16', 'og'];

// A number of the look with its limit, as the editor's Background dialog
// and the studio panel show it (each with its own `class`).
export function NumberField({
  field,
  label,
  max,
  look,
  change,
  class: className = 'editor-choice',
}: {
  field: 'padding' | 'inset' | 'radius' | 'shadow';
  label: TextKey;
  max: number;
  look: Look;
  change: (l: Look) => void;
  class?: string;
}) {
  return (
    <label class={className}>
      <span>{translate(label)}</span>
      <NumberInput
        min={0}
        max={max}
        step={1}
        value={look[field]}
        data-field={field}
        onInput={(e) => {
          // A whole number in range shows at once; the rest waits for the commit.
          const n = typedNumber(e.currentTarget.value);
          if (n !== null && Number.isInteger(n) && n >= 0 && n <= max) change({ ...look, [field]: n });
        }}
        onCommit={(text) => {
          const n = typedNumber(text);
          if (n === null) return;
          const next = normalizeLook({ ...look, [field]: n });
          if (next[field] !== look[field]) change(next);
        }}
      />
    </label>
  );
}

// The six gradient buttons.
export function GradientSwatches({
  look,
  change,
  class: className = 'editor-choice',
}: {
  look: Look;
  change: (l: Look) => void;
  class?: string;
}) {
  return (
    <div class={className} role="group">
      {GRADIENTS.map(([from, to], i) => (
        <button
          type="button"
          key={i}
          class={`editor-gradient${look.gradient === i ? ' is-active' : ''}`}
          aria-pressed={look.gradient === i}
          style={{ background: `linear-gradient(135deg, ${from}, ${to})` }}
          title={fill(translate('editor.backgroundGradientNumber'), { number: i + 1 })}
          aria-label={fill(translate('editor.backgroundGradientNumber'), { number: i + 1 })}
          onClick={() => change({ ...look, gradient: i })}
        />
      ))}
    </div>
  );
}
