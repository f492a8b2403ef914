// One open image and everything the editor does with it, apart from markup.
import { signal } from '@preact/signals';
import { bubbleBody } from './render';
import { boxesMeet, dragHandle, handleAt, spanBox, strokeAt, strokeBounds, type Handle } from './geometry';
import { EditorStrokeHistory, type LayerMove } from './history';
import { cleanMarkerLabel, takesColour, takesWidth, withAppearance, type Appearance, type Point, type Stroke } from './model';
import {
  appearanceOf, beginStroke, dragStroke, finishStroke, PREFS_KEY, readPrefs, toolWidth, type EditorPrefs, type EditorTool,
} from './tools';

type Drag =
  | { kind: 'draw'; anchor: Point; stroke: Stroke }
  | { kind: 'move'; from: Point; last: Point }
  | { kind: 'handle'; stroke: Stroke; handle: Handle; from: Point }
  | { kind: 'marquee'; from: Point; to: Point; base: ReadonlySet<Stroke> };

export interface Press {
  at: Point;
  shift: boolean;
  alt: boolean;
  // Image pixels per CSS pixel, for the 6 px tolerance.
  unit: number;
}

function loadPrefs(): EditorPrefs {
  try {
    return readPrefs(localStorage.getItem(PREFS_KEY));
  } catch {
    return readPrefs(null);
  }
}

// A new bubble's tail tip that sits on a corner of the body moves below it.
export function withDefaultTail(bubble: Stroke, measure: (line: string) => number): Stroke {
  const body = bubbleBody(bubble, measure);
  const tip = bubble.points[1] ?? bubble.points[0];
  const corners = [
    [body.x, body.y], [body.x + body.width, body.y], [body.x, body.y + body.height], [body.x + body.width, body.y + body.height],
  ];
  const near = corners.some(([x, y]) => Math.hypot(tip.x - x, tip.y - y) < body.lh / 2);
  if (!near) return { ...bubble, points: [bubble.points[0], tip] };
  const moved = { x: body.x + Math.min(body.width * 0.25, 3 * body.lh), y: body.y + body.height + 1.2 * body.lh };
  return { ...bubble, points: [bubble.points[0], moved] };
}

export class EditorSession {
  readonly history = new EditorStrokeHistory();
  readonly tool = signal<EditorTool>('rectangle');
  readonly prefs = signal<EditorPrefs>(loadPrefs());
  // Bumped on every change the canvas must show.
  readonly revision = signal(0);
  drag: Drag | null = null;
  scale = 1;
  // The label typed for the next marker; cleared once it is placed.
  markerLabel = '';

  changed(): void {
    this.revision.value++;
  }

  reset(strokes: readonly Stroke[], scale = 1): void {
    this.history.reset(strokes);
    this.drag = null;
    this.scale = scale;
    this.changed();
  }

  setPrefs(next: EditorPrefs): void {
    this.prefs.value = next;
    try {
      localStorage.setItem(PREFS_KEY, JSON.stringify(next));
    } catch {
      // preferences then live in memory only
    }
    this.changed();
  }

  chooseTool(tool: EditorTool): void {
    if (this.drag) return;
    this.tool.value = tool;
    if (tool !== 'select') this.history.select([]);
    this.changed();
  }

  width(): number {
    return toolWidth(this.prefs.value, this.tool.value);
  }

  // Width of the current tool, or of the selected strokes.
  setWidth(width: number): void {
    const w = Math.min(12, Math.max(1, Math.round(width)));
    if (this.history.selected.size > 0) {
      this.history.transform((s) => (takesWidth(s) ? { ...s, width: w } : s));
      this.changed();
      return;
    }
    const prefs = this.prefs.value;
    this.setPrefs({ ...prefs, widths: { ...prefs.widths, [this.tool.value]: w } });
  }

  setColour(color: string): void {
    if (this.history.selected.size > 0) {
      this.history.transform((s) => (takesColour(s) ? { ...s, color } : s));
      this.changed();
      return;
    }
    this.setPrefs({ ...this.prefs.value, color: color.toLowerCase() });
  }

  // Appearance options of the selected strokes, or the current tool's defaults.
  setAppearance(options: Appearance): void {
    if (this.history.selected.size > 0) {
      this.history.transform((s) => withAppearance(s, options));
      this.changed();
      return;
    }
    const tool = this.tool.value;
    if (tool === 'select') return;
    const prefs = this.prefs.value;
    const stub: Stroke = { tool, points: [], color: '', width: 1, ...prefs.appearances[tool] };
    const next = appearanceOf(withAppearance(stub, options));
    this.setPrefs({ ...prefs, appearances: { ...prefs.appearances, [tool]: next } });
  }

  setMarkerLabel(text: string): void {
    this.markerLabel = text.slice(0, 80);
    const selectedMarkers = [...this.history.selected].some((s) => s.tool === 'marker');
    if (selectedMarkers) {
      const label = cleanMarkerLabel(text);
      this.history.transform((s) => {
        if (s.tool !== 'marker') return s;
        const next: Stroke = { ...s, markerLabel: label };
        if (!label) delete next.markerLabel;
        return next;
      });
    }
    this.changed();
  }

  setNextMarkerNumber(value: number | null): void {
    this.history.setNextMarkerNumber(value);
    this.changed();
  }

  press(p: Press): void {
    const tol = 6 * p.unit;
    const strokes = this.history.strokes;
    if (this.tool.value !== 'select') {
      const stroke = beginStroke(this.tool.value, p.at, this.prefs.value, this.scale);
      const label = cleanMarkerLabel(this.markerLabel);
      if (stroke.tool === 'marker' && label) stroke.markerLabel = label;
      this.drag = { kind: 'draw', anchor: p.at, stroke };
      this.changed();
      return;
    }
    for (const s of this.history.selected) {
      const handle = handleAt(s, p.at, tol);
      if (handle) {
        this.drag = { kind: 'handle', stroke: s, handle, from: p.at };
        return;
      }
    }
    const hit = strokeAt(strokes, p.at, tol);
    if (hit) {
      this.history.click(hit, p.shift);
      this.drag = this.history.selected.has(hit) ? { kind: 'move', from: p.at, last: p.at } : null;
    } else {
      this.drag = { kind: 'marquee', from: p.at, to: p.at, base: p.shift ? this.history.selected : new Set() };
      if (!p.shift) this.history.select([]);
    }
    this.changed();
  }

  // The stroke being drawn, for the live layer.
  preview(): Stroke | null {
    return this.drag?.kind === 'draw' ? this.drag.stroke : null;
  }

  marquee(): { from: Point; to: Point } | null {
    return this.drag?.kind === 'marquee' ? this.drag : null;
  }

  // During a move or a handle drag the list shows the change uncommitted.
  shownStrokes(): readonly Stroke[] {
    const d = this.drag;
    if (d?.kind === 'move') {
      const dx = d.last.x - d.from.x;
      const dy = d.last.y - d.from.y;
      return this.history.strokes.map((s) => (this.history.selected.has(s) && !(s.pointer as { fixed?: boolean } | undefined)?.fixed
        ? { ...s, points: s.points.map((q) => ({ x: q.x + dx, y: q.y + dy })) } : s));
    }
    if (d?.kind === 'handle' && this.pendingHandle) {
      return this.history.strokes.map((s) => (s === d.stroke ? this.pendingHandle! : s));
    }
    return this.history.strokes;
  }
  private pendingHandle: Stroke | null = null;

  moveTo(at: Point, shift: boolean, unit: number): void {
    const d = this.drag;
    if (!d) return;
    if (d.kind === 'draw') d.stroke = dragStroke(d.stroke, d.anchor, at, shift);
    else if (d.kind === 'move') d.last = at;
    else if (d.kind === 'handle') this.pendingHandle = dragHandle(d.stroke, d.handle, at.x - d.from.x, at.y - d.from.y, shift);
    else {
      d.to = at;
      const box = spanBox(d.from, d.to);
      if (Math.hypot(box.width, box.height) >= 3 * unit) {
        const met = this.history.strokes.filter((s) => {
          const b = strokeBounds(s);
          return b !== null && boxesMeet(b, box);
        });
        this.history.select([...d.base, ...met]);
      }
    }
    this.changed();
  }

  release(at: Point, shift: boolean, unit: number): Stroke | null {
    const d = this.drag;
    if (!d) return null;
    // A redaction keeps its last move; everything else takes the release point.
    if (d.kind !== 'draw') this.moveTo(at, shift, unit);
    this.drag = null;
    let added: Stroke | null = null;
    if (d.kind === 'draw') {
      const done = finishStroke(d.stroke, d.anchor, at, shift);
      if (done && done.tool !== 'text' && done.tool !== 'bubble') {
        this.history.addStroke(done);
        if (done.tool === 'marker') this.markerLabel = '';
        added = done;
      } else if (done) {
        added = done; // the note dialog adds it once it has a text
      }
    } else if (d.kind === 'move') {
      this.history.move(d.last.x - d.from.x, d.last.y - d.from.y);
    } else if (d.kind === 'handle' && this.pendingHandle) {
      const changed = this.pendingHandle;
      this.history.transform(() => changed, new Set([d.stroke]));
    }
    this.pendingHandle = null;
    this.changed();
    return added;
  }

  // `measure` gives a line's width in the stroke's font.
  addNote(stroke: Stroke, text: string, measure: (line: string) => number): void {
    if (text.trim() === '') return;
    let note: Stroke = { ...stroke, text };
    if (note.tool === 'bubble') note = withDefaultTail(note, measure);
    this.history.addStroke(note);
    this.changed();
  }

  undo(): boolean {
    if (this.drag) return false;
    const done = this.history.undo();
    if (done && this.tool.value !== 'select') this.history.select([]);
    this.changed();
    return done;
  }

  redo(): boolean {
    if (this.drag) return false;
    const done = this.history.redo();
    if (done && this.tool.value !== 'select') this.history.select([]);
    this.changed();
    return done;
  }

  deleteSelected(): void {
    if (this.history.deleteSelected()) this.changed();
  }

  nudge(dx: number, dy: number): void {
    if (this.history.selected.size === 0) return;
    this.history.move(dx, dy);
    this.changed();
  }

  duplicate(): void {
    this.history.duplicate();
    this.changed();
  }

  order(direction: LayerMove): void {
    this.history.order(direction);
    this.changed();
  }
}
