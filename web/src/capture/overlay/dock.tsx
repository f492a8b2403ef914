// The editor's own tool bar, drawing options and action bar in the
// overlay's dock, and its dialogs over the monitor of the area: the same
// components as the image editor window, driven by the overlay's state.
import { appApi, invoke, isShell, message, platformFeatures, translate, type Message } from '../../bridge';
import { PopoverFrameContext, type PopoverFrame } from '../../editor/anchored';
import { AskAiDialog } from '../../editor/ask-ai';
import { isActive } from '../../editor/background';
import { BackgroundDialog } from '../../editor/background-dialog';
import { sameRect } from '../../editor/crop';
import { agentMessage, cropSource, flatten, pngDataUrl } from '../../editor/export';
import { redactionStrokes } from '../../editor/scan';
import { ScanPanel } from '../../editor/scan-panel';
import type { Settings } from '../../bridge/settings';
import { NoteDialog, Options, ToolBar } from '../../editor/view';
import type { OutputAction } from '../../editor/view-props';
import { ActionBar } from '../../editor/view-actions';
import {
  KeyOverviewDialog,
  QuickSettings,
  saveQuickChange,
  ShareDialog,
  type QuickKey,
} from '../../editor/view-dialogs';
import type { ShareOffer } from '../../editor/share';
import { textSize } from '../../editor/model';
import { overlayBar } from './decisions';
import { beginDockDrag, endDockDrag, moveDockDrag } from './dock-drag';
import { closeView, exportComparison, openShare, runOutput } from './output';
import { showToast } from './placement';
import { setSelection } from './selection';
import { exportArea, setLook, skipAutomaticLook, type Overlay } from './state';

function runMenuOutput(o: Overlay, action: OutputAction, shift: boolean): void {
  if (shift) skipAutomaticLook(o);
  if (action === 'saveAs') void runOutput(o, 'save', { target: 'ask' });
  // the overlay holds no document page
  else if (action !== 'document') void runOutput(o, action);
}

function saveQuickSetting(o: Overlay, change: Partial<Pick<Settings, QuickKey>>): Promise<string | null> {
  return saveQuickChange(change, (saved) => {
    o.settings.value = saved;
  });
}

// The agent output: the framed composition or the flattened crop, with where
// the capture sits in it and the crop-relative strokes.
async function sendToAgent(o: Overlay): Promise<Message | null> {
  const area = exportArea(o);
  const payload = o.payload.value;
  if (!area) return message('editor.invalidArea');
  if (!payload || o.busy.value) return message('editor.sendToAgentFailed');
  try {
    await invoke(
      'send_to_agent',
      await agentMessage(o.picture, o.session.history.strokes, o.look.value, area, payload.id),
    );
    showToast(o, message('editor.sentToAgent'));
    return null;
  } catch {
    return message('editor.sendToAgentFailed');
  }
}

function scanSnapshot(o: Overlay) {
  const area = exportArea(o);
  if (!area || o.busy.value || o.session.drag) return null;
  const strokes = o.session.history.strokes;
  const mine = o.bookkeeping.generation;
  return {
    crop: area,
    render: async () => (await flatten(o.picture, strokes, false, null, area)).flattened,
    current: () => {
      const now = exportArea(o);
      return (
        mine === o.bookkeeping.generation &&
        o.session.history.strokes === strokes &&
        now !== null &&
        sameRect(now, area)
      );
    },
  };
}

export function OverlayDock({ o }: { o: Overlay }) {
  const session = o.session;
  void session.revision.value;
  const busy = o.busy.value || o.loading.value || o.dialog.value !== null;
  const bar = overlayBar(o.settings.value, {
    shell: isShell && !o.demo,
    pins: platformFeatures.pins,
    canScan: o.canScan.value,
  });
  const open = (kind: 'ask' | 'background' | 'quick' | 'keys') => {
    if (!session.drag && !o.drag.value) o.dialog.value = { kind };
  };
  return (
    <PopoverFrameContext.Provider value={dockFrame(o)}>
      <div class="overlay-dock-row">
        <span
          class="editor-dock-handle"
          role="button"
          aria-label={translate('settings.editorDockMode')}
          data-tip={translate('settings.editorDockMode')}
          onPointerDown={(e) => beginDockDrag(o, e)}
          onPointerMove={(e) => moveDockDrag(o, e)}
          onPointerUp={() => endDockDrag(o, true)}
          onPointerCancel={() => endDockDrag(o, false)}
          // a place given by hand in the follow mode goes back to following
          onDblClick={() => (o.dockAt.value = null)}
        />
        <ToolBar
          session={session}
          bindings={o.settings.value.editorShortcuts}
          busy={busy}
          notify={(text) => showToast(o, text)}
          onCompare={exportArea(o) ? () => void exportComparison(o) : null}
        />
        <ActionBar
          busy={busy}
          primary={bar.primary}
          shell={bar.savePdf}
          pins={bar.pin}
          documentPage={false}
          escapeAction={o.settings.value.editorEscapeAction}
          onOutput={(action, shift) => runMenuOutput(o, action, shift === true)}
          onCancel={() => void closeView(o, true)}
          questionOpen={false}
          framed={isActive(o.look.value)}
          cropping={false}
          onCrop={() => {
            setSelection(o, null);
          }}
          onShare={(shift?: boolean) => {
            if (shift) skipAutomaticLook(o);
            openShare(o, false);
          }}
          onQuickSettings={() => (o.dialog.value?.kind === 'quick' ? (o.dialog.value = null) : open('quick'))}
          onOverview={() => open('keys')}
          onAsk={bar.askAi ? () => open('ask') : null}
          onBackground={() => open('background')}
          onFind={
            bar.findSensitive
              ? () => {
                  const snapshot = scanSnapshot(o);
                  if (snapshot) o.dialog.value = { kind: 'scan', snapshot };
                }
              : null
          }
          onCursor={session.cursor ? () => session.toggleCursor() : null}
          overlay={{ saveAs: bar.saveAs }}
        />
      </div>
      <Options session={session} busy={busy} notify={(text, lasts) => showToast(o, text, false, lasts ?? 4000)} />
    </PopoverFrameContext.Provider>
  );
}

// The dock and the monitor under the pointer, in page coordinates (the box
// the overlay's dialogs sit in is kept over it): the dock's menus and the
// quick settings stay inside it.
function dockFrame(o: Overlay): PopoverFrame {
  return {
    dock: () => o.el.dock,
    monitor: () => {
      const r = o.el.dialogs.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    },
  };
}

export function OverlayDialogs({ o }: { o: Overlay }) {
  const dialog = o.dialog.value;
  if (!dialog) return null;
  const close = () => {
    o.dialog.value = null;
    o.el.stage.focus();
  };
  const area = exportArea(o);
  const session = o.session;
  switch (dialog.kind) {
    case 'share':
      return <ShareConfirm o={o} dialog={dialog} onClose={close} />;
    case 'note':
      return (
        <NoteDialog
          key={dialog.editing ? 'edit' : 'add'}
          initial={dialog.editing ? (dialog.stroke.text ?? '') : undefined}
          onDone={(text) => {
            const ctx = o.el.stageCtx;
            const measure = (line: string) => {
              ctx.font = `600 ${textSize(dialog.stroke)}px "Segoe UI", sans-serif`;
              return ctx.measureText(line).width;
            };
            if (text !== null && dialog.editing) session.editNote(dialog.stroke, text);
            else if (text !== null) session.addNote(dialog.stroke, text, measure);
            close();
          }}
        />
      );
    case 'keys':
      return <KeyOverviewDialog bindings={o.settings.value.editorShortcuts} windowed={false} onClose={close} />;
    case 'quick':
      return (
        <QuickSettings
          settings={o.settings.value}
          overlay
          demo={o.demo}
          busy={o.busy.value}
          save={(change) => saveQuickSetting(o, change)}
          frame={dockFrame(o)}
          notify={(text, error) => showToast(o, text, error)}
          onClose={close}
        />
      );
    case 'ask':
      if (!area) return null;
      return (
        <AskAiDialog
          settings={{
            aiProvider: o.settings.value.aiProvider,
            aiModel: o.settings.value.aiModel,
            aiDefaultPrompt: o.settings.value.aiDefaultPrompt,
          }}
          image={async () =>
            pngDataUrl((await flatten(o.picture, session.history.strokes, false, o.look.value, area)).flattened)
          }
          sendToAgent={async () => {
            const failure = await sendToAgent(o);
            if (failure === null) close();
            return failure;
          }}
          onClose={close}
        />
      );
    case 'background':
      if (!area) return null;
      return (
        <BackgroundDialog
          look={o.look.value}
          presets={o.presets.value}
          onClose={close}
          onLook={(look) => setLook(o, look)}
          onPresets={(presets) => (o.presets.value = presets)}
          onReload={() =>
            void appApi.getSettings().then(
              (s) => (o.settings.value = s),
              () => {},
            )
          }
          source={cropSource(o.picture, session.history.strokes, area)}
        />
      );
    case 'scan':
      return (
        <ScanPanel
          snapshot={dialog.snapshot}
          onClose={() => {
            o.found.value = [];
            close();
          }}
          onBoxes={(boxes) => {
            o.found.value = boxes;
          }}
          onApply={(boxes) => {
            session.history.addStrokes(redactionStrokes(boxes, session.scale));
            session.chooseTool('select');
            o.found.value = [];
            close();
          }}
        />
      );
  }
}

function ShareConfirm({
  o,
  dialog,
  onClose,
}: {
  o: Overlay;
  dialog: { offer: ShareOffer; automatic: boolean };
  onClose: () => void;
}) {
  return (
    <ShareDialog
      offer={dialog.offer}
      onClose={onClose}
      onConfirm={(destination) => {
        o.dialog.value = null;
        void runOutput(o, 'upload', { destination, automatic: dialog.automatic });
      }}
    />
  );
}
