import { describe, expect, it } from 'vitest';
import { panelOrigin, sheetLayout, simulatePixels, SHEET_AREA_LIMIT, SHEET_SIDE_LIMIT } from '../src/editor/comparison';
import { simulate } from '../src/editor/vision';
import { ariaKeys, keyOverview } from '../src/editor/key-overview';

describe('comparison sheet layout', () => {
  it.each([
    [
      'a 4:3 crop in two columns',
      800,
      600,
      {
        columns: 2,
        rows: 2,
        panelWidth: 800,
        panelHeight: 600,
        font: 20,
        gap: 24,
        band: 44,
        width: 1672,
        height: 1404,
      },
    ],
    [
      'a wide crop in one column',
      1000,
      400,
      {
        columns: 1,
        rows: 4,
        panelWidth: 1000,
        panelHeight: 400,
        font: 25,
        gap: 30,
        band: 55,
        width: 1060,
        height: 2025,
      },
    ],
    [
      'a small crop with the smallest font',
      100,
      100,
      { columns: 2, rows: 2, panelWidth: 100, panelHeight: 100, font: 14, gap: 17, band: 31, width: 251, height: 344 },
    ],
    [
      'a single pixel',
      1,
      1,
      { columns: 2, rows: 2, panelWidth: 1, panelHeight: 1, font: 14, gap: 17, band: 31, width: 53, height: 146 },
    ],
  ])('%s', (_, width, height, want) => expect(sheetLayout(width, height)).toEqual(want));

  it.each([
    ['too wide', 10_000, 8_000],
    ['too many pixels', 5_000, 4_000],
    ['very tall', 2_000, 30_000],
  ])('shrinks a crop that is %s to fit, keeping its shape', (_, width, height) => {
    const layout = sheetLayout(width, height);
    expect(layout.width).toBeLessThanOrEqual(SHEET_SIDE_LIMIT);
    expect(layout.height).toBeLessThanOrEqual(SHEET_SIDE_LIMIT);
    expect(layout.width * layout.height).toBeLessThanOrEqual(SHEET_AREA_LIMIT);
    expect(layout.panelWidth / layout.panelHeight).toBeCloseTo(width / height, 1);
    // not shrunk much further than the limits ask
    const use = Math.max(
      layout.width / SHEET_SIDE_LIMIT,
      layout.height / SHEET_SIDE_LIMIT,
      (layout.width * layout.height) / SHEET_AREA_LIMIT,
    );
    expect(use).toBeGreaterThan(0.9);
  });

  it('places the panels in reading order below their captions', () => {
    const layout = sheetLayout(800, 600);
    expect([0, 1, 2, 3].map((i) => panelOrigin(layout, i))).toEqual([
      { x: 24, y: 68 },
      { x: 848, y: 68 },
      { x: 24, y: 736 },
      { x: 848, y: 736 },
    ]);
  });

  it('simulates each pixel as the single-colour simulation does and keeps alpha', () => {
    const colours = [
      [250, 95, 85],
      [47, 191, 113],
      [77, 163, 255],
      [0, 0, 0],
    ] as const;
    const rgba = new Uint8ClampedArray(colours.flatMap((c, i) => [...c, 60 * i]));
    simulatePixels(rgba, 'deuteranopia');
    colours.forEach((c, i) => {
      const want = simulate(c, 'deuteranopia');
      for (let k = 0; k < 3; k++) expect(Math.abs(rgba[i * 4 + k] - want[k])).toBeLessThanOrEqual(1);
      expect(rgba[i * 4 + 3]).toBe(60 * i);
    });
  });
});

describe('key overview', () => {
  const text = (key: string) => `<${key}>`;

  it('lists every action in table order, then the wheel', () => {
    const rows = keyOverview({ pen: 'KeyJ' }, { mac: false, windowed: true, text });
    expect(rows.map((r) => r.label).slice(0, 3)).toEqual([
      'editor.tool.select',
      'editor.tool.pen',
      'editor.tool.highlight',
    ]);
    expect(rows[1].keys).toEqual(['J']);
    expect(rows.find((r) => r.label === 'editor.guideAdd')?.keys).toEqual([';']);
    expect(rows.slice(-9).map((r) => r.label)).toEqual([
      'editor.swatches',
      'editor.copyToClipboard',
      'editor.save',
      'editor.undo',
      'editor.redo',
      'editor.defaultAction',
      'settings.editorEscapeAction',
      'settings.editorShortcuts',
      'editor.width',
    ]);
    expect(rows).toHaveLength(26 + 8 + 1);
  });

  it.each([
    [
      false,
      true,
      {
        'editor.swatches': ['1–6'],
        'editor.redo': ['Ctrl+Shift+Z', 'Ctrl+Y'],
        'settings.editorEscapeAction': ['Esc'],
        'settings.editorShortcuts': ['F1', '?'],
        'editor.width': ['Alt + <editor.mouseWheel>'],
      },
    ],
    [
      true,
      true,
      { 'editor.copyToClipboard': ['⌘C'], 'editor.redo': ['⌘⇧Z', '⌘Y'], 'editor.width': ['⌥ + <editor.mouseWheel>'] },
    ],
    [false, false, { 'editor.width': ['<editor.mouseWheel>'], 'editor.snapOff': ['Alt'] }],
  ])('shows the keys for mac %s, windowed %s', (mac, windowed, want) => {
    const rows = new Map(keyOverview({}, { mac, windowed, text }).map((r) => [r.label, r.keys]));
    for (const [label, keys] of Object.entries(want)) expect(rows.get(label as never)).toEqual(keys);
    expect(rows.has('editor.snapOff')).toBe(!windowed);
  });

  it.each<[Parameters<typeof ariaKeys>[0], Record<string, string>, boolean, string]>([
    ['pen', {}, false, 'P'],
    ['pen', { pen: 'KeyJ' }, false, 'J'],
    ['guide', {}, false, ';'],
    ['pen', { pen: 'IntlBackslash' }, false, '\\'],
    ['palette', {}, false, '1 2 3 4 5 6'],
    ['redo', {}, false, 'Control+Shift+Z Control+Y'],
    ['copy', {}, true, 'Meta+C'],
    ['escape', {}, false, 'Escape'],
    ['overview', {}, false, 'F1 ?'],
  ])('names the keys of %s (bindings %o, mac %s) for assistive technology as %s', (action, bindings, mac, want) => {
    expect(ariaKeys(action, bindings, mac)).toBe(want);
  });
});
