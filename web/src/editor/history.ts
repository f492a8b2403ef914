// The undoable list of strokes, and the editor's selection and marker
// numbering that travel with each list state.
import type { Stroke } from './model';

export class StrokeHistory {
  strokes: readonly Stroke[] = [];
  past: (readonly Stroke[])[] = [];
  future: (readonly Stroke[])[] = [];

  get canUndo(): boolean {
    return this.past.length > 0;
  }
  get canRedo(): boolean {
    return this.future.length > 0;
  }
  commit(next: readonly Stroke[]): void {
    this.past.push(this.strokes);
    this.strokes = next;
    this.future = [];
  }
  add(stroke: Stroke): void {
    this.commit([...this.strokes, stroke]);
  }
  remove(index: number): void {
    if (index < 0 || index >= this.strokes.length) return;
    this.commit(this.strokes.filter((_, i) => i !== index));
  }
  replace(index: number, stroke: Stroke): void {
    if (index < 0 || index >= this.strokes.length) return;
    this.commit(this.strokes.map((s, i) => (i === index ? stroke : s)));
  }
  undo(): boolean {
    const previous = this.past.pop();
    if (!previous) return false;
    this.future.push(this.strokes);
    this.strokes = previous;
    return true;
  }
  redo(): boolean {
    const next = this.future.pop();
    if (!next) return false;
    this.past.push(this.strokes);
    this.strokes = next;
    return true;
  }
  reset(strokes: readonly Stroke[] = []): void {
    this.strokes = strokes;
    this.past = [];
    this.future = [];
  }
}

// Spotlights share one look: the focus and width of `from`.
export function withSpotlightLook(s: Stroke, from: Pick<Stroke, 'focus' | 'width'>): Stroke {
  if ((s.focus ?? 'dim') === (from.focus ?? 'dim') && s.width === from.width) return s;
  const next: Stroke = { ...s, width: from.width };
  if (from.focus === undefined) delete next.focus;
  else next.focus = from.focus;
  return next;
}

export type LayerMove = 'front' | 'back' | 'forward' | 'backward';

function highestMarker(strokes: readonly Stroke[]): number {
  let top = 0;
  for (const s of strokes) if (s.tool === 'marker') top = Math.max(top, s.number ?? 1);
  return top;
}

// Markers renumbered 1, 2, 3 … in their number order.
function renumber(strokes: readonly Stroke[]): Stroke[] {
  const markers = strokes.filter((s) => s.tool === 'marker').sort((a, b) => (a.number ?? 1) - (b.number ?? 1));
  const numbers = new Map(markers.map((m, i) => [m, i + 1]));
  return strokes.map((s) => (numbers.has(s) && s.number !== numbers.get(s) ? { ...s, number: numbers.get(s) } : s));
}

export class EditorStrokeHistory extends StrokeHistory {
  selected: ReadonlySet<Stroke> = new Set();
  private selections = new WeakMap<readonly Stroke[], ReadonlySet<Stroke>>();
  private markerNumbers = new WeakMap<readonly Stroke[], number>();
  markerStart: number | null = null;

  select(strokes: Iterable<Stroke>): void {
    this.selected = new Set(strokes);
  }
  click(stroke: Stroke, toggle: boolean): void {
    if (!toggle) {
      if (!this.selected.has(stroke)) this.selected = new Set([stroke]);
      return;
    }
    const next = new Set(this.selected);
    if (!next.delete(stroke)) next.add(stroke);
    this.selected = next;
  }
  override commit(next: readonly Stroke[], selection?: Iterable<Stroke>, nextMarker?: number): void {
    this.selections.set(this.strokes, this.selected);
    super.commit(next);
    if (nextMarker !== undefined) this.markerNumbers.set(next, nextMarker);
    const kept = new Set(next);
    this.selected = new Set([...(selection ?? this.selected)].filter((s) => kept.has(s)));
  }
  override undo(): boolean {
    return this.swap(() => super.undo());
  }
  override redo(): boolean {
    return this.swap(() => super.redo());
  }
  private swap(step: () => boolean): boolean {
    const before = this.strokes;
    const leaving = this.selected;
    if (!step()) return false;
    this.selections.set(before, leaving);
    this.selected = this.selections.get(this.strokes) ?? new Set();
    return true;
  }
  override reset(strokes: readonly Stroke[] = []): void {
    super.reset(strokes);
    this.selected = new Set();
    this.markerStart = null;
  }

  automaticMarkerNumber(): number {
    return this.markerNumbers.get(this.strokes) ?? highestMarker(this.strokes) + 1;
  }
  nextMarkerNumber(): number {
    return this.markerStart ?? this.automaticMarkerNumber();
  }
  setNextMarkerNumber(value: number | null): void {
    this.markerStart = value === null ? null : Math.min(9999, Math.max(1, Math.round(value)));
  }
  // New strokes in one step; a marker consumes the typed start number.
  addStrokes(strokes: readonly Stroke[]): void {
    if (strokes.length === 0) return;
    if (strokes.length === 1) return this.addStroke(strokes[0]);
    this.commit([...this.strokes, ...strokes]);
  }
  // A new stroke; a marker consumes the typed start number, and a new
  // spotlight gives every other one its look.
  addStroke(stroke: Stroke): void {
    if (stroke.tool === 'spotlight') {
      const look = (s: Stroke) => (s.tool === 'spotlight' ? withSpotlightLook(s, stroke) : s);
      this.commit([...this.strokes.map(look), stroke]);
      return;
    }
    if (stroke.tool === 'marker') {
      const number = this.nextMarkerNumber();
      stroke = { ...stroke, number };
      this.markerStart = null;
      this.commit([...this.strokes, stroke], undefined, number + 1);
    } else {
      this.commit([...this.strokes, stroke]);
    }
  }
  // Replace strokes by their changed copies, keeping them selected.
  transform(change: (s: Stroke) => Stroke, only: ReadonlySet<Stroke> = this.selected): void {
    const map = new Map<Stroke, Stroke>();
    const next = this.strokes.map((s) => {
      if (!only.has(s)) return s;
      const changed = change(s);
      map.set(s, changed);
      return changed;
    });
    if (map.size === 0) return;
    this.commit(
      next,
      [...this.selected].map((s) => map.get(s) ?? s),
    );
  }
  move(dx: number, dy: number): void {
    if (dx === 0 && dy === 0) return;
    this.transform((s) =>
      s.pointer && (s.pointer as { fixed?: boolean }).fixed
        ? s
        : { ...s, points: s.points.map((p) => ({ x: p.x + dx, y: p.y + dy })) },
    );
  }
  deleteSelected(): boolean {
    if (this.selected.size === 0) return false;
    const rest = renumber(this.strokes.filter((s) => !this.selected.has(s)));
    const markers = rest.filter((s) => s.tool === 'marker').length;
    this.markerStart = null;
    this.commit(rest, [], markers + 1);
    return true;
  }
  // Copies of the selection `dx`, `dy` away (Control + D: 10 right and down).
  duplicate(dx = 10, dy = 10): void {
    if (this.selected.size === 0) return;
    const start = this.nextMarkerNumber();
    // A cursor that is part of the captured pixels cannot move, so it has no copy.
    const originals = this.strokes.filter((s) => this.selected.has(s) && !s.pointer?.fixed);
    if (originals.length === 0) return;
    // Copied markers are numbered on in the order of their own numbers,
    // whatever else lies between them in the list.
    const markers = originals.filter((s) => s.tool === 'marker').sort((a, b) => (a.number ?? 1) - (b.number ?? 1));
    const numbers = new Map(markers.map((m, i) => [m, start + i]));
    const copies = originals.map((s) => {
      const copy: Stroke = { ...s, points: s.points.map((p) => ({ x: p.x + dx, y: p.y + dy })) };
      if (copy.tool === 'marker') copy.number = numbers.get(s);
      if (copy.pointer) {
        const { captured: _dropped, ...rest } = copy.pointer;
        copy.pointer = rest;
      }
      return copy;
    });
    this.markerStart = null;
    this.commit([...this.strokes, ...copies], copies, start + markers.length);
  }
  canOrder(direction: LayerMove): boolean {
    const list = this.strokes;
    return list.some((s, i) => {
      if (!this.selected.has(s)) return false;
      const side = direction === 'front' || direction === 'forward' ? list.slice(i + 1) : list.slice(0, i);
      return side.some((o) => !this.selected.has(o));
    });
  }
  order(direction: LayerMove): void {
    if (!this.canOrder(direction)) return;
    const sel = this.selected;
    let next = [...this.strokes];
    if (direction === 'front') next = [...next.filter((s) => !sel.has(s)), ...next.filter((s) => sel.has(s))];
    else if (direction === 'back') next = [...next.filter((s) => sel.has(s)), ...next.filter((s) => !sel.has(s))];
    else if (direction === 'forward') {
      for (let i = next.length - 2; i >= 0; i--) {
        if (sel.has(next[i]) && !sel.has(next[i + 1])) [next[i], next[i + 1]] = [next[i + 1], next[i]];
      }
    } else {
      for (let i = 1; i < next.length; i++) {
        if (sel.has(next[i]) && !sel.has(next[i - 1])) [next[i], next[i - 1]] = [next[i - 1], next[i]];
      }
    }
    this.commit(next);
  }
}
