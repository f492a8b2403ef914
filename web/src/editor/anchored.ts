// A dock popover or menu kept beside the button that opened it and inside
// the monitor, placed again when the window or its content changes size.
import { createContext } from 'preact';
import { useLayoutEffect, useState } from 'preact/hooks';
import { placeMenu, placePopover, relativeTo, type Box, type Placement } from './popover';

// Where a popover goes: the dock holding its button and the monitor.
export interface PopoverFrame {
  dock: () => Element | null;
  monitor: () => Box;
}

// The capture overlay's frame for the menus of its dock; the image editor
// window gives none, and its menus stay inside the window.
export const PopoverFrameContext = createContext<PopoverFrame | undefined>(undefined);

const boxOf = (r: DOMRect): Box => ({ x: r.left, y: r.top, width: r.width, height: r.height });

const windowBox = (): Box => ({ x: 0, y: 0, width: window.innerWidth, height: window.innerHeight });

// `anchor` finds the button and the dock the popover goes under or over;
// without a dock it is the button's menu.
export function useAnchoredPlacement(
  box: { current: HTMLElement | null },
  anchor: (el: HTMLElement) => { button: Element; dock?: Element } | null,
  frame?: PopoverFrame,
): Placement | null {
  const [placed, setPlaced] = useState<Placement | null>(null);
  useLayoutEffect(() => {
    const place = () => {
      const el = box.current;
      const found = el && anchor(el);
      if (!el || !found) return;
      const button = boxOf(found.button.getBoundingClientRect());
      const monitor = frame ? frame.monitor() : windowBox();
      const size = { width: el.offsetWidth, height: el.scrollHeight };
      const rtl = getComputedStyle(el).direction === 'rtl';
      const spot = found.dock
        ? placePopover(button, boxOf(found.dock.getBoundingClientRect()), monitor, size, rtl)
        : placeMenu(button, monitor, size, rtl);
      // a popover that is not fixed is placed inside its positioned parent
      const parent = getComputedStyle(el).position === 'fixed' ? null : el.offsetParent?.getBoundingClientRect();
      setPlaced(parent ? relativeTo(spot, { x: parent.left, y: parent.top }) : spot);
    };
    place();
    window.addEventListener('resize', place);
    // content that grows (the menu's colour-vision choices) is placed again
    const grows = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    if (box.current) grows?.observe(box.current);
    return () => {
      window.removeEventListener('resize', place);
      grows?.disconnect();
    };
  }, []);
  return placed;
}
