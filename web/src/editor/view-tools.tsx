// The tool bar's "More tools" menu and the options of the cursor, ruler and
// contrast tools.
import { useEffect, useState } from 'preact/hooks';
import { DockMenu } from './menu';
import { contrastVerdicts, contrastRatio, parseHex, ratioText } from '../capture/colour';
import { effectiveCode, keyLabel, type Bindings, type CustomAction } from '../bridge/editor-keys';
import { fill, translate, type TextKey } from '../bridge/i18n';
import { message, type Message } from '../bridge/message';
import type { PointerShape, Tool } from './model';
import type { EditorSession } from './session';
import { INSPECT_TOOLS, MENU_TOOLS, POINTER_SHAPES, TOOL_LABEL, type EditorTool } from './tools';
import { filterId, filterValues, VISION_MODES, type VisionMode } from './vision';
import { VISION_LABEL } from './comparison-sheet';
import { ariaKeys } from './key-overview';
import { isMac } from '../bridge/shell';

const TIPS: Partial<Record<EditorTool, TextKey>> = {
  pixelate: 'editor.tip.pixelate',
  marker: 'editor.tip.marker',
  spotlight: 'editor.tip.spotlight',
  erase: 'editor.tip.erase',
  ruler: 'editor.tip.ruler',
  contrast: 'editor.tip.contrast',
};

// A tool's tooltip: its label, its key and, for some, what it does.
export function toolTip(tool: EditorTool, bindings: Bindings): string {
  const key = keyLabel(effectiveCode(tool as CustomAction, bindings));
  const tip = TIPS[tool];
  return `${translate(TOOL_LABEL[tool])} (${key})${tip ? ` — ${translate(tip)}` : ''}`;
}

export { VISION_LABEL };

// The SVG filters the colour-vision preview puts on the canvas.
export function VisionFilters() {
  return (
    <svg width="0" height="0" aria-hidden="true" style={{ position: 'absolute' }}>
      {VISION_MODES.filter((m): m is Exclude<VisionMode, 'off'> => m !== 'off').map((mode) => (
        <filter key={mode} id={filterId(mode)} color-interpolation-filters="linearRGB">
          <feColorMatrix type="matrix" values={filterValues(mode)} />
        </filter>
      ))}
    </svg>
  );
}

export function VisionChoices({
  session,
  notify,
  onCompare,
}: {
  session: EditorSession;
  notify: (text: Message) => void;
  onCompare: (() => void) | null;
}) {
  return (
    <div class="editor-vision" role="radiogroup" aria-label={translate('editor.vision.button')}>
      {VISION_MODES.map((mode) => (
        <label key={mode} class="editor-toggle">
          <input
            type="radio"
            name="editor-vision"
            checked={session.vision.value === mode}
            onChange={() => {
              session.vision.value = mode;
              if (mode !== 'off') notify(message('editor.vision.active', { name: message(VISION_LABEL[mode]) }));
              session.changed();
            }}
          />
          <span>{translate(VISION_LABEL[mode])}</span>
        </label>
      ))}
      <p class="editor-hint">{translate('editor.vision.note')}</p>
      <button
        type="button"
        class="menu-item"
        data-action="vision-export"
        disabled={!onCompare}
        onClick={() => onCompare?.()}
      >
        {translate('editor.vision.export')}
      </button>
    </div>
  );
}

export function MoreTools({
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
  const [open, setOpen] = useState(false);
  const [vision, setVision] = useState(false);
  const active = session.tool.value;
  const fromMenu =
    (MENU_TOOLS as readonly EditorTool[]).includes(active) || (INSPECT_TOOLS as readonly EditorTool[]).includes(active);
  const item = (tool: Tool) => (
    <button
      type="button"
      role="menuitemradio"
      key={tool}
      aria-checked={active === tool}
      data-tool={tool}
      class={`menu-item${active === tool ? ' is-active' : ''}`}
      data-tip={toolTip(tool, bindings)}
      aria-keyshortcuts={ariaKeys(tool, bindings, isMac)}
      disabled={busy}
      onClick={() => {
        session.chooseTool(tool);
        setOpen(false);
      }}
    >
      {translate(TOOL_LABEL[tool])}
    </button>
  );
  return (
    <DockMenu
      open={open}
      setOpen={(o) => {
        setOpen(o);
        if (!o) setVision(false);
      }}
      name="more-tools"
      label={translate('editor.moreTools')}
      pressed={fromMenu}
      disabled={busy}
      badge={session.vision.value !== 'off'}
      buttonText={fromMenu ? translate(TOOL_LABEL[active]) : translate('editor.moreTools')}
    >
      {MENU_TOOLS.filter((t) => session.offersTool(t)).map(item)}
      <hr />
      {INSPECT_TOOLS.map(item)}
      <button
        type="button"
        role="menuitem"
        class="menu-item"
        aria-expanded={vision}
        disabled={busy}
        onClick={() => setVision(!vision)}
      >
        {translate('editor.vision.button')}
      </button>
      {vision && (
        <VisionChoices
          session={session}
          notify={notify}
          onCompare={
            onCompare && !busy
              ? () => {
                  setOpen(false);
                  onCompare();
                }
              : null
          }
        />
      )}
    </DockMenu>
  );
}

const SHAPE_LABEL: Record<PointerShape, TextKey> = {
  arrow: 'editor.pointer.arrow',
  hand: 'editor.pointer.hand',
  ibeam: 'editor.pointer.ibeam',
};

export function PointerShapes({ session, busy }: { session: EditorSession; busy: boolean }) {
  // they show the session's plain fields (selection, guides, samples): every change renders them
  void session.revision.value;
  const selected = [...session.history.selected].filter((s) => s.tool === 'pointer' && s.pointer?.shape !== 'image');
  if (session.tool.value !== 'pointer' && selected.length === 0) return null;
  const current =
    selected.length > 0 ? new Set(selected.map((s) => s.pointer?.shape)) : new Set([session.pointerShape.value]);
  return (
    <div class="editor-choice" role="group" aria-label={translate('editor.tool.pointer')}>
      {POINTER_SHAPES.map((shape) => (
        <button
          type="button"
          key={shape}
          class={`dock-button${current.size === 1 && current.has(shape) ? ' is-active' : ''}`}
          aria-pressed={current.size === 1 && current.has(shape)}
          disabled={busy}
          onClick={() => session.setPointerShape(shape)}
        >
          {translate(SHAPE_LABEL[shape])}
        </button>
      ))}
    </div>
  );
}

export function RulerOptions({ session, busy }: { session: EditorSession; busy: boolean }) {
  // they show the session's plain fields (selection, guides, samples): every change renders them
  void session.revision.value;
  const prefs = session.inspect.value;
  const [tolerance, setTolerance] = useState(prefs.tolerance);
  useEffect(() => setTolerance(prefs.tolerance), [prefs.tolerance]);
  if (session.tool.value !== 'ruler') return null;
  return (
    <>
      <label class="editor-width">
        <span>{translate('editor.ruler.tolerance')}</span>
        <input
          type="range"
          min={0}
          max={64}
          value={tolerance}
          disabled={busy}
          onInput={(e) => setTolerance(Number((e.target as HTMLInputElement).value))}
          onChange={(e) => session.setInspect({ ...prefs, tolerance: Number((e.target as HTMLInputElement).value) })}
        />
        <output>{tolerance}</output>
      </label>
      <label class="editor-toggle">
        <input
          type="checkbox"
          checked={prefs.includeGuides}
          disabled={busy}
          onChange={(e) => session.setInspect({ ...prefs, includeGuides: (e.target as HTMLInputElement).checked })}
        />
        <span>{translate('editor.ruler.includeGuides')}</span>
      </label>
      {session.guides.length > 0 && (
        <button type="button" class="dock-button" disabled={busy} onClick={() => session.clearGuides()}>
          {translate('editor.ruler.clearGuides')}
        </button>
      )}
      <p class="editor-hint">{translate('editor.ruler.hint')}</p>
      {session.resampled && <p class="editor-hint">{translate('editor.ruler.resampled')}</p>}
    </>
  );
}

export function ContrastOptions({ session, busy }: { session: EditorSession; busy: boolean }) {
  // they show the session's plain fields (selection, guides, samples): every change renders them
  void session.revision.value;
  if (session.tool.value !== 'contrast') return null;
  const [fg, bg] = session.contrastSamples;
  const chip = (sample: typeof fg | undefined, title: TextKey) => (
    <span class="editor-contrast-chip" data-tip={translate(title)}>
      <span class="editor-contrast-swatch" style={{ background: sample?.colour ?? 'transparent' }} />
      <code>{sample?.colour ?? '—'}</code>
    </span>
  );
  const a = fg && parseHex(fg.colour),
    b = bg && parseHex(bg.colour);
  const ratio = a && b ? contrastRatio(a, b) : null;
  const v = ratio === null ? null : contrastVerdicts(ratio);
  const badge = (level: 'AA' | 'AAA', size: 'normal' | 'large', pass: boolean) => (
    <span
      class={`editor-badge${pass ? ' is-pass' : ' is-fail'}`}
      data-tip={fill(translate('editor.contrast.verdict'), {
        level,
        size: translate(`editor.contrast.${size}`),
        result: translate(pass ? 'editor.contrast.pass' : 'editor.contrast.fail'),
      })}
    >{`${level} ${pass ? '✓' : '✗'}`}</span>
  );
  return (
    <>
      {chip(fg, 'editor.contrast.first')}
      {chip(bg, 'editor.contrast.second')}
      {ratio !== null && v && (
        <>
          <strong class="editor-contrast-ratio">{ratioText(ratio)}</strong>
          {badge('AA', 'normal', v.normalAA)}
          {badge('AAA', 'normal', v.normalAAA)}
          {badge('AA', 'large', v.largeAA)}
          {badge('AAA', 'large', v.largeAAA)}
        </>
      )}
      <button
        type="button"
        class="dock-button"
        disabled={busy || ratio === null}
        data-action="contrast-add"
        onClick={() => session.addContrast()}
      >
        {translate('editor.contrast.add')}
      </button>
      <p class="editor-hint">{translate('editor.contrast.hint')}</p>
    </>
  );
}
