// What the media review view needs to carry the studio panel: it mounts the
// panel hidden when a video recording opens (so "Style" is enabled once the
// load ends), shows and hides it with the button, tells it about edits, and
// routes the review's Save buttons through a plain studio export when the
// recording has a cursor track or redaction regions.
import { useEffect, useRef, useState, type MutableRef } from 'preact/hooks';
import type { ReviewEdit, StudioState } from './controller';
import { mountStudioPanel, type StudioPanelHandle } from './panel';
import type { Redaction } from './project';
import { normalizeVideoSettings, type VideoSettings } from '../bridge/recording-options';
import { loadStoredChoice } from '../recording/choice';

export interface StudioHookHosts {
  player: MutableRef<HTMLVideoElement | HTMLAudioElement | null>;
  stage: MutableRef<HTMLElement | null>;
  box: MutableRef<HTMLElement | null>;
  lane: MutableRef<HTMLElement | null>;
  exports: MutableRef<HTMLElement | null>;
}

export interface StudioHook {
  open: boolean;
  // The load ended, well or not.
  ready: boolean;
  toggle(): void;
  // The review's Save: a promise of the plain export's path (null when
  // cancelled; a failure rejects; the panel, opened for it, shows the
  // progress), or null when the recording needs no studio export.
  exportPlain(ask: boolean): Promise<string | null> | null;
  // The review's own clip export sends the style's pending save first.
  flush(): Promise<void>;
  // The redaction regions a saved frame gets (none before the load).
  redactions(): readonly Redaction[];
  // The recording has separate audio tracks, whose mix the panel controls.
  separateTracks: boolean;
  // A studio export runs: the review starts no export of its own meanwhile.
  exporting: boolean;
}

// Whether the review's plain save has to go through the studio.
export const needsStudioSave = (state: StudioState | null) =>
  !!state && state.phase === 'ready' && (!!state.loaded?.pointer?.cursor || state.project.redactions.length > 0);

// A styled export is encoded with the video settings of the stored recording
// choice (the defaults without one).
export function storedVideoSettings(storage?: Pick<Storage, 'getItem'> | null): VideoSettings {
  return normalizeVideoSettings(loadStoredChoice(storage).videoSettings);
}

// The review's edit, sent on as it is.
type Edit = Pick<ReviewEdit, 'ranges' | 'crop' | 'dimensions'>;

export function useStudioPanel(
  enabled: boolean,
  id: string,
  hosts: StudioHookHosts,
  edit: Edit | null,
  busy: boolean,
  // The review's crop tool is open.
  cropping = false,
): StudioHook {
  const [open, setOpen] = useState(false);
  const [ready, setReady] = useState(false);
  const [separateTracks, setSeparateTracks] = useState(false);
  const [exporting, setExporting] = useState(false);
  const handle = useRef<StudioPanelHandle | null>(null);
  const state = useRef<StudioState | null>(null);
  const current = useRef({ edit, busy });
  current.current = { edit, busy };

  useEffect(() => {
    const { player, stage, box, lane, exports } = hosts;
    if (
      !enabled ||
      !(player.current instanceof HTMLVideoElement) ||
      !stage.current ||
      !box.current ||
      !lane.current ||
      !exports.current
    )
      return;
    const mounted = mountStudioPanel({
      id,
      container: box.current,
      lane: lane.current,
      exports: exports.current,
      stage: stage.current,
      video: player.current,
      edit: () => current.current.edit as ReviewEdit | null,
      busy: () => current.current.busy,
      videoSettings: () => storedVideoSettings(),
      onUpdate: (s) => {
        state.current = s;
        setReady(s.phase !== 'loading');
        setSeparateTracks(!!s.loaded && (s.loaded.audio.mic || s.loaded.audio.system));
        setExporting(s.exporting !== null);
      },
    });
    mounted.setOpen(false);
    handle.current = mounted;
    return () => {
      handle.current = null;
      state.current = null;
      setOpen(false);
      setReady(false);
      setSeparateTracks(false);
      setExporting(false);
      void mounted.unmount();
    };
  }, [enabled, id]);

  useEffect(() => handle.current?.setCropping(cropping), [cropping, ready]);

  const editKey = JSON.stringify(edit);
  useEffect(() => handle.current?.editChanged(), [editKey]);

  const show = (on: boolean) => {
    setOpen(on);
    handle.current?.setOpen(on);
  };
  return {
    open,
    ready,
    toggle: () => show(!open),
    exportPlain(ask) {
      if (!handle.current || !needsStudioSave(state.current)) return null;
      show(true);
      return handle.current.exportPlain(ask);
    },
    flush: () => handle.current?.flush() ?? Promise.resolve(),
    redactions: () => (state.current?.phase === 'ready' ? state.current.project.redactions : []),
    separateTracks,
    exporting,
  };
}
