// Drawing gestures: a press starts a stroke, moves shape it, release keeps it.
import { appendSmoothed, isTooSmall, snapAngle, squareUp } from './geometry';
import { SWATCHES, type Point, type RedactionStyle, type Stroke, type Tool } from './model';

export type EditorTool = Tool | 'select';

// The tools this editor draws, in tool bar order.
export const DRAWING_TOOLS: readonly Tool[] = [
  'pen', 'arrow', 'rectangle', 'ellipse', 'highlight', 'text', 'marker', 'pixelate', 'block_highlight', 'line', 'bubble',
];

export interface EditorPrefs {
  color: string;
  widths: Partial<Record<EditorTool, number>>;
  redactionStyle: RedactionStyle;
}

export const PREFS_KEY = 'quillex.editor.prefs';
const STYLES: readonly RedactionStyle[] = ['pixelate', 'blur', 'black_out'];
const validWidth = (w: unknown): w is number => Number.isInteger(w) && (w as number) >= 1 && (w as number) <= 12;

// Field by field: what cannot be read falls back to its default.
export function readPrefs(text: string | null): EditorPrefs {
  const prefs: EditorPrefs = { color: SWATCHES[0], widths: {}, redactionStyle: 'black_out' };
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
  if (STYLES.includes(raw.redactionStyle as RedactionStyle)) prefs.redactionStyle = raw.redactionStyle as RedactionStyle;
  return prefs;
}

export function toolWidth(prefs: EditorPrefs, tool: EditorTool): number {
  return prefs.widths[tool] ?? prefs.widths.select ?? 4;
}

export function beginStroke(tool: Tool, at: Point, prefs: EditorPrefs, scale: number): Stroke {
  const stroke: Stroke = { tool, points: [at], color: prefs.color, width: toolWidth(prefs, tool), scale };
  if (tool === 'pixelate') stroke.redactionStyle = prefs.redactionStyle;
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
      return { ...stroke, points: [anchor, end] };
    }
  }
}

// The stroke to keep on release, or null when it is too small.
export function finishStroke(stroke: Stroke, anchor: Point, at: Point, shift: boolean): Stroke | null {
  const done = stroke.tool === 'pixelate' ? stroke : dragStroke(stroke, anchor, at, shift);
  return isTooSmall(done) ? null : done;
}
