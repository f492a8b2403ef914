// The saved sizes in a typed-size form's list, for the capture overlay and
// the recording region picker alike.
import { render } from 'preact';

// The saved sizes of a typed-size form: "—", then each by its name, with
// the size after it when the name is not already the size.
export function renderSavedSizes(
  select: HTMLSelectElement,
  sizes: ReadonlyArray<{ name: string; width: number; height: number }>,
): void {
  render(
    <>
      <option value="">—</option>
      {sizes.map((s, i) => {
        const plain = `${s.width} × ${s.height}`;
        return <option value={String(i)}>{s.name === plain ? s.name : `${s.name} · ${plain}`}</option>;
      })}
    </>,
    select,
  );
}
