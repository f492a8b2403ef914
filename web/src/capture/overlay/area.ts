// Changing the area outside a drag: the whole monitor, the smart selection
// commands and the aspect ratio cycle.
import { message } from '../../bridge';
import {
  expandSelection,
  fitToRatio,
  nextRatio,
  outwardRect,
  ratioLabel,
  shrinkWrap,
  type Rect,
  type Side,
} from '../geometry';
import { completeSelection } from './output';
import { readPixels } from './paint';
import { monitorUnderPointer, showToast } from './placement';
import { remember, setSelection } from './selection';
import { imageRect, selectionOnly, type Overlay } from './state';

export function wholeMonitor(o: Overlay): void {
  if (o.loading.value || o.busy.value || !o.width.value) return;
  let area = monitorUnderPointer(o);
  if (o.ratio.value) area = fitToRatio(area, o.ratio.value, area) ?? area;
  setSelection(o, { ...area }, true);
  if (selectionOnly(o)) return void completeSelection(o);
  remember(o);
}

export function smartSelection(o: Overlay, kind: 'shrinkWrap' | 'expandSelection'): void {
  if (!o.selection.value || selectionOnly(o) || o.drag.value || o.options.windowed) return;
  const area = outwardRect(o.selection.value, imageRect(o));
  const monitor =
    o.monitors.value.find(
      (m) =>
        m.x <= area.x &&
        m.y <= area.y &&
        m.x + m.width >= area.x + area.width &&
        m.y + m.height >= area.y + area.height,
    ) ?? imageRect(o);
  const read = (rect: Rect) => readPixels(o, rect);
  const next =
    kind === 'shrinkWrap'
      ? shrinkWrap(area, monitor, read)
      : expandSelection(area, o.windows.value, monitor, o.scale.value, read);
  if (!next) return;
  o.snapped.value = (['left', 'right', 'top', 'bottom'] as Side[]).filter((side) =>
    side === 'left'
      ? next.x !== area.x
      : side === 'top'
        ? next.y !== area.y
        : side === 'right'
          ? next.x + next.width !== area.x + area.width
          : next.y + next.height !== area.y + area.height,
  );
  o.bookkeeping.snapFadeAt = performance.now() + 150; // flashes 600 ms in all
  setSelection(o, next);
  remember(o);
}

export function cycleRatio(o: Overlay): void {
  if (selectionOnly(o) || o.drag.value) return;
  o.ratio.value = nextRatio(o.ratio.value);
  if (o.selection.value && o.ratio.value) {
    const fitted = fitToRatio(outwardRect(o.selection.value, imageRect(o)), o.ratio.value, imageRect(o));
    if (fitted) {
      o.selection.value = fitted;
      remember(o);
    }
  } else if (!o.selection.value) {
    showToast(o, o.ratio.value ? ratioLabel(o.ratio.value) : message('editor.aspectRatioFree'));
  }
}
