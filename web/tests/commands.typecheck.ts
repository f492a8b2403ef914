// Compile-time checks of the typed command bridge, run by every `tsc` of the
// front end: each marked call must fail to compile (a marked line that
// compiles makes its @ts-expect-error an error itself).
import { invoke, listen } from '../src/bridge/shell';
import type { Invoke as BubbleInvoke } from '../src/camera/bubble';
import type { ChooserCall } from '../src/document-chooser/chooser';
import type { ReviewRun } from '../src/document-review/index';
import type { Invoke as WizardInvoke } from '../src/first-run/wizard';
import type { GalleryCall } from '../src/gallery/state';
import type { MarkRun } from '../src/media-review/marks-view';
import type { Environment } from '../src/recording/environment';
import type { StripDeps } from '../src/scrolling/strip';
import type { Probe } from '../src/unavailable';

export function commandChecks(): void {
  // @ts-expect-error a command name the app does not declare
  void invoke('open_locaton', { location: '/tmp' });
  // @ts-expect-error a misspelt argument
  void invoke('open_location', { locaton: '/tmp' });
  // @ts-expect-error a missing required argument
  void invoke('rename_gallery_file', { id: 'a' });
  // @ts-expect-error an argument of the wrong type
  void invoke('document_edit_page', { id: 'a', index: '1' });
  // @ts-expect-error arguments to a command that reads none
  void invoke('get_history', { all: true });
  // @ts-expect-error named arguments to a raw-body command
  void invoke('scan_sensitive_crop_binary', { literal: 'x' });
  // @ts-expect-error a misspelt argument of a capture overlay command
  void invoke('abort_capture', { captureId: 'a', mesage: 'failed' });
  // @ts-expect-error a capture region of the wrong shape
  void invoke('complete_capture_selection', { captureId: 'a', region: { x: 0, y: 0 } });
  void invoke('complete_capture_selection', { captureId: 'a', region: { x: 0, y: 0, width: 4, height: 3 } });
  // Optional arguments may be absent or null; a command without arguments needs none.
  void invoke('document_unlock', { id: 'a', password: null });
  void invoke('get_history');
}

// Answers are typed from the app's declaration of each command's answer.
export async function answerChecks(): Promise<unknown[]> {
  // @ts-expect-error the search answers a list of ids, not one id
  const one: string = await invoke('library_search_text', { query: 'a' });
  const ids: string[] = await invoke('library_search_text', { query: 'a' });
  // @ts-expect-error the picked region is null when the picker was dismissed
  const region: { x: number } = await invoke('open_recording_region', { monitorId: 1 });
  const picked = await invoke('open_recording_region', { monitorId: 1 });
  // @ts-expect-error a region's corner is a number
  const corner: string | undefined = picked?.x;
  const left: number | undefined = picked?.x;
  // @ts-expect-error a command that answers nothing
  const nothing: boolean = await invoke('open_location', { location: '/tmp' });
  // @ts-expect-error the count of copied locations is a number
  const copied: string = await invoke('copy_gallery_locations', { ids: [] });
  const overlay = await invoke('export_capture', new Uint8Array());
  // @ts-expect-error only the editor's export answers "applied"
  const applied: boolean = overlay === 'applied';
  const editor = await invoke('export_editor_image', new Uint8Array());
  const backInDocument: boolean = editor === 'applied';
  return [one, ids, region, corner, left, nothing, copied, applied, backInDocument];
}

// The recording, studio, review, step and scrolling answers.
export async function recordingAnswerChecks(png: ArrayBuffer): Promise<unknown[]> {
  const status = await invoke('recording_status');
  // @ts-expect-error the status is a record, not the recording's path
  const path: string = status;
  // @ts-expect-error a transition is one of its names or null
  const transition: 'paused' | null = status.transition;
  // @ts-expect-error the recorded seconds are a number
  const seconds: string = status.elapsedSeconds;
  // @ts-expect-error pausing answers nothing
  const paused: boolean = await invoke('pause_recording');
  // @ts-expect-error a frame left in the save dialog answers null
  const frame: string = await invoke('save_review_frame', png);
  const saved: string | null = await invoke('save_review_frame', png);
  // @ts-expect-error a camera's name is text
  const camera: number = (await invoke('recording_cameras', { request: false })).cameras[0].name;
  // @ts-expect-error the bubble's page reads no config outside its window
  const config: { label: string } = await invoke('camera_bubble_config');
  // @ts-expect-error a declined upload answers null
  const consent: string = (await invoke('confirm_recording_upload', { destination: 'a' })).consent;
  // @ts-expect-error the destinations are records
  const destination: string = (await invoke('recording_upload_destinations'))[0];
  // @ts-expect-error the controls name no such text
  const label = (await invoke('recording_hud_state'))?.labels.stopp;
  // @ts-expect-error the guide's step count is a number
  const steps: string = (await invoke('step_capture', { action: 'status' })).saved;
  // @ts-expect-error a scrolling action answers whether it was taken
  const taken: string = await invoke('scrolling_capture_action', { action: 'stop' });
  // @ts-expect-error the progress's preview is null when it is not new
  const preview: string = (await invoke('scrolling_capture_progress', { after: 0 })).preview;
  // @ts-expect-error a point's time is in whole milliseconds
  const millis: string = (await invoke('recording_review_points', { id: 'a' }))[0].millis;
  // @ts-expect-error the studio tells whether it can export
  const exports: string = (await invoke('studio_capabilities')).export;
  // @ts-expect-error a window is named by its number
  const window: string = (await invoke('recording_windows'))[0].id;
  // @ts-expect-error the remembered audio choice is null when none was made
  const choice: { systemAudio: boolean } = (await invoke('recording_sources')).audioSelection;
  return [
    path,
    transition,
    seconds,
    paused,
    frame,
    saved,
    camera,
    config,
    consent,
    destination,
    label,
    steps,
    taken,
    preview,
    millis,
    exports,
    window,
    choice,
  ];
}

// Answers of the library, document, setup, editor and scan commands: each
// wrong reading fails, the right one beside it compiles.
export async function recordAnswerChecks(): Promise<unknown[]> {
  const history = await invoke('get_history');
  // @ts-expect-error a history entry's kind is its word
  const kind: number = history[0].kind;
  const word: string = history[0].kind;
  // @ts-expect-error the editable mark is written only when set
  const editable: boolean = history[0].editable;
  const marked: boolean | undefined = history[0].editable;
  const view = await invoke('library_view');
  // @ts-expect-error an entry leaves out tags it does not have
  const tags: string[] = view.entries['a'].tags;
  const given: string[] | undefined = view.entries['a'].tags;
  // @ts-expect-error the export report is null when the folder dialog was dismissed
  const report: { copied: number } = await invoke('export_gallery_files', { ids: [] });
  const failures: string[] | undefined = (await invoke('export_gallery_files', { ids: [] }))?.errors?.map(
    (e) => e.path,
  );
  // @ts-expect-error the chosen folder is null when the dialog was dismissed
  const folder: { path: string } = await invoke('pick_output_directory', { media: 'image', current: '' });
  const chosen: string | undefined = (await invoke('pick_output_directory', { media: 'image', current: '' }))?.path;
  const keys = await invoke('ai_key_status');
  // @ts-expect-error each provider's key is there or not
  const key: string = keys.openai;
  const stored: boolean = keys.openai;
  const mcp = await invoke('mcp_setup_info');
  // @ts-expect-error the inbox count is a number
  const inbox: string = mcp.inboxCount;
  const count: number = mcp.inboxCount;
  const exported = await invoke('document_export', { id: 'a', kind: 'pdf' });
  // @ts-expect-error a document export answers every file it wrote
  const path: string = exported.paths;
  const paths: string[] = exported.paths;
  // @ts-expect-error cancelling a document answers nothing
  const cancelled: boolean = await invoke('document_cancel', { id: 'a' });
  const none: null = await invoke('document_cancel', { id: 'a' });
  // @ts-expect-error the editor's request is null once taken
  const pending: { id: string } = await invoke('pending_editor_image');
  const allowText: boolean | undefined = (await invoke('pending_editor_image'))?.allowText;
  // @ts-expect-error whether the opener got the outcome
  const finished: string = await invoke('finish_editor_request', { id: 'a', outcome: 'opened' });
  const delivered: boolean = await invoke('finish_editor_request', { id: 'a', outcome: 'opened' });
  const status = await invoke('get_native_status');
  // @ts-expect-error the executable's path is null when it cannot be found
  const program: string = status.executablePath;
  const known: string | null = status.executablePath;
  const upload = await invoke('upload_image', {
    captureId: 'a',
    draft: { annotations: [], cursorOn: false },
    dataUrl: '',
    destinationId: 'd',
    confirmedTarget: '',
  });
  // @ts-expect-error whether the capture may close after the upload
  const closes: string = upload.closed;
  const mayClose: boolean = upload.closed;
  // @ts-expect-error a share page's link is null when the upload was declined
  const pageLink: string = await invoke('upload_share_page', { id: 'a', destinationId: 'd' });
  const pageLinkOrNone: string | null = await invoke('upload_share_page', { id: 'a', destinationId: 'd' });
  const pdf = await invoke('save_capture_pdf', {
    captureId: 'a',
    draft: { annotations: [], cursorOn: false },
    dataUrl: '',
  });
  // @ts-expect-error the saved PDF is null when the dialog was cancelled
  const pdfPath: string = pdf.path;
  const pdfWarnings: string[] | undefined = pdf?.warnings;
  const savedPresets = await invoke('save_background_presets', { presets: { items: [], revision: 0 } });
  // @ts-expect-error a preset applied on its own is named by its id, or none
  const autoApply: string = savedPresets.autoApply;
  const applied: string | null = savedPresets.autoApply;
  const scan = await invoke('scan_sensitive_crop', { dataUrl: 'data:,' });
  // @ts-expect-error a finding's category is one of the scan's words
  const category: 'password' = scan.proposals[0].category;
  const found: 'email' | 'secret' | 'iban' | 'ip' | 'card' | 'phone' | 'face' | 'literal' = scan.proposals[0].category;
  return [
    [kind, word, editable, marked, tags, given, report, failures, folder, chosen],
    [key, stored, inbox, count, path, paths, cancelled, none, pending, allowText],
    [finished, delivered, program, known, closes, mayClose, category, found],
    [pageLink, pageLinkOrNone, pdfPath, pdfWarnings, autoApply, applied],
  ];
}

export function eventChecks(): void {
  // @ts-expect-error an event name the app does not declare
  void listen('history-changd', () => {});
  // @ts-expect-error a handler of another payload than the declared one
  void listen('document-progress', (e: { payload: number }) => e.payload);
  void listen('document-progress', (e) => e.payload.done + e.payload.total);
  // @ts-expect-error a settings change carries no settings: the windows read them again
  void listen('settings-changed', (e: { payload: { language: string } }) => e.payload.language);
  void listen('settings-changed', (e) => {
    const none: null = e.payload;
    return none;
  });
  void listen('document-review-opened', (e) => {
    // @ts-expect-error a document's page count is a number
    const pages: string = e.payload.pages;
    const id: string = e.payload.documentId;
    return [pages, id];
  });
  void listen('document-capture-refused', (e) => {
    // @ts-expect-error the refusal's reason is a word
    const reason: number = e.payload.reason;
    const why: string = e.payload.reason;
    return [reason, why];
  });
}

export function recordingEventChecks(): void {
  void listen('step-guide-select', (e) => {
    // @ts-expect-error the step limit is a flag
    const limit: string = e.payload.limitReached;
    return limit;
  });
  void listen('capture-ready', (e) => {
    // @ts-expect-error a capture starts for one of the named actions
    const action: 'selectArea' = e.payload.action;
    return action;
  });
  void listen('countdown-badge-tick', (e) => {
    // @ts-expect-error the badge shows texts
    const remaining: number = e.payload.remaining;
    return remaining;
  });
  void listen('recording-hud-state', (e) => {
    // @ts-expect-error the controls' state is null once the recording ends
    const phase: string = e.payload.phase;
    return phase;
  });
}

// The views' own call wrappers check their calls as invoke does.
export function wrapperChecks(
  gallery: GalleryCall,
  chooser: ChooserCall,
  wizard: WizardInvoke,
  bubble: BubbleInvoke,
  strip: StripDeps,
  recording: Environment,
  marks: MarkRun,
  review: ReviewRun,
): Probe[] {
  // @ts-expect-error a misspelt argument through the gallery's call
  void gallery('library_search_text', { qurey: 'cat' });
  // @ts-expect-error an argument of the wrong type through the gallery's call
  void gallery('open_gallery_image', { id: 7, tools: [] });
  // @ts-expect-error a misspelt argument through the document chooser's call
  void chooser('document_chooser_select', { rout: 'manualScroll' });
  // @ts-expect-error a misspelt argument through the first-run wizard's call
  void wizard('save_setup_destination', { destinaton: 'folder' });
  // @ts-expect-error a misspelt argument through the camera bubble's call
  void bubble('camera_bubble_drag', { phaze: 'start' });
  // @ts-expect-error a misspelt argument through the scrolling strip's call
  void strip.call('scrolling_capture_progress', { afterr: 0 });
  // @ts-expect-error a misspelt argument through the recording model's call
  void recording.call('open_recording_region', { monitor: 1 });
  // @ts-expect-error a misspelt argument through the markers row's call
  void marks('open_recording_still', { id: 'a', pointid: 'b' });
  // @ts-expect-error a command the markers row does not send
  void marks('delete_history_entry', { id: 'a' });
  // @ts-expect-error a misspelt argument through the document review's call
  void review('document_rotate', { pages: [0], turn: 1 });
  void review('document_rotate', { pages: [0], turns: 1 });
  return [
    // @ts-expect-error a probe of a command with a misspelt argument
    { command: 'document_state', args: { ids: 'a' } },
    { command: 'document_state', args: { id: 'a' } },
  ];
}
