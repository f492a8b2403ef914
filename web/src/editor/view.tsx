// The editor's markup: the tool dock, the drawing options, the canvas, the
// note dialog and the toast line.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Bindings } from '../bridge/editor-keys';
import { translate, type TextKey } from '../bridge/i18n';
import { message, type Message } from '../bridge/message';
import {
  SWATCHES,
  takesAppearance,
  takesColour,
  takesWidth,
  textSize,
  WIDTH_PRESETS,
  type Appearance,
  type Point,
  type RedactionStyle,
  type Stroke,
  type Tool,
} from './model';
import type { EditorSession } from './session';
import { EditorPainter, paintEditor as paintCanvas, paintFound } from './canvas';
import type { Box } from './geometry';
import { redactionStrokes, type ScanSnapshot } from './scan';
import { ScanPanel } from './scan-panel';
import { ActionBar } from './view-actions';
import { canvasStyle, useStage, ZoomBar } from './stage';
import { SizeBadge } from './typed-size';
import type { Settings } from '../bridge/settings';
import { panBy } from './zoom';
import { wheelWidth } from './input';
import { plainPress } from './deferral';
import { LoupeBox } from './loupe-box';
import { updateLoupeBox } from './loupe';
import { rgbAt } from './inspect';
import { isActive } from './background';
import { BackgroundDialog } from './background-dialog';
import { AskAiDialog } from './ask-ai';
import { BAR_TOOLS, TOOL_LABEL, type EditorTool } from './tools';
import { ariaKeys, fixedKeys } from './key-overview';
import { isMac } from '../bridge/shell';
import type { ComponentChildren } from 'preact';
import { FloatingDock, WINDOWED_DOCK_KEY } from './dock';
import { cropSource } from './export';
import { ContrastOptions, MoreTools, PointerShapes, RulerOptions, toolTip, VisionFilters } from './view-tools';
import { filterId } from './vision';
import { NumberInput, typedNumber } from '../view/number-input';

// The swatches' names, in their order: a screen reader says a colour, not
// its code.
const SWATCH_NAMES: readonly TextKey[] = [
  'editor.swatch.red',
  'editor.swatch.orange',
  'editor.swatch.yellow',
  'editor.swatch.green',
  'editor.swatch.blue',
  'editor.swatch.black',
];
const WIDTH_NAMES = { S: 'editor.widthSmall', M: 'editor.widthMedium', L: 'editor.widthLarge' } as const;
import { KeyOverviewDialog, QuickSettings, ShareDialog } from './view-dialogs';
import type { ShareOffer } from './share';
import type { EditorViewProps } from './view-props';

const REDACTIONS: Array<[RedactionStyle, TextKey]> = [
  ['pixelate', 'editor.tool.pixelate'],
  ['blur', 'editor.redaction.blur'],
  ['black_out', 'editor.redaction.blackOut'],
];

export function ToolBar({
  session,
  bindings,
  busy,
  notify,
  onCompare,
}: {
  session: EditorSession;
  bindings: Bindings;
  busy: boolean;
  notify: (text: Message) => void;
  onCompare: (() => void) | null;
}) {
  const button = (tool: EditorTool) => (
    <button
      type="button"
      key={tool}
      class={`dock-button${session.tool.value === tool ? ' is-active' : ''}`}
      aria-pressed={session.tool.value === tool}
      disabled={busy}
      data-tool={tool}
      data-tip={toolTip(tool, bindings)}
      aria-keyshortcuts={ariaKeys(tool, bindings, isMac)}
      onClick={() => session.chooseTool(tool)}
    >
      {translate(TOOL_LABEL[tool])}
    </button>
  );
  return (
    <div class="editor-tools" role="toolbar" aria-label={translate('editor.toolbar')}>
      {button('select')}
      <span class="editor-separator" />
      {BAR_TOOLS.filter((t) => session.offersTool(t)).map(button)}
      <MoreTools session={session} bindings={bindings} busy={busy} notify={notify} onCompare={onCompare} />
      <span class="editor-separator" />
      <button
        type="button"
        class="dock-button"
        disabled={busy || !session.history.canUndo}
        data-tip={`${translate('editor.undo')} (${fixedKeys('undo', isMac).join(', ')})`}
        aria-keyshortcuts={ariaKeys('undo', {}, isMac)}
        onClick={() => session.undo()}
      >
        {translate('editor.undo')}
      </button>
      <button
        type="button"
        class="dock-button"
        disabled={busy || !session.history.canRedo}
        data-tip={`${translate('editor.redo')} (${fixedKeys('redo', isMac).join(', ')})`}
        aria-keyshortcuts={ariaKeys('redo', {}, isMac)}
        onClick={() => session.redo()}
      >
        {translate('editor.redo')}
      </button>
    </div>
  );
}

export function Options({
  session,
  busy,
  notify,
}: {
  session: EditorSession;
  busy: boolean;
  notify: (text: Message, lasts?: number) => void;
}) {
  // the width while the slider is held, before it is committed
  const [sliding, setSliding] = useState<number | null>(null);
  const selection = [...session.history.selected];
  const tool = session.tool.value;
  if (tool === 'select' && selection.length === 0) return <div class="editor-options" />;
  const prefs = session.prefs.value;
  const colours = new Set((selection.length > 0 ? selection.filter(takesColour) : []).map((s) => s.color));
  const mixed = colours.size > 1;
  const colour = selection.length > 0 ? (selection.find(takesColour) ?? selection[0]).color : prefs.color;
  // only strokes a width change reaches say whether the width is mixed
  const widths =
    selection.length > 0 ? new Set(selection.filter(takesWidth).map((s) => s.width)) : new Set([session.width()]);
  const width = widths.size === 1 ? [...widths][0] : null;
  const redaction = tool === 'pixelate' || selection.some((s) => s.tool === 'pixelate');
  const spotlight = tool === 'spotlight' || selection.some((s) => s.tool === 'spotlight');
  const order = ['back', 'backward', 'forward', 'front'] as const;
  // What the tool (or the selection) can take: a colour, a width.
  const sample = (t: Tool): Stroke => ({
    tool: t,
    points: [],
    color: '',
    width: 1,
    redactionStyle: prefs.redactionStyle,
    ...prefs.appearances[t],
  });
  const targets = selection.length > 0 ? selection : tool === 'select' ? [] : [sample(tool)];
  const showColour = targets.some(takesColour);
  const showWidth = targets.some(takesWidth);
  return (
    <div class="editor-options">
      {showColour &&
        SWATCHES.map((c, i) => (
          <button
            type="button"
            key={c}
            class={`editor-swatch${c === colour && !mixed ? ' is-active' : ''}`}
            style={{ background: c }}
            data-tip={`${translate(SWATCH_NAMES[i])} (${i + 1})`}
            aria-label={translate(SWATCH_NAMES[i])}
            aria-pressed={c === colour && !mixed}
            disabled={busy}
            onClick={() => session.setColour(c)}
          />
        ))}
      {showColour && (
        <input
          type="color"
          value={colour}
          disabled={busy}
          aria-label={translate('editor.customColour')}
          onInput={(e) => session.previewColour((e.target as HTMLInputElement).value)}
          onChange={(e) => session.setColour((e.target as HTMLInputElement).value)}
        />
      )}
      {showColour && mixed && <span class="editor-hint">{translate('editor.annotationMixed')}</span>}
      {showColour && (
        <button
          type="button"
          class={`dock-button${session.eyedropper.value ? ' is-active' : ''}`}
          data-action="eyedropper"
          aria-pressed={session.eyedropper.value}
          disabled={busy}
          data-tip={translate('editor.eyedropper')}
          onClick={() => {
            const on = !session.eyedropper.value;
            session.setEyedropper(on);
            if (on) notify(message('editor.eyedropperHint'), 1800);
          }}
        >
          {translate('editor.eyedropper')}
        </button>
      )}
      {redaction &&
        REDACTIONS.map(([style, label]) => (
          <button
            type="button"
            key={style}
            class={`dock-button${prefs.redactionStyle === style ? ' is-active' : ''}`}
            aria-pressed={prefs.redactionStyle === style}
            disabled={busy}
            onClick={() => {
              if (selection.length > 0)
                session.history.transform((s) => (s.tool === 'pixelate' ? { ...s, redactionStyle: style } : s));
              else session.setPrefs({ ...prefs, redactionStyle: style });
              session.chooseTool(selection.length > 0 ? 'select' : 'pixelate');
            }}
          >
            {translate(label)}
          </button>
        ))}
      {showWidth && (
        <label class="editor-width">
          <span>{translate(redaction || spotlight ? 'editor.redaction.strength' : 'editor.width')}</span>
          <input
            type="range"
            min={1}
            max={12}
            value={sliding ?? width ?? 4}
            disabled={busy}
            onInput={(e) => {
              const w = Number((e.target as HTMLInputElement).value);
              setSliding(w);
              session.previewWidth(w);
            }}
            onChange={(e) => {
              setSliding(null);
              session.setWidth(Number((e.target as HTMLInputElement).value));
            }}
          />
          <output>{sliding ?? width ?? '–'}</output>
        </label>
      )}
      {showWidth &&
        (['S', 'M', 'L'] as const).map((size) => (
          <button
            type="button"
            key={size}
            class="dock-button"
            disabled={busy}
            data-tip={translate(WIDTH_NAMES[size])}
            aria-label={translate(WIDTH_NAMES[size])}
            onClick={() => session.setWidth(WIDTH_PRESETS[size])}
          >
            {size}
          </button>
        ))}
      {redaction && <p class="editor-hint">{translate('editor.redaction.hint')}</p>}
      <AppearanceControls session={session} busy={busy} />
      <MarkerInputs session={session} busy={busy} />
      <PointerShapes session={session} busy={busy} />
      <RulerOptions session={session} busy={busy} />
      <ContrastOptions session={session} busy={busy} />
      {tool === 'erase' && <p class="editor-hint">{translate('editor.erase.hint')}</p>}
      {selection.length > 0 &&
        order.map((direction) => (
          <button
            type="button"
            key={direction}
            class="dock-button"
            disabled={busy || !session.history.canOrder(direction)}
            onClick={() => session.order(direction)}
          >
            {translate(`editor.layer.${direction}` as TextKey)}
          </button>
        ))}
    </div>
  );
}

// One value for all, '' when they differ, undefined when none has the option.
function shared<K extends keyof Appearance>(items: Appearance[], key: K): Appearance[K] | '' {
  const values = new Set(items.map((a) => a[key]));
  return values.size === 1 ? [...values][0] : '';
}

function AppearanceControls({ session, busy }: { session: EditorSession; busy: boolean }) {
  // they show the session's plain fields (selection, guides, samples): every change renders them
  void session.revision.value;
  const selection = [...session.history.selected];
  const tool = session.tool.value;
  const prefs = session.prefs.value;
  const tools: Tool[] = selection.length > 0 ? selection.map((s) => s.tool) : tool === 'select' ? [] : [tool];
  const items: Appearance[] = selection.length > 0 ? selection : [prefs.appearances[tool as Tool] ?? {}];
  const applies = (option: keyof Appearance) => tools.some((t) => takesAppearance(t, option));
  const outline = (a: Appearance) => (a.fill ?? 'outline') === 'outline';
  const fills = items.map((a) => ({ fill: a.fill ?? 'outline' }) as Appearance);
  const dashedApplies =
    applies('dashed') && items.some((a, i) => !takesAppearance(tools[i] ?? tools[0], 'fill') || outline(a));
  const toggle = (option: 'rounded' | 'dashed', label: TextKey) => {
    const value = shared(
      items.map((a) => ({ [option]: a[option] ?? false })),
      option,
    );
    return (
      <label class="editor-toggle">
        <input
          type="checkbox"
          checked={value === true}
          disabled={busy}
          ref={(el) => {
            if (el) el.indeterminate = value === '';
          }}
          onChange={(e) => session.setAppearance({ [option]: (e.target as HTMLInputElement).checked })}
        />
        <span>{translate(label)}</span>
      </label>
    );
  };
  return (
    <>
      {applies('fill') && (
        <label class="editor-choice">
          <span>{translate('editor.shape.fill')}</span>
          <select
            value={shared(fills, 'fill')}
            disabled={busy}
            onChange={(e) =>
              session.setAppearance({ fill: (e.target as HTMLSelectElement).value as Appearance['fill'] })
            }
          >
            {shared(fills, 'fill') === '' && <option value="" />}
            <option value="outline">{translate('editor.shape.outline')}</option>
            <option value="filled">{translate('editor.shape.filled')}</option>
            <option value="translucent">{translate('editor.shape.translucent')}</option>
          </select>
        </label>
      )}
      {applies('rounded') && toggle('rounded', 'editor.shape.rounded')}
      {dashedApplies && toggle('dashed', 'editor.shape.dashed')}
      {applies('shape') && (
        <label class="editor-choice">
          <span>{translate('editor.shape.area')}</span>
          <select
            value={shared(
              items.map((a, i) => ({
                shape:
                  (a.shape ?? (tools[i] ?? tools[0]) === 'magnifier')
                    ? (a.shape ?? 'ellipse')
                    : (a.shape ?? 'rectangle'),
              })),
              'shape',
            )}
            disabled={busy}
            onChange={(e) =>
              session.setAppearance({ shape: (e.target as HTMLSelectElement).value as 'rectangle' | 'ellipse' })
            }
          >
            <option value="">{''}</option>
            <option value="rectangle">{translate('editor.tool.rectangle')}</option>
            <option value="ellipse">{translate('editor.tool.ellipse')}</option>
          </select>
        </label>
      )}
      {applies('focus') && (
        <label class="editor-choice">
          <span>{translate('editor.spotlight.effect')}</span>
          <select
            value={shared(
              items.map((a) => ({ focus: a.focus ?? 'dim' })),
              'focus',
            )}
            disabled={busy}
            onChange={(e) => session.setAppearance({ focus: (e.target as HTMLSelectElement).value as 'dim' | 'blur' })}
          >
            <option value="dim">{translate('editor.spotlight.dim')}</option>
            <option value="blur">{translate('editor.redaction.blur')}</option>
          </select>
        </label>
      )}
      {applies('arrowheads') && (
        <label class="editor-choice">
          <span>{translate('editor.arrow.heads')}</span>
          <select
            value={shared(
              items.map((a) => ({ arrowheads: a.arrowheads ?? 'single' })),
              'arrowheads',
            )}
            disabled={busy}
            onChange={(e) =>
              session.setAppearance({ arrowheads: (e.target as HTMLSelectElement).value as 'single' | 'double' })
            }
          >
            <option value="single">{translate('editor.arrow.single')}</option>
            <option value="double">{translate('editor.arrow.double')}</option>
          </select>
        </label>
      )}
    </>
  );
}

export function MarkerInputs({ session, busy }: { session: EditorSession; busy: boolean }) {
  // they show the session's plain fields (selection, guides, samples): every change renders them
  void session.revision.value;
  const selection = [...session.history.selected];
  const placing = session.tool.value === 'marker' && selection.length === 0;
  const selectedMarker = selection.find((s) => s.tool === 'marker');
  if (!placing && !selectedMarker) return null;
  return (
    <>
      {/* the field's label holds the field alone: around the reset button
          too, it would give the field the button's words as well */}
      {placing && (
        <span class="editor-choice">
          <label class="editor-choice">
            <span>{translate('editor.markerNumber')}</span>
            <NumberInput
              min={1}
              max={9999}
              step={1}
              value={session.history.nextMarkerNumber()}
              disabled={busy}
              onCommit={(text) => {
                // a number past the limits is taken as the nearest one the
                // marker can carry; anything else changes nothing, and the
                // field shows the number the next marker gets
                const value = typedNumber(text);
                if (value !== null) session.setNextMarkerNumber(value);
              }}
            />
          </label>
          <button type="button" class="dock-button" disabled={busy} onClick={() => session.setNextMarkerNumber(1)}>
            {translate('editor.markerReset')}
          </button>
        </span>
      )}
      <label class="editor-choice">
        <span>{translate('editor.markerLabel')}</span>
        <input
          type="text"
          maxLength={80}
          disabled={busy}
          value={placing ? session.markerLabel : (selectedMarker?.markerLabel ?? '')}
          // A selected marker changes once, when the typing is done.
          onInput={(e) => placing && session.setMarkerLabel((e.target as HTMLInputElement).value)}
          onChange={(e) => !placing && session.setMarkerLabel((e.target as HTMLInputElement).value)}
        />
      </label>
    </>
  );
}

// `initial` is the text of a note being edited.
export function NoteDialog({ initial, onDone }: { initial?: string; onDone: (text: string | null) => void }) {
  const editing = initial !== undefined;
  const [text, setText] = useState(initial ?? '');
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);
  return (
    <div
      class="editor-dialog"
      role="dialog"
      aria-modal="true"
      aria-labelledby="editor-note-title"
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape') onDone(null);
        if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) onDone(text);
      }}
    >
      <h2 id="editor-note-title">{translate(editing ? 'annotation.editTitle' : 'annotation.addTitle')}</h2>
      <label>
        <span>{translate('editor.noteLabel')}</span>
        <textarea
          ref={area}
          rows={4}
          maxLength={2000}
          placeholder={translate('editor.notePlaceholder')}
          value={text}
          onInput={(e) => setText((e.target as HTMLTextAreaElement).value)}
        />
      </label>
      <div class="editor-dialog-buttons">
        <button type="button" onClick={() => onDone(null)}>
          {translate('editor.cancel')}
        </button>
        <button type="button" class="is-primary" disabled={text.trim() === ''} onClick={() => onDone(text)}>
          {translate(editing ? 'annotation.editConfirm' : 'annotation.addConfirm')}
        </button>
      </div>
    </div>
  );
}

function EditorCanvas({
  session,
  image,
  revision,
  found,
  notify,
  onCopy,
  colourFormat,
  busy,
  savedSizes,
}: {
  session: EditorSession;
  image: HTMLImageElement;
  revision: number;
  found: Box[];
  notify: (text: Message) => void;
  onCopy: () => void;
  colourFormat: string;
  busy: boolean;
  savedSizes: Settings['savedSizes'];
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const painter = useRef(new EditorPainter());
  const [note, setNote] = useState<Stroke | null>(null);
  // a note already in the list, opened by a double-click
  const [editing, setEditing] = useState(false);
  const fixedShown = useRef(false);
  const stage = useStage(stageRef, image.naturalWidth, image.naturalHeight, () => !session.drag);
  const unit = () => {
    const c = canvas.current!;
    const rect = c.getBoundingClientRect();
    return rect.width > 0 ? c.width / rect.width : 1;
  };
  const at = (e: { clientX: number; clientY: number }): Point => {
    const rect = canvas.current!.getBoundingClientRect();
    const u = unit();
    return { x: (e.clientX - rect.left) * u, y: (e.clientY - rect.top) * u };
  };
  useEffect(() => painter.current.reset(), [image]);
  // The loupe follows the pointer over the picture while a tool takes one
  // pixel; it stays inside the viewport.
  const loupe = useRef<HTMLDivElement>(null);
  const lastPointer = useRef<{ clientX: number; clientY: number } | null>(null);
  const showLoupe = () => {
    const box = loupe.current,
      c = canvas.current,
      viewport = stageRef.current;
    if (!box || !c || !viewport) return;
    const pixel = session.loupePixel(lastPointer.current && at(lastPointer.current));
    if (!pixel) {
      updateLoupeBox(box, null);
      return;
    }
    const picture = session.picture();
    const u = unit();
    const shown = c.getBoundingClientRect(),
      frame = viewport.getBoundingClientRect();
    updateLoupeBox(box, {
      pixel,
      at: { x: shown.left - frame.left + pixel.x / u, y: shown.top - frame.top + pixel.y / u },
      bounds: { x: 0, y: 0, width: viewport.clientWidth, height: viewport.clientHeight },
      source: image,
      width: picture.width,
      height: picture.height,
      rgb: session.pixels && rgbAt(session.pixels, pixel),
      format: colourFormat,
    });
  };
  // new notes, also those of a click that waited for a double-click
  session.onNote = (stroke) => {
    setEditing(false);
    setNote(stroke);
  };
  // a press anywhere but the picture needs the waiting click done
  useEffect(() => {
    const away = (e: PointerEvent) => {
      if (e.target !== canvas.current) session.settle();
    };
    document.addEventListener('pointerdown', away, true);
    return () => document.removeEventListener('pointerdown', away, true);
  }, []);
  // a press anywhere but the picture (or the eyedropper's own button) ends the eyedropper
  const picking = session.eyedropper.value;
  useEffect(() => {
    if (!picking) return;
    const away = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (target !== canvas.current && !target?.closest?.('[data-action="eyedropper"]')) session.setEyedropper(false);
    };
    document.addEventListener('pointerdown', away, true);
    return () => document.removeEventListener('pointerdown', away, true);
  }, [picking]);
  // a new picture takes the keys at once
  useEffect(() => canvas.current?.focus(), [image]);
  // Alt with one wheel notch over the picture: the width, shown for a moment as a circle
  const [widthPreview, setWidthPreview] = useState<{ x: number; y: number; size: number; colour: string } | null>(null);
  const previewTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(previewTimer.current), []);
  const wheel = (e: WheelEvent) => {
    if (!e.altKey || session.drag || !session.toolTakesWidth() || document.querySelector('.editor-dialog')) return;
    const p = at(e);
    const picture = session.picture();
    if (p.x < 0 || p.y < 0 || p.x > picture.width || p.y > picture.height) return;
    if (!wheelWidth(session, e)) return;
    const stage = stageRef.current!.getBoundingClientRect();
    setWidthPreview({
      x: e.clientX - stage.left,
      y: e.clientY - stage.top,
      size: (session.width() * session.scale) / unit(),
      colour: session.prefs.value.color,
    });
    clearTimeout(previewTimer.current);
    previewTimer.current = setTimeout(() => setWidthPreview(null), 850);
  };
  useEffect(() => {
    const ctx = canvas.current?.getContext('2d', { willReadFrequently: true });
    if (!ctx) return;
    paintCanvas(ctx, image, session, unit(), painter.current);
    paintFound(ctx, found, unit());
  }, [revision, image, found]);
  // a tool change, the eyedropper's end, a zoom or a pan moves or hides the loupe
  useEffect(showLoupe, [revision, image, stage.view, colourFormat]);
  const release = (e: PointerEvent) => {
    if (!session.drag) return;
    session.release(at(e), e.shiftKey, unit());
  };
  const overGuide = session.pointer && session.guideCursor(session.pointer, unit());
  // the pointer shape beside the picture, where a press pulls out a guide
  const [besideCursor, setBesideCursor] = useState<string | null>(null);
  // a drag that began beside the picture, whose events the stage gets
  const fromStage = useRef(false);
  const cursor = stage.panning
    ? 'grabbing'
    : stage.spaceHeld
      ? 'grab'
      : session.tool.value === 'select' && !session.eyedropper.value
        ? 'default'
        : (overGuide ?? 'crosshair');
  return (
    <>
      <div
        ref={stageRef}
        class={`editor-stage${stage.spaceHeld ? ' is-pan-ready' : ''}`}
        style={besideCursor ? { cursor: besideCursor } : undefined}
        onPointerDown={(e) => {
          // the ruler's edge presses may land just beside the picture; the
          // stage keeps the pointer until that drag ends
          if (e.target !== stageRef.current || e.button !== 0 || note || !canvas.current) return;
          const p = at(e);
          if (!session.takesPress(p, unit())) return;
          fixedShown.current = false;
          stageRef.current?.setPointerCapture?.(e.pointerId);
          fromStage.current = true;
          session.press({ at: p, shift: e.shiftKey, alt: e.altKey, unit: unit(), plain: plainPress(e) });
        }}
        onPointerMove={(e) => {
          if (e.target !== stageRef.current || !canvas.current) return;
          const p = at(e);
          if (fromStage.current) {
            if (session.drag) session.moveTo(p, e.shiftKey, unit());
            return;
          }
          const shape = !session.drag && session.takesPress(p, unit()) ? session.guideCursor(p, unit()) : null;
          if (shape !== besideCursor) setBesideCursor(shape);
        }}
        // nothing here is dragged out of the page: a press beside the
        // picture would otherwise start a native drag that takes the pointer
        onMouseDown={(e) => fromStage.current && e.preventDefault()}
        onDragStart={(e) => e.preventDefault()}
        onPointerUp={(e) => {
          if (!fromStage.current) return;
          fromStage.current = false;
          release(e);
        }}
        onPointerCancel={(e) => {
          if (!fromStage.current) return;
          fromStage.current = false;
          release(e);
        }}
      >
        <canvas
          ref={canvas}
          class="editor-canvas"
          width={image.naturalWidth}
          height={image.naturalHeight}
          tabIndex={0}
          style={{
            ...canvasStyle(stage),
            cursor,
            filter: session.vision.value === 'off' ? 'none' : `url(#${filterId(session.vision.value)})`,
          }}
          onKeyDown={(e) => {
            // arrows pan when nothing is selected
            const step: Record<string, [number, number]> = {
              ArrowLeft: [48, 0],
              ArrowRight: [-48, 0],
              ArrowUp: [0, 48],
              ArrowDown: [0, -48],
            };
            const move = step[e.key];
            if (!move || session.history.selected.size > 0 || session.drag || session.cropMode.value) return;
            e.preventDefault();
            stage.set(panBy(stage.view, stage.frame, move[0], move[1]));
          }}
          onPointerDown={(e) => {
            if (e.button !== 0 || note) return;
            fixedShown.current = false;
            (e.target as HTMLCanvasElement).setPointerCapture?.(e.pointerId);
            session.press({ at: at(e), shift: e.shiftKey, alt: e.altKey, unit: unit(), plain: plainPress(e) });
          }}
          onPointerMove={(e) => {
            lastPointer.current = { clientX: e.clientX, clientY: e.clientY };
            showLoupe();
            if (!session.drag) {
              session.hover(at(e), e.shiftKey, e.altKey);
              return;
            }
            session.moveTo(at(e), e.shiftKey, unit());
            if (session.movesFixedCursor() && !fixedShown.current) {
              fixedShown.current = true;
              notify(message('editor.pointerFixed'));
            }
          }}
          onDblClick={(e) => {
            if (note) return;
            const p = at(e);
            const picture = session.picture();
            const outcome = session.doubleClick({
              at: p,
              unit: unit(),
              alt: e.altKey,
              shift: e.shiftKey,
              command: e.ctrlKey || e.metaKey,
              onImage: p.x >= 0 && p.y >= 0 && p.x <= picture.width && p.y <= picture.height,
            });
            if (outcome?.kind === 'edit') {
              session.history.select([outcome.note]);
              session.changed();
              setEditing(true);
              setNote(outcome.note);
            } else if (outcome?.kind === 'copy') onCopy();
          }}
          onPointerUp={release}
          onPointerCancel={release}
          onPointerLeave={() => {
            lastPointer.current = null;
            showLoupe();
          }}
          onWheel={wheel}
        />
        <LoupeBox boxRef={loupe} />
        {widthPreview && (
          <span
            class="editor-width-preview"
            aria-hidden="true"
            style={{
              left: `${widthPreview.x}px`,
              top: `${widthPreview.y}px`,
              width: `${widthPreview.size}px`,
              height: `${widthPreview.size}px`,
              background: widthPreview.colour,
            }}
          />
        )}
        {note && (
          <NoteDialog
            key={editing ? 'edit' : 'add'}
            initial={editing ? (note.text ?? '') : undefined}
            onDone={(text) => {
              const ctx = canvas.current?.getContext('2d');
              const measure = (line: string) => {
                if (!ctx) return line.length * textSize(note) * 0.6;
                ctx.font = `600 ${textSize(note)}px "Segoe UI", sans-serif`;
                return ctx.measureText(line).width;
              };
              if (text !== null && editing) session.editNote(note, text);
              else if (text !== null) session.addNote(note, text, measure);
              setNote(null);
              setEditing(false);
            }}
          />
        )}
      </div>
      <p class="sr-only">{translate('editor.panHint')}</p>
      <VisionFilters />
      <ZoomBar stage={stage} disabled={!!session.drag}>
        <SizeBadge session={session} disabled={busy} savedSizes={savedSizes} />
      </ZoomBar>
    </>
  );
}

// The share link's Copy button; it then says whether the copy worked.
export function LinkCopy({ link }: { link: string }) {
  const [state, setState] = useState<TextKey>('editor.copy');
  return (
    <button
      type="button"
      class="dock-button"
      data-action="copy-link"
      onClick={async () => {
        try {
          await navigator.clipboard.writeText(link);
          setState('editor.copied');
        } catch {
          setState('editor.copyFailed');
        }
      }}
    >
      {translate(state)}
    </button>
  );
}

// The dock sits in the page layout, or floats where the user dragged it.
function Dock({
  floating,
  session,
  children,
}: {
  floating: boolean;
  session: EditorSession;
  children: ComponentChildren;
}) {
  if (!floating) return <div class="capture-dock editor-dock">{children}</div>;
  return (
    <FloatingDock
      storageKey={WINDOWED_DOCK_KEY}
      handleLabel={translate('settings.editorDockMode')}
      onDragging={(on) => (session.dockDrag = on)}
    >
      {children}
    </FloatingDock>
  );
}

export function EditorView(props: EditorViewProps) {
  const [scan, setScan] = useState<ScanSnapshot | null>(null);
  const [framing, setFraming] = useState(false);
  const [asking, setAsking] = useState(false);
  const [found, setFound] = useState<Box[]>([]);
  const [sharing, setSharing] = useState<ShareOffer | null>(null);
  const [tuning, setTuning] = useState(false);
  const closeScan = () => {
    setScan(null);
    setFound([]);
  };
  const session = props.session;
  return (
    <div class={`image-editor${props.busy ? ' busy' : ''}`}>
      <Dock floating={props.quickSettings.settings?.editorDockMode === 'fixed'} session={session}>
        <ToolBar
          session={session}
          bindings={props.bindings}
          busy={props.busy || scan !== null || framing || asking}
          notify={props.notify}
          onCompare={props.image ? props.onCompare : null}
        />
        <ActionBar
          {...props}
          escapeAction={props.quickSettings.settings?.editorEscapeAction}
          busy={props.busy || scan !== null || framing || asking || sharing !== null}
          framed={isActive(props.background.look)}
          cropping={session.cropMode.value}
          onCrop={props.image ? () => session.setCropMode(!session.cropMode.value) : null}
          onCursor={props.image && session.cursor ? () => session.toggleCursor() : null}
          onShare={
            props.image
              ? () => {
                  const offer = props.share.offer();
                  if (offer) setSharing(offer);
                }
              : null
          }
          onQuickSettings={() => setTuning(!tuning)}
          onOverview={() => {
            if (!session.drag && !session.dockDrag) props.overview.setOpen(true);
          }}
          onAsk={
            props.ai && props.image
              ? () => {
                  if (!session.drag) setAsking(true);
                }
              : null
          }
          onBackground={
            props.image
              ? () => {
                  if (!session.drag) setFraming(true);
                }
              : null
          }
          onFind={
            props.scan && props.image
              ? () => {
                  const snapshot = props.scan?.();
                  if (snapshot) setScan(snapshot);
                }
              : null
          }
        />
      </Dock>
      <div class="editor-options-slot">
        <Options session={session} busy={props.busy} notify={props.notify} />
      </div>
      {props.image ? (
        <EditorCanvas
          session={session}
          image={props.image}
          revision={props.revision}
          found={found}
          notify={props.notify}
          onCopy={() => props.onOutput('copy')}
          colourFormat={props.quickSettings.settings?.colourFormat ?? 'hex'}
          busy={props.busy}
          savedSizes={props.quickSettings.settings?.savedSizes ?? []}
        />
      ) : (
        <p class="editor-waiting" role="status">
          {translate('editor.loadingImage')}
        </p>
      )}
      {asking && props.ai && <AskAiDialog {...props.ai} onClose={() => setAsking(false)} />}
      {framing && props.image && (
        <BackgroundDialog
          {...props.background}
          onClose={() => setFraming(false)}
          source={cropSource(props.image, session.history.strokes, session.area())}
        />
      )}
      {scan && (
        <ScanPanel
          snapshot={scan}
          onBoxes={setFound}
          onClose={closeScan}
          onApply={(boxes) => {
            session.history.addStrokes(redactionStrokes(boxes, session.scale));
            session.chooseTool('select');
            closeScan();
          }}
        />
      )}
      {tuning && <QuickSettings {...props.quickSettings} busy={props.busy} onClose={() => setTuning(false)} />}
      {props.overview.open && (
        <KeyOverviewDialog bindings={props.bindings} onClose={() => props.overview.setOpen(false)} />
      )}
      {sharing && (
        <ShareDialog
          offer={sharing}
          onClose={() => setSharing(null)}
          onConfirm={(d) => {
            setSharing(null);
            props.share.upload(d);
          }}
        />
      )}
      {props.toast && (
        <div class={`toast${props.toast.error ? ' is-error' : ''}`} role={props.toast.error ? 'alert' : 'status'}>
          {props.toast.text()}
          {props.toast.link && <LinkCopy key={props.toast.link} link={props.toast.link} />}
        </div>
      )}
    </div>
  );
}
