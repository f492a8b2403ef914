// The main window's state. Views read these signals and re-render on change;
// only the commands and the back-end events write them.
import { signal } from '@preact/signals';
import { isShell, normalizeSettings, type Message, type Settings, type StoredRecordingOptions } from '../bridge';
import type { HistoryEntry } from '../gallery/model';

export type Page = 'capture' | 'recording' | 'history' | 'review' | 'settings' | 'setup';

export type Transition = 'starting' | 'stopping' | 'pausing' | 'resuming' | 'restarting' | null;

export interface RecordingState {
  recording?: boolean;
  paused?: boolean;
  canPause?: boolean;
  elapsedSeconds?: number;
  pendingPath?: string | null;
  error?: string | null;
  quickRecording?: boolean;
}

export interface StepState {
  active?: boolean;
  paused?: boolean;
  saved?: number;
}

export interface Status {
  // Worded when drawn, so the line follows a language change.
  text: Message;
  error: boolean;
  // The back end's own words, said in the language of their moment: a
  // language change cannot word them again, and takes them away.
  said?: boolean;
  // The microphone access button beside the text.
  permission?: boolean;
  // The outcome of the last capture, which the next capture makes stale.
  passing?: boolean;
  // The system shortcuts' failure, which the native status may withdraw.
  shortcut?: boolean;
}

export type Rgb = [number, number, number];

export function createShellState() {
  return {
    settings: signal<Settings>(normalizeSettings({})),
    // The language tag in force; views read it so they re-render in a new language.
    language: signal(''),
    // Why the stored settings could not be read; a save asks before replacing them.
    readError: signal(''),
    page: signal<Page>('capture'),
    // Bumped by every page switch, so late answers for an older page are dropped.
    generation: signal(0),
    switched: signal(false),
    // The gallery entry shown on the media review page, and the one the
    // gallery focuses when the user comes back from it.
    reviewEntry: signal<HistoryEntry | null>(null),
    focusEntry: signal<string | null>(null),
    quickRecordingMode: signal(isShell),
    version: signal('0.4.3'),
    executablePath: signal(''),
    // Shortcut bindings, as written in the settings, that the system refused
    // (another program holds them); the capture page leaves them out.
    refusedShortcuts: signal<string[]>([]),
    recording: signal<RecordingState>({}),
    // Recording options the back end sent with `recording-setup-requested`,
    // until the recording page takes them.
    recordingRequest: signal<StoredRecordingOptions | null>(null),
    recordingAt: signal(0),
    transition: signal<Transition>(null),
    // Ticks once a second while a recording runs, for the elapsed time.
    clock: signal(0),
    steps: signal<StepState>({}),
    stepsBusy: signal(false),
    status: signal<Status | null>(null),
    // Messages of the start (settings or shortcuts that failed): no later
    // message hides them; the dismiss button and a page switch do.
    startup: signal<Status[]>([]),
    // The shortcuts the setup page hands to the settings page, and the tab
    // to show when the settings page opens.
    handover: signal<{ shortcuts?: Settings['shortcuts']; tab?: string } | null>(null),
    // The next capture's delay as the back end has it; null when none is set.
    delay: signal<number | null>(null),
    pickedColours: signal<Rgb[]>([]),
    // Launchers whose command has not settled yet; each is disabled and busy.
    launching: signal<ReadonlySet<string>>(new Set()),
  };
}

export type ShellState = ReturnType<typeof createShellState>;

export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// The recording's elapsed seconds, counted on from the last status read.
export function elapsedSeconds(state: ShellState, now: number): number {
  const recording = state.recording.value;
  let seconds = recording.elapsedSeconds ?? 0;
  if (recording.recording && !recording.paused && !state.transition.value) {
    seconds += Math.floor((now - state.recordingAt.value) / 1000);
  }
  return seconds;
}
