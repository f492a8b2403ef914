// The capture overlay's state and elements, shared by its modules: what is
// captured, the area and the drag in progress, and the controls around it.
import { signal, type Signal } from '@preact/signals';
import type { CommandAnswer } from '../../bridge/shell';
import { normalizeSettings, type Settings, type TextKey } from '../../bridge';
import { DEFAULT_LOOK, noPresets, type BackgroundPresets, type Look } from '../../editor/background';
import { EditorPainter } from '../../editor/canvas';
import type { Box } from '../../editor/geometry';
import type { Stroke } from '../../editor/model';
import type { ScanSnapshot } from '../../editor/scan';
import { EditorSession } from '../../editor/session';
import type { ShareOffer } from '../../editor/share';
import { isCapturedCursor } from '../../editor/cursor';
import { outwardRect, type Handle, type Point, type Rect, type Side } from '../geometry';
import { renderChrome } from './chrome';
import { pixelToolLoupe } from '../../editor/loupe';

export interface EditorOptions {
  windowed?: boolean;
  demo?: boolean;
  onDemoClose?: () => void;
}

// The capture window's session, as get_capture answers it.
export type CapturePayload = CommandAnswer['get_capture'];

export type Drag =
  | { kind: 'select'; start: Point; startClient: Point; windowPress: Rect | null; before: Rect | null }
  | { kind: 'resize'; handle: Handle; origin: Rect; before: Rect | null }
  | { kind: 'move'; from: Point; origin: Rect; before: Rect | null }
  // a press handed to the editor session: drawing, stroke editing, marquee
  | { kind: 'annotate' };

// The one dialog or popover the overlay shows at a time.
export type OverlayDialog =
  | { kind: 'share'; offer: ShareOffer; automatic: boolean }
  // `editing`: a note already in the list, opened by a double-click
  | { kind: 'note'; stroke: Stroke; editing?: boolean }
  | { kind: 'scan'; snapshot: ScanSnapshot }
  | { kind: 'ask' | 'background' | 'quick' | 'keys' };

export type Ratio = { w: number; h: number };

function elements(root: HTMLElement) {
  const $ = <T extends Element>(selector: string) => root.querySelector<T>(selector)!;
  const backdrop = $<HTMLCanvasElement>('.backdrop');
  const stage = $<HTMLCanvasElement>('.stage');
  return {
    root,
    view: $<HTMLDivElement>('.editor'),
    backdrop,
    stage,
    guide: $<HTMLDivElement>('.guide-bar'),
    guideText: $<HTMLElement>('.guide-text'),
    entireScreen: $<HTMLButtonElement>('.entire-screen'),
    dims: $<HTMLDivElement>('.dims'),
    sizeButton: $<HTMLButtonElement>('.typed-size-button'),
    form: $<HTMLFormElement>('.typed-size-form'),
    dock: $<HTMLDivElement>('.dock'),
    loupe: $<HTMLDivElement>('.loupe'),
    widthPreview: $<HTMLDivElement>('.editor-width-preview'),
    toast: $<HTMLDivElement>('.toast'),
    dialogs: $<HTMLDivElement>('.overlay-dialogs'),
    keysStatus: $<HTMLElement>('.keys-status'),
    backdropCtx: backdrop.getContext('2d', { willReadFrequently: true })!,
    stageCtx: stage.getContext('2d')!,
  };
}

export type OverlayElements = ReturnType<typeof elements>;

// The overlay's own machinery: no view reads it, and a change to it repaints nothing.
export interface OverlayBookkeeping {
  // Bumped by every open and close, so late answers for an older capture are dropped.
  generation: number;
  rememberChain: Promise<unknown>;
  paintQueued: boolean;
  // When the snapped edges' flash starts fading; 0 while it stays.
  snapFadeAt: number;
  toastTimer: ReturnType<typeof setTimeout> | undefined;
  // The look came from the automatic preset, which Shift may still skip.
  autoLook: boolean;
  // The dock's handle is held: where it was pressed, where the dock and its
  // manual place were then, and whether it moved yet (CSS px).
  dockDrag: { from: Point; start: Point; before: Point | null; moving: boolean } | null;
  // The fixed dock's kept place; undefined until read.
  storedDock?: Point | null;
  // What the guide bar says, kept as its text's key so a language change rewords it.
  guide?: TextKey;
}

// What the views (the painted stage, the dock, the dialogs, the size badge)
// show is held in signals, so a change re-renders them.
export interface Overlay {
  readonly options: EditorOptions;
  readonly demo: boolean;
  readonly el: OverlayElements;
  readonly settings: Signal<Settings>;
  readonly payload: Signal<CapturePayload | null>;
  readonly action: Signal<string>;
  readonly width: Signal<number>;
  readonly height: Signal<number>;
  readonly scale: Signal<number>; // image pixels per CSS pixel
  readonly monitors: Signal<Rect[]>;
  readonly windows: Signal<Rect[]>;
  readonly selection: Signal<Rect | null>;
  readonly ratio: Signal<Ratio | null>;
  readonly hovered: Signal<Rect | null>;
  readonly drag: Signal<Drag | null>;
  readonly loading: Signal<boolean>;
  readonly busy: Signal<boolean>;
  readonly pointer: Signal<Point | null>;
  readonly virtualPointer: Signal<boolean>;
  readonly snapped: Signal<Side[]>;
  // Where the dock was put by its handle (CSS px); null: placed by its mode.
  readonly dockAt: Signal<Point | null>;
  // The annotations: the editor's own session, painter and background look.
  readonly session: EditorSession;
  readonly painter: EditorPainter;
  // The frozen image alone; the backdrop shows it with the strokes.
  readonly picture: HTMLCanvasElement;
  readonly pictureCtx: CanvasRenderingContext2D;
  readonly look: Signal<Look>;
  readonly presets: Signal<BackgroundPresets>;
  readonly dialog: Signal<OverlayDialog | null>;
  readonly found: Signal<Box[]>;
  readonly canScan: Signal<boolean>;
  readonly bookkeeping: OverlayBookkeeping;
}

export function createOverlay(root: HTMLElement, options: EditorOptions, demo: boolean): Overlay {
  root.textContent = '';
  renderChrome(root);
  const picture = document.createElement('canvas');
  picture.width = picture.height = 1;
  return {
    options,
    demo,
    el: elements(root),
    settings: signal(normalizeSettings({})),
    payload: signal(null),
    action: signal('region'),
    width: signal(0),
    height: signal(0),
    scale: signal(1),
    monitors: signal([]),
    windows: signal([]),
    selection: signal(null),
    ratio: signal(null),
    hovered: signal(null),
    drag: signal(null),
    loading: signal(false),
    busy: signal(false),
    pointer: signal(null),
    virtualPointer: signal(false),
    snapped: signal([]),
    dockAt: signal(null),
    session: new EditorSession(),
    painter: new EditorPainter(),
    picture,
    pictureCtx: picture.getContext('2d', { willReadFrequently: true })!,
    look: signal(DEFAULT_LOOK),
    presets: signal(noPresets()),
    dialog: signal(null),
    found: signal([]),
    canScan: signal(false),
    bookkeeping: {
      generation: 0,
      rememberChain: Promise.resolve(),
      paintQueued: false,
      snapFadeAt: 0,
      toastTimer: undefined,
      autoLook: false,
      dockDrag: null,
    },
  };
}

export const selectionOnly = (o: Overlay) => o.payload.value?.selectionOnly === true;
export const pickColour = (o: Overlay) => o.action.value === 'pickColour';
export const imageRect = (o: Overlay): Rect => ({ x: 0, y: 0, width: o.width.value, height: o.height.value });
// CSS pixels to image pixels, and back.
export const css = (o: Overlay, v: number) => v * o.scale.value;
export const toCss = (o: Overlay, v: number) => v / o.scale.value;

// A look the user chose or edited is theirs: Shift no longer skips it.
export function setLook(o: Overlay, look: Look): void {
  o.look.value = look;
  o.bookkeeping.autoLook = false;
}

// Shift with a new area or the whole monitor skips the automatic background
// once, while the automatic look is untouched.
export function skipAutomaticLook(o: Overlay): void {
  if (!o.bookkeeping.autoLook) return;
  o.bookkeeping.autoLook = false;
  o.look.value = DEFAULT_LOOK;
}

export const cursorShown = (o: Overlay) => o.session.history.strokes.some(isCapturedCursor);

// The typed size form shows the area it was opened for; a new area closes it.
export function closeForm(o: Overlay, returnFocus = false): void {
  if (o.el.form.hidden) return;
  o.el.form.hidden = true;
  if (returnFocus) o.el.stage.focus();
}

// The exported area: the selection rounded outward and clipped to the image.
export function exportArea(o: Overlay): Rect | null {
  if (!o.selection.value) return null;
  const r = outwardRect(o.selection.value, imageRect(o));
  return r.width >= 1 && r.height >= 1 ? r : null;
}

// The dialogs that stop every output while they are open.
export function outputsBlocked(o: Overlay): boolean {
  const kind = o.dialog.value?.kind;
  return kind === 'background' || kind === 'note';
}

// Whether the crosshair and the loupe follow the pointer.
export function crosshairShown(o: Overlay): boolean {
  if (pickColour(o)) return true;
  return !o.selection.value || o.drag.value?.kind === 'select' || o.drag.value?.kind === 'resize';
}

export function loupeShown(o: Overlay): boolean {
  if (!o.pointer.value || o.loading.value || !o.width.value) return false;
  if (pickColour(o)) return true;
  // Tools that take one pixel show it magnified, whatever the loupe setting.
  if (pixelToolLoupe(o.session.eyedropper.value, o.session.tool.value, o.selection.value, o.pointer.value)) return true;
  return o.settings.value.showLoupe && crosshairShown(o);
}
