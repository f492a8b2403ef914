// The studio panel: the style sections, the zoom lane under the review's
// timeline, the export row and the live preview over the review's player.
// The review view mounts it with `mountStudioPanel` when "Style" is pressed.
import { signal } from '@preact/signals';
import { render } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { confirmQuestion } from '../bridge/api';
import { message, type Message } from '../bridge/message';
import { formatLocale, onLanguageApplied, translate, type TextKey } from '../bridge/i18n';
import { convertFileSrc, invoke, listen } from '../bridge/shell';
import {
  automaticColour,
  normalizeLook,
  sameLook,
  type Look,
  type LookKind,
  type LookRatio,
} from '../editor/background';
import { loadLookPicture, pictureFromFile, PICTURE_TYPES } from '../editor/background-picture';
import { GradientSwatches, LOOK_NUMBERS, LOOK_RATIOS, NumberField } from '../view/look-fields';
import { loadMediaBlob } from '../media-review/media-read';
import { FfmpegMissingNote } from '../recording/ffmpeg-note';
import { NumberInput, typedNumber } from '../view/number-input';
import { PreviewSound, TRACK_QUERY, type SoundGraph, type SoundHost } from './audio';
import { largestZoom, paintStudioPlate, plateSize, studioPlateLayout } from './plate';
import {
  createStudioController,
  cropBox,
  noteText,
  type CursorAsset,
  type ReviewEdit,
  type StudioController,
  type StudioState,
  type StudioEnvironment,
} from './controller';
import { viewAt, cursorAt, stageTransform, type PreviewPlan, type Rect } from './plan';
import {
  drawOverlays,
  keyMarks,
  localNumber,
  plateBackground,
  previewPointToSource,
  sourceFrameRect,
  timesText,
  videoPlacement,
  zoomLabel,
} from './preview';
import type { Redaction, StudioProject } from './project';
import { laneKey, moveZoom, moveZoomEdge, type ZoomSegment } from './zoom';
import {
  activeRegions,
  averageCells,
  CELL_SAMPLES,
  moveRegion,
  pixelCell,
  pixelCells,
  regionFromDrag,
  regionPixels,
  REGION_LIMIT,
  retimeRegion,
  setRegionPixels,
  type PixelField,
} from './redaction';
import './panel.css';

export interface StudioPanelHost {
  id: string;
  // Where the sections go.
  container: HTMLElement;
  // Beside the review's Save buttons: the export button and its progress.
  exports: HTMLElement;
  // Under the review's timeline; the zoom lane goes there.
  lane: HTMLElement;
  // The player's stage, holding `video`.
  stage: HTMLElement;
  video: HTMLVideoElement;
  // The review's current edit, or null while nothing is kept.
  edit(): ReviewEdit | null;
  busy?(): boolean;
  // The stored recording choice's video settings for `export_studio`.
  videoSettings?(): unknown;
  onUpdate?(state: StudioState): void;
}

export interface StudioPanelHandle {
  // The review's edit changed: the preview plan may need asking again.
  editChanged(): void;
  // Shows or hides the panel and its lane; the live preview runs only while
  // open. A review may mount the panel hidden when it opens (so "Style" is
  // enabled once the load ends) and open it with the button.
  setOpen(open: boolean): void;
  // The review's crop tool is open: the live preview steps aside, so the
  // crop is drawn over the plain picture.
  setCropping(cropping: boolean): void;
  // A plain export for the review's Save buttons (cursor track or redactions).
  exportPlain(ask: boolean): Promise<string | null>;
  // Sends the pending save now (before the review's own export).
  flush(): Promise<void>;
  // Flushes the pending save and cancels a running export.
  unmount(): Promise<void>;
}

const STYLES: Array<[LookKind, TextKey]> = [
  ['none', 'editor.backgroundNone'],
  ['gradient', 'editor.backgroundGradient'],
  ['solid', 'editor.backgroundSolid'],
  ['auto', 'editor.backgroundAutoColor'],
  ['image', 'editor.backgroundImage'],
];
const OUTPUTS: Array<[1280 | 1920 | 2560 | 3840, string]> = [
  [1280, '720p'],
  [1920, '1080p'],
  [2560, '1440p'],
  [3840, '4K'],
];

const t = translate;
const number = localNumber;

function Choice<T extends string | number>({
  label,
  value,
  options,
  disabled,
  off,
  onChange,
}: {
  label: string;
  value: T;
  options: Array<[T, string]>;
  disabled?: boolean;
  // Options shown but not to be chosen.
  off?: readonly T[];
  onChange: (v: T) => void;
}) {
  return (
    <label class="studio-field">
      <span>{label}</span>
      <select
        disabled={disabled}
        value={String(value)}
        onChange={(e) => {
          const raw = (e.target as HTMLSelectElement).value;
          const found = options.find(([v]) => String(v) === raw);
          if (found) onChange(found[0]);
        }}
      >
        {options.map(([v, text]) => (
          <option key={String(v)} value={String(v)} disabled={off?.includes(v)}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function Toggle({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <label class="studio-toggle">
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange((e.target as HTMLInputElement).checked)}
      />
      <span>{label}</span>
    </label>
  );
}

function Slider({
  label,
  value,
  min,
  max,
  step,
  shown,
  disabled,
  onChange,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  shown: string;
  disabled?: boolean;
  onChange: (v: number) => void;
}) {
  return (
    <label class="studio-field">
      <span>{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        onInput={(e) => onChange(Number((e.target as HTMLInputElement).value))}
      />
      <output>{shown}</output>
    </label>
  );
}

const times = timesText;
const decibels = (v: number) => `${v > 0 ? '+' : ''}${number(v, 1)} dB`;

function BackgroundSection({
  state,
  set,
  setLoading,
}: {
  state: StudioState;
  set: (patch: Partial<StudioProject>) => void;
  // A background image being read holds the whole panel.
  setLoading: (loading: boolean) => void;
}) {
  const look = state.project.look;
  const [error, setError] = useState<Message | null>(null);
  const change = (next: Look) => set({ look: next });
  const preset = state.presets.find((p) => sameLook(p.look, look))?.id ?? '';
  const pick = async (file: File | undefined) => {
    if (!file) return;
    setLoading(true);
    setError(null);
    try {
      change({ ...look, kind: 'image', image: await pictureFromFile(file) });
    } catch {
      setError(() => message('editor.backgroundImageFailed'));
    } finally {
      setLoading(false);
    }
  };
  return (
    <section class="studio-section">
      <h3>{t('editor.background')}</h3>
      <Choice
        label={t('editor.backgroundPreset')}
        value={preset}
        options={[['', t('editor.backgroundCurrent')], ...state.presets.map((p): [string, string] => [p.id, p.name])]}
        onChange={(id) => {
          const found = state.presets.find((p) => p.id === id);
          if (found) change(normalizeLook(found.look));
        }}
      />
      <Choice
        label={t('editor.backgroundStyle')}
        value={look.kind}
        options={STYLES.map(([k, key]) => [k, t(key)])}
        onChange={(kind) => change({ ...look, kind })}
      />
      {look.kind === 'gradient' && <GradientSwatches look={look} change={change} class="studio-swatches" />}
      {look.kind === 'solid' && (
        <label class="studio-field">
          <span>{t('studio.pickColour')}</span>
          <input
            type="color"
            value={look.color}
            onInput={(e) => change({ ...look, color: (e.target as HTMLInputElement).value })}
          />
        </label>
      )}
      {look.kind === 'image' && (
        <label class="studio-field">
          <span>{t('editor.backgroundChooseImage')}</span>
          <input
            type="file"
            accept={PICTURE_TYPES.join(',')}
            onChange={(e) => void pick((e.target as HTMLInputElement).files?.[0])}
          />
        </label>
      )}
      {error && (
        <p class="studio-status studio-error" role="alert">
          {error()}
        </p>
      )}
      {look.kind !== 'none' && (
        <>
          {LOOK_NUMBERS.map(([field, label, max]) => (
            <NumberField
              key={field}
              field={field}
              label={label}
              max={max}
              look={look}
              change={change}
              class="studio-field"
            />
          ))}
          <Choice
            label={t('editor.backgroundRatio')}
            value={look.ratio}
            options={LOOK_RATIOS.map((r): [LookRatio, string] => [
              r,
              r === 'free' ? t('editor.backgroundFree') : r === 'og' ? 'Open Graph · 1.91:1' : r,
            ])}
            onChange={(ratio) => change({ ...look, ratio })}
          />
          <Toggle
            label={t('editor.backgroundBalance')}
            checked={look.balance}
            disabled={look.ratio === 'free'}
            onChange={(balance) => change({ ...look, balance })}
          />
        </>
      )}
      <Toggle
        label={t('editor.backgroundBorder')}
        checked={look.border}
        onChange={(border) => change({ ...look, border })}
      />
    </section>
  );
}

const PIXEL_FIELDS: Array<[PixelField, TextKey]> = [
  ['left', 'studio.leftPx'],
  ['top', 'studio.topPx'],
  ['width', 'studio.widthPx'],
  ['height', 'studio.heightPx'],
];
const seconds = (v: number) => v.toLocaleString(formatLocale(), { minimumFractionDigits: 2, maximumFractionDigits: 2 });

// A time of the selected region: a text that is no number changes nothing
// (an empty field is not 0), and a refused time shows the kept one again.
function TimeField({ label, value, onCommit }: { label: string; value: number; onCommit: (v: number) => void }) {
  return (
    <label class="studio-field">
      <span>{label}</span>
      <NumberInput
        min={0}
        step={0.01}
        value={value}
        onCommit={(text) => {
          const v = typedNumber(text);
          if (v !== null) onCommit(v);
        }}
      />
    </label>
  );
}

function RedactionSection({
  state,
  c,
  host,
  preview,
}: {
  state: StudioState;
  c: StudioController;
  host: StudioPanelHost;
  preview: LivePreview;
}) {
  const [selected, setSelected] = useState<number | null>(null);
  const [drawing, setDrawing] = useState<(() => void) | null>(null);
  useEffect(() => () => drawing?.(), [drawing]);
  const loaded = state.loaded;
  if (!loaded) return null;
  const regions = state.project.redactions;
  const { width, height, duration } = loaded.source;
  const current = selected !== null ? regions[selected] : undefined;
  const put = (list: Redaction[]) => c.change({ ...state.project, redactions: list });
  const replace = (r: Redaction) => put(regions.map((x, i) => (i === selected ? r : x)));
  const at = (v: number) => `${(Math.min(Math.max(v / Math.max(duration, 0.001), 0), 1) * 100).toFixed(3)}%`;
  return (
    <section>
      <h3>{t('studio.redactions')}</h3>
      <p class="studio-hint">{t('studio.redactionHint')}</p>
      <div class="studio-key-track">
        {regions.map((r, i) => {
          const title = [`${t('studio.startS')} ${seconds(r.start)}`, `${t('studio.endS')} ${seconds(r.end)}`].join(
            ' · ',
          );
          return (
            <button
              type="button"
              key={i}
              class={i === selected ? 'studio-region selected' : 'studio-region'}
              title={title}
              aria-label={title}
              style={{ left: at(r.start), width: `calc(${at(r.end)} - ${at(r.start)})` }}
              onClick={() => {
                setSelected(i);
                host.video.currentTime = r.start;
              }}
            />
          );
        })}
      </div>
      <div class="studio-lane-tools">
        <button
          type="button"
          aria-pressed={drawing !== null}
          disabled={regions.length >= REGION_LIMIT || !preview.showing}
          onClick={() => {
            if (drawing) return drawing();
            host.video.pause();
            const end = preview.draw(
              () => (selected !== null ? (c.state.project.redactions[selected] ?? null) : null),
              (a, b) => {
                const made = regionFromDrag(
                  [a[0] * width, a[1] * height],
                  [b[0] * width, b[1] * height],
                  host.video.currentTime,
                  duration,
                  width,
                  height,
                );
                if (!made) return;
                const list = [...c.state.project.redactions, made];
                setSelected(list.length - 1);
                c.change({ ...c.state.project, redactions: list });
              },
              (dx, dy) => {
                const list = c.state.project.redactions;
                if (selected === null || !list[selected]) return;
                c.change({
                  ...c.state.project,
                  redactions: list.map((x, i) => (i === selected ? moveRegion(x, dx, dy) : x)),
                });
              },
              () => setDrawing(null),
            );
            setDrawing(() => end);
          }}
        >
          {t('studio.drawRegion')}
        </button>
        <button
          type="button"
          disabled={!current}
          onClick={() => {
            setSelected(null);
            put(regions.filter((_, i) => i !== selected));
          }}
        >
          {t('studio.deleteRange')}
        </button>
      </div>
      {current && (
        <>
          <TimeField
            label={t('studio.startS')}
            value={current.start}
            onCommit={(v) => {
              const r = retimeRegion(current, v, current.end);
              if (r) replace(r);
            }}
          />
          <TimeField
            label={t('studio.endS')}
            value={current.end}
            onCommit={(v) => {
              const r = retimeRegion(current, current.start, v);
              if (r) replace(r);
            }}
          />
          <Choice
            label={t('studio.redactionStyle')}
            value={current.mode}
            options={[
              ['blackout', t('studio.blackout')],
              ['pixelate', t('studio.pixelate')],
            ]}
            onChange={(mode) => replace({ ...current, mode })}
          />
          {PIXEL_FIELDS.map(([field, label]) => (
            <label key={field} class="studio-field">
              <span>{t(label)}</span>
              <NumberInput
                step={1}
                value={regionPixels(current, width, height)[field]}
                onCommit={(text) => {
                  const v = typedNumber(text);
                  if (v !== null) replace(setRegionPixels(current, field, v, width, height));
                }}
              />
            </label>
          ))}
        </>
      )}
    </section>
  );
}

function Sections({
  state,
  c,
  host,
  preview,
}: {
  state: StudioState;
  c: StudioController;
  host: StudioPanelHost;
  preview: LivePreview;
}) {
  const p = state.project;
  const loaded = state.loaded;
  // On the project as it is when the change comes: a background image read
  // meanwhile must not take back zoom edits made on the lane during the read.
  const set = (patch: Partial<StudioProject>) => c.change({ ...c.state.project, ...patch });
  const [loading, setLoading] = useState(false);
  const disabled = state.phase !== 'ready' || host.busy?.() === true || loading;
  return (
    <fieldset class="studio-panel" disabled={disabled} aria-label={t('studio.title')}>
      <BackgroundSection state={state} set={set} setLoading={setLoading} />
      <section>
        <h3>{t('studio.clicks')}</h3>
        <Toggle
          label={t('studio.showClicks')}
          checked={p.clicks.show}
          disabled={!loaded?.pointer}
          onChange={(show) => set({ clicks: { ...p.clicks, show } })}
        />
        <label class="studio-field">
          <span>{t('studio.ringColor')}</span>
          <input
            type="color"
            value={p.clicks.color}
            disabled={!loaded?.pointer}
            onInput={(e) => set({ clicks: { ...p.clicks, color: (e.target as HTMLInputElement).value.toLowerCase() } })}
          />
        </label>
        <Slider
          label={t('studio.ringSize')}
          value={p.clicks.size}
          min={0.5}
          max={3}
          step={0.25}
          shown={times(p.clicks.size)}
          disabled={!loaded?.pointer}
          onChange={(size) => set({ clicks: { ...p.clicks, size } })}
        />
        {loaded && !loaded.pointer && <p class="studio-hint">{t('studio.noClicks')}</p>}
      </section>
      {loaded?.pointer?.cursor && (
        <section>
          <h3>{t('studio.cursor')}</h3>
          <Slider
            label={t('studio.cursorSize')}
            value={p.cursor.size}
            min={0.5}
            max={3}
            step={0.25}
            shown={times(p.cursor.size)}
            onChange={(size) => set({ cursor: { ...p.cursor, size } })}
          />
          <Choice
            label={t('studio.smoothing')}
            value={p.cursor.smoothing}
            options={[
              ['off', t('rec.off')],
              ['low', t('studio.low')],
              ['high', t('studio.high')],
            ]}
            onChange={(smoothing) => set({ cursor: { ...p.cursor, smoothing } })}
          />
          <Choice
            label={t('studio.hideIdle')}
            value={p.cursor.hideIdleAfter}
            options={[
              [0, t('rec.off')],
              [2, `${number(2)} s`],
              [5, `${number(5)} s`],
            ]}
            onChange={(hideIdleAfter) => set({ cursor: { ...p.cursor, hideIdleAfter } })}
          />
        </section>
      )}
      <section>
        <h3>{t('studio.output')}</h3>
        <Choice
          label={t('studio.outputSize')}
          value={p.output.longEdge}
          options={OUTPUTS}
          onChange={(longEdge) => set({ output: { ...p.output, longEdge } })}
        />
        <Choice
          label={t('rec.frameRate')}
          value={p.output.fps}
          options={[
            [0, t('studio.sameFps')],
            [30, number(30)],
            [60, number(60)],
          ]}
          onChange={(fps) => set({ output: { ...p.output, fps } })}
        />
        {state.plan && (
          <p class="studio-hint">
            {t('studio.copySize', { width: state.plan.output.width, height: state.plan.output.height })}
          </p>
        )}
      </section>
      <RedactionSection state={state} c={c} host={host} preview={preview} />
      {loaded && loaded.keys.length > 0 && (
        <section>
          <h3>{t('studio.badges')}</h3>
          <Toggle
            label={t('studio.showBadges')}
            checked={p.keys.show}
            onChange={(show) => set({ keys: { ...p.keys, show } })}
          />
          <Choice
            label={t('studio.badgePosition')}
            value={p.keys.position}
            disabled={!p.keys.show}
            options={[
              ['bottom', t('studio.bottom')],
              ['top', t('studio.top')],
            ]}
            onChange={(position) => set({ keys: { ...p.keys, position } })}
          />
          <button type="button" onClick={() => void c.deleteKeys()}>
            {t('studio.deleteKeys')}
          </button>
          <div class="studio-key-track">
            {keyMarks(loaded.keys, loaded.source.duration).map((m) => (
              <button
                type="button"
                key={m.at}
                class="studio-key-mark"
                title={m.title}
                aria-label={m.title}
                style={{ left: `${(Math.min(1, m.at / Math.max(loaded.source.duration, 0.001)) * 100).toFixed(3)}%` }}
                onClick={() => void (host.video.currentTime = m.at)}
              />
            ))}
          </div>
        </section>
      )}
      {loaded && (loaded.audio.mic || loaded.audio.system) && (
        <section>
          <h3>{t('studio.audio')}</h3>
          {loaded.audio.mic && (
            <Slider
              label={t('rec.microphone')}
              value={p.audio.micGain}
              min={-30}
              max={12}
              step={1}
              shown={decibels(p.audio.micGain)}
              onChange={(micGain) => set({ audio: { ...p.audio, micGain } })}
            />
          )}
          {loaded.audio.system && (
            <Slider
              label={t('rec.systemAudio')}
              value={p.audio.systemGain}
              min={-30}
              max={12}
              step={1}
              shown={decibels(p.audio.systemGain)}
              onChange={(systemGain) => set({ audio: { ...p.audio, systemGain } })}
            />
          )}
          {loaded.audio.mic && (
            <Toggle
              label={t('studio.denoise')}
              checked={p.audio.denoise}
              onChange={(denoise) => set({ audio: { ...p.audio, denoise } })}
            />
          )}
          {loaded.audio.mic && p.audio.denoise && <p class="studio-hint">{t('studio.denoiseHint')}</p>}
        </section>
      )}
      <section>
        <button type="button" onClick={() => c.reset()}>
          {t('studio.reset')}
        </button>
        {state.status && (
          <p class={state.status.error ? 'studio-status studio-error' : 'studio-status'} role="status">
            {noteText(state.status)}
          </p>
        )}
        {state.phase !== 'loading' && !state.canExport && <FfmpegMissingNote class="studio-ffmpeg" />}
      </section>
    </fieldset>
  );
}

function ExportRow({ state, c, host }: { state: StudioState; c: StudioController; host: StudioPanelHost }) {
  if (!state.canExport || state.phase !== 'ready') return null;
  const running = state.exporting;
  if (!running) {
    const edit = host.edit();
    return (
      <div class="studio-export">
        <button
          type="button"
          disabled={host.busy?.() === true || !edit || edit.ranges.length === 0}
          onClick={() => {
            host.video.pause();
            void c.exportStyled(host.videoSettings?.() ?? null);
          }}
        >
          {t('studio.export')}
        </button>
      </div>
    );
  }
  return (
    <div class="studio-export" role="group" aria-label={t('studio.export')}>
      <span>{t('studio.export')}</span>
      <progress max={1} value={running.share} />
      <span>{new Intl.NumberFormat(formatLocale(), { style: 'percent' }).format(running.percent / 100)}</span>
      <button type="button" disabled={running.cancelling} onClick={() => void c.cancelExport()}>
        {t('rec.cancel')}
      </button>
    </div>
  );
}

function Lane({
  state,
  c,
  host,
  time,
  preview,
}: {
  state: StudioState;
  c: StudioController;
  host: StudioPanelHost;
  time: number;
  preview: LivePreview;
}) {
  const [picking, setPicking] = useState<(() => void) | null>(null);
  useEffect(() => () => picking?.(), [picking]);
  // A bar or handle being dragged shows a draft of the zooms until release.
  const [draft, setDraft] = useState<ZoomSegment[] | null>(null);
  const dragged = useRef(false);
  const loaded = state.loaded;
  if (state.phase !== 'ready' || !loaded) return null;
  const p = state.project;
  const duration = Math.max(loaded.source.duration, 0.001);
  const selected = state.selectedZoom !== null ? p.zoom[state.selectedZoom] : undefined;
  const at = (v: number) => `${(Math.min(Math.max(v / duration, 0), 1) * 100).toFixed(3)}%`;
  const hint = !loaded.pointer
    ? t('studio.noPointer')
    : !loaded.pointer.hasMoves
      ? t('studio.noMoves')
      : p.zoom.length === 0
        ? t('studio.noZooms')
        : null;
  const note = picking
    ? { text: t('studio.picking'), error: false }
    : (state.zoomStatus ?? (hint ? { text: hint, error: false } : null));
  const kept = host.edit()?.ranges ?? [{ start: 0, end: duration }];
  const startPicking = (index: number) => {
    if (!preview.showing) return;
    host.video.pause();
    const cancel = preview.pick(
      (focus) => c.updateZoom(index, { focus }),
      () => setPicking(null),
    );
    setPicking(() => cancel);
  };
  // Keys on a bar or an edge handle move, select or remove its segment.
  const onLaneKey = (index: number, part: 'bar' | 'start' | 'end') => (e: KeyboardEvent) => {
    const result = laneKey(p.zoom, index, part, e.key, e.shiftKey, loaded.source.duration);
    if (!result) return;
    e.preventDefault();
    if (result.kind === 'change') c.change({ ...p, zoom: result.segments });
    else if (result.kind === 'select') c.select(result.index);
    else {
      c.select(index);
      c.deleteZoom();
    }
  };
  // A drag starts after 3 px; release commits the draft, Esc or a lost
  // pointer restores the zooms as they were.
  const startDrag = (index: number, part: 'bar' | 'start' | 'end') => (e: PointerEvent) => {
    const target = e.currentTarget as HTMLElement;
    const track = target.closest('.studio-lane-track') as HTMLElement | null;
    if (!track || e.button !== 0) return;
    const box = track.getBoundingClientRect();
    const toTime = (px: number) => (px / Math.max(1, box.width)) * duration;
    const base = p.zoom;
    const x0 = e.clientX;
    let latest: ZoomSegment[] | null = null;
    dragged.current = false;
    target.setPointerCapture?.(e.pointerId);
    const move = (ev: PointerEvent) => {
      if (!dragged.current && Math.abs(ev.clientX - x0) < 3) return;
      dragged.current = true;
      latest =
        part === 'bar'
          ? moveZoom(base, index, toTime(ev.clientX - x0), loaded.source.duration)
          : moveZoomEdge(base, index, part, toTime(ev.clientX - box.left), loaded.source.duration);
      setDraft(latest);
    };
    const finish = (commit: boolean) => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', up);
      target.removeEventListener('pointercancel', cancel);
      window.removeEventListener('keydown', escape);
      setDraft(null);
      if (commit && latest) c.change({ ...c.state.project, zoom: latest });
    };
    const up = () => finish(true);
    const cancel = () => finish(false);
    const escape = (ev: KeyboardEvent) => ev.key === 'Escape' && finish(false);
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', cancel);
    window.addEventListener('keydown', escape);
  };
  const zooms = draft ?? p.zoom;
  const shown = state.selectedZoom !== null ? zooms[state.selectedZoom] : undefined;
  // The review's deleted parts: the gaps between and around the kept ranges.
  const gaps: Array<{ start: number; end: number }> = [];
  let from = 0;
  for (const r of [...kept].sort((a, b) => a.start - b.start)) {
    if (r.start > from) gaps.push({ start: from, end: r.start });
    from = Math.max(from, r.end);
  }
  if (from < duration) gaps.push({ start: from, end: duration });
  return (
    <div class="studio-lane" role="group" aria-label={t('studio.zoomLane')}>
      <div
        class="studio-lane-track"
        onClick={(e) => {
          // A click on the empty lane deselects and seeks there.
          if ((e.target as HTMLElement).closest('.studio-zoom, .studio-zoom-handle')) return;
          const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
          c.select(null);
          host.video.currentTime = Math.min(Math.max((e.clientX - box.left) / Math.max(1, box.width), 0), 1) * duration;
        }}
      >
        {gaps.map((g) => (
          <div
            key={g.start}
            class="studio-deleted"
            style={{ left: at(g.start), width: `calc(${at(g.end)} - ${at(g.start)})` }}
          />
        ))}
        {zooms.map((s, i) => (
          <button
            type="button"
            key={i}
            class={i === state.selectedZoom ? 'studio-zoom selected' : 'studio-zoom'}
            style={{ left: at(s.start), width: `calc(${at(s.end)} - ${at(s.start)})` }}
            aria-label={zoomLabel(s, kept)}
            onKeyDown={onLaneKey(i, 'bar')}
            onPointerDown={startDrag(i, 'bar')}
            onClick={() => {
              // The click that ends a drag selects nothing more.
              if (dragged.current) return void (dragged.current = false);
              c.select(i);
              const now = host.video.currentTime;
              if (!(now >= s.start && now < s.end)) host.video.currentTime = s.start;
            }}
          >
            {times(s.scale)}
          </button>
        ))}
        {shown &&
          state.selectedZoom !== null &&
          (['start', 'end'] as const).map((edge) => (
            <div
              key={edge}
              class="studio-zoom-handle"
              style={{ left: at(shown[edge]) }}
              role="slider"
              aria-label={t(edge === 'start' ? 'studio.startS' : 'studio.endS')}
              tabIndex={0}
              onKeyDown={onLaneKey(state.selectedZoom!, edge)}
              aria-valuemin={0}
              aria-valuemax={duration}
              aria-valuenow={shown[edge]}
              onPointerDown={startDrag(state.selectedZoom!, edge)}
            />
          ))}
        <div class="studio-playhead" style={{ left: at(time) }} />
      </div>
      <div class="studio-lane-tools">
        <button type="button" onClick={() => c.addZoom(host.video.currentTime)}>
          {t('studio.addZoom')}
        </button>
        <button type="button" disabled={!selected} onClick={() => c.deleteZoom()}>
          {t('studio.deleteZoom')}
        </button>
        {selected && state.selectedZoom !== null && (
          <>
            <Slider
              label={t('studio.zoomLevel')}
              value={selected.scale}
              min={1.25}
              max={4}
              step={0.25}
              shown={times(selected.scale)}
              onChange={(scale) => c.updateZoom(state.selectedZoom!, { scale })}
            />
            <Choice
              label={t('studio.focus')}
              value={selected.focus ? 'fixed' : 'pointer'}
              off={loaded.pointer?.hasMoves ? [] : ['pointer']}
              options={[
                ['pointer', t('studio.followPointer')],
                ['fixed', t('studio.fixedPoint')],
              ]}
              onChange={(mode) => {
                const index = state.selectedZoom!;
                if (mode === 'pointer') return c.updateZoom(index, { focus: null });
                // A fixed point starts at the crop's centre, then the user picks it.
                c.updateZoom(index, { focus: c.centreFocus() });
                startPicking(index);
              }}
            />
            {selected.focus && (
              <>
                {([0, 1] as const).map((axis) => (
                  <label key={axis} class="studio-field">
                    <span>{t(axis === 0 ? 'studio.focusX' : 'studio.focusY')}</span>
                    <NumberInput
                      min={0}
                      max={100}
                      step={0.01}
                      value={Math.round(selected.focus![axis] * 10_000) / 100}
                      onCommit={(text) => {
                        const v = typedNumber(text);
                        if (v === null) return;
                        const focus: [number, number] = [...selected.focus!];
                        focus[axis] = Math.round(Math.min(100, Math.max(0, v)) * 100) / 10_000;
                        c.updateZoom(state.selectedZoom!, { focus });
                      }}
                    />
                  </label>
                ))}
                <button
                  type="button"
                  aria-pressed={picking !== null}
                  disabled={!preview.showing}
                  onClick={() => {
                    if (picking) return picking();
                    startPicking(state.selectedZoom!);
                  }}
                >
                  {t('studio.pickPoint')}
                </button>
              </>
            )}
          </>
        )}
        <Choice
          label={t('studio.strength')}
          value={p.zoomStrength}
          options={[
            [1.5, t('studio.low')],
            [2, t('rec.camera.medium')],
            [2.5, t('studio.high')],
          ]}
          onChange={(zoomStrength) => c.setStrength(zoomStrength)}
        />
        <button type="button" disabled={!loaded.pointer} onClick={() => void c.autoZoom()}>
          {t('studio.autoZoom')}
        </button>
        <Choice
          label={t('studio.motion')}
          value={p.zoomMotion}
          options={[
            ['normal', t('studio.normal')],
            ['light', t('studio.light')],
          ]}
          onChange={(zoomMotion) => c.change({ ...p, zoomMotion })}
        />
      </div>
      {note && (
        <p class={note.error ? 'studio-status studio-error' : 'studio-status'} role="status">
          {noteText(note)}
        </p>
      )}
    </div>
  );
}

// Lays the plate (a stage of the canvas size) under the video and the
// overlays over it, follows the plan's camera and paints the overlays. The
// video stays where the review put it (its view owns that node) and is only
// placed by style; `detach` gives back its style.
class LivePreview {
  private readonly box = document.createElement('div');
  private readonly canvasStage = document.createElement('div');
  private readonly overlay = document.createElement('canvas');
  private readonly plate = document.createElement('canvas');
  private plateKey = '';
  private plateLook: Look | null = null;
  private zoomOf: { plan: PreviewPlan; zoom: number } | null = null;
  private autoColour: { key: string; colour: string } | null = null;
  private readonly pictures = new Map<string, HTMLImageElement | null>();
  private readonly home: { style: string; overflow: string };
  private readonly shapes = new Map<string, { image: HTMLImageElement; asset: CursorAsset }>();
  private frame = 0;
  private stagePosition = '';
  open = true;
  cropping = false;
  private dragRect: [[number, number], [number, number]] | null = null;
  private frameCanvas: HTMLCanvasElement | null = null;
  private cellCanvas: HTMLCanvasElement | null = null;
  private geometry: { offset: { x: number; y: number }; scale: number } | null = null;
  private state: StudioState | null = null;
  // Whether the box is on the stage, as a signal: the controls that need
  // the picture (drawing a region, picking a point) read it while they
  // render, so they follow the box going on or off however that happens.
  private readonly attached = signal(false);
  private readonly resize = new ResizeObserver(() => this.paint());
  // The video's size may come after the state: it can put the box up.
  private readonly onVideo = () => (this.state ? this.update(this.state) : this.paint());

  constructor(private readonly host: StudioPanelHost) {
    this.home = { style: host.video.getAttribute('style') ?? '', overflow: host.stage.style.overflow };
    this.box.className = 'studio-preview';
    this.canvasStage.className = 'studio-canvas';
    this.overlay.className = 'studio-overlay';
    this.box.append(this.canvasStage);
    Object.assign(this.plate.style, { display: 'block', width: '100%', height: '100%' });
    this.canvasStage.append(this.plate);
    for (const name of ['seeked', 'pause', 'timeupdate', 'loadedmetadata'])
      host.video.addEventListener(name, this.onVideo);
    host.video.addEventListener('play', this.loop);
    this.resize.observe(host.stage);
  }

  update(state: StudioState): void {
    const loaded = state.loaded;
    if (loaded?.pointer?.cursor && this.shapes.size === 0)
      for (const [key, asset] of Object.entries(loaded.pointer.cursor.assets)) {
        const image = new Image();
        image.src = asset.png;
        this.shapes.set(key, { image, asset });
      }
    this.state = state;
    const active =
      this.open && !this.cropping && state.plan !== null && loaded !== null && this.host.video.videoWidth > 0;
    if (active && !this.box.isConnected) {
      // The preview box fills the stage, which must hold positioned children.
      this.stagePosition = this.host.stage.style.position;
      if (getComputedStyle(this.host.stage).position === 'static') this.host.stage.style.position = 'relative';
      this.host.stage.style.overflow = 'hidden';
      // The video leaves the flow, so the stage keeps the output's shape.
      this.host.stage.classList.add('studio-stage-on');
      this.host.stage.prepend(this.box);
      this.host.stage.append(this.overlay);
      this.attached.value = true;
    } else if (!active && this.box.isConnected) {
      this.restore();
    }
    this.paint();
  }

  private readonly loop = () => {
    cancelAnimationFrame(this.frame);
    const step = () => {
      this.paint();
      if (!this.host.video.paused) this.frame = requestAnimationFrame(step);
    };
    this.frame = requestAnimationFrame(step);
  };

  private paint(): void {
    const state = this.state;
    const plan = state?.plan;
    if (!state || !plan || !state.loaded || !this.box.isConnected) return;
    const time = this.host.video.currentTime;
    this.host.stage.style.setProperty('--studio-aspect', `${plan.output.width} / ${plan.output.height}`);
    if (plan.output.width > 0 && plan.output.height > 0)
      this.host.stage.style.setProperty('--studio-aspect-value', String(plan.output.width / plan.output.height));
    const boxW = this.host.stage.clientWidth;
    const boxH = this.host.stage.clientHeight;
    const view = viewAt(plan, time);
    const { scale } = stageTransform(view, boxW, boxH);
    const offsetX = (boxW - view.width * scale) / 2 - view.x * scale;
    const offsetY = (boxH - view.height * scale) / 2 - view.y * scale;
    this.geometry = { offset: { x: offsetX, y: offsetY }, scale };
    const look = state.project.look;
    Object.assign(this.canvasStage.style, {
      width: `${plan.canvas.width}px`,
      height: `${plan.canvas.height}px`,
      background: plateBackground(look),
      transform: `translate(${offsetX}px, ${offsetY}px) scale(${scale})`,
    });
    this.paintPlate(look, plan);
    const cap = plan.capture;
    const whole = this.sourceFrame(plan);
    Object.assign(this.host.video.style, {
      position: 'absolute',
      ...videoPlacement(whole, cap, { x: offsetX, y: offsetY }, scale, look.kind === 'none' ? 0 : look.radius * scale),
      maxWidth: 'none',
      maxHeight: 'none',
      zIndex: '1',
      borderRadius: '0',
      objectFit: 'fill',
    });
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(boxW * ratio);
    const h = Math.round(boxH * ratio);
    if (this.overlay.width !== w || this.overlay.height !== h) {
      this.overlay.width = w;
      this.overlay.height = h;
    }
    const ctx = this.overlay.getContext('2d');
    if (!ctx) return;
    ctx.clearRect(0, 0, w, h);
    // Regions lie on the whole frame; only what the picture shows of them
    // is painted.
    ctx.save();
    ctx.beginPath();
    ctx.rect(
      (offsetX + cap.x * scale) * ratio,
      (offsetY + cap.y * scale) * ratio,
      cap.width * scale * ratio,
      cap.height * scale * ratio,
    );
    ctx.clip();
    this.paintRedactions(ctx, time, whole, scale * ratio, { x: offsetX * ratio, y: offsetY * ratio });
    ctx.restore();
    const viewW = view.width * scale * ratio;
    const viewH = view.height * scale * ratio;
    drawOverlays(
      ctx,
      {
        t: time,
        capture: cap,
        source: whole,
        scale: scale * ratio,
        offset: { x: offsetX * ratio, y: offsetY * ratio },
        output: plan.output,
        box: { width: viewW, height: viewH },
        cursor: cursorAt(plan, time),
      },
      state.project,
      state.loaded,
      this.shapes,
    );
    if (this.dragRect) {
      const [a, b] = this.dragRect;
      const sx = (v: number) => (offsetX + (whole.x + v * whole.width) * scale) * ratio;
      const sy = (v: number) => (offsetY + (whole.y + v * whole.height) * scale) * ratio;
      ctx.strokeStyle = '#fff';
      ctx.lineWidth = ratio;
      ctx.setLineDash([4 * ratio, 3 * ratio]);
      ctx.strokeRect(
        sx(Math.min(a[0], b[0])),
        sy(Math.min(a[1], b[1])),
        Math.abs(sx(b[0]) - sx(a[0])),
        Math.abs(sy(b[1]) - sy(a[1])),
      );
      ctx.setLineDash([]);
    }
  }

  // The whole source frame in the canvas, around the review's crop.
  private sourceFrame(plan: PreviewPlan): Rect {
    const source = this.state?.loaded?.source ?? { width: 0, height: 0 };
    return sourceFrameRect(plan.capture, cropBox(this.host.edit()), source);
  }

  // The plate under the video, repainted only when what it shows changed:
  // the look, the geometry, its resolution, the picture or (for `auto`)
  // the colour of the video frame.
  private paintPlate(look: Look, plan: PreviewPlan): void {
    if (this.zoomOf?.plan !== plan) this.zoomOf = { plan, zoom: largestZoom(plan) };
    const size = plateSize(plan.canvas, window.devicePixelRatio || 1, this.zoomOf.zoom);
    const automatic = look.kind === 'auto' ? this.frameColour() : undefined;
    let picture: HTMLImageElement | undefined;
    if (look.kind === 'image' && look.image) {
      const ref = look.image;
      if (!this.pictures.has(ref)) {
        this.pictures.set(ref, null);
        loadLookPicture(ref).then(
          (image) => {
            this.pictures.set(ref, image);
            this.paint();
          },
          () => {},
        );
      }
      picture = this.pictures.get(ref) ?? undefined;
    }
    // Looks are replaced, never changed, so the look is compared by identity
    // (its picture may be a long data address).
    const key = JSON.stringify([plan.canvas, plan.capture, size, automatic, picture !== undefined]);
    if (key === this.plateKey && look === this.plateLook) return;
    const ctx = this.plate.getContext('2d');
    if (!ctx) return;
    this.plateKey = key;
    this.plateLook = look;
    this.plate.width = size.width;
    this.plate.height = size.height;
    paintStudioPlate(ctx, look, studioPlateLayout(look, plan), size, { automatic, picture });
  }

  // The automatic colour of the shown frame's picture (the crop when there
  // is one), sampled once per crop when a frame is ready.
  private frameColour(): string | undefined {
    const video = this.host.video;
    if (video.readyState < 2 || video.videoWidth === 0) return this.autoColour?.colour;
    const crop = cropBox(this.host.edit()) ?? [0, 0, video.videoWidth, video.videoHeight];
    const key = crop.join(',');
    if (this.autoColour?.key === key) return this.autoColour.colour;
    const q = Math.min(1, 32 / Math.max(crop[2], crop[3], 1));
    const small = document.createElement('canvas');
    small.width = Math.max(1, Math.round(crop[2] * q));
    small.height = Math.max(1, Math.round(crop[3] * q));
    const g = small.getContext('2d', { willReadFrequently: true });
    if (!g) return undefined;
    g.drawImage(video, crop[0], crop[1], crop[2], crop[3], 0, 0, small.width, small.height);
    const colour = automaticColour(g.getImageData(0, 0, small.width, small.height));
    this.autoColour = { key, colour };
    return colour;
  }

  // Black-outs first, pixelated regions sampled from the frame with the
  // black-outs in it, then the black-outs again on top.
  private paintRedactions(
    ctx: CanvasRenderingContext2D,
    time: number,
    cap: Rect,
    scale: number,
    offset: { x: number; y: number },
  ): void {
    const regions = activeRegions(this.state?.project.redactions ?? [], time);
    if (regions.length === 0) return;
    const video = this.host.video;
    const place = (r: Redaction) =>
      [
        offset.x + (cap.x + r.rect[0] * cap.width) * scale,
        offset.y + (cap.y + r.rect[1] * cap.height) * scale,
        r.rect[2] * cap.width * scale,
        r.rect[3] * cap.height * scale,
      ] as const;
    const blackouts = regions.filter((r) => r.mode === 'blackout');
    const paintBlack = () => {
      ctx.fillStyle = '#000';
      for (const r of blackouts) ctx.fillRect(...place(r));
    };
    paintBlack();
    const pixelated = regions.filter((r) => r.mode === 'pixelate');
    const vw = video.videoWidth;
    const vh = video.videoHeight;
    if (pixelated.length > 0 && vw > 0 && vh > 0 && video.readyState >= 2) {
      const cell = pixelCell(vw, vh);
      const frame = (this.frameCanvas ??= document.createElement('canvas'));
      frame.width = Math.max(1, Math.ceil(vw / cell)) * CELL_SAMPLES;
      frame.height = Math.max(1, Math.ceil(vh / cell)) * CELL_SAMPLES;
      const f = frame.getContext('2d');
      if (f) {
        // A smoothed downscale with the black-outs in it.
        f.imageSmoothingEnabled = true;
        f.drawImage(video, 0, 0, frame.width, frame.height);
        f.fillStyle = '#000';
        for (const r of blackouts)
          f.fillRect(
            r.rect[0] * frame.width,
            r.rect[1] * frame.height,
            r.rect[2] * frame.width,
            r.rect[3] * frame.height,
          );
        const kx = frame.width / vw;
        const ky = frame.height / vh;
        const sx = (cap.width * scale) / vw;
        const sy = (cap.height * scale) / vh;
        const ox = offset.x + cap.x * scale;
        const oy = offset.y + cap.y * scale;
        for (const r of pixelated) {
          const cells = pixelCells(r.rect, vw, vh);
          // Smaller than one cell on a side: blacked out instead.
          if (!cells) {
            ctx.fillStyle = '#000';
            ctx.fillRect(...place(r));
            continue;
          }
          const cols = new Set(cells.map((c) => c.x)).size;
          const rows = cells.length / cols;
          const samples = (this.cellCanvas ??= document.createElement('canvas'));
          samples.width = cols * CELL_SAMPLES;
          samples.height = rows * CELL_SAMPLES;
          const g = samples.getContext('2d', { willReadFrequently: true });
          if (!g) continue;
          g.imageSmoothingEnabled = true;
          cells.forEach((c, i) =>
            g.drawImage(
              frame,
              c.x * kx,
              c.y * ky,
              c.width * kx,
              c.height * ky,
              (i % cols) * CELL_SAMPLES,
              Math.floor(i / cols) * CELL_SAMPLES,
              CELL_SAMPLES,
              CELL_SAMPLES,
            ),
          );
          const colours = averageCells(g.getImageData(0, 0, samples.width, samples.height).data, cols, rows);
          cells.forEach((c, i) => {
            const [red, green, blue] = colours[i];
            ctx.fillStyle = `rgb(${red}, ${green}, ${blue})`;
            // Whole device pixels, so neighbouring cells leave no seam.
            const left = Math.round(ox + c.x * sx),
              top = Math.round(oy + c.y * sy);
            ctx.fillRect(
              left,
              top,
              Math.round(ox + (c.x + c.width) * sx) - left,
              Math.round(oy + (c.y + c.height) * sy) - top,
            );
          });
        }
      }
    }
    paintBlack();
  }

  // Drawing mode: a press inside the selected region while it shows moves
  // it; otherwise a dragged rectangle is offered to `made` on release.
  draw(
    selected: () => Redaction | null,
    made: (a: [number, number], b: [number, number]) => void,
    moved: (dx: number, dy: number) => void,
    onEnd: () => void,
  ): () => void {
    const overlay = this.overlay;
    let ended = false;
    const toSource = (e: PointerEvent): [number, number] | null => {
      const plan = this.state?.plan;
      if (!plan || !this.geometry) return null;
      const box = overlay.getBoundingClientRect();
      const { offset, scale } = this.geometry;
      const whole = this.sourceFrame(plan);
      return [
        ((e.clientX - box.left - offset.x) / scale - whole.x) / whole.width,
        ((e.clientY - box.top - offset.y) / scale - whole.y) / whole.height,
      ];
    };
    const inside = (p: [number, number]) => p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1;
    let start: [number, number] | null = null;
    let moving = false;
    const down = (e: PointerEvent) => {
      const p = toSource(e);
      if (!p || !inside(p)) return;
      overlay.setPointerCapture(e.pointerId);
      const r = selected();
      const t = this.host.video.currentTime;
      moving =
        !!r &&
        t >= r.start &&
        t < r.end &&
        p[0] >= r.rect[0] &&
        p[0] <= r.rect[0] + r.rect[2] &&
        p[1] >= r.rect[1] &&
        p[1] <= r.rect[1] + r.rect[3];
      start = p;
    };
    const move = (e: PointerEvent) => {
      const p = toSource(e);
      if (!start || !p) return;
      if (moving) {
        moved(p[0] - start[0], p[1] - start[1]);
        start = p;
      } else {
        this.dragRect = [start, p];
        this.paint();
      }
    };
    const up = (e: PointerEvent) => {
      const p = toSource(e);
      const from = start;
      start = null;
      this.dragRect = null;
      if (!from || !p || moving) {
        moving = false;
        this.paint();
        return;
      }
      end();
      made(from, p);
    };
    const end = () => {
      if (ended) return;
      ended = true;
      this.dragRect = null;
      overlay.style.pointerEvents = '';
      overlay.style.cursor = '';
      overlay.removeEventListener('pointerdown', down);
      overlay.removeEventListener('pointermove', move);
      overlay.removeEventListener('pointerup', up);
      this.paint();
      onEnd();
    };
    overlay.style.pointerEvents = 'auto';
    overlay.style.cursor = 'crosshair';
    overlay.addEventListener('pointerdown', down);
    overlay.addEventListener('pointermove', move);
    overlay.addEventListener('pointerup', up);
    return end;
  }

  get showing(): boolean {
    return this.attached.value;
  }

  // Waits for one click on the picture; Esc or `cancel` ends it without a point.
  pick(onPoint: (point: [number, number]) => void, onEnd: () => void): () => void {
    const overlay = this.overlay;
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      overlay.style.pointerEvents = '';
      overlay.style.cursor = '';
      overlay.removeEventListener('click', click);
      document.removeEventListener('keydown', key, true);
      onEnd();
    };
    const click = (e: MouseEvent) => {
      const plan = this.state?.plan;
      if (!plan || !this.geometry) return;
      const box = overlay.getBoundingClientRect();
      const point = previewPointToSource(
        e.clientX - box.left,
        e.clientY - box.top,
        this.geometry.offset,
        this.geometry.scale,
        plan.capture,
        this.sourceFrame(plan),
      );
      if (!point) return;
      end();
      onPoint(point);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      end();
    };
    overlay.style.pointerEvents = 'auto';
    overlay.style.cursor = 'crosshair';
    overlay.addEventListener('click', click);
    document.addEventListener('keydown', key, true);
    return end;
  }

  private restore(): void {
    this.attached.value = false;
    this.host.video.setAttribute('style', this.home.style);
    this.box.remove();
    this.overlay.remove();
    this.host.stage.style.position = this.stagePosition;
    this.host.stage.style.overflow = this.home.overflow;
    this.host.stage.classList.remove('studio-stage-on');
    this.host.stage.style.removeProperty('--studio-aspect');
    this.host.stage.style.removeProperty('--studio-aspect-value');
  }

  detach(): void {
    cancelAnimationFrame(this.frame);
    this.resize.disconnect();
    for (const name of ['seeked', 'pause', 'timeupdate', 'loadedmetadata'])
      this.host.video.removeEventListener(name, this.onVideo);
    this.host.video.removeEventListener('play', this.loop);
    if (this.box.isConnected) this.restore();
  }
}

function typingInto(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName));
}

function Panel({
  c,
  host,
  subscribe,
  preview,
}: {
  c: StudioController;
  host: StudioPanelHost;
  subscribe: (f: (s: StudioState) => void) => void;
  preview: LivePreview;
}) {
  const [state, setState] = useState(c.state);
  useEffect(() => subscribe(setState), []);
  return <Sections state={state} c={c} host={host} preview={preview} />;
}

function ExportView({
  c,
  host,
  subscribe,
}: {
  c: StudioController;
  host: StudioPanelHost;
  subscribe: (f: (s: StudioState) => void) => void;
}) {
  const [state, setState] = useState(c.state);
  useEffect(() => subscribe(setState), []);
  return <ExportRow state={state} c={c} host={host} />;
}

function LaneView({
  c,
  host,
  subscribe,
  preview,
}: {
  c: StudioController;
  host: StudioPanelHost;
  subscribe: (f: (s: StudioState) => void) => void;
  preview: LivePreview;
}) {
  const [state, setState] = useState(c.state);
  const [time, setTime] = useState(host.video.currentTime);
  useEffect(() => subscribe(setState), []);
  useEffect(() => {
    const tick = () => setTime(host.video.currentTime);
    host.video.addEventListener('timeupdate', tick);
    host.video.addEventListener('seeked', tick);
    return () => {
      host.video.removeEventListener('timeupdate', tick);
      host.video.removeEventListener('seeked', tick);
    };
  }, []);
  return <Lane state={state} c={c} host={host} time={time} preview={preview} />;
}

// The separate tracks read through the media scheme into blobs (the
// player reads no custom scheme), played through the page's audio graph.
function browserSoundHost(id: string): SoundHost {
  return {
    fetchTrack: async (track) =>
      URL.createObjectURL(await loadMediaBlob(`${convertFileSrc(id, 'quillex-media')}?${TRACK_QUERY[track]}`)),
    element: (address) => {
      const audio = new Audio(address);
      audio.preload = 'auto';
      return audio;
    },
    graph: () => new AudioContext() as unknown as SoundGraph,
    release: (address) => URL.revokeObjectURL(address),
  };
}

export function mountStudioPanel(host: StudioPanelHost): StudioPanelHandle {
  const listeners = new Set<(s: StudioState) => void>();
  const preview = new LivePreview(host);
  let sound: PreviewSound | null = null;
  const updateSound = (state: StudioState) => {
    const tracks = state.loaded?.audio;
    const on = preview.open && state.phase === 'ready';
    // The tracks are read only once the panel is first opened.
    if (!sound && on && tracks && (tracks.mic || tracks.system)) {
      sound = new PreviewSound(host.video, browserSoundHost(host.id));
      void sound.load(tracks);
    }
    sound?.setGains(state.project.audio);
    sound?.setActive(on);
  };
  const controller = createStudioController(
    { invoke: invoke as StudioEnvironment['invoke'], listen, confirm: confirmQuestion },
    host.id,
    () => host.edit(),
    (state) => {
      for (const f of listeners) f(state);
      preview.update(state);
      updateSound(state);
      host.onUpdate?.(state);
    },
  );
  const subscribe = (f: (s: StudioState) => void) => {
    listeners.add(f);
    f(controller.state);
  };
  const onKey = (e: KeyboardEvent) => {
    if (!preview.open) return;
    if ((e.key !== 'z' && e.key !== 'Z') || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey || typingInto(e.target))
      return;
    if (controller.state.phase !== 'ready') return;
    e.preventDefault();
    controller.addZoom(host.video.currentTime);
  };
  document.addEventListener('keydown', onKey);
  const draw = () => {
    render(<Panel c={controller} host={host} subscribe={subscribe} preview={preview} />, host.container);
    render(<LaneView c={controller} host={host} subscribe={subscribe} preview={preview} />, host.lane);
    render(<ExportView c={controller} host={host} subscribe={subscribe} />, host.exports);
  };
  draw();
  // The panel follows a language change of its window at once.
  const stopFollowing = onLanguageApplied(draw);
  void controller.load();
  return {
    editChanged: () => controller.editChanged(),
    setOpen(open) {
      preview.open = open;
      host.container.hidden = !open;
      host.lane.hidden = !open;
      preview.update(controller.state);
      updateSound(controller.state);
    },
    setCropping(cropping) {
      preview.cropping = cropping;
      preview.update(controller.state);
    },
    exportPlain: (ask) => controller.exportPlain(ask),
    flush: () => controller.flush(),
    async unmount() {
      stopFollowing();
      document.removeEventListener('keydown', onKey);
      listeners.clear();
      preview.detach();
      sound?.dispose();
      render(null, host.container);
      render(null, host.lane);
      render(null, host.exports);
      await controller.close();
    },
  };
}
