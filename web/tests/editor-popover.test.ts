import { describe, expect, it } from 'vitest';
import { placePopover, relativeTo, type Box } from '../src/editor/popover';

const monitor: Box = { x: 0, y: 0, width: 1000, height: 800 };
const size = { width: 240, height: 200 };

describe('quick settings placement', () => {
  it.each<[string, Box, Box, Box, boolean, { left: number; top: number; maxHeight: number }]>([
    // a dock along the top: under it, as tall as the space down to the margin
    ['under a top dock', { x: 300, y: 10, width: 80, height: 30 }, { x: 0, y: 0, width: 1000, height: 50 }, monitor, false,
      { left: 300, top: 50, maxHeight: 742 }],
    // more room above than below: over it, its bottom on the dock's top
    ['over a low dock', { x: 300, y: 710, width: 80, height: 30 }, { x: 0, y: 700, width: 1000, height: 50 }, monitor, false,
      { left: 300, top: 500, maxHeight: 692 }],
    // over it and taller than the room: starts at the top margin
    ['over, capped by the room', { x: 300, y: 160, width: 80, height: 30 }, { x: 0, y: 150, width: 1000, height: 650 }, monitor,
      false, { left: 300, top: 8, maxHeight: 142 }],
    // neither side has 120 px: the monitor less both margins
    ['no room either side', { x: 300, y: 110, width: 80, height: 30 }, { x: 0, y: 100, width: 1000, height: 600 }, monitor, false,
      { left: 300, top: 8, maxHeight: 784 }],
    // a button near the right edge: pulled back inside the margin
    ['at the right edge', { x: 950, y: 10, width: 40, height: 30 }, { x: 0, y: 0, width: 1000, height: 50 }, monitor, false,
      { left: 752, top: 50, maxHeight: 742 }],
    // right to left: its right edge on the button's right edge
    ['right to left', { x: 300, y: 10, width: 80, height: 30 }, { x: 0, y: 0, width: 1000, height: 50 }, monitor, true,
      { left: 140, top: 50, maxHeight: 742 }],
    ['right to left at the left edge', { x: 4, y: 10, width: 80, height: 30 }, { x: 0, y: 0, width: 1000, height: 50 }, monitor, true,
      { left: 8, top: 50, maxHeight: 742 }],
    // a monitor that does not start at the origin
    ['on a second monitor', { x: 1300, y: 210, width: 80, height: 30 }, { x: 1000, y: 200, width: 1000, height: 50 },
      { x: 1000, y: 200, width: 1000, height: 800 }, false, { left: 1300, top: 250, maxHeight: 742 }],
  ])('%s', (_, button, dock, screen, rtl, expected) => {
    expect(placePopover(button, dock, screen, size, rtl)).toEqual(expected);
  });

  it('ties go under the dock', () => {
    const dock = { x: 0, y: 375, width: 1000, height: 50 };
    expect(placePopover({ x: 0, y: 380, width: 50, height: 30 }, dock, monitor, size).top).toBe(425);
  });

  it('a popover wider than the monitor starts at the left margin', () => {
    const placed = placePopover({ x: 100, y: 10, width: 40, height: 30 }, { x: 0, y: 0, width: 300, height: 50 },
      { x: 0, y: 0, width: 300, height: 800 }, { width: 500, height: 100 });
    expect(placed.left).toBe(8);
  });
});

describe('quick settings in the capture overlay', () => {
  // The overlay's popover sits in a box laid over the monitor under the
  // pointer; the placement is made in page coordinates, then moved into it.
  it.each<[string, Box, Box, Box, { left: number; top: number; maxHeight: number }]>([
    ['over a dock low on the second monitor', { x: 2500, y: 900, width: 40, height: 30 }, { x: 2200, y: 890, width: 500, height: 50 },
      { x: 1920, y: 0, width: 1280, height: 1024 }, { left: 580, top: 690, maxHeight: 882 }],
    ['under a dock high on a monitor above', { x: 200, y: -1000, width: 40, height: 30 }, { x: 100, y: -1010, width: 500, height: 50 },
      { x: 0, y: -1080, width: 1920, height: 1080 }, { left: 200, top: 120, maxHeight: 952 }],
    ['held inside the monitor at its right edge', { x: 3180, y: 100, width: 40, height: 30 }, { x: 2700, y: 90, width: 500, height: 50 },
      { x: 1920, y: 0, width: 1280, height: 1024 }, { left: 1032, top: 140, maxHeight: 876 }],
  ])('%s', (_, button, dock, screen, expected) => {
    const placed = relativeTo(placePopover(button, dock, screen, size), { x: screen.x, y: screen.y });
    expect(placed).toEqual(expected);
    // inside the monitor's box, margins kept
    expect(placed.left).toBeGreaterThanOrEqual(8);
    expect(placed.left + size.width).toBeLessThanOrEqual(screen.width - 8);
  });
});
