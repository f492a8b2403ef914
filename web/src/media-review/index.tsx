// The media review view in place of the gallery: a recording, read through
// the media scheme a window at a time (WebKit's player reads no custom
// scheme), plays and is trimmed into ranges, with its speed and volume; frames
// and GIFs are saved from it. Images are saved or copied as they are, GIFs
// copied as files.
import { render } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  convertFileSrc,
  invoke,
  isShell,
  onLanguageApplied,
  openChannel,
  readFailure,
  translate,
  type Message,
  type TextKey,
} from '../bridge';
import type { HistoryEntry, MediaKind } from '../gallery/model';
import {
  buildEdit,
  canDelete,
  canSplit,
  editedLength,
  estimateMegabytes,
  fileName,
  formatTime,
  GIF_FPS,
  GIF_MAX_FRAMES,
  GIF_MAX_HEIGHT,
  GIF_MAX_SECONDS,
  gifEstimate,
  gifProgress,
  gifToken,
  gifWidthChoice,
  gifWidths,
  initialRanges,
  playStart,
  rangeIndexAt,
  RATES,
  setKept,
  splitAt,
  type Crop,
  type GifLimit,
  type TimelineRange,
} from './model';
import type { MediaPlayback } from './media-player';
import { useStudioPanel } from '../studio/review-hook';
import { activeRegions, redactFrame } from '../studio/redaction';
import { studioErrorText } from '../studio/errors';
import { DRAWING_TOOLS } from '../editor/tools';
import {
  fitAspect,
  imageCropFromDrag,
  imageCropFromInputs,
  imageTooLarge,
  OUTPUT_SCALES,
  outputSize,
  videoCropFromDrag,
  videoCropFromInputs,
  ZOOMS,
  type Aspect,
  type Zoom,
} from './crop';
import { ClickNav, CropOverlay, CropRow, MarkersRow, StripMarks, usePresses, useReviewPoints } from './marks-view';
import {
  clickMarks,
  listedPoints,
  navigableClicks,
  reviewKey,
  splitPosition,
  stepClick,
  stepPoint,
  type ListedPoint,
} from './points';
import { useSharePage } from './share-dialog';
import { offersSharePage } from './share-page';
import '../styles/media-review.css';

const t = (key: TextKey, values?: Record<string, string | number>) => translate(key, values);

// A notice's text is made as it is drawn, so a notice shown while the
// language changes is read again in the new one (a text that came made, as
// the share dialog's, stays as it came).
type Notice = { text: Message; error: boolean } | null;

// What refuses a GIF: the limit it would pass, or (for the back end's
// refusal, which names none) the limits as a whole.
export function gifLimitText(limit: GifLimit | null): string {
  switch (limit) {
    case 'length':
      return t('review.gifTooLong', { seconds: GIF_MAX_SECONDS });
    case 'frames':
      return t('review.gifTooManyFrames', { frames: GIF_MAX_FRAMES });
    case 'pixels':
      return t('review.gifTooManyPixels');
    case 'height':
      return t('review.gifTooTall', { height: GIF_MAX_HEIGHT });
    default:
      return t('review.gifLimit');
  }
}

// The notice line's text of a failed command.
export function reviewErrorText(error: unknown): string {
  const raw = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  switch (readFailure(raw).code) {
    case 'review_invalid_edit':
      return t('review.invalidEdit');
    case 'review_export_failed':
      return t('review.exportFailed');
    case 'review_ffmpeg':
    case 'gif_ffmpeg':
      return t('rec.ffmpegMissing');
    case 'gif_limit':
      return gifLimitText(null);
    case 'gif_failed':
      return t('review.gifFailed');
    case 'recording_timeline_unavailable':
      return t('media.loadFailed');
    case 'recording_still_unavailable':
      return t('review.stillUnavailable');
  }
  return t('review.failed', { error: raw });
}

function savedNotice(path: unknown): Notice {
  if (typeof path !== 'string') return { text: () => t('app.saveCancelled'), error: false };
  return { text: () => t('rec.savedTo', { path: fileName(path) }), error: false };
}

async function canvasPng(canvas: HTMLCanvasElement): Promise<ArrayBuffer> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('review_export_failed');
  return blob.arrayBuffer();
}

// The crop of a picture, at its own size.
function cut(source: CanvasImageSource, area: Crop, size: { width: number; height: number } = area): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  canvas.getContext('2d')!.drawImage(source, area.x, area.y, area.width, area.height, 0, 0, size.width, size.height);
  return canvas;
}

function drawn(source: CanvasImageSource, width: number, height: number): HTMLCanvasElement {
  return cut(source, { x: 0, y: 0, width, height });
}

interface Props {
  entry: Pick<HistoryEntry, 'id' | 'location'>;
  kind: MediaKind;
  back: () => void;
}

function Recording({
  entry,
  kind,
  busy,
  setBusy,
  say,
  setMeta,
}: Props & {
  busy: boolean;
  setBusy: (b: boolean) => void;
  say: (n: Notice) => void;
  setMeta: (text: string) => void;
}) {
  const player = useRef<HTMLVideoElement>(null);
  const [stage, studioBox, studioLane, studioExports] = [
    useRef<HTMLDivElement>(null),
    useRef<HTMLDivElement>(null),
    useRef<HTMLDivElement>(null),
    useRef<HTMLSpanElement>(null),
  ];
  const [ranges, setRanges] = useState<TimelineRange[] | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0, duration: 0 });
  const [time, setTime] = useState(0);
  const [rate, setRate] = useState(1);
  const [volume, setVolume] = useState(100);
  const [gifOpen, setGifOpen] = useState(false);
  const [gifWidth, setGifWidth] = useState<number | null>(null);
  const [fps, setFps] = useState<number>(15);
  const [gifRun, setGifRun] = useState<{ token: string; percent: number | null; cancellable: boolean } | null>(null);
  const [gifSaved, setGifSaved] = useState<string | null>(null);
  const token = useRef<string | null>(null);
  const video = kind === 'video';
  const [playing, setPlaying] = useState(false);
  const [muted, setMuted] = useState(false);
  const [cropOn, setCropOn] = useState(false);
  const [crop, setCrop] = useState<Crop | null>(null);
  const [aspect, setAspect] = useState<Aspect>('free');
  const [selected, setSelected] = useState<string | null>(null);
  const { points, reload } = useReviewPoints(entry.id, (error) =>
    say({ text: () => reviewErrorText(error), error: true }),
  );
  const presses = usePresses(entry.id, video, size.duration);

  useEffect(() => {
    // A recording plays a window of its fragments at a time, never read whole.
    let playback: MediaPlayback | null = null;
    let gone = false;
    import('./media-player')
      .then(({ playMedia, WHOLE_LIMIT }) => {
        if (gone) return;
        playback = playMedia(player.current!, convertFileSrc(entry.id, 'quillex-media'), {
          onError: () => say({ text: () => t('media.loadFailed'), error: true }),
          wholeLimit: video ? WHOLE_LIMIT : Infinity,
        });
      })
      .catch(() => {
        if (!gone) say({ text: () => t('media.loadFailed'), error: true });
      });
    return () => {
      gone = true;
      playback?.close();
      // Closing the view stops a running GIF export.
      if (token.current) void invoke('cancel_review_gif', { token: token.current }).catch(() => {});
    };
  }, [entry.id]);

  function loaded() {
    const media = player.current!;
    const made = initialRanges(media.duration);
    if (!made) return say({ text: () => t('media.loadFailed'), error: true });
    setSize({ width: media.videoWidth || 0, height: media.videoHeight || 0, duration: media.duration });
    setMeta(formatTime(media.duration));
    setRanges(made);
  }

  function tick() {
    const media = player.current;
    if (!media || !ranges) return;
    setTime(media.currentTime);
    if (media.paused) return;
    const next = playStart(ranges, media.currentTime);
    const last = ranges.filter((r) => r.kept).at(-1);
    if (last && media.currentTime >= last.end) media.pause();
    else if (next > media.currentTime) media.currentTime = next;
  }

  // While playing, every animation frame moves the playhead past deleted
  // ranges (a time update comes only a few times a second).
  useEffect(() => {
    if (!playing) return;
    let frame = requestAnimationFrame(function step() {
      tick();
      frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [playing, ranges]);

  function seek(to: number) {
    const media = player.current!;
    media.pause();
    media.currentTime = to;
    setTime(to);
  }

  // The crop is what every export of a video gets: the edit carries it, the
  // GIF's widths and height follow it, and a saved frame is cut to it.
  const area = video ? crop : null;
  // A muted review exports no sound, as it plays none; the slider keeps its
  // place for when the sound comes back.
  const edit = ranges ? buildEdit(ranges, size, { volume: muted ? 0 : volume / 100, rate, crop: area }) : null;
  const studio = useStudioPanel(
    video,
    entry.id,
    { player, stage, box: studioBox, lane: studioLane, exports: studioExports },
    edit,
    busy,
    cropOn,
  );
  const length = ranges ? editedLength(ranges, rate) : 0;
  const picture = area ?? size;
  const widths = useMemo(() => gifWidths(picture.width), [picture.width]);
  const width = gifWidthChoice(widths, gifWidth);
  const estimate = gifEstimate(length, width, fps, picture);
  const listed = ranges ? listedPoints(points, ranges, rate) : [];
  const chosen = listed.find((p) => p.id === selected) ?? null;

  function goToPoint(point: ListedPoint | null) {
    setSelected(point?.id ?? null);
    if (point) seek(point.time);
  }

  // "[" and "]" step between points, "{" and "}" between clicks.
  useEffect(() => {
    const press = (e: KeyboardEvent) => {
      if (!ranges || busy || gifRun) return;
      const active = document.activeElement as HTMLElement | null;
      const action = reviewKey(
        { key: e.key, metaKey: e.metaKey, ctrlKey: e.ctrlKey, altGraph: e.getModifierState?.('AltGraph') ?? false },
        active && {
          tagName: active.tagName,
          type: (active as HTMLInputElement).type,
          isContentEditable: active.isContentEditable,
        },
      );
      if (!action) return;
      const now = player.current?.currentTime ?? time;
      if (action === 'previousPoint' || action === 'nextPoint') {
        const point = stepPoint(listed, selected, now, action === 'nextPoint' ? 1 : -1);
        if (point) goToPoint(point);
      } else if (video) {
        const to = stepClick(navigableClicks(clickMarks(presses, ranges)), now, action === 'nextClick' ? 1 : -1);
        if (to !== null) seek(to);
      } else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', press);
    return () => window.removeEventListener('keydown', press);
  });

  async function saveFrame() {
    const media = player.current!;
    media.pause();
    setBusy(true);
    say({ text: () => t('review.preparing'), error: false });
    try {
      const frame = drawn(media, media.videoWidth, media.videoHeight);
      // The regions the studio hides at this moment are hidden in the frame too.
      const regions = activeRegions(studio.redactions(), media.currentTime);
      if (regions.length > 0) {
        const context = frame.getContext('2d')!;
        const pixels = context.getImageData(0, 0, frame.width, frame.height);
        redactFrame(pixels.data, frame.width, frame.height, regions);
        context.putImageData(pixels, 0, 0);
      }
      const png = await canvasPng(area ? cut(frame, area) : frame);
      say(savedNotice(await invoke('save_review_frame', png, { headers: { 'quillex-review-id': entry.id } })));
    } catch (error) {
      say({ text: () => reviewErrorText(error), error: true });
    } finally {
      setBusy(false);
    }
  }

  async function saveClip(ask: boolean) {
    if (!edit) return;
    const plain = studio.exportPlain(ask);
    if (plain) {
      say({ text: () => t('review.preparing'), error: false });
      try {
        say(savedNotice(await plain));
      } catch (error) {
        say({ text: () => studioErrorText(error), error: true });
      }
      return;
    }
    player.current?.pause();
    setBusy(true);
    say({ text: () => t('review.preparing'), error: false });
    try {
      await studio.flush();
      say(savedNotice(await invoke('export_review_clip', { id: entry.id, edit, ask })));
    } catch (error) {
      say({ text: () => reviewErrorText(error), error: true });
    } finally {
      setBusy(false);
    }
  }

  async function exportGif(ask: boolean) {
    if (!edit || !estimate.allowed) return;
    const made = gifToken();
    token.current = made;
    setGifRun({ token: made, percent: null, cancellable: false });
    setGifSaved(null);
    const channel = openChannel((message) => {
      const progress = gifProgress(Number(message));
      setGifRun(
        (run) =>
          run &&
          (progress.kind === 'cancellable'
            ? { ...run, cancellable: true, percent: 0 }
            : progress.kind === 'percent'
              ? { ...run, percent: progress.value }
              : { ...run, percent: null }),
      );
    });
    try {
      const path = await invoke('export_review_gif', {
        id: entry.id,
        edit,
        options: { width, height: estimate.height, fps },
        ask,
        token: made,
        progress: channel,
      });
      say(savedNotice(path));
      if (path !== null) setGifSaved(path);
    } catch (error) {
      say({ text: () => reviewErrorText(error), error: true });
    } finally {
      channel.close();
      token.current = null;
      setGifRun(null);
    }
  }

  async function cancelGif() {
    if (!gifRun) return;
    setGifRun({ ...gifRun, cancellable: false });
    const cancelled = await invoke('cancel_review_gif', { token: gifRun.token }).catch(() => false);
    if (cancelled !== true) setGifRun((run) => run && { ...run, cancellable: true });
  }

  async function copyGif(location: string) {
    try {
      await invoke('copy_review_gif', { location });
      say({ text: () => t('review.fileCopied'), error: false });
    } catch (error) {
      say({ text: () => reviewErrorText(error), error: true });
    }
  }

  const share = useSharePage(entry.id, {
    setBusy,
    notify: (text, error) => say({ text, error }),
    failed: (error) => say({ text: () => reviewErrorText(error), error: true }),
    exportLocally: async () => {
      setBusy(true);
      say({ text: () => t('review.preparing'), error: false });
      try {
        say(savedNotice(await invoke('export_share_page', { id: entry.id })));
      } catch (error) {
        say({ text: () => reviewErrorText(error), error: true });
      } finally {
        setBusy(false);
      }
    },
  });

  // A video's exports wait for the studio's load (its redaction regions go
  // into frames and copies) and for a studio export to end.
  const exportsOff = video && (!studio.ready || studio.exporting);
  const index = ranges ? rangeIndexAt(ranges, time) : -1;
  const current = ranges?.[index];
  const Player = video ? 'video' : 'audio';
  return (
    <>
      <fieldset class="review-work" disabled={busy || !ranges || gifRun !== null}>
        <div class="review-stage" ref={stage}>
          <Player
            ref={player}
            class="review-player"
            controls
            preload="metadata"
            onLoadedMetadata={loaded}
            onTimeUpdate={tick}
            onSeeked={tick}
            onPlay={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
            onError={() => say({ text: () => t('media.loadFailed'), error: true })}
          />
          {video && cropOn && size.width > 0 && (
            <CropOverlay
              natural={size}
              crop={crop}
              setCrop={setCrop}
              fromDrag={(a, b) => videoCropFromDrag(a, b, size, aspect)}
            />
          )}
        </div>
        <div class="review-tools">
          <button
            type="button"
            onClick={() => {
              const media = player.current;
              if (!media || !ranges) return;
              if (!media.paused) return media.pause();
              media.currentTime = playStart(ranges, media.currentTime);
              void media.play().catch(() => {});
            }}
          >
            {t(playing ? 'review.pausePreview' : 'review.playSelection')}
          </button>
          <label>
            {t('review.speed')}
            <select
              value={String(rate)}
              onChange={(e) => {
                const value = Number((e.target as HTMLSelectElement).value);
                setRate(value);
                if (player.current) player.current.playbackRate = value;
              }}
            >
              {RATES.map((r) => (
                <option value={String(r)}>{`${r}×`}</option>
              ))}
            </select>
          </label>
          <button
            type="button"
            aria-pressed={muted}
            onClick={() => {
              setMuted(!muted);
              if (player.current) player.current.muted = !muted;
            }}
          >
            {t('review.mute')}
          </button>
          <label hidden={studio.separateTracks}>
            {t('review.volume')}
            <input
              type="range"
              min={0}
              max={100}
              value={volume}
              onInput={(e) => {
                const value = Number((e.target as HTMLInputElement).value);
                setVolume(value);
                if (player.current) player.current.volume = value / 100;
              }}
            />
            <span>{`${volume}%`}</span>
          </label>
          {video && (
            <button
              type="button"
              aria-pressed={cropOn}
              onClick={() => {
                player.current?.pause();
                setCropOn(!cropOn);
              }}
            >
              {t('review.cropArea')}
            </button>
          )}
          {video && (
            <button type="button" disabled={exportsOff} onClick={() => void saveFrame()}>
              {t('review.saveFrame')}
            </button>
          )}
          {video && (
            <button type="button" aria-expanded={studio.open} disabled={!studio.ready} onClick={studio.toggle}>
              {t('studio.style')}
            </button>
          )}
          {video && (
            <button type="button" aria-expanded={gifOpen} disabled={exportsOff} onClick={() => setGifOpen(!gifOpen)}>
              {t('review.exportGif')}
            </button>
          )}
          <button type="button" disabled={!edit || exportsOff} onClick={() => void saveClip(true)}>
            {t('review.saveAs')}
          </button>
          {offersSharePage(entry.location) && (
            <button type="button" disabled={exportsOff} onClick={share.start}>
              {t('review.sharePage')}
            </button>
          )}
          <button type="button" class="primary" disabled={!edit || exportsOff} onClick={() => void saveClip(false)}>
            {t('review.saveCopy')}
          </button>
          {video && <span class="review-studio-export" ref={studioExports} />}
        </div>
        <div ref={studioBox} />
        <div class="review-timeline">
          <div class="review-strip">
            {ranges?.map((r) => (
              <span class={r.kept ? 'kept' : 'deleted'} style={{ flexGrow: r.end - r.start }} />
            ))}
            {ranges && <StripMarks presses={presses} listed={listed} ranges={ranges} duration={size.duration} />}
          </div>
          <input
            type="range"
            aria-label={t('review.playhead')}
            min={0}
            max={size.duration || 0}
            step={0.01}
            value={time}
            onInput={(e) => seek(Number((e.target as HTMLInputElement).value))}
          />
          <span class="review-time">{`${formatTime(time)} / ${formatTime(size.duration)}`}</span>
          {video && ranges && <ClickNav presses={presses} ranges={ranges} time={time} seek={seek} />}
        </div>
        <div ref={studioLane} />
        {ranges && (
          <MarkersRow
            id={entry.id}
            points={points}
            listed={listed}
            selected={selected}
            time={time}
            select={goToPoint}
            reload={reload}
            say={(result, failed) =>
              say(failed ? { text: () => reviewErrorText(result), error: true } : savedNotice(result))
            }
          />
        )}
        <div class="review-ranges">
          <button
            type="button"
            disabled={!ranges || !canSplit(ranges, splitPosition(chosen, time))}
            onClick={() => ranges && setRanges(splitAt(ranges, splitPosition(chosen, time)))}
          >
            {t('review.split')}
          </button>
          <button
            type="button"
            disabled={!ranges || !canDelete(ranges, time)}
            onClick={() => ranges && setRanges(setKept(ranges, time, false))}
          >
            {t('review.deleteRange')}
          </button>
          <button
            type="button"
            disabled={!current || current.kept}
            onClick={() => ranges && setRanges(setKept(ranges, time, true))}
          >
            {t('review.restoreRange')}
          </button>
          <select
            aria-label={t('review.ranges')}
            value={String(index)}
            onChange={(e) => {
              const r = ranges?.[Number((e.target as HTMLSelectElement).value)];
              if (r) seek(r.start);
            }}
          >
            {ranges?.map((r, i) => (
              <option value={String(i)}>
                {t(r.kept ? 'review.rangeKept' : 'review.rangeDeleted', {
                  start: formatTime(r.start),
                  end: formatTime(r.end),
                })}
              </option>
            ))}
          </select>
          <span>{t('review.copyDuration', { length: formatTime(length) })}</span>
        </div>
        {video && cropOn && (
          <CropRow
            crop={crop}
            full={size}
            aspect={aspect}
            step={2}
            setAspect={(a) => {
              setAspect(a);
              if (a !== 'free') setCrop(fitAspect(size, a));
            }}
            inputs={(values) => setCrop(videoCropFromInputs(values, size, aspect, crop))}
            reset={() => setCrop(null)}
          />
        )}
        {video && gifOpen && (
          <div class="review-gif">
            <label>
              {t('review.gifWidth')}
              <select
                value={String(width)}
                onChange={(e) => setGifWidth(Number((e.target as HTMLSelectElement).value))}
              >
                {widths.map((w) => (
                  <option value={String(w)}>{`${w} px`}</option>
                ))}
              </select>
            </label>
            <label>
              {t('review.gifFps')}
              <select value={String(fps)} onChange={(e) => setFps(Number((e.target as HTMLSelectElement).value))}>
                {GIF_FPS.map((f) => (
                  <option value={String(f)}>{String(f)}</option>
                ))}
              </select>
            </label>
            <span>
              {estimate.allowed
                ? t('review.gifEstimate', { size: estimateMegabytes(estimate.bytes) })
                : gifLimitText(estimate.limit)}
            </span>
            <button
              type="button"
              disabled={!edit || !estimate.allowed || exportsOff}
              onClick={() => void exportGif(true)}
            >
              {t('review.saveAs')}
            </button>
            <button
              type="button"
              class="primary"
              disabled={!edit || !estimate.allowed || exportsOff}
              onClick={() => void exportGif(false)}
            >
              {t('review.saveCopy')}
            </button>
            {gifSaved && (
              <button type="button" onClick={() => void copyGif(gifSaved)}>
                {t('review.copyFile')}
              </button>
            )}
          </div>
        )}
        {share.dialog}
      </fieldset>
      {/* Outside the fieldset, which the running export disables: its Cancel
        has to stay usable. */}
      {gifRun && (
        <div class="review-gif review-gif-run">
          <progress max={100} value={gifRun.percent ?? undefined} />
          <button type="button" disabled={!gifRun.cancellable} onClick={() => void cancelGif()}>
            {t('review.cancel')}
          </button>
        </div>
      )}
    </>
  );
}

function Still({
  entry,
  kind,
  busy,
  setBusy,
  say,
  setMeta,
}: Props & {
  busy: boolean;
  setBusy: (b: boolean) => void;
  say: (n: Notice) => void;
  setMeta: (text: string) => void;
}) {
  const picture = useRef<HTMLImageElement>(null);
  const [ready, setReady] = useState(false);
  const [natural, setNatural] = useState({ width: 0, height: 0 });
  const [crop, setCrop] = useState<Crop | null>(null);
  const [cropOn, setCropOn] = useState(false);
  const [outside, setOutside] = useState(false);
  const [scale, setScale] = useState<number>(1);
  const [zoom, setZoom] = useState<Zoom>('fit');
  const area = crop ?? { x: 0, y: 0, ...natural };
  const output = outputSize(area, scale);

  async function send(command: 'save_review_image' | 'copy_review_image', ask: boolean) {
    const image = picture.current!;
    setBusy(true);
    say({ text: () => t('review.preparing'), error: false });
    try {
      // The crop drawn at the output size.
      const png = await canvasPng(cut(image, area, output));
      const answer = await invoke(command, png, {
        headers: { 'quillex-review-id': entry.id, 'quillex-review-ask': ask ? '1' : '0' },
      });
      say(
        command === 'copy_review_image' ? { text: () => t('review.imageCopied'), error: false } : savedNotice(answer),
      );
    } catch (error) {
      say({ text: () => reviewErrorText(error), error: true });
    } finally {
      setBusy(false);
    }
  }

  async function copyGif() {
    try {
      await invoke('copy_review_gif', { location: entry.location });
      say({ text: () => t('review.fileCopied'), error: false });
    } catch (error) {
      say({ text: () => reviewErrorText(error), error: true });
    }
  }

  const image = kind === 'image';
  // Fit shows the image whole within the viewport; a zoom enlarges that
  // (never wider than the image at 1 × times the factor) and scrolls.
  const zoomed = image && ready && zoom !== 'fit';
  const stage = zoomed ? { width: `calc(${zoom} * min(100%, ${natural.width}px))` } : undefined;
  return (
    <fieldset class="review-work" disabled={busy || !ready}>
      <div class={image ? 'review-viewport' : undefined}>
        <div class={image ? (zoomed ? 'review-image-stage zoomed' : 'review-image-stage') : undefined} style={stage}>
          <img
            ref={picture}
            class="review-image"
            alt={t('media.imagePreview')}
            crossOrigin="anonymous"
            src={convertFileSrc(entry.id, 'quillex-media')}
            onLoad={() => {
              const loaded = { width: picture.current!.naturalWidth, height: picture.current!.naturalHeight };
              if (image && imageTooLarge(loaded)) return say({ text: () => t('media.loadFailed'), error: true });
              setNatural(loaded);
              if (image) setMeta(`${loaded.width} × ${loaded.height} px`);
              setReady(true);
            }}
            onError={() => say({ text: () => t('media.loadFailed'), error: true })}
          />
          {image && ready && cropOn && (
            <CropOverlay
              natural={natural}
              crop={area}
              fromDrag={(a, b) => imageCropFromDrag(a, b, natural)}
              setCrop={(c) => {
                setOutside(false);
                setCrop(c);
              }}
            />
          )}
        </div>
      </div>
      <div class="review-tools">
        {kind === 'gif' ? (
          <button type="button" onClick={() => void copyGif()}>
            {t('review.copyFile')}
          </button>
        ) : (
          <>
            <label>
              {t('editor.zoom')}
              <select
                value={String(zoom)}
                onChange={(e) => {
                  const value = (e.target as HTMLSelectElement).value;
                  setZoom(value === 'fit' ? 'fit' : (Number(value) as Zoom));
                }}
              >
                {ZOOMS.map((z) => (
                  <option value={String(z)}>{z === 'fit' ? t('media.fit') : `${z}×`}</option>
                ))}
              </select>
            </label>
            <label>
              {t('review.outputScale')}
              <select value={String(scale)} onChange={(e) => setScale(Number((e.target as HTMLSelectElement).value))}>
                {OUTPUT_SCALES.map((s) => (
                  <option value={String(s)}>{`${s * 100}%`}</option>
                ))}
              </select>
            </label>
            <button type="button" aria-pressed={cropOn} onClick={() => setCropOn(!cropOn)}>
              {t('review.cropArea')}
            </button>
            <button type="button" disabled={outside} onClick={() => void send('copy_review_image', false)}>
              {t('review.copyImage')}
            </button>
            <button type="button" disabled={outside} onClick={() => void send('save_review_image', true)}>
              {t('review.saveAs')}
            </button>
            <button
              type="button"
              class="primary"
              disabled={outside}
              onClick={() => void send('save_review_image', false)}
            >
              {t('review.saveCopy')}
            </button>
          </>
        )}
      </div>
      {image && ready && cropOn && (
        <div class="review-crop-image">
          <CropRow
            crop={area}
            full={natural}
            step={1}
            saysRefusal
            reset={() => {
              setOutside(false);
              setCrop(null);
            }}
            inputs={(values) => {
              const typed = imageCropFromInputs(values, natural);
              setOutside(typed === null);
              if (typed) setCrop(typed);
            }}
          />
          <span aria-label={t('review.copySize', { width: output.width, height: output.height })}>
            {`${output.width} × ${output.height}`}
          </span>
          {outside && (
            <span class="error" role="alert">
              {t('review.cropOutside')}
            </span>
          )}
        </div>
      )}
    </fieldset>
  );
}

function MediaReview(props: Props) {
  const [busy, setBusy] = useState(false);
  const [notice, say] = useState<Notice>(null);
  const title = useRef<HTMLHeadingElement>(null);
  useEffect(() => title.current?.focus(), []);
  const name = fileName(props.entry.location) || t('review.file');
  const [meta, setMeta] = useState('');
  const shared = { ...props, busy, setBusy, say, setMeta };
  return (
    <section class="media-review" aria-busy={busy}>
      <header class="review-head">
        <button type="button" onClick={props.back}>
          {t('review.back')}
        </button>
        <h2 ref={title} tabIndex={-1} title={props.entry.location}>
          {name}
        </h2>
        {meta && <span class="review-meta">{meta}</span>}
        {props.kind === 'image' && isShell && (
          <button
            type="button"
            onClick={() =>
              void invoke('open_gallery_image', { id: props.entry.id, tools: [...DRAWING_TOOLS] }).catch((error) =>
                say({ text: () => reviewErrorText(error), error: true }),
              )
            }
          >
            {t('gallery.edit')}
          </button>
        )}
        <button
          type="button"
          onClick={() =>
            void invoke('open_review_external', { id: props.entry.id }).catch((error) =>
              say({ text: () => reviewErrorText(error), error: true }),
            )
          }
        >
          {t('review.openExternal')}
        </button>
      </header>
      {props.kind === 'video' || props.kind === 'audio' ? <Recording {...shared} /> : <Still {...shared} />}
      <p class={notice?.error ? 'review-notice error' : 'review-notice'} aria-live="polite">
        {notice?.text() ?? ''}
      </p>
    </section>
  );
}

// Mounts the view into `content`; the returned function removes it.
export function mountMediaReview(
  content: HTMLElement,
  entry: Pick<HistoryEntry, 'id' | 'location'>,
  kind: MediaKind,
  back: () => void,
): () => void {
  const draw = () => render(<MediaReview entry={entry} kind={kind} back={back} />, content);
  draw();
  // A language change in the window that holds the review redraws it.
  const stopFollowing = onLanguageApplied(draw);
  return () => {
    stopFollowing();
    render(null, content);
  };
}
