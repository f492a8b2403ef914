// Setting the area and remembering it for the back end: what the area
// commands, the keys, the typed size, the dock and the outputs share.
import { appApi, failureText } from '../../bridge';
import { outwardRect, type Rect } from '../geometry';
import { requestPaint } from './paint';
import { updateKeysStatus } from './placement';
import { closeForm, imageRect, type Overlay } from './state';

export function remember(o: Overlay): void {
  if (o.demo || o.action !== 'region' || !o.selection || !o.payload) return;
  const region = outwardRect(o.selection, imageRect(o));
  const id = o.payload.id;
  o.rememberChain = o.rememberChain
    .then(() => appApi.rememberCaptureRegion(region, id))
    .catch((error) => console.warn('Quillex capture: could not remember the region:', failureText(error)));
}

// A change that leaves the ratio clears it, unless `keepRatio`.
export function setSelection(o: Overlay, next: Rect | null, keepRatio = false): void {
  o.selection = next;
  if (!keepRatio && o.ratio && next && next.width * o.ratio.h !== next.height * o.ratio.w) o.ratio = null;
  closeForm(o);
  updateKeysStatus(o);
  requestPaint(o);
}
