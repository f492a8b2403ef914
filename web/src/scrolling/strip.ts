// The scrolling capture's control strip without its markup: the progress
// record the back end reports, the button states, the texts, and the poller
// that keeps the record fresh and sends the user's actions.
import type { Invoke } from '../bridge/shell';
import { signal, type Signal } from '@preact/signals';
import { formatLocale, translate, type TextKey } from '../bridge';

export type ScrollMode = 'scroll' | 'pages';
export type ScrollAction = 'stop' | 'cancel' | 'auto';

export interface ScrollingProgress {
  revision: number;
  mode: ScrollMode;
  phase: string;
  height: number;
  pages: number;
  limit: number;
  preview: string | null;
  auto: boolean;
  autoSupported: boolean;
}

export function initialProgress(mode: ScrollMode): ScrollingProgress {
  return {
    revision: 0,
    mode,
    phase: 'starting',
    height: 0,
    pages: 0,
    limit: 0,
    preview: null,
    auto: false,
    autoSupported: false,
  };
}

const count = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0;

// The answer of `scrolling_capture_progress`, with anything missing or of
// the wrong kind taken as the starting value.
export function readProgress(raw: unknown, mode: ScrollMode): ScrollingProgress {
  const base = initialProgress(mode);
  if (typeof raw !== 'object' || raw === null) return base;
  const r = raw as Record<string, unknown>;
  return {
    revision: count(r.revision),
    mode: r.mode === 'pages' || r.mode === 'scroll' ? r.mode : mode,
    phase: typeof r.phase === 'string' && r.phase !== '' ? r.phase : base.phase,
    height: count(r.height),
    pages: count(r.pages),
    limit: count(r.limit),
    preview: typeof r.preview === 'string' && r.preview !== '' ? r.preview : null,
    auto: r.auto === true,
    autoSupported: r.autoSupported === true,
  };
}

export interface ScrollingButtons {
  busy: boolean;
  stopDisabled: boolean;
  cancelDisabled: boolean;
  autoDisabled: boolean;
  // Auto-scrolling runs: the Auto button is pressed and stops it.
  autoPressed: boolean;
  autoLabel: TextKey;
}

// Phases in which auto-scrolling cannot be started.
const NO_AUTO_START = new Set(['starting', 'limit', 'sourceLost', 'editorBlocked', 'autoProtected']);

// The button states for a phase, the count that belongs to the mode
// (pages or stitched pixels), whether an action is running, and whether
// auto-scrolling runs.
export function scrollingControls(
  phase: string,
  stitched: number,
  pending: boolean,
  auto: boolean,
  mode: ScrollMode,
): ScrollingButtons {
  const busy = pending || phase === 'finishing' || phase === 'autoEnd';
  return {
    busy,
    stopDisabled: busy || stitched === 0,
    cancelDisabled: busy,
    // Page watching never scrolls.
    autoDisabled: busy || mode === 'pages' || (!auto && (stitched === 0 || NO_AUTO_START.has(phase))),
    autoPressed: auto,
    autoLabel: auto ? 'capture.scrollingAutoStop' : 'capture.scrollingAuto',
  };
}

export function modeCount(progress: ScrollingProgress): number {
  return progress.mode === 'pages' ? progress.pages : progress.height;
}

// Auto is offered in scroll mode only, where the app can scroll and the
// session says it may.
export function showsAuto(progress: ScrollingProgress, offered: boolean): boolean {
  return offered && progress.mode === 'scroll' && progress.autoSupported;
}

const number = (value: number) => new Intl.NumberFormat(formatLocale()).format(value);

// The size read-out, or null while nothing was captured.
export function readoutText(progress: ScrollingProgress): string | null {
  const n = modeCount(progress);
  if (n === 0) return null;
  if (progress.mode === 'pages') {
    return n === 1 ? translate('capture.pageWatchOnePage') : translate('capture.pageWatchPages', { count: number(n) });
  }
  return translate('capture.scrollingHeight', { height: number(n) });
}

const PAGE_KEYS: Record<string, TextKey> = {
  pageWaiting: 'capture.pageWatchWaiting',
  pageCaptured: 'capture.pageWatchCaptured',
  pageDuplicate: 'capture.pageWatchDuplicate',
  pageBlackFrame: 'capture.pageWatchBlackFrame',
};

const SCROLL_PHASES = new Set([
  'starting',
  'scroll',
  'matched',
  'backtracked',
  'unmatched',
  'limit',
  'sourceLost',
  'finishing',
  'editorBlocked',
  'autoScrolling',
  'autoEnd',
  'autoStopped',
  'cannotScroll',
  'autoElevated',
  'autoPermission',
  'autoProtected',
]);

// The phase the strip shows and carries as its data attribute.
export function shownPhase(progress: ScrollingProgress, lost: boolean): string {
  return lost ? 'sourceLost' : progress.phase;
}

export function statusText(progress: ScrollingProgress, lost: boolean): string {
  const phase = shownPhase(progress, lost);
  const pages = progress.mode === 'pages';
  const limit = { limit: number(progress.limit) };
  if (phase === 'limit') return translate(pages ? 'capture.pageWatchLimit' : 'capture.scrollingLimit', limit);
  if (phase === 'autoProtected')
    return translate(pages ? 'capture.pageWatchProtected' : 'capture.scrollingAutoProtected');
  const page = PAGE_KEYS[phase];
  if (page) return translate(page);
  // A phase this page does not know reads as the start.
  const known = SCROLL_PHASES.has(phase) ? phase : 'starting';
  return translate(`capture.scrolling${known[0].toUpperCase()}${known.slice(1)}` as TextKey);
}

export type Call = Invoke;

export interface StripDeps {
  call: Call;
  // Runs `work` after `ms`; answers a cancel.
  later: (work: () => void, ms: number) => () => void;
}

export const POLL_GAP_MS = 150;

export interface ScrollingStrip {
  progress: Signal<ScrollingProgress>;
  // The last preview image; a poll without one keeps it.
  preview: Signal<string | null>;
  lost: Signal<boolean>;
  pending: Signal<boolean>;
  // Starts polling at once, or again after `pause`.
  resume(): void;
  // Stops polling (the page is hidden or gone).
  pause(): void;
  act(action: ScrollAction): Promise<void>;
  // Escape: stops auto-scrolling while it runs, else cancels.
  escape(): Promise<void>;
}

export function createScrollingStrip(mode: ScrollMode, deps: StripDeps): ScrollingStrip {
  const progress = signal(initialProgress(mode));
  const preview = signal<string | null>(null);
  const lost = signal(false);
  const pending = signal(false);
  let running = false;
  let inFlight = false;
  let cancelTimer: (() => void) | null = null;

  const schedule = () => {
    if (!running) return;
    cancelTimer = deps.later(() => {
      cancelTimer = null;
      void poll();
    }, POLL_GAP_MS);
  };

  async function poll(): Promise<void> {
    if (!running || inFlight) return;
    inFlight = true;
    try {
      const next = readProgress(
        await deps.call('scrolling_capture_progress', { after: progress.value.revision }),
        mode,
      );
      if (next.preview !== null) preview.value = next.preview;
      progress.value = next;
      lost.value = false;
    } catch {
      lost.value = true;
    } finally {
      inFlight = false;
    }
    schedule();
  }

  const buttons = () =>
    scrollingControls(
      shownPhase(progress.value, lost.value),
      modeCount(progress.value),
      pending.value,
      progress.value.auto,
      mode,
    );

  async function act(action: ScrollAction): Promise<void> {
    const state = buttons();
    const disabled =
      action === 'stop' ? state.stopDisabled : action === 'cancel' ? state.cancelDisabled : state.autoDisabled;
    if (disabled) return;
    pending.value = true;
    try {
      const accepted = await deps.call('scrolling_capture_action', { action });
      if (accepted && action !== 'auto') progress.value = { ...progress.value, phase: 'finishing' };
    } catch {
      lost.value = true;
    } finally {
      pending.value = false;
    }
  }

  return {
    progress,
    preview,
    lost,
    pending,
    act,
    resume() {
      if (running) return;
      running = true;
      void poll();
    },
    pause() {
      running = false;
      cancelTimer?.();
      cancelTimer = null;
    },
    escape: () => act(progress.value.auto ? 'auto' : 'cancel'),
  };
}
