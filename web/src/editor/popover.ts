// Where a dock popover goes: under or over the dock, beside the button that
// opened it, inside the monitor with 8 px margins, and as tall as the larger
// free space (the whole monitor less its margins when neither side has 120 px).
import type { Box } from './geometry';

export type { Box };

export interface Placement {
  left: number;
  top: number;
  maxHeight: number;
}

const MARGIN = 8;
const LEAST_SPACE = 120;

// `size` is the popover's own size; `rtl` aligns it with the button's right edge.
export function placePopover(
  button: Box,
  dock: Box,
  monitor: Box,
  size: { width: number; height: number },
  rtl = false,
): Placement {
  const below = monitor.y + monitor.height - MARGIN - (dock.y + dock.height);
  const above = dock.y - (monitor.y + MARGIN);
  let top: number;
  let maxHeight: number;
  if (Math.max(below, above) < LEAST_SPACE) {
    maxHeight = monitor.height - 2 * MARGIN;
    top = monitor.y + MARGIN;
  } else if (below >= above) {
    maxHeight = below;
    top = dock.y + dock.height;
  } else {
    maxHeight = above;
    top = dock.y - Math.min(size.height, above);
  }
  const width = Math.min(size.width, monitor.width - 2 * MARGIN);
  const start = rtl ? button.x + button.width - width : button.x;
  const left = Math.min(Math.max(start, monitor.x + MARGIN), monitor.x + monitor.width - MARGIN - width);
  return { left, top, maxHeight };
}

// A dock menu: under its own button, or over it when the monitor has more
// room there (the area low on the screen), held inside the monitor.
export function placeMenu(button: Box, monitor: Box, size: { width: number; height: number }, rtl = false): Placement {
  return placePopover(button, button, monitor, size, rtl);
}

// A placement in page coordinates for a popover positioned inside a box
// that starts at `origin` (the capture overlay's box over the monitor).
export function relativeTo(placed: Placement, origin: { x: number; y: number }): Placement {
  return { left: placed.left - origin.x, top: placed.top - origin.y, maxHeight: placed.maxHeight };
}
