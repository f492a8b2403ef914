// The review's crop row and crop drawing, its markers-and-stills row and its
// click marks: views over crop.ts and points.ts.
import type { CommandAnswer, CommandArgs, CommandCall } from '../bridge/shell';
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, listen, translate, type TextKey } from '../bridge';
import { ASPECTS, shownRect, toSourcePoint, type Aspect, type Point, type Size } from './crop';
import { formatTime, type Crop, type TimelineRange } from './model';
import { NumberInput } from '../view/number-input';
import {
  clickMarks,
  latestReads,
  navigableClicks,
  pressTimes,
  readPoints,
  stepClick,
  stepPoint,
  type ListedPoint,
  type ReviewPoint,
} from './points';

// The markers row's commands, each with its own arguments.
export type MarkCommand = 'open_recording_still' | 'delete_recording_marker' | 'export_recording_guide';
export type MarkRun = <K extends MarkCommand>(command: K, args: CommandArgs[K], after?: () => void) => Promise<void>;

const t = (key: TextKey, values?: Record<string, string | number>) => translate(key, values);

// The recording's points, read at mount and on every timeline change; an
// answer of an older read is dropped.
export function useReviewPoints(
  id: string,
  onError: (error: unknown) => void,
): {
  points: ReviewPoint[];
  reload: () => void;
} {
  const [points, setPoints] = useState<ReviewPoint[]>([]);
  const reads = useRef(latestReads());
  const reload = () => {
    const ticket = reads.current.begin();
    invoke('recording_review_points', { id }).then(
      (answer) => {
        if (reads.current.current(ticket)) setPoints(readPoints(answer));
      },
      (error) => reads.current.current(ticket) && onError(error),
    );
  };
  useEffect(() => {
    reload();
    let stop: (() => void) | null = null;
    let gone = false;
    void listen('recording-timeline-changed', () => reload()).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [id]);
  return { points, reload };
}

// The pointer track's presses of a video (seconds), read once.
export function usePresses(id: string, video: boolean, duration: number): number[] {
  const [answer, setAnswer] = useState<CommandAnswer['recording_pointer_track']>(null);
  useEffect(() => {
    if (!video) return;
    let gone = false;
    invoke('recording_pointer_track', { id }).then(
      (a) => !gone && setAnswer(a),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [id, video]);
  return pressTimes(answer, duration);
}

const at = (time: number, duration: number) => `${duration > 0 ? (time / duration) * 100 : 0}%`;

// Ticks over the range strip: clicks (hatched in deleted ranges) and points.
export function StripMarks({
  presses,
  listed,
  ranges,
  duration,
}: {
  presses: number[];
  listed: ListedPoint[];
  ranges: TimelineRange[];
  duration: number;
}) {
  return (
    <div class="review-marks" aria-hidden="true">
      {clickMarks(presses, ranges).map((m) => (
        <span class={m.kept ? 'click' : 'click deleted'} style={{ left: at(m.time, duration) }} />
      ))}
      {listed.map((p) => (
        <span class={p.isStill ? 'point still' : 'point'} style={{ left: at(p.time, duration) }} />
      ))}
    </div>
  );
}

export function ClickNav({
  presses,
  ranges,
  time,
  seek,
}: {
  presses: number[];
  ranges: TimelineRange[];
  time: number;
  seek: (to: number) => void;
}) {
  const steps = navigableClicks(clickMarks(presses, ranges));
  const previous = stepClick(steps, time, -1);
  const next = stepClick(steps, time, 1);
  if (presses.length === 0) return null;
  return (
    <div class="review-clicks">
      <button type="button" disabled={previous === null} onClick={() => previous !== null && seek(previous)}>
        {t('review.previousClick')}
      </button>
      <button type="button" disabled={next === null} onClick={() => next !== null && seek(next)}>
        {t('review.nextClick')}
      </button>
    </div>
  );
}

export function MarkersRow({
  id,
  points,
  listed,
  selected,
  time,
  select,
  reload,
  say,
}: {
  id: string;
  points: ReviewPoint[];
  listed: ListedPoint[];
  selected: string | null;
  time: number;
  select: (point: ListedPoint | null) => void;
  reload: () => void;
  say: (result: unknown, failed: boolean) => void;
}) {
  if (points.length === 0) return null;
  const chosen = listed.find((p) => p.id === selected) ?? null;
  const previous = stepPoint(listed, selected, time, -1);
  const next = stepPoint(listed, selected, time, 1);
  const run: MarkRun = (command, args, after) =>
    (invoke as CommandCall<typeof command>)(command, args).then(
      (answer) => {
        after?.();
        if (command === 'export_recording_guide') say(answer, false);
      },
      (error) => say(error, true),
    );
  return (
    <div class="review-points">
      <button type="button" disabled={!previous} onClick={() => select(previous)}>
        {t('review.previousPoint')}
      </button>
      <button type="button" disabled={!next} onClick={() => select(next)}>
        {t('review.nextPoint')}
      </button>
      <select
        aria-label={t('review.points')}
        value={selected ?? ''}
        onChange={(e) => select(listed.find((p) => p.id === (e.target as HTMLSelectElement).value) ?? null)}
      >
        <option value="" />
        {listed.map((p) => (
          <option value={p.id}>
            {`${formatTime(p.preview)} · ${t(p.isStill ? 'review.linkedStill' : 'review.marker')}`}
          </option>
        ))}
      </select>
      <button
        type="button"
        disabled={!chosen?.isStill}
        onClick={() => chosen && void run('open_recording_still', { id, pointId: chosen.id })}
      >
        {t('review.openStill')}
      </button>
      <button
        type="button"
        disabled={!chosen || chosen.isStill}
        onClick={() =>
          chosen &&
          void run('delete_recording_marker', { id, pointId: chosen.id }, () => {
            select(null);
            reload();
          })
        }
      >
        {t('review.deleteMarker')}
      </button>
      {points.some((p) => p.isStill) && (
        <button type="button" onClick={() => void run('export_recording_guide', { id })}>
          {t('review.exportGuide')}
        </button>
      )}
    </div>
  );
}

type Inputs = Record<keyof Crop, string | number>;

const sameCrop = (a: Crop | null, b: Crop | null) =>
  a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height);

// Aspect, X, Y, width, height and "Reset area"; `step` and `least` follow the
// media (2 for video, 1 for images) and only steer the arrows: the view
// takes any whole number typed (a video crop is rounded to even edges) and
// may show an odd frame size, so the fields never refuse what they show.
// `inputs` hears every committed edit of a field. Where the view says why a
// value is refused (`saysRefusal`, the image crop) the typed values stay in
// the fields until the crop itself changes, so they can be seen and mended;
// elsewhere a refused value gives way to the crop the view keeps.
export function CropRow({
  crop,
  full,
  aspect,
  setAspect,
  inputs,
  reset,
  step,
  saysRefusal = false,
}: {
  crop: Crop | null;
  full: Size;
  aspect?: Aspect;
  setAspect?: (a: Aspect) => void;
  inputs: (values: Inputs) => void;
  reset: () => void;
  step: number;
  saysRefusal?: boolean;
}) {
  // The draft names the crop it was typed over and is read only while that
  // crop holds (an effect clearing it would come after the next paint and
  // could take back a value typed meanwhile).
  const [draft, setDraft] = useState<{ over: Crop | null; values: Inputs } | null>(null);
  const typing = draft && sameCrop(draft.over, crop) ? draft.values : null;
  if (draft && !typing) setDraft(null);
  const kept: Inputs = crop ?? { x: 0, y: 0, ...full };
  const shown: Inputs = typing ?? kept;
  const field = (key: keyof Crop, label: string, least: number) => (
    <label>
      {label}
      {saysRefusal ? (
        <NumberInput
          step={step}
          min={least}
          value={String(shown[key])}
          stands={Number(shown[key])}
          onChange={(e) => {
            const typed = { ...shown, [key]: (e.target as HTMLInputElement).value };
            setDraft({ over: crop, values: typed });
            inputs(typed);
          }}
        />
      ) : (
        <NumberInput
          step={step}
          min={least}
          value={Number(kept[key])}
          onCommit={(text) => inputs({ ...kept, [key]: text })}
        />
      )}
    </label>
  );
  return (
    <div class="review-crop">
      {aspect && setAspect && (
        <label>
          {t('editor.backgroundRatio')}
          <select value={aspect} onChange={(e) => setAspect((e.target as HTMLSelectElement).value as Aspect)}>
            {ASPECTS.map((a) => (
              <option value={a}>{a === 'free' ? t('editor.backgroundFree') : a}</option>
            ))}
          </select>
        </label>
      )}
      {field('x', 'X', 0)}
      {field('y', 'Y', 0)}
      {field('width', t('editor.sizeWidth'), step)}
      {field('height', t('editor.sizeHeight'), step)}
      <button type="button" onClick={reset}>
        {t('review.resetArea')}
      </button>
    </div>
  );
}

// Drawing a crop with the pointer over a shown picture. `fromDrag` turns
// the two pixel positions into a crop; a drag is drawn once per animation
// frame, and a cancelled one (Escape or a lost pointer) restores the crop
// it started from.
export function CropOverlay({
  natural,
  crop,
  setCrop,
  fromDrag,
}: {
  natural: Size;
  crop: Crop | null;
  setCrop: (c: Crop | null) => void;
  fromDrag: (a: Point, b: Point) => Crop | null;
}) {
  const layer = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<Size>({ width: 0, height: 0 });
  const drag = useRef<{ from: Point; before: Crop | null; frame: number; moved: boolean } | null>(null);
  useEffect(() => {
    const element = layer.current!;
    const measure = () => setBox({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);
  const point = (e: PointerEvent) => {
    const r = layer.current!.getBoundingClientRect();
    return toSourcePoint(
      { x: e.clientX, y: e.clientY },
      { left: r.left, top: r.top, width: r.width, height: r.height },
      natural,
    );
  };
  const end = (cancelled: boolean) => {
    const running = drag.current;
    if (!running) return;
    cancelAnimationFrame(running.frame);
    drag.current = null;
    if (cancelled) setCrop(running.before);
  };
  useEffect(() => {
    const key = (e: KeyboardEvent) => e.key === 'Escape' && drag.current && end(true);
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, []);
  const rect = crop && shownRect(crop, box, natural);
  return (
    <div
      ref={layer}
      class="review-crop-layer"
      onPointerDown={(e) => {
        layer.current!.setPointerCapture?.(e.pointerId);
        drag.current = { from: point(e), before: crop, frame: 0, moved: false };
      }}
      onPointerMove={(e) => {
        const running = drag.current;
        if (!running) return;
        const to = point(e);
        running.moved = true;
        cancelAnimationFrame(running.frame);
        running.frame = requestAnimationFrame(() => setCrop(fromDrag(running.from, to)));
      }}
      onPointerUp={(e) => {
        const running = drag.current;
        if (!running) return;
        // A press without a drag draws nothing and keeps the crop.
        const to = point(e);
        end(!running.moved);
        if (running.moved) setCrop(fromDrag(running.from, to));
      }}
      onPointerCancel={() => end(true)}
    >
      {rect && (
        <span
          class="review-crop-rect"
          style={{ left: `${rect.x}px`, top: `${rect.y}px`, width: `${rect.width}px`, height: `${rect.height}px` }}
        />
      )}
    </div>
  );
}
