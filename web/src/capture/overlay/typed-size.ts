// The typed-size form below the size badge: four fields and the saved sizes.
import { translate } from '../../bridge';
import { applyTypedSize, chooseSavedSize, outwardRect, type Rect } from '../geometry';
import { keepNumberOnLeave } from '../../view/number-input';
import { renderSavedSizes } from '../../view/saved-sizes';
import { monitorUnderPointer, place } from './placement';
import { remember } from './selection';
import { closeForm, imageRect, selectionOnly, toCss, type Overlay } from './state';

function formField(o: Overlay, name: string): HTMLInputElement {
  return o.el.form.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
}

function fillForm(o: Overlay, area: Rect): void {
  formField(o, 'width').value = String(area.width);
  formField(o, 'height').value = String(area.height);
  formField(o, 'x').value = String(area.x);
  formField(o, 'y').value = String(area.y);
}

function showAdjusted(o: Overlay, area: Rect): void {
  fillForm(o, area);
  o.el.form.querySelector('.form-status')!.textContent = translate('editor.sizeAdjusted');
}

export function openForm(o: Overlay): void {
  const { form, sizeButton } = o.el;
  if (!o.selection.value || selectionOnly(o) || o.drag.value || o.busy.value || o.loading.value) return;
  if (o.session.eyedropper.value) return;
  fillForm(o, outwardRect(o.selection.value, imageRect(o)));
  const sizes = o.settings.value.savedSizes;
  renderSavedSizes(form.querySelector<HTMLSelectElement>('select[name="saved"]')!, sizes);
  form.querySelector<HTMLElement>('.saved-sizes')!.hidden = sizes.length === 0;
  form.querySelector('.form-status')!.textContent = '';
  form.hidden = false;
  const b = sizeButton.getBoundingClientRect();
  const m = monitorUnderPointer(o);
  const below = b.bottom + 6;
  const top = below + form.offsetHeight <= toCss(o, m.y + m.height) - 8 ? below : b.top - 6 - form.offsetHeight;
  const left = Math.min(Math.max(b.left, toCss(o, m.x) + 8), toCss(o, m.x + m.width) - 8 - form.offsetWidth);
  place(form, left, Math.max(toCss(o, m.y) + 8, top));
  formField(o, 'width').focus();
  formField(o, 'width').select();
}

export function wireTypedSizeForm(o: Overlay): void {
  const { form } = o.el;
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!o.selection.value) return;
    const field = (name: string) => formField(o, name).value;
    const typed = { width: field('width'), height: field('height'), x: field('x'), y: field('y') };
    const { rect, adjusted } = applyTypedSize(typed, outwardRect(o.selection.value, imageRect(o)), imageRect(o));
    o.selection.value = rect;
    if (o.ratio.value && rect.width * o.ratio.value.h !== rect.height * o.ratio.value.w) o.ratio.value = null;
    remember(o);
    if (adjusted) showAdjusted(o, rect);
    else closeForm(o, true);
  });
  form.addEventListener('change', (event) => {
    const select = event.target as HTMLSelectElement;
    if (select.name !== 'saved' || select.value === '' || !o.selection.value) return;
    const size = o.settings.value.savedSizes[Number(select.value)];
    select.value = '';
    if (!size) return;
    const chosen = chooseSavedSize(
      size,
      outwardRect(o.selection.value, imageRect(o)),
      o.monitors.value,
      imageRect(o),
      o.ratio.value,
    );
    o.selection.value = chosen.rect;
    o.ratio.value = chosen.ratio;
    remember(o);
    if (chosen.adjusted) showAdjusted(o, chosen.rect);
    else closeForm(o, true);
  });
  form.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      closeForm(o, true);
    }
  });
  o.el.sizeButton.addEventListener('click', () => openForm(o));
  for (const k of ['width', 'height', 'x', 'y'] as const)
    keepNumberOnLeave(formField(o, k), () =>
      o.selection.value ? outwardRect(o.selection.value, imageRect(o))[k] : null,
    );
}
