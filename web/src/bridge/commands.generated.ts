// Generated from app/shell/window_commands.hpp and window_event_list.hpp by
// quillex_command_types: do not edit.
// The build writes it again whenever the declaration changes.

// A command without arguments; a raw byte body.
export type NoArgs = Record<string, never>;
export type RawBody = ArrayBuffer | ArrayBufferView;

export interface CommandArgs {
  abort_capture: { captureId: string; message: string; };
  ai_ask_image: { request: { dataUrl: string; prompt: string; provider?: string | null; model?: string | null; } | unknown[]; };
  ai_key_status: NoArgs;
  ai_set_key: { provider: string; key: string; };
  browser_integration_status: NoArgs;
  camera_bubble_config: NoArgs;
  camera_bubble_drag: { phase: string; };
  camera_bubble_failed: { kind: string; };
  camera_bubble_ready: NoArgs;
  can_scan_sensitive_data: NoArgs;
  cancel_countdown_badge: NoArgs;
  cancel_review_gif: { token: string; };
  cancel_studio_export: { id: string; };
  clear_editable_captures: NoArgs;
  clear_history: NoArgs;
  close_capture: { captureId?: string | null; draft?: { selection?: { x: number; y: number; width: number; height: number; } | unknown[] | null; annotations: unknown[]; cursorOn: boolean; } | unknown[] | null; };
  complete_capture_selection: { captureId: string; region: { x: number; y: number; width: number; height: number; } | unknown[]; };
  confirm_question: { message: string; confirm: string; };
  confirm_recording_upload: { destination: string; };
  copy_gallery_locations: { ids: string[]; };
  copy_gallery_path: { id: string; };
  copy_image: { captureId: string; draft: { selection?: { x: number; y: number; width: number; height: number; } | unknown[] | null; annotations: unknown[]; cursorOn: boolean; } | unknown[]; dataUrl: string; editable?: { sourceDataUrl: string; annotations: unknown[] } | null; center?: number[] | null; automatic?: boolean | null; };
  copy_picked_colour: { value: string; pick?: { captureId: string; rgb: number[]; } | unknown[] | null; };
  copy_review_gif: { location: string; };
  copy_review_image: RawBody;
  countdown_badge_content: NoArgs;
  delete_history_entries: { ids: string[]; };
  delete_history_entry: { id: string; };
  delete_recording_marker: { id: string; pointId: string; };
  discard_recording: NoArgs;
  document_cancel: { id: string; };
  document_chooser_cancel: NoArgs;
  document_chooser_open_companion_link: NoArgs;
  document_chooser_select: { route: unknown; };
  document_chooser_state: NoArgs;
  document_close: { id: string; };
  document_delete: { id: string; pages: number[]; };
  document_edit_page: { id: string; index: number; };
  document_export: { id: string; kind: string; pages?: number[] | null; options?: unknown | null; };
  document_reorder: { id: string; order: number[]; };
  document_rotate: { id: string; pages: number[]; turns: number; };
  document_state: { id?: string | null; };
  document_unlock: { id: string; password?: string | null; first?: number | null; last?: number | null; };
  drag_gallery_file: { id: string; };
  edit_recording_profiles: { edit: unknown; };
  editor_double_click_interval: NoArgs;
  export_capture: RawBody;
  export_editor_image: RawBody;
  export_gallery_files: { ids: string[]; };
  export_recording_guide: { id: string; };
  export_review_clip: { id: string; edit: { ranges: ({ start: number; end: number; } | unknown[])[]; crop?: { x: number; y: number; width: number; height: number; } | unknown[] | null; volume: number; rate: number; duration: number; dimensions: { width: number; height: number; } | unknown[]; } | unknown[]; ask: boolean; };
  export_review_gif: { id: string; edit: { ranges: ({ start: number; end: number; } | unknown[])[]; crop?: { x: number; y: number; width: number; height: number; } | unknown[] | null; volume: number; rate: number; duration: number; dimensions: { width: number; height: number; } | unknown[]; } | unknown[]; options: { width: number; height: number; fps: number; } | unknown[]; ask: boolean; token: string; progress: { readonly id: number }; };
  export_share_page: { id: string; };
  export_studio: { id: string; project: unknown; edit: { ranges: ({ start: number; end: number; } | unknown[])[]; crop?: { x: number; y: number; width: number; height: number; } | unknown[] | null; volume: number; rate: number; duration: number; dimensions: { width: number; height: number; } | unknown[]; } | unknown[]; ask: boolean; video?: unknown | null; plain?: boolean | null; };
  export_upload_destination: { profile: unknown; };
  finish_editor_request: { id: string; outcome: unknown; };
  finish_recording_region: { region?: { x: number; y: number; width: number; height: number; } | unknown[] | null; };
  finish_setup: NoArgs;
  get_capture: NoArgs;
  get_capture_frame: { captureId: string; };
  get_history: NoArgs;
  get_native_status: NoArgs;
  get_picked_colours: NoArgs;
  get_settings: NoArgs;
  hide_image_editor: NoArgs;
  hold_global_shortcuts: { hold: boolean; };
  import_upload_destination: NoArgs;
  library_reset: NoArgs;
  library_retention_preview: { value: string; };
  library_search_text: { query: string; };
  library_status: NoArgs;
  library_update: { ids: string[]; change: { addTags?: string[] | null; removeTags?: string[] | null; setTags?: string[] | null; favourite?: boolean | null; } | unknown[]; };
  library_view: NoArgs;
  mark_recording: NoArgs;
  mcp_clear_inbox: NoArgs;
  mcp_setup_info: NoArgs;
  next_capture_delay: NoArgs;
  open_clipboard_image: NoArgs;
  open_document_dialog: NoArgs;
  open_document_history: { id: string; };
  open_document_path: { path: string; };
  open_gallery_image: { id: string; tools: string[]; };
  open_location: { location: string; };
  open_print_screen_settings: NoArgs;
  open_recording_camera_settings: NoArgs;
  open_recording_microphone_settings: NoArgs;
  open_recording_region: { monitorId: number; };
  open_recording_still: { id: string; pointId: string; };
  open_review_external: { id: string; };
  open_screen_recording_settings: NoArgs;
  open_settings_tab: { tab: string; };
  pause_recording: NoArgs;
  pending_editor_image: NoArgs;
  pick_output_directory: { media: unknown; current: string; };
  pin_capture: { captureId: string; region: { x: number; y: number; width: number; height: number; } | unknown[]; dataUrl: string; draft: { selection?: { x: number; y: number; width: number; height: number; } | unknown[] | null; annotations: unknown[]; cursorOn: boolean; } | unknown[]; styled?: [number, number] | null; editable?: { sourceDataUrl: string; annotations: unknown[] } | null; };
  pin_clipboard: NoArgs;
  pin_history_image: { id: string; };
  present_capture: { captureId: string; };
  preview_file_name: { media: unknown; template: string; format: string; };
  quit_app: NoArgs;
  recording_cameras: { request: boolean; };
  recording_hud_action: { action: 'stop' | 'pause' | 'resume' | 'toggleMicrophone' | 'mark' | 'restart' | 'outline' | 'enter' | 'leave' | 'drag'; };
  recording_hud_state: NoArgs;
  recording_pointer_track: { id: string; };
  recording_region_preview: NoArgs;
  recording_request_shortcuts: NoArgs;
  recording_review_points: { id: string; };
  recording_sources: NoArgs;
  recording_status: NoArgs;
  recording_upload_destinations: NoArgs;
  recording_windows: NoArgs;
  remember_capture_region: { captureId?: string | null; region?: unknown | null; };
  rename_gallery_file: { id: string; name: string; };
  request_setup_screen_access: NoArgs;
  restart_recording: NoArgs;
  resume_recording: NoArgs;
  save_background_presets: { presets: unknown; };
  save_capture_pdf: { captureId: string; draft: { selection?: { x: number; y: number; width: number; height: number; } | unknown[] | null; annotations: unknown[]; cursorOn: boolean; } | unknown[]; dataUrl: string; target?: unknown | null; center?: number[] | null; automatic?: boolean | null; };
  save_image: { captureId: string; draft: { selection?: { x: number; y: number; width: number; height: number; } | unknown[] | null; annotations: unknown[]; cursorOn: boolean; } | unknown[]; dataUrl: string; target?: unknown | null; center?: number[] | null; automatic?: boolean | null; editable?: { sourceDataUrl: string; annotations: unknown[] } | null; };
  save_recording: { target?: 'folder' | 'ask' | 'clipboard' | null; };
  save_review_frame: RawBody;
  save_review_image: RawBody;
  save_settings: { settings: unknown; uploadSecrets?: unknown | null; approvedRetentionCount?: number | null; };
  save_setup_destination: { destination: unknown; directory?: string | null; bookmark?: unknown | null; };
  scan_sensitive_crop: { dataUrl: string; literal?: string | null; };
  scan_sensitive_crop_binary: RawBody;
  scrolling_capture_action: { action: 'stop' | 'cancel' | 'auto'; };
  scrolling_capture_progress: { after: number; };
  send_to_agent: RawBody;
  set_next_capture_delay: { delay: number | null; };
  set_recording_audio: { audio: unknown; requestMicrophone: boolean; };
  setup_status: NoArgs;
  start_capture: { action: string; };
  start_recording: { options: unknown; };
  step_capture: { action: string; };
  step_guide: { request: unknown; };
  step_guide_export_image: RawBody;
  stop_recording: NoArgs;
  studio_auto_zoom: { id: string; strength: number; };
  studio_capabilities: NoArgs;
  studio_delete_keys: { id: string; };
  studio_load: { id: string; };
  studio_preview_plan: { id: string; project: unknown; edit: { ranges: ({ start: number; end: number; } | unknown[])[]; crop?: { x: number; y: number; width: number; height: number; } | unknown[] | null; volume: number; rate: number; duration: number; dimensions: { width: number; height: number; } | unknown[]; } | unknown[]; };
  studio_save: { id: string; project: unknown; };
  take_launcher_settings: NoArgs;
  test_upload_destination: { profile: unknown; secrets: unknown; };
  toggle_quick_recording: NoArgs;
  upload_image: { captureId: string; draft: { selection?: { x: number; y: number; width: number; height: number; } | unknown[] | null; annotations: unknown[]; cursorOn: boolean; } | unknown[]; dataUrl: string; destinationId: string; confirmedTarget: string; center?: number[] | null; automatic?: boolean | null; editable?: { sourceDataUrl: string; annotations: unknown[] } | null; };
  upload_share_page: { id: string; destinationId: string; };
}

export interface CommandAnswer {
  abort_capture: null;
  ai_ask_image: { reply: string; provider: string; model: string; };
  ai_key_status: { quillex: boolean; openai: boolean; anthropic: boolean; gemini: boolean; custom: boolean; };
  ai_set_key: null;
  browser_integration_status: { available: boolean; error?: string | null; managed?: boolean; registered?: string[]; seen?: { at: string; browser: string; ext: string; }[]; storeIdsPending?: boolean; };
  camera_bubble_config: { device: string | null; shape: 'circle' | 'rounded'; mirror: boolean; label: string; } | null;
  camera_bubble_drag: null;
  camera_bubble_failed: null;
  camera_bubble_ready: null;
  can_scan_sensitive_data: boolean;
  cancel_countdown_badge: null;
  cancel_review_gif: boolean;
  cancel_studio_export: boolean;
  clear_editable_captures: null;
  clear_history: null;
  close_capture: null;
  complete_capture_selection: null;
  confirm_question: boolean;
  confirm_recording_upload: { destination: string; consent: string; } | null;
  copy_gallery_locations: number;
  copy_gallery_path: null;
  copy_image: null;
  copy_picked_colour: null;
  copy_review_gif: null;
  copy_review_image: null;
  countdown_badge_content: { remaining: string; cancel: string; } | null;
  delete_history_entries: null;
  delete_history_entry: null;
  delete_recording_marker: null;
  discard_recording: null;
  document_cancel: null;
  document_chooser_cancel: null;
  document_chooser_open_companion_link: null;
  document_chooser_select: null;
  document_chooser_state: { displayName: string; title: string; appClass: 'browser' | 'pdfViewer' | 'imageViewer' | 'ebookReader' | 'office' | 'generic'; browserFamily: 'chrome' | 'chromium' | 'edge' | 'firefox' | 'brave' | 'opera' | 'vivaldi' | 'arc' | 'safari' | null; showCompanionHint: boolean; companionSeen: boolean; autoScrollSupported: boolean; routes: ({ route: 'openFile'; hint: string | null; kind: 'pdf' | 'image'; } | { route: 'browserCompanion'; } | { route: 'autoScroll'; } | { route: 'manualScroll'; } | { route: 'watchPages'; } | { route: 'visibleOnly'; reason: 'drmReader' | 'drmWebReader' | 'fallback'; } | { route: 'refuse'; reason: 'monitorOnly' | 'excludedFromCapture'; })[]; } | null;
  document_close: null;
  document_delete: { id: string; phase: 'opening' | 'prompt' | 'rendering' | 'ready' | 'failed' | 'cancelled'; title: string | null; progress: [number, number]; error: { code: string; message: string; } | null; documentId: string | null; pages: { file: string; width: number; height: number; section: number; continues: boolean; }[]; sections: (string | null)[]; needsPassword: boolean; wrongPassword: boolean; pageCount: number | null; noText: boolean; exporting: boolean; exported: boolean; warnings: string[]; pdf: { pageSize: 'auto' | 'fitWidth' | 'a3' | 'a4' | 'a5' | 'letter' | 'legal' | { custom: { widthMm: number; heightMm: number; } }; orientation: 'portrait' | 'landscape'; marginMm: number; background: string; split: 'single' | 'pages' | 'smart'; textLayer: 'auto' | 'ocr' | 'none'; links: boolean; jpegQuality: number | null; header: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; footer: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; watermark: { text: string; opacity: number; sizePt: number; color: string; angleDeg: number; } | null; }; };
  document_edit_page: boolean;
  document_export: { paths: string[]; warnings: string[]; };
  document_reorder: { id: string; phase: 'opening' | 'prompt' | 'rendering' | 'ready' | 'failed' | 'cancelled'; title: string | null; progress: [number, number]; error: { code: string; message: string; } | null; documentId: string | null; pages: { file: string; width: number; height: number; section: number; continues: boolean; }[]; sections: (string | null)[]; needsPassword: boolean; wrongPassword: boolean; pageCount: number | null; noText: boolean; exporting: boolean; exported: boolean; warnings: string[]; pdf: { pageSize: 'auto' | 'fitWidth' | 'a3' | 'a4' | 'a5' | 'letter' | 'legal' | { custom: { widthMm: number; heightMm: number; } }; orientation: 'portrait' | 'landscape'; marginMm: number; background: string; split: 'single' | 'pages' | 'smart'; textLayer: 'auto' | 'ocr' | 'none'; links: boolean; jpegQuality: number | null; header: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; footer: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; watermark: { text: string; opacity: number; sizePt: number; color: string; angleDeg: number; } | null; }; };
  document_rotate: { id: string; phase: 'opening' | 'prompt' | 'rendering' | 'ready' | 'failed' | 'cancelled'; title: string | null; progress: [number, number]; error: { code: string; message: string; } | null; documentId: string | null; pages: { file: string; width: number; height: number; section: number; continues: boolean; }[]; sections: (string | null)[]; needsPassword: boolean; wrongPassword: boolean; pageCount: number | null; noText: boolean; exporting: boolean; exported: boolean; warnings: string[]; pdf: { pageSize: 'auto' | 'fitWidth' | 'a3' | 'a4' | 'a5' | 'letter' | 'legal' | { custom: { widthMm: number; heightMm: number; } }; orientation: 'portrait' | 'landscape'; marginMm: number; background: string; split: 'single' | 'pages' | 'smart'; textLayer: 'auto' | 'ocr' | 'none'; links: boolean; jpegQuality: number | null; header: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; footer: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; watermark: { text: string; opacity: number; sizePt: number; color: string; angleDeg: number; } | null; }; };
  document_state: { id: string; phase: 'opening' | 'prompt' | 'rendering' | 'ready' | 'failed' | 'cancelled'; title: string | null; progress: [number, number]; error: { code: string; message: string; } | null; documentId: string | null; pages: { file: string; width: number; height: number; section: number; continues: boolean; }[]; sections: (string | null)[]; needsPassword: boolean; wrongPassword: boolean; pageCount: number | null; noText: boolean; exporting: boolean; exported: boolean; warnings: string[]; pdf: { pageSize: 'auto' | 'fitWidth' | 'a3' | 'a4' | 'a5' | 'letter' | 'legal' | { custom: { widthMm: number; heightMm: number; } }; orientation: 'portrait' | 'landscape'; marginMm: number; background: string; split: 'single' | 'pages' | 'smart'; textLayer: 'auto' | 'ocr' | 'none'; links: boolean; jpegQuality: number | null; header: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; footer: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; watermark: { text: string; opacity: number; sizePt: number; color: string; angleDeg: number; } | null; }; } | null;
  document_unlock: null;
  drag_gallery_file: null;
  edit_recording_profiles: { items: ({ name: string; options: { mode: string; monitorId: number | null; audioDevice?: string; audioSources: { systemAudio: boolean; microphone: boolean; microphoneDeviceId: string | null; inputDevice: string | null; } | null; region: { x: number; y: number; width: number; height: number; } | null; areaKind: 'display' | 'window'; videoSettings: { frameRate: number; resolution: 'native' | '1080p' | '720p'; codec: 'h264' | 'hevc'; quality: 'sharp' | 'balanced' | 'small'; }; camera?: { enabled: boolean; deviceId: string | null; shape: 'circle' | 'rounded'; size: 'small' | 'medium' | 'large'; mirror: boolean; corner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; }; editableCursor?: boolean; recordShortcuts?: boolean; separateAudio?: boolean; destination: 'folder' | 'ask' | 'clipboard' | null; stopAfterMinutes?: number; autoUpload?: { destination: string; consent: string; }; }; })[]; quickProfile: string | null; };
  editor_double_click_interval: number;
  export_capture: 'copied' | 'pinned' | { saved: string | null } | { savedPdf: { path: string; warnings: string[]; } | null } | { uploaded: { url: string; copied: boolean; closed: boolean; } };
  export_editor_image: 'copied' | 'pinned' | { saved: string | null } | { savedPdf: { path: string; warnings: string[]; } | null } | { uploaded: { url: string; copied: boolean; closed: boolean; } } | 'applied';
  export_gallery_files: { copied: number; missing: number; failed: number; skipped: number; errors?: { path: string; error: string; }[]; } | null;
  export_recording_guide: string | null;
  export_review_clip: string | null;
  export_review_gif: string | null;
  export_share_page: string | null;
  export_studio: string | null;
  export_upload_destination: boolean;
  finish_editor_request: boolean;
  finish_recording_region: null;
  finish_setup: { autoCopyLink: boolean; closeAfterUpload: boolean; notifications: boolean; onboarded: boolean; captureSound: boolean; confirmBackgroundCaptures: boolean; rememberRegion: boolean; savedSizes: { name: string; width: number; height: number; }[]; captureDelay: number; recordingCountdown: number; acceptLauncherLinks: boolean; allowAgentCapture: boolean; aiProvider: string; aiModel: string; aiQuillexEndpoint: string; aiCustomEndpoint: string; aiDefaultPrompt: string; browserIntegration: boolean; document: { dpi: number; pdf: { pageSize: 'auto' | 'fitWidth' | 'a3' | 'a4' | 'a5' | 'letter' | 'legal' | { custom: { widthMm: number; heightMm: number; } }; orientation: 'portrait' | 'landscape'; marginMm: number; background: string; split: 'single' | 'pages' | 'smart'; textLayer: 'auto' | 'ocr' | 'none'; links: boolean; jpegQuality: number | null; header: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; footer: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; watermark: { text: string; opacity: number; sizePt: number; color: string; angleDeg: number; } | null; }; }; autoScroll: { maxSeconds: number; maxHeight: number; }; pageWatch: { maxPages: number; }; ocrJoinParagraphs: boolean; showCursor: boolean; showLoupe: boolean; showCrosshair: boolean; snapSelectionEdges: boolean; editorEscapeAction: 'copy' | 'save' | 'discard'; editorDoubleClickCopy: boolean; editorDockMode: 'fixed' | 'followSelection'; editorShortcuts: Record<string, string>; colourFormat: 'rgb' | 'hsl' | 'oklch' | 'hex'; includePinsInCaptures: boolean; quickAccessShow: 'always' | 'never' | 'automatic'; quickAccessCorner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; quickAccessTimeout: number; backgroundPresets: { items: ({ id: string; name: string; look: { kind: string; gradient: number; color: string; image: string | null; padding: number; inset: number; radius: number; shadow: number; ratio: string; balance: boolean; border: boolean; }; })[]; autoApply: string | null; revision: number; }; language: string; appearance: 'dark' | 'light' | 'system'; format: string; jpegQuality: number; imageNameTemplate: string; recordingNameTemplate: string; saveDirectory: string; saveDirectoryBookmark: string; imageDestination: 'folder' | 'ask' | 'clipboard'; recordingDirectory: string; recordingDirectoryBookmark: string; recordingDestination: 'folder' | 'ask' | 'clipboard'; recordingProfiles: { items: ({ name: string; options: { mode: string; monitorId: number | null; audioDevice?: string; audioSources: { systemAudio: boolean; microphone: boolean; microphoneDeviceId: string | null; inputDevice: string | null; } | null; region: { x: number; y: number; width: number; height: number; } | null; areaKind: 'display' | 'window'; videoSettings: { frameRate: number; resolution: 'native' | '1080p' | '720p'; codec: 'h264' | 'hevc'; quality: 'sharp' | 'balanced' | 'small'; }; camera?: { enabled: boolean; deviceId: string | null; shape: 'circle' | 'rounded'; size: 'small' | 'medium' | 'large'; mirror: boolean; corner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; }; editableCursor?: boolean; recordShortcuts?: boolean; separateAudio?: boolean; destination: 'folder' | 'ask' | 'clipboard' | null; stopAfterMinutes?: number; autoUpload?: { destination: string; consent: string; }; }; })[]; quickProfile: string | null; }; recordPointerData: boolean; historyRetention: string; rememberSourceApp: boolean; indexCaptureText: boolean; launchAtStartup: boolean; keepEditableCaptures: boolean; keepEditableClipboard: boolean; editableCaptureDays: number; editableCaptureMib: number; uploadDestinations: ({ id: string; name: string; endpoint: string; proxyUrl: string; kind: 'customHttp'; method: 'POST' | 'PUT'; fileField: string; headers: { name: string; value: string; secret: boolean; credentialId?: string; }[]; fields: { name: string; value: string; secret: boolean; credentialId?: string; }[]; query: { name: string; value: string; secret: boolean; credentialId?: string; }[]; response: { type: 'json'; path: string; } | { type: 'regex'; pattern: string; group: string; } | { type: 'body'; }; } | { id: string; name: string; endpoint: string; proxyUrl: string; kind: 's3'; region: string; bucket: string; accessKey: string; keyTemplate: string; publicUrlTemplate: string; credentialId?: string; })[]; defaultUploadDestination: string | null; shortcuts: Record<string, string[]>; };
  get_capture: { id: string; action: 'region' | 'repeatArea' | 'activeWindow' | 'cliSelect' | 'capturePin' | 'pickColour' | 'captureText' | 'captureScrolling' | 'fullscreenSave' | 'fullscreenUpload' | 'captureDocument'; selectionOnly: boolean; rememberedSelection?: { x: number; y: number; width: number; height: number; }; repeatSelection?: { x: number; y: number; width: number; height: number; }; repeatNotice?: string; previewOnly?: boolean; skipBackground: boolean; originX: number; originY: number; width: number; height: number; scaleFactor: number; monitors: { x: number; y: number; width: number; height: number; }[]; pointScales?: (number | null)[]; resampled?: boolean; windows: { x: number; y: number; width: number; height: number; }[]; windowSelection: { x: number; y: number; width: number; height: number; } | null; activeMonitor: number | null; initialPointer?: [number, number]; cursor: { dataUrl?: string; x: number; y: number; hotX: number; hotY: number; scale: number; density: number; fixed: boolean; } | null; draft?: { selection: { x: number; y: number; width: number; height: number; } | null; annotations: unknown[]; cursorOn: boolean; }; };
  get_capture_frame: ArrayBuffer;
  get_history: { id: string; createdAt: string; kind: string; location: string; editable?: boolean; }[];
  get_native_status: { appStoreBuild: boolean; executablePath: string | null; nativeVersion: string; recordingSupported: boolean; refusedShortcuts?: string[]; settingsError: string | null; shortcutError: string | null; };
  get_picked_colours: number[][];
  get_settings: { autoCopyLink: boolean; closeAfterUpload: boolean; notifications: boolean; onboarded: boolean; captureSound: boolean; confirmBackgroundCaptures: boolean; rememberRegion: boolean; savedSizes: { name: string; width: number; height: number; }[]; captureDelay: number; recordingCountdown: number; acceptLauncherLinks: boolean; allowAgentCapture: boolean; aiProvider: string; aiModel: string; aiQuillexEndpoint: string; aiCustomEndpoint: string; aiDefaultPrompt: string; browserIntegration: boolean; document: { dpi: number; pdf: { pageSize: 'auto' | 'fitWidth' | 'a3' | 'a4' | 'a5' | 'letter' | 'legal' | { custom: { widthMm: number; heightMm: number; } }; orientation: 'portrait' | 'landscape'; marginMm: number; background: string; split: 'single' | 'pages' | 'smart'; textLayer: 'auto' | 'ocr' | 'none'; links: boolean; jpegQuality: number | null; header: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; footer: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; watermark: { text: string; opacity: number; sizePt: number; color: string; angleDeg: number; } | null; }; }; autoScroll: { maxSeconds: number; maxHeight: number; }; pageWatch: { maxPages: number; }; ocrJoinParagraphs: boolean; showCursor: boolean; showLoupe: boolean; showCrosshair: boolean; snapSelectionEdges: boolean; editorEscapeAction: 'copy' | 'save' | 'discard'; editorDoubleClickCopy: boolean; editorDockMode: 'fixed' | 'followSelection'; editorShortcuts: Record<string, string>; colourFormat: 'rgb' | 'hsl' | 'oklch' | 'hex'; includePinsInCaptures: boolean; quickAccessShow: 'always' | 'never' | 'automatic'; quickAccessCorner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; quickAccessTimeout: number; backgroundPresets: { items: ({ id: string; name: string; look: { kind: string; gradient: number; color: string; image: string | null; padding: number; inset: number; radius: number; shadow: number; ratio: string; balance: boolean; border: boolean; }; })[]; autoApply: string | null; revision: number; }; language: string; appearance: 'dark' | 'light' | 'system'; format: string; jpegQuality: number; imageNameTemplate: string; recordingNameTemplate: string; saveDirectory: string; saveDirectoryBookmark: string; imageDestination: 'folder' | 'ask' | 'clipboard'; recordingDirectory: string; recordingDirectoryBookmark: string; recordingDestination: 'folder' | 'ask' | 'clipboard'; recordingProfiles: { items: ({ name: string; options: { mode: string; monitorId: number | null; audioDevice?: string; audioSources: { systemAudio: boolean; microphone: boolean; microphoneDeviceId: string | null; inputDevice: string | null; } | null; region: { x: number; y: number; width: number; height: number; } | null; areaKind: 'display' | 'window'; videoSettings: { frameRate: number; resolution: 'native' | '1080p' | '720p'; codec: 'h264' | 'hevc'; quality: 'sharp' | 'balanced' | 'small'; }; camera?: { enabled: boolean; deviceId: string | null; shape: 'circle' | 'rounded'; size: 'small' | 'medium' | 'large'; mirror: boolean; corner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; }; editableCursor?: boolean; recordShortcuts?: boolean; separateAudio?: boolean; destination: 'folder' | 'ask' | 'clipboard' | null; stopAfterMinutes?: number; autoUpload?: { destination: string; consent: string; }; }; })[]; quickProfile: string | null; }; recordPointerData: boolean; historyRetention: string; rememberSourceApp: boolean; indexCaptureText: boolean; launchAtStartup: boolean; keepEditableCaptures: boolean; keepEditableClipboard: boolean; editableCaptureDays: number; editableCaptureMib: number; uploadDestinations: ({ id: string; name: string; endpoint: string; proxyUrl: string; kind: 'customHttp'; method: 'POST' | 'PUT'; fileField: string; headers: { name: string; value: string; secret: boolean; credentialId?: string; }[]; fields: { name: string; value: string; secret: boolean; credentialId?: string; }[]; query: { name: string; value: string; secret: boolean; credentialId?: string; }[]; response: { type: 'json'; path: string; } | { type: 'regex'; pattern: string; group: string; } | { type: 'body'; }; } | { id: string; name: string; endpoint: string; proxyUrl: string; kind: 's3'; region: string; bucket: string; accessKey: string; keyTemplate: string; publicUrlTemplate: string; credentialId?: string; })[]; defaultUploadDestination: string | null; shortcuts: Record<string, string[]>; };
  hide_image_editor: null;
  hold_global_shortcuts: null;
  import_upload_destination: { profile: { id: string; name: string; endpoint: string; proxyUrl: string; kind: 'customHttp'; method: 'POST' | 'PUT'; fileField: string; headers: { name: string; value: string; secret: boolean; credentialId?: string; }[]; fields: { name: string; value: string; secret: boolean; credentialId?: string; }[]; query: { name: string; value: string; secret: boolean; credentialId?: string; }[]; response: { type: 'json'; path: string; } | { type: 'regex'; pattern: string; group: string; } | { type: 'body'; }; } | { id: string; name: string; endpoint: string; proxyUrl: string; kind: 's3'; region: string; bucket: string; accessKey: string; keyTemplate: string; publicUrlTemplate: string; credentialId?: string; }; secrets: { headers: Record<string, string>; s3: string | null; }; } | null;
  library_reset: null;
  library_retention_preview: number;
  library_search_text: string[];
  library_status: string | null;
  library_update: { entries: Record<string, { tags?: string[]; favourite?: boolean; app?: string; }>; tags: string[]; apps: string[]; textSearch?: boolean; };
  library_view: { entries: Record<string, { tags?: string[]; favourite?: boolean; app?: string; }>; tags: string[]; apps: string[]; textSearch?: boolean; };
  mark_recording: number;
  mcp_clear_inbox: number;
  mcp_setup_info: { cliPath: string; cliExists: boolean; args: string[]; configJson: string; inboxCount: number; allowAgentCapture: boolean; };
  next_capture_delay: number | null;
  open_clipboard_image: boolean;
  open_document_dialog: string | null;
  open_document_history: string;
  open_document_path: string;
  open_gallery_image: boolean;
  open_location: null;
  open_print_screen_settings: never;
  open_recording_camera_settings: never;
  open_recording_microphone_settings: never;
  open_recording_region: { x: number; y: number; width: number; height: number; } | null;
  open_recording_still: null;
  open_review_external: null;
  open_screen_recording_settings: never;
  open_settings_tab: null;
  pause_recording: null;
  pending_editor_image: { id: string; annotations: unknown[]; document: boolean; allowText: boolean; unsaved: boolean; } | null;
  pick_output_directory: { path: string; bookmark: string; } | null;
  pin_capture: null;
  pin_clipboard: null;
  pin_history_image: null;
  present_capture: null;
  preview_file_name: string;
  quit_app: null;
  recording_cameras: { supported: boolean; windowSupported: boolean; access: string; cameras: { id: string; name: string; }[]; };
  recording_hud_action: null;
  recording_hud_state: { phase: 'recording' | 'paused' | 'pausing' | 'resuming' | 'finishing' | 'restarting'; elapsedMillis: number; running: boolean; canPause: boolean; microphoneMuted: boolean | null; hasArea: boolean; outlinePinned: boolean; limitMillis: number | null; labels: { controls: string; recording: string; areaRecording: string; paused: string; finishing: string; restarting: string; pause: string; resume: string; muteMicrophone: string; unmuteMicrophone: string; stop: string; stopRecording: string; mark: string; pinArea: string; unpinArea: string; restart: string; restartRecording: string; restartConfirm: string; cancel: string; stopsAt: string; }; } | null;
  recording_pointer_track: { clicks: [number, number, number, number, number][]; durationMs: number; } | null;
  recording_region_preview: string | null;
  recording_request_shortcuts: boolean;
  recording_review_points: { id: string; millis: number; isStill: boolean; }[];
  recording_sources: { monitors: { id: number; name: string; width: number; height: number; primary: boolean; scaleFactor: number; }[]; audioDevices: string[]; audioSources: { systemAudio: boolean; microphone: boolean; microphones: { id: string; name: string; }[]; inputDevices: string[]; }; audioSelection: { systemAudio: boolean; microphone: boolean; microphoneDeviceId: string | null; inputDevice: string | null; } | null; audioMessage: string | null; available: boolean; message: string | null; canSelectRegion: boolean; canRecordAudioOnly: boolean; canRecordHevc: boolean; canRecordWindow: boolean; canRecordShortcuts: boolean; };
  recording_status: { recording: boolean; area: { displayId: number; displayWidth: number; displayHeight: number; x: number; y: number; width: number; height: number; } | null; canPause: boolean; quickRecording: boolean; transition: 'starting' | 'pausing' | 'resuming' | 'stopping' | 'restarting' | null; pendingName: string | null; pendingBytes: number | null; pendingModified: string | null; paused: boolean; pendingPath: string | null; elapsedSeconds: number; error: string | null; };
  recording_upload_destinations: { id: string; name: string; consent: string; }[];
  recording_windows: { id: number; appName: string; title: string; rect: { x: number; y: number; width: number; height: number; }; minimized?: boolean; }[];
  remember_capture_region: null;
  rename_gallery_file: null;
  request_setup_screen_access: null;
  restart_recording: null;
  resume_recording: null;
  save_background_presets: { items: ({ id: string; name: string; look: { kind: string; gradient: number; color: string; image: string | null; padding: number; inset: number; radius: number; shadow: number; ratio: string; balance: boolean; border: boolean; }; })[]; autoApply: string | null; revision: number; };
  save_capture_pdf: { path: string; warnings: string[]; } | null;
  save_image: string | null;
  save_recording: string | null;
  save_review_frame: string | null;
  save_review_image: string | null;
  save_settings: { autoCopyLink: boolean; closeAfterUpload: boolean; notifications: boolean; onboarded: boolean; captureSound: boolean; confirmBackgroundCaptures: boolean; rememberRegion: boolean; savedSizes: { name: string; width: number; height: number; }[]; captureDelay: number; recordingCountdown: number; acceptLauncherLinks: boolean; allowAgentCapture: boolean; aiProvider: string; aiModel: string; aiQuillexEndpoint: string; aiCustomEndpoint: string; aiDefaultPrompt: string; browserIntegration: boolean; document: { dpi: number; pdf: { pageSize: 'auto' | 'fitWidth' | 'a3' | 'a4' | 'a5' | 'letter' | 'legal' | { custom: { widthMm: number; heightMm: number; } }; orientation: 'portrait' | 'landscape'; marginMm: number; background: string; split: 'single' | 'pages' | 'smart'; textLayer: 'auto' | 'ocr' | 'none'; links: boolean; jpegQuality: number | null; header: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; footer: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; watermark: { text: string; opacity: number; sizePt: number; color: string; angleDeg: number; } | null; }; }; autoScroll: { maxSeconds: number; maxHeight: number; }; pageWatch: { maxPages: number; }; ocrJoinParagraphs: boolean; showCursor: boolean; showLoupe: boolean; showCrosshair: boolean; snapSelectionEdges: boolean; editorEscapeAction: 'copy' | 'save' | 'discard'; editorDoubleClickCopy: boolean; editorDockMode: 'fixed' | 'followSelection'; editorShortcuts: Record<string, string>; colourFormat: 'rgb' | 'hsl' | 'oklch' | 'hex'; includePinsInCaptures: boolean; quickAccessShow: 'always' | 'never' | 'automatic'; quickAccessCorner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; quickAccessTimeout: number; backgroundPresets: { items: ({ id: string; name: string; look: { kind: string; gradient: number; color: string; image: string | null; padding: number; inset: number; radius: number; shadow: number; ratio: string; balance: boolean; border: boolean; }; })[]; autoApply: string | null; revision: number; }; language: string; appearance: 'dark' | 'light' | 'system'; format: string; jpegQuality: number; imageNameTemplate: string; recordingNameTemplate: string; saveDirectory: string; saveDirectoryBookmark: string; imageDestination: 'folder' | 'ask' | 'clipboard'; recordingDirectory: string; recordingDirectoryBookmark: string; recordingDestination: 'folder' | 'ask' | 'clipboard'; recordingProfiles: { items: ({ name: string; options: { mode: string; monitorId: number | null; audioDevice?: string; audioSources: { systemAudio: boolean; microphone: boolean; microphoneDeviceId: string | null; inputDevice: string | null; } | null; region: { x: number; y: number; width: number; height: number; } | null; areaKind: 'display' | 'window'; videoSettings: { frameRate: number; resolution: 'native' | '1080p' | '720p'; codec: 'h264' | 'hevc'; quality: 'sharp' | 'balanced' | 'small'; }; camera?: { enabled: boolean; deviceId: string | null; shape: 'circle' | 'rounded'; size: 'small' | 'medium' | 'large'; mirror: boolean; corner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; }; editableCursor?: boolean; recordShortcuts?: boolean; separateAudio?: boolean; destination: 'folder' | 'ask' | 'clipboard' | null; stopAfterMinutes?: number; autoUpload?: { destination: string; consent: string; }; }; })[]; quickProfile: string | null; }; recordPointerData: boolean; historyRetention: string; rememberSourceApp: boolean; indexCaptureText: boolean; launchAtStartup: boolean; keepEditableCaptures: boolean; keepEditableClipboard: boolean; editableCaptureDays: number; editableCaptureMib: number; uploadDestinations: ({ id: string; name: string; endpoint: string; proxyUrl: string; kind: 'customHttp'; method: 'POST' | 'PUT'; fileField: string; headers: { name: string; value: string; secret: boolean; credentialId?: string; }[]; fields: { name: string; value: string; secret: boolean; credentialId?: string; }[]; query: { name: string; value: string; secret: boolean; credentialId?: string; }[]; response: { type: 'json'; path: string; } | { type: 'regex'; pattern: string; group: string; } | { type: 'body'; }; } | { id: string; name: string; endpoint: string; proxyUrl: string; kind: 's3'; region: string; bucket: string; accessKey: string; keyTemplate: string; publicUrlTemplate: string; credentialId?: string; })[]; defaultUploadDestination: string | null; shortcuts: Record<string, string[]>; };
  save_setup_destination: { autoCopyLink: boolean; closeAfterUpload: boolean; notifications: boolean; onboarded: boolean; captureSound: boolean; confirmBackgroundCaptures: boolean; rememberRegion: boolean; savedSizes: { name: string; width: number; height: number; }[]; captureDelay: number; recordingCountdown: number; acceptLauncherLinks: boolean; allowAgentCapture: boolean; aiProvider: string; aiModel: string; aiQuillexEndpoint: string; aiCustomEndpoint: string; aiDefaultPrompt: string; browserIntegration: boolean; document: { dpi: number; pdf: { pageSize: 'auto' | 'fitWidth' | 'a3' | 'a4' | 'a5' | 'letter' | 'legal' | { custom: { widthMm: number; heightMm: number; } }; orientation: 'portrait' | 'landscape'; marginMm: number; background: string; split: 'single' | 'pages' | 'smart'; textLayer: 'auto' | 'ocr' | 'none'; links: boolean; jpegQuality: number | null; header: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; footer: { template: string; align: 'left' | 'center' | 'right'; sizePt: number; color: string; } | null; watermark: { text: string; opacity: number; sizePt: number; color: string; angleDeg: number; } | null; }; }; autoScroll: { maxSeconds: number; maxHeight: number; }; pageWatch: { maxPages: number; }; ocrJoinParagraphs: boolean; showCursor: boolean; showLoupe: boolean; showCrosshair: boolean; snapSelectionEdges: boolean; editorEscapeAction: 'copy' | 'save' | 'discard'; editorDoubleClickCopy: boolean; editorDockMode: 'fixed' | 'followSelection'; editorShortcuts: Record<string, string>; colourFormat: 'rgb' | 'hsl' | 'oklch' | 'hex'; includePinsInCaptures: boolean; quickAccessShow: 'always' | 'never' | 'automatic'; quickAccessCorner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; quickAccessTimeout: number; backgroundPresets: { items: ({ id: string; name: string; look: { kind: string; gradient: number; color: string; image: string | null; padding: number; inset: number; radius: number; shadow: number; ratio: string; balance: boolean; border: boolean; }; })[]; autoApply: string | null; revision: number; }; language: string; appearance: 'dark' | 'light' | 'system'; format: string; jpegQuality: number; imageNameTemplate: string; recordingNameTemplate: string; saveDirectory: string; saveDirectoryBookmark: string; imageDestination: 'folder' | 'ask' | 'clipboard'; recordingDirectory: string; recordingDirectoryBookmark: string; recordingDestination: 'folder' | 'ask' | 'clipboard'; recordingProfiles: { items: ({ name: string; options: { mode: string; monitorId: number | null; audioDevice?: string; audioSources: { systemAudio: boolean; microphone: boolean; microphoneDeviceId: string | null; inputDevice: string | null; } | null; region: { x: number; y: number; width: number; height: number; } | null; areaKind: 'display' | 'window'; videoSettings: { frameRate: number; resolution: 'native' | '1080p' | '720p'; codec: 'h264' | 'hevc'; quality: 'sharp' | 'balanced' | 'small'; }; camera?: { enabled: boolean; deviceId: string | null; shape: 'circle' | 'rounded'; size: 'small' | 'medium' | 'large'; mirror: boolean; corner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; }; editableCursor?: boolean; recordShortcuts?: boolean; separateAudio?: boolean; destination: 'folder' | 'ask' | 'clipboard' | null; stopAfterMinutes?: number; autoUpload?: { destination: string; consent: string; }; }; })[]; quickProfile: string | null; }; recordPointerData: boolean; historyRetention: string; rememberSourceApp: boolean; indexCaptureText: boolean; launchAtStartup: boolean; keepEditableCaptures: boolean; keepEditableClipboard: boolean; editableCaptureDays: number; editableCaptureMib: number; uploadDestinations: ({ id: string; name: string; endpoint: string; proxyUrl: string; kind: 'customHttp'; method: 'POST' | 'PUT'; fileField: string; headers: { name: string; value: string; secret: boolean; credentialId?: string; }[]; fields: { name: string; value: string; secret: boolean; credentialId?: string; }[]; query: { name: string; value: string; secret: boolean; credentialId?: string; }[]; response: { type: 'json'; path: string; } | { type: 'regex'; pattern: string; group: string; } | { type: 'body'; }; } | { id: string; name: string; endpoint: string; proxyUrl: string; kind: 's3'; region: string; bucket: string; accessKey: string; keyTemplate: string; publicUrlTemplate: string; credentialId?: string; })[]; defaultUploadDestination: string | null; shortcuts: Record<string, string[]>; };
  scan_sensitive_crop: { proposals: ({ category: 'secret' | 'email' | 'iban' | 'ip' | 'card' | 'phone' | 'face' | 'literal'; boxes: { x: number; y: number; width: number; height: number; }[]; })[]; ocr: 'read' | 'no_text' | 'unavailable' | null; faces_available: boolean | null; };
  scan_sensitive_crop_binary: { proposals: ({ category: 'secret' | 'email' | 'iban' | 'ip' | 'card' | 'phone' | 'face' | 'literal'; boxes: { x: number; y: number; width: number; height: number; }[]; })[]; ocr: 'read' | 'no_text' | 'unavailable' | null; faces_available: boolean | null; };
  scrolling_capture_action: boolean;
  scrolling_capture_progress: { mode: string; phase: string; height: number; pages: number; limit: number; revision: number; preview: string | null; auto: boolean; autoSupported: boolean; };
  send_to_agent: null;
  set_next_capture_delay: null;
  set_recording_audio: { id: string; name: string; }[];
  setup_status: { screenAccess: string | null; printScreenOpensSnipping: boolean; shortcutError: string | null; };
  start_capture: null;
  start_recording: null;
  step_capture: { active: boolean; guideId: string | null; paused: boolean; saved: number; skipped: number; excluded: boolean; };
  step_guide: { capturing: string | null; guides: ({ count: number; createdAt: string; id: string; readable: boolean; state: 'capturing' | 'ready' | null; title: string; updatedAt: string; })[]; selected: { id: string; limitReached: boolean; } | null; } | { guide: { version: number; id: string; title: string; createdAt: string; updatedAt: string; state: 'capturing' | 'ready'; revision: number; strokeFormat: number; steps: ({ id: string; image: string; annotations: string | null; width: number; height: number; scale: number; capturedAt: string; delayMs: number; click: { x: number; y: number; } | null; button: 'primary' | 'secondary'; marker: unknown | null; caption: string; [key: string]: unknown; })[]; [key: string]: unknown; }; result?: string; strokes: unknown[][]; } | { count: number; result: string; token: string; } | { path: string; result: string; } | { result: string; } | null;
  step_guide_export_image: null;
  stop_recording: string;
  studio_auto_zoom: ({ auto: boolean; end: number; focus: [number, number] | null; scale: number; start: number; })[];
  studio_capabilities: { export: boolean; };
  studio_delete_keys: null;
  studio_load: { project: unknown; pointer: { clicks: [number, number, number, number][]; hasMoves: boolean; cursor?: { at: [number, string][]; assets: Record<string, { png: string; hotspot: [number, number]; scale: number; }>; }; } | null; source: { width: number; height: number; duration: number; fps: number; }; keys: [number, string][]; audio: { mic: boolean; system: boolean; }; };
  studio_preview_plan: ArrayBuffer;
  studio_save: null;
  take_launcher_settings: boolean;
  test_upload_destination: string;
  toggle_quick_recording: null;
  upload_image: { url: string; copied: boolean; closed: boolean; };
  upload_share_page: string | null;
}

export type CommandName = keyof CommandArgs;

export interface EventPayload {
  'capture-close-request': null;
  'capture-error': string;
  'capture-ready': { action: 'region' | 'repeatArea' | 'activeWindow' | 'cliSelect' | 'capturePin' | 'pickColour' | 'captureText' | 'captureScrolling' | 'fullscreenSave' | 'fullscreenUpload' | 'captureDocument'; };
  'countdown-badge-tick': { remaining: string; cancel: string; };
  'document-capture-refused': { reason: string; };
  'document-export-progress': { id: string; done: number; total: number; };
  'document-progress': { id: string; done: number; total: number; };
  'document-review-changed': string;
  'document-review-close-request': null;
  'document-review-opened': { documentId: string; pages: number; };
  'history-changed': null;
  'history-error': string;
  'image-editor-close-request': null;
  'image-editor-error': string;
  'image-editor-request': null;
  'launcher-settings-requested': null;
  'next-capture-delay-changed': null;
  'open-settings-tab': string;
  'picked-colours-changed': null;
  'recording-camera-lost': string;
  'recording-changed': null;
  'recording-hud-state': { phase: 'recording' | 'paused' | 'pausing' | 'resuming' | 'finishing' | 'restarting'; elapsedMillis: number; running: boolean; canPause: boolean; microphoneMuted: boolean | null; hasArea: boolean; outlinePinned: boolean; limitMillis: number | null; labels: { controls: string; recording: string; areaRecording: string; paused: string; finishing: string; restarting: string; pause: string; resume: string; muteMicrophone: string; unmuteMicrophone: string; stop: string; stopRecording: string; mark: string; pinArea: string; unpinArea: string; restart: string; restartRecording: string; restartConfirm: string; cancel: string; stopsAt: string; }; } | null;
  'recording-quick-error': string;
  'recording-quick-saved': string;
  'recording-setup-requested': { mode: string; monitorId: number | null; audioDevice?: string; audioSources: { systemAudio: boolean; microphone: boolean; microphoneDeviceId: string | null; inputDevice: string | null; } | null; region: { x: number; y: number; width: number; height: number; } | null; areaKind: 'display' | 'window'; videoSettings: { frameRate: number; resolution: 'native' | '1080p' | '720p'; codec: 'h264' | 'hevc'; quality: 'sharp' | 'balanced' | 'small'; }; camera?: { enabled: boolean; deviceId: string | null; shape: 'circle' | 'rounded'; size: 'small' | 'medium' | 'large'; mirror: boolean; corner: 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight'; }; editableCursor?: boolean; recordShortcuts?: boolean; separateAudio?: boolean; destination: 'folder' | 'ask' | 'clipboard' | null; stopAfterMinutes?: number; autoUpload?: { destination: string; consent: string; }; } | null;
  'recording-timeline-changed': null;
  'settings-changed': null;
  'settings-requested': null;
  'step-capture-empty': null;
  'step-capture-state': { active: boolean; guideId: string | null; paused: boolean; saved: number; skipped: number; excluded: boolean; };
  'step-guide-changed': { id: string; };
  'step-guide-select': { id: string; limitReached: boolean; };
  'studio-export-progress': { id: string; done: number; total: number; };
}

export type EventName = keyof EventPayload;

// The page the app opens in each window (a label ending in * stands for
// every label that starts so), and the windows that may send each command.
export const windowPages: Readonly<Record<string, string>> = {
  'main': 'index.html',
  'capture': 'index.html?capture=1',
  'region': 'index.html?pickRegion=1',
  'image-editor': 'index.html?imageEditor=1',
  'scrolling-capture-*': 'index.html?scrollingCapture=1',
  'document-chooser': 'index.html?documentChooser=1',
  'document-review': 'index.html?documentReview=1',
  'step-capture-hud': 'index.html?stepHud=1',
  'step-guide': 'index.html?stepGuide=1',
  'camera-bubble': 'camera.html',
  'recording-hud': 'recording-hud.html',
  'countdown-badge': 'countdown.html',
};

export const commandWindows: { readonly [K in CommandName]: readonly string[] } = {
  abort_capture: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  ai_ask_image: ['main', 'capture', 'image-editor'],
  ai_key_status: ['main'],
  ai_set_key: ['main'],
  browser_integration_status: ['main'],
  camera_bubble_config: ['camera-bubble'],
  camera_bubble_drag: ['camera-bubble'],
  camera_bubble_failed: ['camera-bubble'],
  camera_bubble_ready: ['camera-bubble'],
  can_scan_sensitive_data: ['main', 'capture', 'image-editor'],
  cancel_countdown_badge: ['countdown-badge'],
  cancel_review_gif: ['main'],
  cancel_studio_export: ['main'],
  clear_editable_captures: ['main'],
  clear_history: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  close_capture: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  complete_capture_selection: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  confirm_question: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  confirm_recording_upload: ['main'],
  copy_gallery_locations: ['main'],
  copy_gallery_path: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  copy_image: [],
  copy_picked_colour: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  copy_review_gif: ['main'],
  copy_review_image: ['main'],
  countdown_badge_content: ['countdown-badge'],
  delete_history_entries: ['main'],
  delete_history_entry: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  delete_recording_marker: ['main'],
  discard_recording: ['main'],
  document_cancel: ['document-review'],
  document_chooser_cancel: ['document-chooser'],
  document_chooser_open_companion_link: ['document-chooser'],
  document_chooser_select: ['document-chooser'],
  document_chooser_state: ['document-chooser'],
  document_close: ['document-review'],
  document_delete: ['document-review'],
  document_edit_page: ['document-review'],
  document_export: ['document-review'],
  document_reorder: ['document-review'],
  document_rotate: ['document-review'],
  document_state: ['document-review'],
  document_unlock: ['document-review'],
  drag_gallery_file: ['main'],
  edit_recording_profiles: ['main'],
  editor_double_click_interval: ['main', 'capture', 'image-editor'],
  export_capture: ['main', 'capture'],
  export_editor_image: ['main', 'capture', 'image-editor'],
  export_gallery_files: ['main'],
  export_recording_guide: ['main'],
  export_review_clip: ['main'],
  export_review_gif: ['main'],
  export_share_page: ['main'],
  export_studio: ['main'],
  export_upload_destination: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  finish_editor_request: ['image-editor'],
  finish_recording_region: ['region'],
  finish_setup: ['main'],
  get_capture: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  get_capture_frame: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  get_history: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  get_native_status: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  get_picked_colours: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  get_settings: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  hide_image_editor: ['image-editor'],
  hold_global_shortcuts: ['main'],
  import_upload_destination: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  library_reset: ['main'],
  library_retention_preview: ['main'],
  library_search_text: ['main'],
  library_status: ['main'],
  library_update: ['main'],
  library_view: ['main'],
  mark_recording: ['main'],
  mcp_clear_inbox: ['main'],
  mcp_setup_info: ['main'],
  next_capture_delay: ['main'],
  open_clipboard_image: ['main'],
  open_document_dialog: ['main'],
  open_document_history: ['main'],
  open_document_path: [],
  open_gallery_image: ['main'],
  open_location: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  open_print_screen_settings: ['main'],
  open_recording_camera_settings: ['main'],
  open_recording_microphone_settings: ['main'],
  open_recording_region: ['main'],
  open_recording_still: ['main'],
  open_review_external: ['main'],
  open_screen_recording_settings: ['main'],
  open_settings_tab: ['main', 'capture', 'image-editor'],
  pause_recording: ['main'],
  pending_editor_image: ['image-editor'],
  pick_output_directory: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  pin_capture: [],
  pin_clipboard: ['main'],
  pin_history_image: ['main'],
  present_capture: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  preview_file_name: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  quit_app: [],
  recording_cameras: ['main'],
  recording_hud_action: ['recording-hud'],
  recording_hud_state: ['recording-hud'],
  recording_pointer_track: ['main'],
  recording_region_preview: ['region'],
  recording_request_shortcuts: ['main'],
  recording_review_points: ['main'],
  recording_sources: ['main'],
  recording_status: ['main'],
  recording_upload_destinations: ['main'],
  recording_windows: ['main'],
  remember_capture_region: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  rename_gallery_file: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  request_setup_screen_access: [],
  restart_recording: ['main'],
  resume_recording: ['main'],
  save_background_presets: ['main', 'capture', 'image-editor'],
  save_capture_pdf: [],
  save_image: [],
  save_recording: ['main'],
  save_review_frame: ['main'],
  save_review_image: ['main'],
  save_settings: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  save_setup_destination: ['main'],
  scan_sensitive_crop: [],
  scan_sensitive_crop_binary: ['main', 'capture', 'image-editor'],
  scrolling_capture_action: ['scrolling-capture-*'],
  scrolling_capture_progress: ['scrolling-capture-*'],
  send_to_agent: ['main', 'capture', 'image-editor'],
  set_next_capture_delay: ['main'],
  set_recording_audio: ['main'],
  setup_status: ['main'],
  start_capture: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  start_recording: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  step_capture: ['main', 'step-capture-hud', 'step-guide'],
  step_guide: ['main', 'step-guide'],
  step_guide_export_image: ['step-guide'],
  stop_recording: ['main'],
  studio_auto_zoom: ['main'],
  studio_capabilities: ['main'],
  studio_delete_keys: ['main'],
  studio_load: ['main'],
  studio_preview_plan: ['main'],
  studio_save: ['main'],
  take_launcher_settings: ['main'],
  test_upload_destination: ['main', 'capture', 'region', 'image-editor', 'scrolling-capture-*', 'document-chooser', 'document-review', 'step-capture-hud', 'step-guide'],
  toggle_quick_recording: ['main'],
  upload_image: [],
  upload_share_page: ['main'],
};
