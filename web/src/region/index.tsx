// The recording region picker window: the user draws, moves and resizes
// the area a recording covers, then uses it or cancels. The back end made
// the window cover one monitor; the answer goes back in CSS pixels.
import { render } from 'preact';
import {
  effectiveCode,
  errorMessage,
  invoke,
  keyLabel,
  matchEditorKey,
  message,
  startInSavedSettings,
  translate,
  type Message,
} from '../bridge';
import {
  applyTypedSize,
  chooseSavedSize,
  handleCursor,
  handleAt,
  nextRatio,
  ratioLabel,
  HANDLES,
  type Direction,
  type Rect,
} from '../capture/geometry';
import {
  badgePosition,
  beginDrag,
  cycledArea,
  endDrag,
  isCompact,
  isValidArea,
  keyArea,
  physicalPoint,
  pickerBounds,
  recordingRegionToCss,
  updateDrag,
  HANDLE_RADIUS_CSS,
  STEP,
  type PickerState,
} from './picker';
import { keepNumberOnLeave } from '../view/number-input';
import { renderSavedSizes } from '../view/saved-sizes';
import '../styles/region.css';

const ARROWS: Record<string, Direction> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };

// The picker's controls, rendered once; the handlers below keep them up to date.
function PickerView() {
  const t = translate;
  return (
    <div
      class="region-picker"
      role="dialog"
      aria-modal="true"
      aria-labelledby="region-title"
      aria-describedby="region-help"
    >
      <div class="region-box" hidden>
        {['n', 'e', 's', 'w'].map((side) => (
          <span class="region-edge" data-side={side} />
        ))}
        {['nw', 'ne', 'se', 'sw'].map((c) => (
          <span class="region-corner" data-corner={c} />
        ))}
        {HANDLES.map((h) => (
          <span class="region-handle" data-handle={h} />
        ))}
      </div>
      <button type="button" class="region-size" hidden />
      <form class="region-size-form" hidden>
        <label>
          {t('editor.sizeWidth')}
          <input name="width" inputMode="numeric" autocomplete="off" />
        </label>
        <label>
          {t('editor.sizeHeight')}
          <input name="height" inputMode="numeric" autocomplete="off" />
        </label>
        <label>
          X<input name="x" inputMode="numeric" autocomplete="off" />
        </label>
        <label>
          Y<input name="y" inputMode="numeric" autocomplete="off" />
        </label>
        <label class="saved-sizes">
          {t('settings.savedSizes')}
          <select name="saved" />
        </label>
        <p class="form-status" role="status" />
        <button type="submit">{t('editor.sizeApply')}</button>
      </form>
      <div class="region-panel">
        <h1 id="region-title">{t('region.title')}</h1>
        <p id="region-help">{t('region.help')}</p>
        <p class="region-ratio" hidden />
        <p class="region-error" role="alert" hidden />
        <div class="region-buttons">
          <button type="button" class="region-cancel">
            {t('region.cancel')} <kbd>Esc</kbd>
          </button>
          <button type="button" class="region-confirm primary" disabled>
            {t('region.confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}

export async function mountRegionPicker(root: HTMLElement): Promise<void> {
  // The controls follow a language change by themselves; the size badge's
  // title is written by `paint`, once it exists.
  let relabel = () => {};
  const settings = await startInSavedSettings(() => relabel());
  const bindings = settings?.editorShortcuts ?? {};
  const savedSizes = settings?.savedSizes ?? [];
  document.documentElement.classList.add('region-mode');
  render(<PickerView />, root);
  const q = <T extends Element>(selector: string) => root.querySelector<T>(selector)!;
  const el = {
    picker: q<HTMLElement>('.region-picker'),
    box: q<HTMLElement>('.region-box'),
    size: q<HTMLButtonElement>('.region-size'),
    form: q<HTMLFormElement>('.region-size-form'),
    ratio: q<HTMLElement>('.region-ratio'),
    error: q<HTMLElement>('.region-error'),
    cancel: q<HTMLButtonElement>('.region-cancel'),
    confirm: q<HTMLButtonElement>('.region-confirm'),
  };
  const dpr = () => window.devicePixelRatio || 1;
  const state: PickerState = {
    bounds: pickerBounds(window.innerWidth, window.innerHeight, dpr()),
    area: null,
    drag: null,
    ratio: null,
    finishing: false,
  };
  let shift = false;
  let frame = 0;

  const shown = () => state.drag?.current ?? state.area;

  // A failed close, said in the language of each painting.
  let closeFailed: Message | null = null;
  function paint(): void {
    frame = 0;
    el.error.hidden = closeFailed === null;
    el.error.textContent = closeFailed?.() ?? '';
    const area = shown();
    const valid = isValidArea(area);
    el.box.hidden = !valid;
    el.size.hidden = !valid;
    if (valid) {
      const css = recordingRegionToCss(area, dpr());
      Object.assign(el.box.style, {
        left: `${css.x}px`,
        top: `${css.y}px`,
        width: `${css.width}px`,
        height: `${css.height}px`,
      });
      el.box.classList.toggle('compact', isCompact(css));
      const key = (action: 'typedSize' | 'aspectRatio') => keyLabel(effectiveCode(action, bindings));
      el.size.textContent = `${area.width} × ${area.height} px${state.ratio ? ` · ${ratioLabel(state.ratio)}` : ''}`;
      el.size.title = `${translate('editor.typedSize')} (${key('typedSize')}) · ${translate('editor.aspectRatio')} (${key('aspectRatio')})`;
      const at = badgePosition(
        css,
        { width: el.size.offsetWidth, height: el.size.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
      );
      Object.assign(el.size.style, { left: `${at.left}px`, top: `${at.top}px` });
    }
    el.size.disabled = !valid || state.drag !== null || state.finishing;
    el.ratio.hidden = valid || state.ratio === null;
    el.ratio.textContent = state.ratio ? ratioLabel(state.ratio) : '';
    el.confirm.disabled = !isValidArea(state.area) || state.finishing || state.drag !== null;
    el.cancel.disabled = state.finishing;
    el.picker.setAttribute('aria-busy', String(state.finishing));
  }
  const requestPaint = () => {
    if (!frame) frame = requestAnimationFrame(paint);
  };
  relabel = requestPaint;

  function setCursor(clientX: number, clientY: number): void {
    const point = physicalPoint(clientX, clientY, dpr(), state.bounds);
    const area = state.area;
    let cursor = 'crosshair';
    if (state.drag)
      cursor =
        state.drag.handle === 'move' ? 'move' : state.drag.handle ? handleCursor(state.drag.handle) : 'crosshair';
    else if (isValidArea(area)) {
      const handle = handleAt(area, point, HANDLE_RADIUS_CSS * dpr());
      if (handle) cursor = handleCursor(handle);
      else if (
        point.x >= area.x &&
        point.x <= area.x + area.width &&
        point.y >= area.y &&
        point.y <= area.y + area.height
      )
        cursor = 'move';
    }
    el.picker.style.cursor = cursor;
  }

  const onControls = (target: EventTarget | null) =>
    target instanceof Element && target.closest('button, form, .region-panel') !== null;

  function closeForm(returnFocus: boolean): void {
    if (el.form.hidden) return;
    el.form.hidden = true;
    if (returnFocus) el.size.focus();
  }

  async function finish(confirmed: boolean): Promise<void> {
    if (state.finishing || (confirmed && !isValidArea(state.area))) return;
    state.finishing = true;
    closeFailed = null;
    paint();
    const region = confirmed && state.area ? recordingRegionToCss(state.area, dpr()) : null;
    try {
      await invoke('finish_recording_region', { region });
    } catch (error) {
      state.finishing = false;
      closeFailed = message('region.closeFailed', { error: errorMessage(error) });
      paint();
    }
  }

  el.picker.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || state.finishing || state.drag || onControls(event.target)) return;
    closeForm(false);
    const point = physicalPoint(event.clientX, event.clientY, dpr(), state.bounds);
    state.drag = beginDrag(state, point, event.pointerId, dpr());
    el.picker.setPointerCapture(event.pointerId);
    setCursor(event.clientX, event.clientY);
    requestPaint();
  });
  el.picker.addEventListener('pointermove', (event) => {
    shift = event.shiftKey;
    if (state.drag && event.pointerId === state.drag.pointerId) {
      updateDrag(state, physicalPoint(event.clientX, event.clientY, dpr(), state.bounds), shift);
      requestPaint();
    }
    setCursor(event.clientX, event.clientY);
  });
  el.picker.addEventListener('pointerup', (event) => {
    if (!state.drag || event.pointerId !== state.drag.pointerId) return;
    updateDrag(state, physicalPoint(event.clientX, event.clientY, dpr(), state.bounds), event.shiftKey);
    endDrag(state);
    if (el.picker.hasPointerCapture(event.pointerId)) el.picker.releasePointerCapture(event.pointerId);
    requestPaint();
  });
  el.picker.addEventListener('lostpointercapture', (event) => {
    if (state.drag && event.pointerId === state.drag.pointerId) {
      state.drag = null; // lost without a release: nothing changes
      requestPaint();
    }
  });
  el.picker.addEventListener('dblclick', (event) => {
    if (onControls(event.target) || el.confirm.disabled) return;
    void finish(true);
  });
  el.cancel.addEventListener('click', () => void finish(false));
  el.confirm.addEventListener('click', () => void finish(true));

  const reshift = (event: KeyboardEvent) => {
    if (event.key !== 'Shift' || !state.drag) return;
    shift = event.type === 'keydown';
    updateDrag(state, state.drag.last, shift);
    requestPaint();
  };
  document.addEventListener('keyup', reshift);
  document.addEventListener('keydown', (event) => {
    reshift(event);
    if (event.key === 'Escape') {
      event.preventDefault();
      void finish(false);
      return;
    }
    if (state.finishing) return;
    const target = event.target as Element | null;
    if (event.key === 'Enter') {
      if (target === el.cancel || target === el.size || el.confirm.disabled) return;
      event.preventDefault();
      void finish(true);
      return;
    }
    const command = event.ctrlKey || event.metaKey;
    const direction = ARROWS[event.key];
    if (direction && !command && !event.altKey) {
      if (state.drag) return;
      event.preventDefault();
      state.area = keyArea(state.area, direction, event.shiftKey, state.bounds, state.ratio, dpr());
      if (state.ratio && state.area.width * state.ratio.h !== state.area.height * state.ratio.w) state.ratio = null;
      if (document.activeElement === el.cancel) {
        paint(); // enables "Use area" so it can take the focus
        el.confirm.focus();
      } else requestPaint();
      return;
    }
    if (event.altKey || state.drag) return;
    const action = matchEditorKey(event, bindings);
    if (action === 'typedSize') {
      event.preventDefault();
      openForm();
    } else if (action === 'aspectRatio') {
      event.preventDefault();
      state.ratio = nextRatio(state.ratio);
      state.area = cycledArea(state.area, state.ratio, state.bounds);
      if (state.ratio && state.area && state.area.width * state.ratio.h !== state.area.height * state.ratio.w)
        state.ratio = null;
      requestPaint();
    }
  });
  el.picker.addEventListener('contextmenu', (event) => event.preventDefault());

  // The typed-size form, with the picker's even step.
  const field = (name: string) => el.form.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
  const fill = (area: Rect) =>
    (['width', 'height', 'x', 'y'] as const).forEach((k) => (field(k).value = String(area[k])));
  const adjusted = (area: Rect) => {
    fill(area);
    el.form.querySelector('.form-status')!.textContent = translate('editor.sizeAdjusted');
  };
  function openForm(): void {
    if (!isValidArea(state.area) || state.drag || state.finishing) return;
    fill(state.area);
    const select = el.form.querySelector<HTMLSelectElement>('select[name="saved"]')!;
    renderSavedSizes(select, savedSizes);
    el.form.querySelector<HTMLElement>('.saved-sizes')!.hidden = savedSizes.length === 0;
    el.form.querySelector('.form-status')!.textContent = '';
    el.form.hidden = false;
    const b = el.size.getBoundingClientRect();
    const below = b.bottom + 6;
    const top = below + el.form.offsetHeight <= window.innerHeight - 8 ? below : b.top - 6 - el.form.offsetHeight;
    const left = Math.min(Math.max(b.left, 8), window.innerWidth - 8 - el.form.offsetWidth);
    Object.assign(el.form.style, { left: `${left}px`, top: `${Math.max(8, top)}px` });
    field('width').focus();
    field('width').select();
  }
  const keepRatio = () => {
    if (state.ratio && state.area && state.area.width * state.ratio.h !== state.area.height * state.ratio.w)
      state.ratio = null;
  };
  el.size.addEventListener('click', openForm);
  for (const k of ['width', 'height', 'x', 'y'] as const) keepNumberOnLeave(field(k), () => state.area?.[k] ?? null);
  el.form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!state.area) return;
    const typed = {
      width: field('width').value,
      height: field('height').value,
      x: field('x').value,
      y: field('y').value,
    };
    const result = applyTypedSize(typed, state.area, state.bounds, STEP);
    state.area = result.rect;
    keepRatio();
    requestPaint();
    if (result.adjusted) adjusted(result.rect);
    else closeForm(true);
  });
  el.form.addEventListener('change', (event) => {
    const select = event.target as HTMLSelectElement;
    if (select.name !== 'saved' || select.value === '' || !state.area) return;
    const size = savedSizes[Number(select.value)];
    select.value = '';
    if (!size) return;
    const chosen = chooseSavedSize(size, state.area, [state.bounds], state.bounds, state.ratio);
    const even = applyTypedSize(
      {
        width: String(chosen.rect.width),
        height: String(chosen.rect.height),
        x: String(chosen.rect.x),
        y: String(chosen.rect.y),
      },
      chosen.rect,
      state.bounds,
      STEP,
    ).rect;
    state.area = even;
    state.ratio = chosen.ratio;
    keepRatio();
    requestPaint();
    if (even.width !== size.width || even.height !== size.height) adjusted(even);
    else closeForm(true);
  });
  el.form.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      closeForm(true);
    }
  });

  window.addEventListener('resize', () => {
    state.bounds = pickerBounds(window.innerWidth, window.innerHeight, dpr());
    requestPaint();
  });
  paint();
  el.cancel.focus();
  try {
    const preview = await invoke('recording_region_preview');
    if (preview) el.picker.style.setProperty('--region-preview', `url(${JSON.stringify(preview)})`);
  } catch {
    // without a preview the screen shows through the window
  }
}
