// Setting the area and remembering it for the back end: what the area
// commands, the keys, the typed size, the dock and the outputs share.
import { appApi, failureText } from '../../bridge';
import { outwardRect, type Rect } from '../geometry';
import { updateKeysStatus } from './placement';
import { closeForm, imageRect, type Overlay } from './state';

export function remember(o: Overlay): void {
  if (o.demo || o.action.value !== 'region' || !o.selection.value || !o.payload.value) return;
  const region = outwardRect(o.selection.value, imageRect(o));
  const id = o.payload.value.id;
  o.bookkeeping.rememberChain = o.bookkeeping.rememberChain
    .then(() => appApi.rememberCaptureRegion(region, id))
    .catch((error) => console.warn('Quillex capture: could not remember the region:', failureText(error)));
}

// A change that leaves the ratio clears it, unless `keepRatio`.
export function setSelection(o: Overlay, next: Rect | null, keepRatio = false): void {
  o.selection.value = next;
  if (!keepRatio && o.ratio.value && next && next.width * o.ratio.value.h !== next.height * o.ratio.value.w)
    o.ratio.value = null;
  closeForm(o);
  updateKeysStatus(o);
}
