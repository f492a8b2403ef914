// The studio project as the panel edits it: every value normalised (an
// unknown or invalid one takes its default), keys the panel does not know
// kept aside and written back unchanged.
import { normalizeLook, type Look } from '../editor/background';
import type { ZoomSegment } from './zoom';
import { MIN_ZOOM, ZOOM_LIMIT } from './zoom';

export type Smoothing = 'off' | 'low' | 'high';
export type RedactionMode = 'blackout' | 'pixelate';

export interface Redaction {
  start: number;
  end: number;
  rect: [number, number, number, number]; // x, y, width, height in 0..1
  mode: RedactionMode;
}

export interface StudioProject {
  look: Look;
  zoom: ZoomSegment[];
  zoomStrength: 1.5 | 2 | 2.5;
  zoomMotion: 'normal' | 'light';
  clicks: { show: boolean; color: string; size: number };
  output: { longEdge: 1280 | 1920 | 2560 | 3840; fps: 0 | 30 | 60 };
  redactions: Redaction[];
  cursor: { size: number; smoothing: Smoothing; hideIdleAfter: 0 | 2 | 5 };
  keys: { show: boolean; position: 'bottom' | 'top' };
  audio: { micGain: number; systemGain: number; denoise: boolean };
  extra: Record<string, unknown>; // top-level keys the panel does not know
}

const KNOWN = [
  'version',
  'look',
  'zoom',
  'zoomStrength',
  'zoomMotion',
  'clicks',
  'output',
  'redactions',
  'cursor',
  'keys',
  'audio',
];
const LIMIT_TIME = 1_000_000;

type Bag = Record<string, unknown>;
const bag = (v: unknown): Bag => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Bag) : {});
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const ranged = (v: unknown, lo: number, hi: number, fallback: number) => (finite(v) ? clamp(v, lo, hi) : fallback);
const oneOf = <T>(v: unknown, values: readonly T[], fallback: T): T => (values.includes(v as T) ? (v as T) : fallback);
const round = (v: number, places: number) => Math.round(v * 10 ** places) / 10 ** places;

export function defaultProject(): StudioProject {
  return normalizeProject({});
}

function zoomSegment(raw: unknown): ZoomSegment | null {
  const r = bag(raw);
  if (!finite(r.start) || !finite(r.end) || !finite(r.scale)) return null;
  const start = round(clamp(r.start, 0, LIMIT_TIME), 3);
  const end = round(clamp(r.end, 0, LIMIT_TIME), 3);
  if (end - start < MIN_ZOOM) return null;
  const f = r.focus;
  const focus =
    Array.isArray(f) && f.length === 2 && f.every(finite)
      ? ([round(clamp(f[0], 0, 1), 4), round(clamp(f[1], 0, 1), 4)] as [number, number])
      : null;
  return { ...r, start, end, scale: round(clamp(r.scale, 1.25, 4), 2), focus, auto: r.auto === true };
}

function zoomList(raw: unknown): ZoomSegment[] {
  const made = (Array.isArray(raw) ? raw : []).map(zoomSegment).filter((s): s is ZoomSegment => s !== null);
  made.sort((a, b) => a.start - b.start);
  const out: ZoomSegment[] = [];
  for (const s of made)
    if (out.length < ZOOM_LIMIT && (out.length === 0 || s.start >= out[out.length - 1].end)) out.push(s);
  return out;
}

function redaction(raw: unknown): Redaction | null {
  const r = bag(raw);
  const rect = r.rect;
  if (!finite(r.start) || !finite(r.end) || !(r.start >= 0 && r.start < r.end && r.end <= LIMIT_TIME)) return null;
  if (!Array.isArray(rect) || rect.length !== 4 || !rect.every(finite)) return null;
  const [x, y, w, h] = rect as number[];
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1 || y + h > 1) return null;
  return { start: r.start, end: r.end, rect: [x, y, w, h], mode: r.mode === 'pixelate' ? 'pixelate' : 'blackout' };
}

export function normalizeProject(raw: unknown): StudioProject {
  const r = bag(raw);
  const clicks = bag(r.clicks);
  const output = bag(r.output);
  const cursor = bag(r.cursor);
  const keys = bag(r.keys);
  const audio = bag(r.audio);
  const extra: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(r)) if (!KNOWN.includes(key)) extra[key] = value;
  return {
    look: normalizeLook(r.look),
    zoom: zoomList(r.zoom),
    zoomStrength: oneOf(r.zoomStrength, [1.5, 2, 2.5] as const, 2),
    zoomMotion: oneOf(r.zoomMotion, ['normal', 'light'] as const, 'normal'),
    clicks: {
      show: clicks.show === true,
      color:
        typeof clicks.color === 'string' && /^#[0-9a-f]{6}$/i.test(clicks.color)
          ? clicks.color.toLowerCase()
          : '#ffb000',
      size: ranged(clicks.size, 0.5, 3, 1),
    },
    output: {
      longEdge: oneOf(output.longEdge, [1280, 1920, 2560, 3840] as const, 1920),
      fps: oneOf(output.fps, [0, 30, 60] as const, 0),
    },
    redactions: (Array.isArray(r.redactions) ? r.redactions : [])
      .map(redaction)
      .filter((x): x is Redaction => x !== null)
      .slice(0, ZOOM_LIMIT),
    cursor: {
      size: ranged(cursor.size, 0.5, 3, 1),
      smoothing: oneOf(cursor.smoothing, ['off', 'low', 'high'] as const, 'off'),
      hideIdleAfter: oneOf(cursor.hideIdleAfter, [0, 2, 5] as const, 0),
    },
    keys: { show: keys.show !== false, position: oneOf(keys.position, ['bottom', 'top'] as const, 'bottom') },
    audio: {
      micGain: ranged(audio.micGain, -30, 12, 0),
      systemGain: ranged(audio.systemGain, -30, 12, 0),
      denoise: audio.denoise === true,
    },
    extra,
  };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

// The document for `studio_save`: redactions, cursor, keys and audio left
// out while they hold their defaults, the kept keys back in place.
export function writeProject(project: StudioProject): Record<string, unknown> {
  const d = defaultProject();
  const out: Record<string, unknown> = {
    ...project.extra,
    version: 1,
    look: project.look,
    zoom: project.zoom,
    zoomStrength: project.zoomStrength,
    zoomMotion: project.zoomMotion,
    clicks: project.clicks,
    output: project.output,
  };
  if (project.redactions.length > 0) out.redactions = project.redactions;
  if (!same(project.cursor, d.cursor)) out.cursor = project.cursor;
  if (!same(project.keys, d.keys)) out.keys = project.keys;
  if (!same(project.audio, d.audio)) out.audio = project.audio;
  return out;
}
