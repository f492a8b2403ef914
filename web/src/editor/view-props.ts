// What the editor view is given: its props and the outputs it can ask for,
// apart from the view so that its parts can name them.
import type { Bindings } from '../bridge/editor-keys';
import type { Message } from '../bridge/message';
import type { Destination } from '../settings/upload-destinations';
import type { AskAiProps } from './ask-ai';
import type { BackgroundPresets, Look } from './background';
import type { ScanSnapshot } from './scan';
import type { EditorSession } from './session';
import type { QuickSettingsHost } from './view-dialogs';
import type { ShareOffer } from './share';

export type OutputAction = 'copy' | 'save' | 'saveAs' | 'savePdf' | 'pin' | 'document';

export interface EditorViewProps {
  session: EditorSession;
  image: HTMLImageElement | null;
  bindings: Bindings;
  busy: boolean;
  // The session's change count: a new value means the strokes changed.
  revision: number;
  toast: { text: Message; error: boolean; link?: string } | null;
  primary: 'copy' | 'save';
  // The image is a page of a captured document: it can be applied back.
  documentPage: boolean;
  pins: boolean;
  // `shift`: pressed with Shift, which skips an automatic background once
  onOutput: (action: OutputAction, shift?: boolean) => void;
  onCancel: () => void;
  // The unsaved-changes question is open over the editor.
  questionOpen: boolean;
  // The sensitive-data scan, when the back end and the request allow it.
  scan: (() => ScanSnapshot | null) | null;
  background: BackgroundHost;
  // A passing message in the toast line, for `lasts` ms (4,000 by default).
  notify: (text: Message, lasts?: number) => void;
  // The Ask AI dialog, in the shell only.
  ai: Omit<AskAiProps, 'onClose'> | null;
  // Save as PDF and sharing, in the shell only.
  shell: boolean;
  // The upload destinations the share dialog offers, and the upload itself.
  share: { offer: () => ShareOffer | null; upload: (destination: Destination) => void };
  // The colour-vision comparison sheet.
  onCompare: () => void;
  quickSettings: QuickSettingsHost;
  // The key overview was asked for by its key.
  overview: { open: boolean; setOpen: (open: boolean) => void };
}

export interface BackgroundHost {
  look: Look;
  presets: BackgroundPresets;
  onLook: (look: Look) => void;
  onPresets: (presets: BackgroundPresets) => void;
  onReload: () => void;
}
