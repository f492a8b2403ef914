// Drawing gestures: a press starts a stroke, moves shape it, release keeps it.
import { appendSmoothed, isTooSmall, snapAngle, squareUp } from './geometry';
import {
  SWATCHES,
  withAppearance,
  type Appearance,
  type Point,
  type PointerShape,
  type RedactionStyle,
  type Stroke,
  type Tool,
} from './model';
import type { TextKey } from '../bridge/i18n';

export type EditorTool = Tool | 'select';

// The label each tool goes by: its button, its tooltip, its row of the key
// overview and of the settings' shortcut list.
export const TOOL_LABEL: Record<EditorTool, TextKey> = {
  select: 'editor.tool.select',
  pen: 'editor.tool.pen',
  highlight: 'editor.tool.highlight',
  block_highlight: 'editor.tool.blockHighlight',
  arrow: 'editor.tool.arrow',
  line: 'editor.tool.line',
  rectangle: 'editor.tool.rectangle',
  ellipse: 'editor.tool.ellipse',
  text: 'editor.tool.text',
  marker: 'editor.tool.marker',
  bubble: 'editor.tool.bubble',
  spotlight: 'editor.tool.spotlight',
  magnifier: 'editor.tool.magnifier',
  erase: 'editor.tool.erase',
  pixelate: 'editor.tool.redact',
  pointer: 'editor.tool.pointer',
  ruler: 'editor.tool.ruler',
  contrast: 'editor.tool.contrast',
};

// The tool bar's own tools, then those of its "More tools" menu (a divider
// before the inspection tools).
export const BAR_TOOLS: readonly Tool[] = [
  'pen',
  'arrow',
  'rectangle',
  'ellipse',
  'highlight',
  'text',
  'marker',
  'pixelate',
];
export const MENU_TOOLS: readonly Tool[] = [
  'block_highlight',
  'line',
  'bubble',
  'spotlight',
  'magnifier',
  'erase',
  'pointer',
];
export const INSPECT_TOOLS: readonly Tool[] = ['ruler', 'contrast'];
export const DRAWING_TOOLS: readonly Tool[] = [...BAR_TOOLS, ...MENU_TOOLS, ...INSPECT_TOOLS];
// The tools that put text on the image, withheld where a page forbids text.
export const TEXT_TOOLS: readonly EditorTool[] = ['text', 'bubble'];

export const POINTER_SHAPE_KEY = 'quillex.editor.pointerShape';
export const POINTER_SHAPES: readonly PointerShape[] = ['arrow', 'hand', 'ibeam'];

export function readPointerShape(text: string | null): PointerShape {
  return POINTER_SHAPES.includes(text as PointerShape) ? (text as PointerShape) : 'arrow';
}

export interface EditorPrefs {
  color: string;
  widths: Partial<Record<EditorTool, number>>;
  redactionStyle: RedactionStyle;
  appearances: Partial<Record<Tool, Appearance>>;
}

export const PREFS_KEY = 'quillex.editor.prefs';
const STYLES: readonly RedactionStyle[] = ['pixelate', 'blur', 'black_out'];
const validWidth = (w: unknown): w is number => Number.isInteger(w) && (w as number) >= 1 && (w as number) <= 12;

// Field by field: what cannot be read falls back to its default.
export function readPrefs(text: string | null): EditorPrefs {
  const prefs: EditorPrefs = { color: SWATCHES[0], widths: {}, redactionStyle: 'black_out', appearances: {} };
  let raw: Record<string, unknown> = {};
  try {
    const parsed = text === null ? null : JSON.parse(text);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) raw = parsed;
  } catch {
    return prefs;
  }
  if (typeof raw.color === 'string' && /^#[0-9a-f]{6}$/i.test(raw.color)) prefs.color = raw.color.toLowerCase();
  if (raw.widths && typeof raw.widths === 'object') {
    for (const [tool, width] of Object.entries(raw.widths as Record<string, unknown>)) {
      if (validWidth(width)) prefs.widths[tool as EditorTool] = width;
    }
  }
  if (STYLES.includes(raw.redactionStyle as RedactionStyle))
    prefs.redactionStyle = raw.redactionStyle as RedactionStyle;
  if (raw.appearances && typeof raw.appearances === 'object') {
    for (const [tool, options] of Object.entries(raw.appearances as Record<string, unknown>)) {
      if (!options || typeof options !== 'object') continue;
      const kept = appearanceOf(
        withAppearance({ tool: tool as Tool, points: [], color: '', width: 1 }, cleanAppearance(options)),
      );
      if (Object.keys(kept).length > 0) prefs.appearances[tool as Tool] = kept;
    }
  }
  return prefs;
}

const FILLS = ['outline', 'filled', 'translucent'];

// Only well-formed option values; which tool takes them is decided later.
function cleanAppearance(raw: object): Appearance {
  const r = raw as Record<string, unknown>;
  const out: Appearance = {};
  if (FILLS.includes(r.fill as string)) out.fill = r.fill as Appearance['fill'];
  if (typeof r.rounded === 'boolean') out.rounded = r.rounded;
  if (typeof r.dashed === 'boolean') out.dashed = r.dashed;
  if (r.arrowheads === 'single' || r.arrowheads === 'double') out.arrowheads = r.arrowheads;
  if (r.shape === 'rectangle' || r.shape === 'ellipse') out.shape = r.shape;
  if (r.focus === 'dim' || r.focus === 'blur') out.focus = r.focus;
  return out;
}

export function appearanceOf(stroke: Stroke): Appearance {
  const out: Appearance = {};
  if (stroke.fill !== undefined) out.fill = stroke.fill;
  if (stroke.rounded !== undefined) out.rounded = stroke.rounded;
  if (stroke.dashed !== undefined) out.dashed = stroke.dashed;
  if (stroke.arrowheads !== undefined) out.arrowheads = stroke.arrowheads;
  if (stroke.shape !== undefined) out.shape = stroke.shape;
  if (stroke.focus !== undefined) out.focus = stroke.focus;
  return out;
}

export function toolWidth(prefs: EditorPrefs, tool: EditorTool): number {
  return prefs.widths[tool] ?? prefs.widths.select ?? 4;
}

export function beginStroke(
  tool: Tool,
  at: Point,
  prefs: EditorPrefs,
  scale: number,
  pointerShape: PointerShape = 'arrow',
): Stroke {
  let stroke: Stroke = { tool, points: [at], color: prefs.color, width: toolWidth(prefs, tool), scale };
  if (tool === 'pixelate') stroke.redactionStyle = prefs.redactionStyle;
  if (tool === 'pointer') stroke.pointer = { shape: pointerShape };
  const appearance = prefs.appearances[tool];
  if (appearance) stroke = withAppearance(stroke, appearance);
  return stroke;
}

export function dragStroke(stroke: Stroke, anchor: Point, at: Point, shift: boolean): Stroke {
  switch (stroke.tool) {
    case 'marker':
    case 'text':
      return stroke;
    case 'pointer':
      return { ...stroke, points: [at] };
    case 'pen':
    case 'highlight':
      return { ...stroke, points: appendSmoothed(stroke.points, at, stroke.scale ?? 1) };
    default: {
      let end = at;
      if (shift && (stroke.tool === 'rectangle' || stroke.tool === 'ellipse')) end = squareUp(anchor, at);
      if (shift && (stroke.tool === 'line' || stroke.tool === 'arrow')) end = snapAngle(anchor, at);
      if (shift && stroke.tool === 'ruler') end = snapAngle(anchor, at, 4);
      return { ...stroke, points: [anchor, end] };
    }
  }
}

// The stroke to keep on release, or null when it is too small.
export function finishStroke(stroke: Stroke, anchor: Point, at: Point, shift: boolean): Stroke | null {
  const done = stroke.tool === 'pixelate' ? stroke : dragStroke(stroke, anchor, at, shift);
  return isTooSmall(done) ? null : done;
}
