// One open image and everything the editor does with it, apart from markup.
import { signal } from '@preact/signals';
import { boxesMeet, bubbleBody, dragHandle, handleAt, spanBox, strokeAt, strokeBounds, type Handle } from './geometry';
import { EditorStrokeHistory, withSpotlightLook, type LayerMove } from './history';
import { placeMagnifier } from './effects';
import { colourAt, INSPECT_KEY, measureRuns, readInspectPrefs, runStrokes, type InspectPrefs } from './inspect';
import {
  cleanMarkerLabel,
  takesColour,
  takesWidth,
  withAppearance,
  type Appearance,
  type Measure,
  type Point,
  type PointerShape,
  type Stroke,
} from './model';
import type { Pixels } from './pixels';
import type { VisionMode } from './vision';
import { findCursor, toggleCursor } from './cursor';
import { ClickDeferral, withinClick } from './deferral';
import { pixelToolLoupe } from './loupe';
import { beginCrop, dragCrop, nudgeCrop, settleCrop, wholeImage, type CropDrag } from './crop';
import { intersect, type Rect } from '../capture/geometry';
import { addGuide, edgeGuide, guideAt, insideArea, snapMovedArea, snapToGuides, type Guide } from './guides';
import {
  appearanceOf,
  beginStroke,
  TEXT_TOOLS,
  dragStroke,
  finishStroke,
  POINTER_SHAPE_KEY,
  PREFS_KEY,
  readPointerShape,
  readPrefs,
  toolWidth,
  type EditorPrefs,
  type EditorTool,
} from './tools';

type Drag =
  // `plain`: a mouse press without modifiers that has not wandered yet
  | { kind: 'draw'; anchor: Point; stroke: Stroke; unit: number; plain: boolean }
  // `copy`: an Alt-drag, which leaves the originals and moves copies
  | { kind: 'move'; from: Point; last: Point; copy: boolean; unit: number }
  // `toggle`: pressed with Shift, which unselects the stroke when it stays a click
  | { kind: 'handle'; stroke: Stroke; handle: Handle; from: Point; unit: number; toggle: boolean }
  | { kind: 'marquee'; from: Point; to: Point; base: ReadonlySet<Stroke> }
  | { kind: 'guide'; index: number; added: boolean; moved: boolean }
  | { kind: 'crop'; crop: CropDrag };

export interface Press {
  at: Point;
  shift: boolean;
  alt: boolean;
  // Image pixels per CSS pixel, for the 6 px tolerance.
  unit: number;
  // a mouse press without modifiers (see `plainPress`)
  plain?: boolean;
}

export interface DoubleClick {
  at: Point;
  unit: number;
  alt: boolean;
  shift: boolean;
  command: boolean;
  // the point lies on the picture
  onImage: boolean;
  // the exported area; the session's own when left out
  area?: Rect | null;
  // a mode of the view that takes no double-click (selection only, colour pick)
  blocked?: boolean;
}

export type DoubleClickOutcome = { kind: 'edit'; note: Stroke } | { kind: 'copy' } | null;

// Local storage may be unavailable; the readers then give their defaults.
function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // preferences then live in memory only
  }
}

const loadPrefs = () => readPrefs(stored(PREFS_KEY));

export interface ContrastSample {
  at: Point;
  colour: string;
}

// A new bubble's tail tip that sits on a corner of the body moves below it.
export function withDefaultTail(bubble: Stroke, measure: (line: string) => number): Stroke {
  const body = bubbleBody(bubble, measure);
  const tip = bubble.points[1] ?? bubble.points[0];
  const corners = [
    [body.x, body.y],
    [body.x + body.width, body.y],
    [body.x, body.y + body.height],
    [body.x + body.width, body.y + body.height],
  ];
  const near = corners.some(([x, y]) => Math.hypot(tip.x - x, tip.y - y) < body.lh / 2);
  if (!near) return { ...bubble, points: [bubble.points[0], tip] };
  const moved = { x: body.x + Math.min(body.width * 0.25, 3 * body.lh), y: body.y + body.height + 1.2 * body.lh };
  return { ...bubble, points: [bubble.points[0], moved] };
}

const copyMoved = (d: { from: Point; last: Point; unit: number }) =>
  Math.hypot(d.last.x - d.from.x, d.last.y - d.from.y) >= 3 * d.unit;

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
  readonly pointerShape = signal<PointerShape>(readPointerShape(stored(POINTER_SHAPE_KEY)));
  readonly inspect = signal<InspectPrefs>(readInspectPrefs(stored(INSPECT_KEY)));
  // The picture's pixels, for the ruler and the contrast check.
  pixels: Pixels | null = null;
  contrastSamples: ContrastSample[] = [];
  // The ruler's hover measurement, not yet added.
  hoverStrokes: Stroke[] = [];
  // What a ruler measurement from a to b records besides its length (the
  // monitors' scale, an approximate length); the capture overlay sets it.
  measureFor: (a: Point, b: Point) => Measure | undefined = () => undefined;
  // The monitor under a point, in image pixels; null off every monitor. The
  // capture overlay sets it; a picture without monitors is one screen.
  monitorAt: (p: Point) => Rect | null = () => this.picture();
  // The capture joins screens of different scales and was resampled.
  resampled = false;
  // Guides of the open picture, and where the pointer last was.
  guides: Guide[] = [];
  pointer: Point | null = null;
  // image pixels per CSS pixel at the last press or move
  private pointerUnit = 1;
  // The colour-vision preview filters the view only.
  readonly vision = signal<VisionMode>('off');
  // The exported area; null is the whole picture. Crop mode edits it.
  crop: Rect | null = null;
  readonly cropMode = signal(false);
  // Bumped by the typed-size key: the windowed editor's badge opens its form.
  readonly typedSizeAsked = signal(0);
  // The capture's cursor stroke and the one hidden by the toggle.
  cursor: Stroke | null = null;
  private keptCursor: Stroke | null = null;
  // False on document pages that forbid text: the note tools are not offered.
  textAllowed = true;
  readonly eyedropper = signal(false);
  // The tool dock is being dragged by its handle.
  dockDrag = false;
  // The setting `editorDoubleClickCopy`, read when needed.
  doubleClickCopy: () => boolean = () => false;
  // Opens the note dialog for a new text or bubble.
  onNote: (stroke: Stroke) => void = () => {};
  readonly deferral = new ClickDeferral();

  changed(): void {
    this.revision.value++;
  }

  reset(strokes: readonly Stroke[], scale = 1, pixels: Pixels | null = null, textAllowed = true): void {
    this.deferral.drop();
    this.history.reset(strokes);
    this.stylePreview = null;
    this.cursor = findCursor(strokes);
    this.keptCursor = null;
    this.textAllowed = textAllowed;
    this.eyedropper.value = false;
    this.drag = null;
    this.scale = scale;
    this.pixels = pixels;
    this.measureFor = () => undefined;
    this.resampled = false;
    this.contrastSamples = [];
    this.hoverStrokes = [];
    this.vision.value = 'off';
    this.guides = [];
    this.pointer = null;
    this.crop = null;
    this.cropMode.value = false;
    this.changed();
  }

  // The `guide` key: a guide at the pointer (vertical with Shift), or at the
  // area's centre when the pointer is outside it.
  addGuideAtPointer(vertical: boolean): void {
    const a = this.area();
    if (a.width === 0) return;
    // the area need not start at the picture's corner (the overlay's area)
    const q = this.pointer;
    const p =
      q && q.x >= a.x && q.y >= a.y && q.x <= a.x + a.width && q.y <= a.y + a.height
        ? q
        : { x: a.x + a.width / 2, y: a.y + a.height / 2 };
    this.guides = addGuide(
      this.guides,
      vertical ? { axis: 'v', at: Math.round(p.x) } : { axis: 'h', at: Math.round(p.y) },
    );
    this.changed();
  }

  clearGuides(): void {
    this.guides = [];
    this.changed();
  }

  picture(): Rect {
    return wholeImage(this.pixels?.width ?? 0, this.pixels?.height ?? 0);
  }

  // The area every output exports: the crop, else the whole picture.
  area(): Rect {
    return this.crop ?? this.picture();
  }

  // The area as shown: during a crop drag, the one the drag gives so far.
  shownArea(): Rect {
    return this.drag?.kind === 'crop' ? this.drag.crop.area : this.area();
  }

  // Crop mode selects no strokes; any drawing tool ends it.
  setCropMode(on: boolean): void {
    if (this.drag) return;
    this.cropMode.value = on;
    if (on) {
      this.tool.value = 'select';
      this.history.select([]);
    }
    this.changed();
  }

  // A typed or saved size replaces the area (ignored during a drag).
  setArea(rect: Rect): void {
    if (this.drag) return;
    this.crop = { ...rect };
    this.changed();
  }

  // An arrow key in crop mode; whether it was used.
  nudgeCrop(key: string, shift: boolean): boolean {
    if (!this.cropMode.value || this.drag) return false;
    const next = nudgeCrop(this.area(), key, shift, this.picture());
    if (!next) return false;
    this.crop = next;
    this.changed();
    return true;
  }

  setPointerShape(shape: PointerShape): void {
    if (this.history.selected.size > 0) {
      this.history.transform((s) =>
        s.tool === 'pointer' && s.pointer && s.pointer.shape !== 'image'
          ? { ...s, pointer: { ...s.pointer, shape } }
          : s,
      );
    } else {
      this.pointerShape.value = shape;
      store(POINTER_SHAPE_KEY, shape);
    }
    this.changed();
  }

  setInspect(next: InspectPrefs): void {
    this.inspect.value = next;
    store(INSPECT_KEY, JSON.stringify(next));
    this.changed();
  }

  // A slider or the colour input being moved: the selection shows the
  // change, which is committed (as one step) only when the control is let go.
  private stylePreview: ((s: Stroke) => Stroke) | null = null;

  previewWidth(width: number): void {
    if (this.history.selected.size === 0) return;
    const w = Math.min(12, Math.max(1, Math.round(width)));
    this.stylePreview = (s) => (takesWidth(s) ? { ...s, width: w } : s);
    this.changed();
  }

  previewColour(color: string): void {
    if (this.history.selected.size === 0) return;
    this.stylePreview = (s) => (takesColour(s) ? { ...s, color } : s);
    this.changed();
  }

  // Restyles the selection; a spotlight's width or focus reaches every spotlight.
  private restyle(change: (s: Stroke) => Stroke): void {
    this.stylePreview = null;
    const before = this.history.strokes;
    const selected = this.history.selected;
    const spot = [...selected].find((s) => s.tool === 'spotlight');
    const look = spot ? change(spot) : null;
    const everySpot = new Set(before.filter((s) => s.tool === 'spotlight'));
    this.history.transform(
      (s) => {
        if (selected.has(s)) return look && s.tool === 'spotlight' ? withSpotlightLook(change(s), look) : change(s);
        return look && everySpot.has(s) ? withSpotlightLook(s, look) : s;
      },
      look ? new Set([...selected, ...everySpot]) : selected,
    );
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

  // Hides the captured cursor or puts it back, as one undoable step.
  toggleCursor(): void {
    if (this.drag || !this.cursor) return;
    const next = toggleCursor(this.history.strokes, this.keptCursor, this.cursor);
    if (!next) return;
    this.keptCursor = next.kept;
    this.history.commit(next.strokes);
    this.changed();
  }

  offersTool(tool: EditorTool): boolean {
    return this.textAllowed || !TEXT_TOOLS.includes(tool);
  }

  // Runs a waiting click now, for anything that needs a settled state;
  // whether it opened the note dialog.
  settle(): boolean {
    return this.deferral.settle();
  }

  chooseTool(tool: EditorTool): void {
    if (this.drag || !this.offersTool(tool)) return;
    this.settle();
    this.eyedropper.value = false;
    this.stylePreview = null;
    if (tool !== 'select') this.cropMode.value = false;
    this.tool.value = tool;
    this.hoverStrokes = [];
    if (tool !== 'contrast') this.contrastSamples = [];
    if (tool !== 'select') this.history.select([]);
    this.changed();
  }

  // The current tool draws with a width the user can change.
  toolTakesWidth(): boolean {
    const tool = this.tool.value;
    return (
      tool !== 'select' &&
      takesWidth(beginStroke(tool, { x: 0, y: 0 }, this.prefs.value, this.scale, this.pointerShape.value))
    );
  }

  width(): number {
    return toolWidth(this.prefs.value, this.tool.value);
  }

  // Width of the current tool, or of the selected strokes.
  setWidth(width: number): void {
    const w = Math.min(12, Math.max(1, Math.round(width)));
    if (this.history.selected.size > 0) {
      this.restyle((s) => (takesWidth(s) ? { ...s, width: w } : s));
      return;
    }
    const prefs = this.prefs.value;
    this.setPrefs({ ...prefs, widths: { ...prefs.widths, [this.tool.value]: w } });
  }

  setColour(color: string): void {
    this.stylePreview = null;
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
      this.restyle((s) => withAppearance(s, options));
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
    this.stylePreview = null;
    this.pointer = p.at;
    this.pointerUnit = p.unit;
    this.deferral.press(p.at, p.unit);
    if (this.eyedropper.value) {
      this.pickColour(p.at);
      return;
    }
    const tol = 6 * p.unit;
    const strokes = this.history.strokes;
    if (this.cropMode.value && this.tool.value === 'select') {
      this.drag = { kind: 'crop', crop: beginCrop(this.area(), p.at, 8 * p.unit, this.picture()) };
      this.changed();
      return;
    }
    if (this.tool.value === 'contrast') {
      this.sampleContrast(p.at);
      return;
    }
    if (this.tool.value === 'ruler') {
      const near = guideAt(this.guides, p.at, 4 * p.unit);
      const edge = near < 0 ? edgeGuide(this.area(), p.at, 4 * p.unit, 10 * p.unit) : null;
      if (near >= 0 || edge) {
        if (edge) this.guides = [...this.guides, edge];
        this.drag = { kind: 'guide', index: near >= 0 ? near : this.guides.length - 1, added: !!edge, moved: false };
        this.hoverStrokes = [];
        this.changed();
        return;
      }
    }
    if (this.tool.value !== 'select') {
      const stroke = beginStroke(this.tool.value, p.at, this.prefs.value, this.scale, this.pointerShape.value);
      const label = cleanMarkerLabel(this.markerLabel);
      if (stroke.tool === 'marker' && label) stroke.markerLabel = label;
      this.drag = { kind: 'draw', anchor: p.at, stroke, unit: p.unit, plain: p.plain === true };
      this.hoverStrokes = [];
      this.changed();
      return;
    }
    for (const s of this.history.selected) {
      const handle = handleAt(s, p.at, tol);
      if (handle) {
        this.drag = { kind: 'handle', stroke: s, handle, from: p.at, unit: p.unit, toggle: p.shift };
        return;
      }
    }
    const hit = strokeAt(strokes, p.at, tol);
    if (hit) {
      this.history.click(hit, p.shift);
      this.drag = this.history.selected.has(hit)
        ? { kind: 'move', from: p.at, last: p.at, copy: p.alt, unit: p.unit }
        : null;
    } else {
      this.drag = { kind: 'marquee', from: p.at, to: p.at, base: p.shift ? this.history.selected : new Set() };
      if (!p.shift) this.history.select([]);
    }
    this.changed();
  }

  // The first click samples the text colour, the second the background, a third starts over.
  sampleContrast(at: Point): void {
    const colour = this.pixels ? colourAt(this.pixels, at) : null;
    if (!colour) return;
    const samples = this.contrastSamples.length >= 2 ? [] : this.contrastSamples;
    this.contrastSamples = [...samples, { at, colour }];
    this.changed();
  }

  // The previewed card as a stroke, once both colours are sampled.
  contrastStroke(): Stroke | null {
    const [fg, bg] = this.contrastSamples;
    if (!fg || !bg) return null;
    const prefs = this.prefs.value;
    return {
      tool: 'contrast',
      points: [fg.at, bg.at],
      color: prefs.color,
      width: toolWidth(prefs, 'contrast'),
      scale: this.scale,
      contrast: { foreground: fg.colour, background: bg.colour },
    };
  }

  addContrast(): void {
    const stroke = this.contrastStroke();
    if (!stroke) return;
    this.history.addStroke(stroke);
    this.contrastSamples = [];
    this.changed();
  }

  // The pointer shape with the ruler over a guide, or near an edge of the
  // area where a press pulls out a new one; null elsewhere.
  guideCursor(at: Point, unit: number): 'row-resize' | 'col-resize' | null {
    if (this.tool.value !== 'ruler' || this.drag) return null;
    const near = guideAt(this.guides, at, 4 * unit);
    const guide = near >= 0 ? this.guides[near] : edgeGuide(this.area(), at, 4 * unit, 10 * unit);
    if (!guide) return null;
    return guide.axis === 'h' ? 'row-resize' : 'col-resize';
  }

  // Whether a press here belongs to the editor where nothing but the picture
  // takes presses (the windowed view): beside the picture only the ruler's
  // presses on a guide or just beyond an edge of the area do.
  takesPress(at: Point, unit: number): boolean {
    const picture = this.picture();
    if (at.x >= 0 && at.y >= 0 && at.x <= picture.width && at.y <= picture.height) return true;
    return !this.eyedropper.value && this.guideCursor(at, unit) !== null;
  }

  // With the ruler and no drag: the runs under the pointer become the preview.
  hover(at: Point, shift: boolean, alt: boolean): void {
    this.pointer = at;
    if (this.tool.value !== 'ruler' || this.drag || !this.pixels) return;
    // a run stops where the pointer's monitor ends, as the screen did
    const screen = this.monitorAt(at);
    const bounds = screen && intersect(this.area(), screen);
    const runs = bounds ? measureRuns(this.pixels, at, this.inspect.value.tolerance, bounds) : null;
    const prefs = this.prefs.value;
    const base = { color: prefs.color, width: toolWidth(prefs, 'ruler'), scale: this.scale };
    this.hoverStrokes = runs ? runStrokes(runs, at, base, shift, alt).map((r) => this.measured(r)) : [];
    this.changed();
  }

  // The stroke being drawn, for the live layer.
  preview(): Stroke | null {
    return this.drag?.kind === 'draw' ? this.drag.stroke : null;
  }

  // Marks shown but not part of the list: the stroke being drawn, the
  // ruler's hover measurement and the contrast samples' card.
  previews(): Stroke[] {
    const out: Stroke[] = [];
    const drawing = this.preview();
    if (drawing) out.push(drawing);
    else out.push(...this.hoverStrokes);
    const card = this.contrastStroke();
    if (card) out.push(card);
    return out;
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
      const shifted = (s: Stroke) => ({ ...s, points: s.points.map((q) => ({ x: q.x + dx, y: q.y + dy })) });
      if (d.copy) {
        if (!copyMoved(d)) return this.history.strokes;
        return [
          ...this.history.strokes,
          ...this.history.strokes.filter((s) => this.history.selected.has(s)).map(shifted),
        ];
      }
      return this.history.strokes.map((s) => (this.history.selected.has(s) && !s.pointer?.fixed ? shifted(s) : s));
    }
    const preview = this.stylePreview;
    if (preview && !d) return this.history.strokes.map((s) => (this.history.selected.has(s) ? preview(s) : s));
    if (d?.kind === 'handle' && this.pendingHandle) {
      return this.history.strokes.map((s) => (s === d.stroke ? this.pendingHandle! : s));
    }
    return this.history.strokes;
  }
  private pendingHandle: Stroke | null = null;

  moveTo(at: Point, shift: boolean, unit: number): void {
    const d = this.drag;
    this.pointer = at;
    this.pointerUnit = unit;
    if (!d) return;
    if (d.kind === 'draw' && !withinClick(d.anchor, at, d.unit)) d.plain = false;
    if (d.kind === 'crop') {
      // corners and a moved area's edges land on the ruler guides near them
      const bounds = this.picture();
      const reach = 6 * unit;
      if (d.crop.hit.kind === 'move') {
        d.crop.area = snapMovedArea(dragCrop(d.crop, at, bounds), this.guides, reach, bounds);
      } else {
        d.crop.area = dragCrop(d.crop, snapToGuides(at, this.guides, reach), bounds);
      }
    } else if (d.kind === 'guide') {
      const g = this.guides[d.index];
      const value = Math.round(g.axis === 'h' ? at.y : at.x);
      if (value !== g.at) d.moved = true;
      this.guides = this.guides.map((o, i) => (i === d.index ? { ...o, at: value } : o));
    } else if (d.kind === 'draw' && d.stroke.tool === 'ruler') {
      d.stroke = dragStroke(d.stroke, d.anchor, snapToGuides(at, this.guides, 6 * unit), shift);
    } else if (d.kind === 'draw') d.stroke = dragStroke(d.stroke, d.anchor, at, shift);
    else if (d.kind === 'move') d.last = at;
    else if (d.kind === 'handle')
      this.pendingHandle = dragHandle(d.stroke, d.handle, at.x - d.from.x, at.y - d.from.y, shift);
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
    return this.releaseDrag(at, shift, unit).added;
  }

  // An output pressed during a drag ends the drag as if released where the
  // pointer last was, and runs a click that would wait; whether either
  // opened the note dialog, which stops the output.
  finishDrag(): boolean {
    if (!this.drag) return false;
    const at = this.pointer;
    if (!at) {
      this.cancelDrag();
      return false;
    }
    const { noted } = this.releaseDrag(at, false, this.pointerUnit);
    return this.settle() || noted;
  }

  private releaseDrag(at: Point, shift: boolean, unit: number): { added: Stroke | null; noted: boolean } {
    const d = this.drag;
    if (!d) return { added: null, noted: false };
    // A redaction keeps its last move; everything else takes the release point.
    if (d.kind !== 'draw') this.moveTo(at, shift, unit);
    this.drag = null;
    if (d.kind === 'crop') {
      this.crop = settleCrop(d.crop.area, d.crop.start, this.picture());
      this.changed();
      return { added: null, noted: false };
    }
    if (d.kind === 'guide') {
      // dragged out of the area, or made and never moved: gone
      const g = this.guides[d.index];
      if (!insideArea(g, this.area()) || (d.added && !d.moved))
        this.guides = this.guides.filter((_, i) => i !== d.index);
      this.changed();
      return { added: null, noted: false };
    }
    let added: Stroke | null = null;
    let noted = false;
    if (
      d.kind === 'draw' &&
      d.stroke.tool === 'ruler' &&
      Math.hypot(at.x - d.anchor.x, at.y - d.anchor.y) < 3 * d.unit
    ) {
      // a click adds the hover measurement
      this.hover(d.anchor, shift, false);
      this.history.addStrokes(this.hoverStrokes);
      this.hoverStrokes = [];
      this.changed();
      return { added: null, noted: false };
    }
    if (d.kind === 'draw') {
      const end = d.stroke.tool === 'ruler' ? snapToGuides(at, this.guides, 6 * d.unit) : at;
      let done = finishStroke(d.stroke, d.anchor, end, shift);
      if (done?.tool === 'magnifier') done = placeMagnifier(done, this.area());
      if (done?.tool === 'ruler') done = this.measured(done);
      if (done && d.plain && withinClick(d.anchor, at, d.unit) && this.doubleClickCopy()) {
        // a plain click may yet be half of a double-click
        const stroke = done;
        this.deferral.defer(d.anchor, d.unit, () => this.addDrawn(stroke));
      } else if (done) {
        noted = this.addDrawn(done);
        added = done;
      }
    } else if (d.kind === 'move' && d.copy) {
      // under 3 CSS px an Alt-drag makes no copies
      if (copyMoved(d)) this.history.duplicate(d.last.x - d.from.x, d.last.y - d.from.y);
    } else if (d.kind === 'move') {
      this.history.move(d.last.x - d.from.x, d.last.y - d.from.y);
    } else if (d.kind === 'handle' && d.toggle && withinClick(d.from, at, d.unit)) {
      this.history.click(d.stroke, true);
    } else if (d.kind === 'handle' && this.pendingHandle && (at.x !== d.from.x || at.y !== d.from.y)) {
      // a handle pressed and let go where it was changes nothing to undo
      const changed = this.pendingHandle;
      this.history.transform(() => changed, new Set([d.stroke]));
    }
    this.pendingHandle = null;
    this.changed();
    return { added, noted };
  }

  private measured(ruler: Stroke): Stroke {
    const { measure: _old, ...rest } = ruler;
    const measure = this.measureFor(ruler.points[0], ruler.points[ruler.points.length - 1]);
    return measure ? { ...rest, measure } : rest;
  }

  // A finished stroke goes into the list; a text or bubble first opens the
  // note dialog, which adds it once it has a text. Whether it opened it.
  private addDrawn(done: Stroke): boolean {
    if (done.tool === 'text' || done.tool === 'bubble') {
      this.onNote(done);
      return true;
    }
    this.history.addStroke(done);
    if (done.tool === 'marker') this.markerLabel = '';
    this.changed();
    return false;
  }

  // What a double-click does: edit the note under it, copy the area when
  // nothing is under it and double-click copy applies, or nothing. Waiting
  // clicks are dropped when it counts, and run when it is ignored.
  doubleClick(c: DoubleClick): DoubleClickOutcome {
    const tool = this.tool.value;
    const ignored =
      c.blocked ||
      this.eyedropper.value ||
      tool === 'ruler' ||
      tool === 'contrast' ||
      c.alt ||
      c.shift ||
      (this.cropMode.value && !this.doubleClickCopy()) ||
      !c.onImage;
    if (ignored) {
      this.settle();
      return null;
    }
    this.deferral.drop();
    const area = c.area === undefined ? this.area() : c.area;
    const inArea =
      !!area && c.at.x >= area.x && c.at.y >= area.y && c.at.x <= area.x + area.width && c.at.y <= area.y + area.height;
    const copies = this.doubleClickCopy() && !c.command && inArea;
    const hit = strokeAt(this.history.strokes, c.at, 6 * c.unit);
    if (hit)
      return (hit.tool === 'text' || hit.tool === 'bubble') && (tool === 'select' || copies)
        ? { kind: 'edit', note: hit }
        : null;
    return copies ? { kind: 'copy' } : null;
  }

  // A move of a selection that holds a cursor captured with the background,
  // which stays where it is.
  movesFixedCursor(): boolean {
    const d = this.drag;
    return (
      d?.kind === 'move' &&
      !d.copy &&
      (d.last.x !== d.from.x || d.last.y !== d.from.y) &&
      [...this.history.selected].some((s) => s.pointer?.fixed === true)
    );
  }

  // The note a double-click edits: the topmost stroke near the point, when
  // it is a note or a bubble.
  noteAt(at: Point, unit: number): Stroke | null {
    const hit = strokeAt(this.history.strokes, at, 6 * unit);
    return hit && (hit.tool === 'text' || hit.tool === 'bubble') ? hit : null;
  }

  // An edited note takes the new text only when it changed.
  editNote(note: Stroke, text: string): void {
    if (text.trim() === '' || text === note.text || !this.history.strokes.includes(note)) return;
    this.history.transform((s) => (s === note ? { ...s, text } : s), new Set([note]));
    this.changed();
  }

  // The eyedropper: the next click takes the pixel's colour.
  setEyedropper(on: boolean): void {
    this.eyedropper.value = on;
    this.changed();
  }

  // The pixel the loupe magnifies with the pointer at `at`, or null while it
  // is hidden: only the tools that take one pixel show it, over the picture.
  loupePixel(at: Point | null): Point | null {
    const picture = this.picture();
    if (!at || at.x < 0 || at.y < 0 || at.x >= picture.width || at.y >= picture.height) return null;
    if (!pixelToolLoupe(this.eyedropper.value, this.tool.value, this.area(), at)) return null;
    return { x: Math.floor(at.x), y: Math.floor(at.y) };
  }

  // Takes the colour under `at` (for the selection, or as the drawing colour) and ends the mode.
  pickColour(at: Point): boolean {
    const colour = this.pixels ? colourAt(this.pixels, at) : null;
    this.eyedropper.value = false;
    if (colour) this.setColour(colour);
    else this.changed();
    return colour !== null;
  }

  // Escape during a drag: nothing of it is kept, and a guide it made goes.
  cancelDrag(): void {
    const d = this.drag;
    if (!d) return;
    if (d.kind === 'guide' && d.added) this.guides = this.guides.filter((_, i) => i !== d.index);
    this.drag = null;
    this.pendingHandle = null;
    this.changed();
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
    this.stylePreview = null;
    const done = this.history.undo();
    if (done && this.tool.value !== 'select') this.history.select([]);
    this.changed();
    return done;
  }

  redo(): boolean {
    if (this.drag) return false;
    this.stylePreview = null;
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
