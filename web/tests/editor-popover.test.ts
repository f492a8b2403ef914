import { describe, expect, it } from 'vitest';
import { placeMenu, placePopover, relativeTo, type Box } from '../src/editor/popover';

const monitor: Box = { x: 0, y: 0, width: 1000, height: 800 };
const size = { width: 240, height: 200 };

describe('quick settings placement', () => {
  it.each<[string, Box, Box, Box, boolean, { left: number; top: number; maxHeight: number }]>([
    // a dock along the top: under it, as tall as the space down to the margin
    [
      'under a top dock',
      { x: 300, y: 10, width: 80, height: 30 },
      { x: 0, y: 0, width: 1000, height: 50 },
      monitor,
      false,
      { left: 300, top: 50, maxHeight: 742 },
    ],
    // more room above than below: over it, its bottom on the dock's top
    [
      'over a low dock',
      { x: 300, y: 710, width: 80, height: 30 },
      { x: 0, y: 700, width: 1000, height: 50 },
      monitor,
      false,
      { left: 300, top: 500, maxHeight: 692 },
    ],
    // over it and taller than the room: starts at the top margin
    [
      'over, capped by the room',
      { x: 300, y: 160, width: 80, height: 30 },
      { x: 0, y: 150, width: 1000, height: 650 },
      monitor,
      false,
      { left: 300, top: 8, maxHeight: 142 },
    ],
    // neither side has 120 px: the monitor less both margins
    [
      'no room either side',
      { x: 300, y: 110, width: 80, height: 30 },
      { x: 0, y: 100, width: 1000, height: 600 },
      monitor,
      false,
      { left: 300, top: 8, maxHeight: 784 },
    ],
    // a button near the right edge: pulled back inside the margin
    [
      'at the right edge',
      { x: 950, y: 10, width: 40, height: 30 },
      { x: 0, y: 0, width: 1000, height: 50 },
      monitor,
      false,
      { left: 752, top: 50, maxHeight: 742 },
    ],
    // right to left: its right edge on the button's right edge
    [
      'right to left',
      { x: 300, y: 10, width: 80, height: 30 },
      { x: 0, y: 0, width: 1000, height: 50 },
      monitor,
      true,
      { left: 140, top: 50, maxHeight: 742 },
    ],
    [
      'right to left at the left edge',
      { x: 4, y: 10, width: 80, height: 30 },
      { x: 0, y: 0, width: 1000, height: 50 },
      monitor,
      true,
      { left: 8, top: 50, maxHeight: 742 },
    ],
    // a monitor that does not start at the origin
    [
      'on a second monitor',
      { x: 1300, y: 210, width: 80, height: 30 },
      { x: 1000, y: 200, width: 1000, height: 50 },
      { x: 1000, y: 200, width: 1000, height: 800 },
      false,
      { left: 1300, top: 250, maxHeight: 742 },
    ],
  ])('%s', (_, button, dock, screen, rtl, expected) => {
    expect(placePopover(button, dock, screen, size, rtl)).toEqual(expected);
  });

  it('ties go under the dock', () => {
    const dock = { x: 0, y: 375, width: 1000, height: 50 };
    expect(placePopover({ x: 0, y: 380, width: 50, height: 30 }, dock, monitor, size).top).toBe(425);
  });

  it('a popover wider than the monitor starts at the left margin', () => {
    const placed = placePopover(
      { x: 100, y: 10, width: 40, height: 30 },
      { x: 0, y: 0, width: 300, height: 50 },
      { x: 0, y: 0, width: 300, height: 800 },
      { width: 500, height: 100 },
    );
    expect(placed.left).toBe(8);
  });
});

describe('quick settings in the capture overlay', () => {
  // The overlay's popover sits in a box laid over the monitor under the
  // pointer; the placement is made in page coordinates, then moved into it.
  it.each<[string, Box, Box, Box, { left: number; top: number; maxHeight: number }]>([
    [
      'over a dock low on the second monitor',
      { x: 2500, y: 900, width: 40, height: 30 },
      { x: 2200, y: 890, width: 500, height: 50 },
      { x: 1920, y: 0, width: 1280, height: 1024 },
      { left: 580, top: 690, maxHeight: 882 },
    ],
    [
      'under a dock high on a monitor above',
      { x: 200, y: -1000, width: 40, height: 30 },
      { x: 100, y: -1010, width: 500, height: 50 },
      { x: 0, y: -1080, width: 1920, height: 1080 },
      { left: 200, top: 120, maxHeight: 952 },
    ],
    [
      'held inside the monitor at its right edge',
      { x: 3180, y: 100, width: 40, height: 30 },
      { x: 2700, y: 90, width: 500, height: 50 },
      { x: 1920, y: 0, width: 1280, height: 1024 },
      { left: 1032, top: 140, maxHeight: 876 },
    ],
  ])('%s', (_, button, dock, screen, expected) => {
    const placed = relativeTo(placePopover(button, dock, screen, size), { x: screen.x, y: screen.y });
    expect(placed).toEqual(expected);
    // inside the monitor's box, margins kept
    expect(placed.left).toBeGreaterThanOrEqual(8);
    expect(placed.left + size.width).toBeLessThanOrEqual(screen.width - 8);
  });
});

describe('dock menus', () => {
  // The overlay's "More tools" and "More actions" menus; the monitor is the
  // one under the pointer, here 1280 x 720 beside a first one.
  const screen: Box = { x: 1920, y: 0, width: 1280, height: 720 };
  const menu = { width: 220, height: 420 };
  it.each<[string, Box, { width: number; height: number }, { left: number; top: number; maxHeight: number }]>([
    // room below: under the button, as the menus always opened
    [
      'a dock high on the monitor',
      { x: 2000, y: 100, width: 90, height: 30 },
      menu,
      { left: 2000, top: 130, maxHeight: 582 },
    ],
    // the area low on the monitor: over the button, its bottom on the button's top
    [
      'a dock low on the monitor',
      { x: 2000, y: 600, width: 90, height: 30 },
      menu,
      { left: 2000, top: 180, maxHeight: 592 },
    ],
    // taller than the room over the button: from the top margin, scrolling
    [
      'a tall menu over a low dock',
      { x: 2000, y: 400, width: 90, height: 30 },
      { width: 220, height: 900 },
      { left: 2000, top: 8, maxHeight: 392 },
    ],
    // neither side has 120 px: the whole monitor less its margins
    [
      'a monitor too low for either side',
      { x: 2000, y: 100, width: 90, height: 30 },
      menu,
      { left: 2000, top: 8, maxHeight: 224 },
    ],
  ])('%s', (name, button, size, expected) => {
    const monitor = name.startsWith('a monitor too low') ? { ...screen, height: 240 } : screen;
    const placed = placeMenu(button, monitor, size);
    expect(placed).toEqual(expected);
    // every item can be reached: the shown part lies inside the monitor
    expect(placed.top).toBeGreaterThanOrEqual(monitor.y + 8);
    expect(placed.top + Math.min(size.height, placed.maxHeight)).toBeLessThanOrEqual(monitor.y + monitor.height - 8);
  });

  it('right to left, a menu ends at its button and stays on the monitor', () => {
    expect(placeMenu({ x: 1930, y: 600, width: 90, height: 30 }, screen, menu, true).left).toBe(1928);
    expect(placeMenu({ x: 2500, y: 600, width: 90, height: 30 }, screen, menu, true).left).toBe(2370);
  });
});
