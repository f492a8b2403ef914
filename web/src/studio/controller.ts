// The studio panel's working state and every command it sends, apart from
// the view: loading, edits with their saves and preview plans, zoom lane
// actions, shortcut deletion and the export with its progress and cancel.
import type { EventName } from '../bridge/shell';
import type { CommandAnswer, CommandName } from '../bridge/shell';
import { translate } from '../bridge/i18n';
import { answeredPresets, type Preset } from '../editor/background';
import type { ShellEvent, Unlisten } from '../bridge/shell';
import { fileName } from '../media-review/model';
import { exportShare, studioErrorText } from './errors';
import { parsePreviewPlan, type PreviewPlan } from './plan';
import { defaultProject, normalizeProject, writeProject, type StudioProject } from './project';
import { PlanRequests, planKey, SaveQueue } from './sync';
import { addZoomAt, mergeAutoZoom, moveZoomEdge, withStrength, type ZoomSegment } from './zoom';

// A status the panel shows is made again from the catalogue as it is drawn,
// so one shown while the language changes reads in the new language.
const remade = new WeakMap<object, () => string>();
function madeNote(make: () => string, error: boolean): { text: string; error: boolean } {
  const note = { text: make(), error };
  remade.set(note, make);
  return note;
}
export function noteText(note: { text: string }): string {
  return remade.get(note)?.() ?? note.text;
}

export interface StudioEnvironment {
  // The back end's commands: the arguments as the panel builds them, the answers typed.
  invoke<K extends CommandName>(command: K, args?: Record<string, unknown>): Promise<CommandAnswer[K]>;
  listen(event: EventName, handler: (event: ShellEvent) => void): Promise<Unlisten>;
  // A yes-or-no question; `button` is the confirming button's text.
  confirm(text: string, button: string): boolean | Promise<boolean>;
}

// The review's current edit, as `studio_preview_plan` and `export_studio` take it.
export interface ReviewEdit {
  ranges: Array<{ start: number; end: number }>;
  crop: unknown;
  dimensions: unknown;
  [member: string]: unknown;
}

export interface CursorAsset {
  png: string;
  hotspot: [number, number];
  scale: number;
}

export interface LoadedRecording {
  source: { width: number; height: number; duration: number; fps: number };
  pointer: {
    clicks: Array<[number, number, number]>; // seconds, x, y in 0..1
    hasMoves: boolean;
    cursor: { at: Array<[number, string]>; assets: Record<string, CursorAsset> } | null;
  } | null;
  keys: Array<[number, string]>; // milliseconds, label
  audio: { mic: boolean; system: boolean };
}

export interface Status {
  text: string;
  error: boolean;
}

export interface StudioState {
  phase: 'loading' | 'ready' | 'failed';
  loaded: LoadedRecording | null;
  project: StudioProject;
  canExport: boolean;
  presets: Preset[];
  plan: PreviewPlan | null;
  status: Status | null;
  zoomStatus: Status | null;
  selectedZoom: number | null;
  exporting: { share: number; percent: number; cancelling: boolean } | null;
}

type Bag = Record<string, unknown>;
const bag = (v: unknown): Bag => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Bag) : {});
const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

// The `studio_load` answer as the panel keeps it. The stored project is the
// user's file: it goes through the project's own reader.
export function readLoaded(answer: CommandAnswer['studio_load']): { project: StudioProject; loaded: LoadedRecording } {
  const { pointer } = answer;
  return {
    project: normalizeProject(answer.project),
    loaded: {
      source: answer.source,
      pointer: pointer && {
        clicks: pointer.clicks.map(([t, x, y]): [number, number, number] => [t, x, y]),
        hasMoves: pointer.hasMoves,
        cursor: pointer.cursor ?? null,
      },
      keys: answer.keys,
      audio: answer.audio,
    },
  };
}

function planBuffer(answer: unknown): ArrayBuffer {
  if (answer instanceof ArrayBuffer) return answer;
  if (ArrayBuffer.isView(answer)) {
    const bytes = new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
    return bytes.slice().buffer;
  }
  throw new Error('studio_invalid_project');
}

export const PROGRESS_EVENT = 'studio-export-progress';

export interface StudioController {
  readonly state: StudioState;
  load(): Promise<void>;
  change(project: StudioProject): void;
  editChanged(): void;
  select(index: number | null): void;
  addZoom(playhead: number): void;
  updateZoom(index: number, patch: Partial<ZoomSegment>): void;
  moveZoomEdge(index: number, edge: 'start' | 'end', time: number): void;
  deleteZoom(): void;
  // A new strength, which every automatic zoom takes as its scale.
  setStrength(strength: StudioProject['zoomStrength']): void;
  // Where a zoom switched to a fixed point looks first: the crop's centre.
  centreFocus(): [number, number];
  autoZoom(): Promise<void>;
  reset(): void;
  deleteKeys(): Promise<void>;
  exportStyled(video: unknown): Promise<string | null>;
  // The review's own Save buttons when the recording has a cursor track or
  // redactions: the plain look, the save dialog as the button asks. The
  // path, null when cancelled; a failure rejects.
  exportPlain(ask: boolean): Promise<string | null>;
  cancelExport(): Promise<void>;
  // Sends a save still waiting for its moment now.
  flush(): Promise<void>;
  close(): Promise<void>;
}

export function createStudioController(
  env: StudioEnvironment,
  id: string,
  // Null while the review has no edit (nothing kept yet).
  edit: () => ReviewEdit | null,
  onChange: (state: StudioState) => void,
): StudioController {
  let state: StudioState = {
    phase: 'loading',
    loaded: null,
    project: defaultProject(),
    canExport: false,
    presets: [],
    plan: null,
    status: null,
    zoomStatus: null,
    selectedZoom: null,
    exporting: null,
  };
  const set = (patch: Partial<StudioState>) => {
    state = { ...state, ...patch };
    onChange(state);
  };
  const fail = (error: unknown, prefix?: () => string) =>
    set({
      status: madeNote(() => (prefix ? `${prefix()} ${studioErrorText(error)}` : studioErrorText(error)), true),
    });

  const saves = new SaveQueue<StudioProject>(
    (project) => env.invoke('studio_save', { id, project: writeProject(project) }).then(() => undefined),
    (error) => fail(error, () => translate('studio.saveFailed')),
  );
  const plans = new PlanRequests<{ project: StudioProject; edit: ReviewEdit }, PreviewPlan>(
    async ({ project, edit: e }) =>
      parsePreviewPlan(
        planBuffer(await env.invoke('studio_preview_plan', { id, project: writeProject(project), edit: e })),
      ),
    (plan, error) => {
      set({ plan });
      if (error !== undefined) fail(error);
    },
  );
  const askPlan = () => {
    const e = edit();
    if (!e) return;
    plans.change(planKey(state.project, e), { project: state.project, edit: e });
  };

  const change = (project: StudioProject) => {
    set({ project });
    saves.schedule(project);
    askPlan();
  };
  const zoomNote = (text: () => string, error = false) => set({ zoomStatus: madeNote(text, error) });

  const exportEnding = (path: string | null) =>
    path === null ? translate('app.saveCancelled') : translate('rec.savedTo', { path: fileName(path) });
  let exportId = 0;
  let unlisten: Unlisten | null = null;
  // A plain export's failure goes on to the review, whose notice line tells it.
  const runExport = async (choice: { ask: boolean; plain: boolean; video: unknown }): Promise<string | null> => {
    const current = edit();
    if (state.exporting || !current) return null;
    const ticket = ++exportId;
    set({ exporting: { share: 0, percent: 0, cancelling: false }, status: null });
    try {
      await saves.flush();
      unlisten = await env.listen(PROGRESS_EVENT, (event) => {
        const p = bag(event.payload);
        if (p.id !== id || ticket !== exportId || !state.exporting) return;
        set({ exporting: { ...state.exporting, ...exportShare(num(p.done), num(p.total)) } });
      });
      const path = await env.invoke('export_studio', {
        id,
        project: writeProject(state.project),
        edit: current,
        ...choice,
      });
      const saved = typeof path === 'string' ? path : null;
      // The styled export tells its ending as the review's exports do; a
      // plain one leaves that to the review's notice line.
      if (!choice.plain) set({ status: madeNote(() => exportEnding(saved), false) });
      return saved;
    } catch (error) {
      fail(error);
      if (choice.plain) throw error;
      return null;
    } finally {
      unlisten?.();
      unlisten = null;
      if (ticket === exportId) set({ exporting: null });
    }
  };

  const controller: StudioController = {
    get state() {
      return state;
    },

    async load() {
      set({ phase: 'loading', status: null });
      const [loadResult, capabilities, settings] = await Promise.allSettled([
        env.invoke('studio_load', { id }),
        env.invoke('studio_capabilities'),
        env.invoke('get_settings'),
      ]);
      const canExport = capabilities.status === 'fulfilled' && capabilities.value.export;
      // Without readable settings the list holds only the current look.
      const presets = settings.status === 'fulfilled' ? answeredPresets(settings.value.backgroundPresets).items : [];
      set({ presets });
      if (loadResult.status === 'rejected') {
        set({ phase: 'failed', canExport });
        fail(loadResult.reason);
        return;
      }
      let read: ReturnType<typeof readLoaded>;
      try {
        read = readLoaded(loadResult.value);
      } catch (error) {
        set({ phase: 'failed', canExport });
        fail(error);
        return;
      }
      set({ phase: 'ready', loaded: read.loaded, project: read.project, canExport });
      askPlan();
    },

    change,
    editChanged: askPlan,

    select(index) {
      set({ selectedZoom: index });
    },

    addZoom(playhead) {
      const loaded = state.loaded;
      if (!loaded) return;
      const made = addZoomAt(state.project.zoom, playhead, loaded.source.duration, state.project.zoomStrength, null);
      if ('refused' in made) {
        zoomNote(() => translate(made.refused === 'full' ? 'studio.zoomFull' : 'studio.zoomNoRoom'), true);
        return;
      }
      const follows = loaded.pointer?.hasMoves === true;
      const segment: ZoomSegment = { ...made.segment, focus: follows ? null : cropCentre(edit(), loaded) };
      const zoom = [...state.project.zoom, segment].sort((a, b) => a.start - b.start);
      set({ selectedZoom: zoom.indexOf(segment), zoomStatus: null });
      change({ ...state.project, zoom });
    },

    updateZoom(index, patch) {
      const zoom = state.project.zoom.map((s, i) => (i === index ? { ...s, ...patch, auto: false } : s));
      change({ ...state.project, zoom });
    },

    moveZoomEdge(index, edge, time) {
      if (!state.loaded) return;
      change({
        ...state.project,
        zoom: moveZoomEdge(state.project.zoom, index, edge, time, state.loaded.source.duration),
      });
    },

    deleteZoom() {
      const index = state.selectedZoom;
      if (index === null || !state.project.zoom[index]) return;
      set({ selectedZoom: null });
      change({ ...state.project, zoom: state.project.zoom.filter((_, i) => i !== index) });
    },

    setStrength(zoomStrength) {
      change({ ...state.project, zoomStrength, zoom: withStrength(state.project.zoom, zoomStrength) });
    },

    centreFocus() {
      return state.loaded ? cropCentre(edit(), state.loaded) : [0.5, 0.5];
    },

    async autoZoom() {
      let made: ZoomSegment[];
      try {
        const answer = await env.invoke('studio_auto_zoom', { id, strength: state.project.zoomStrength });
        made = answer.map(({ start, end, scale, focus }) => ({ start, end, scale, focus, auto: true }));
      } catch (error) {
        zoomNote(() => studioErrorText(error), true);
        return;
      }
      let merged = mergeAutoZoom(state.project.zoom, made);
      if (merged.replaced > 0) {
        const before = state.project.zoom;
        const question = translate('studio.autoReplace', { count: merged.replaced });
        if (!(await env.confirm(question, translate('studio.autoZoom')))) return;
        // The zooms may have been edited while the question was open.
        if (state.project.zoom !== before) merged = mergeAutoZoom(state.project.zoom, made);
      }
      const count = merged.segments.filter((s) => s.auto).length;
      set({ selectedZoom: null });
      change({ ...state.project, zoom: merged.segments });
      zoomNote(() => (count > 0 ? translate('studio.autoCount', { count }) : translate('studio.autoNone')));
    },

    reset() {
      const d = defaultProject();
      change({ ...state.project, look: d.look, clicks: d.clicks, output: d.output });
    },

    async deleteKeys() {
      try {
        await env.invoke('studio_delete_keys', { id });
      } catch (error) {
        fail(error);
        return;
      }
      if (state.loaded) set({ loaded: { ...state.loaded, keys: [] } });
    },

    exportStyled(video) {
      return runExport({ ask: false, plain: false, video: video ?? null });
    },

    exportPlain(ask) {
      return runExport({ ask, plain: true, video: null });
    },

    async cancelExport() {
      if (!state.exporting || state.exporting.cancelling) return;
      set({ exporting: { ...state.exporting, cancelling: true } });
      try {
        await env.invoke('cancel_studio_export', { id });
      } catch (error) {
        if (state.exporting) set({ exporting: { ...state.exporting, cancelling: false } });
        fail(error);
      }
    },

    flush: () => saves.flush(),

    async close() {
      if (state.exporting) await controller.cancelExport();
      await saves.flush();
    },
  };
  return controller;
}

// The review's crop in source pixels, or null without one. It comes as
// {x, y, width, height}; a list of four is read too.
export function cropBox(e: ReviewEdit | null): [number, number, number, number] | null {
  const c = e?.crop;
  const box = Array.isArray(c)
    ? c
    : c && typeof c === 'object'
      ? [bag(c).x, bag(c).y, bag(c).width, bag(c).height]
      : null;
  if (!box || box.length !== 4 || !box.every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  return box as [number, number, number, number];
}

// Where a fixed zoom looks when there is no pointer movement: the crop's
// centre, else the frame's, in 0..1 of the source.
function cropCentre(e: ReviewEdit | null, loaded: LoadedRecording): [number, number] {
  const { width, height } = loaded.source;
  const box = cropBox(e);
  if (box && width > 0 && height > 0) {
    const [x, y, w, h] = box;
    const round = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 10_000) / 10_000;
    return [round((x + w / 2) / width), round((y + h / 2) / height)];
  }
  return [0.5, 0.5];
}
