// The settings and setup pages inside the main window: each is mounted into
// its own element and cleaned up when the window leaves it.
import { useEffect, useRef } from 'preact/hooks';
import { platformString, type Settings } from '../bridge';
import { historyMediaKind } from '../gallery/model';
import type { ShellCommands } from './commands';
import type { ShellState } from './state';

export function SettingsPage({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let gone = false;
    const element = content.current!;
    const handover = state.handover.value;
    void import('../settings/index').then(
      (module) => {
        if (gone) return;
        module.mountSettings(
          element,
          state.settings.value,
          (record, secrets, approved) => commands.saveSettingsFromPage(record, secrets, approved),
          {
            open: () => void commands.switchPage('setup'),
            shortcuts: handover?.shortcuts,
            refused: () => state.refusedShortcuts.value,
          },
        );
        if (handover?.tab) module.selectSettingsTab(element, handover.tab);
        commands.attachSettings(element, module);
      },
      (error) => commands.showError(error),
    );
    return () => {
      gone = true;
    };
  }, []);
  return <div class="settings-host" ref={content} />;
}

export function SetupPage({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let cleanup: (() => void) | null = null;
    let gone = false;
    const element = content.current!;
    void import('../first-run/index').then(
      (module) => {
        if (gone) return;
        cleanup = module.mountFirstRun(element, {
          settings: state.settings.value,
          platform: platformString,
          onSaved: (record: Settings) => {
            state.settings.value = record;
          },
          // The wizard's copy dates from its opening: its shortcuts go over
          // the record as saved now, so a change made elsewhere meanwhile
          // (the language, say) is not written back.
          onSaveShortcuts: (record: Settings) =>
            commands.saveSettingsFromPage({ ...structuredClone(state.settings.value), shortcuts: record.shortcuts }),
          onFinish: () => void commands.switchPage('capture'),
          onShortcuts: (shortcuts) => void commands.switchPage('settings', { shortcuts, tab: 'keys' }),
          onError: (text) => commands.showError(text),
          refused: () => state.refusedShortcuts.value,
        });
      },
      (error) => commands.showError(error),
    );
    return () => {
      gone = true;
      cleanup?.();
    };
  }, []);
  return <div class="setup-host" ref={content} />;
}

export function GalleryPage({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let gone = false;
    let mounted: { reload: () => void; unmount: () => void } | null = null;
    const element = content.current!;
    void import('../gallery/index').then(
      (module) => {
        if (gone) return;
        mounted = module.mountGallery(element, {
          notice: (text, error) => commands.showStatus(text, error === true),
          showError: (error) => commands.showError(error),
          isShown: () => state.page.value === 'history' && !document.hidden,
          repaint: () => {},
          openSettings: (tab) => void commands.switchPage('settings', { tab }),
          startRegionCapture: () => {
            void commands.switchPage('capture').then(() => commands.launch('region'));
          },
          openReview: (entry) => void commands.openReview(entry),
          takeFocus: () => {
            const id = state.focusEntry.value;
            state.focusEntry.value = null;
            return id;
          },
        });
        commands.attachGallery(mounted);
      },
      (error) => commands.showError(error),
    );
    return () => {
      gone = true;
      commands.attachGallery(null);
      mounted?.unmount();
    };
  }, []);
  return <div class="gallery-host" ref={content} />;
}

export function RecordingPage({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let gone = false;
    let dispose: (() => void) | null = null;
    const element = content.current!;
    // Options the back end sent with its request for a setup are used once.
    const requested = state.recordingRequest.value;
    state.recordingRequest.value = null;
    void import('../recording/index').then(
      (module) => {
        if (!gone) dispose = module.mountRecording(element, requested);
      },
      (error) => commands.showError(error),
    );
    return () => {
      gone = true;
      dispose?.();
    };
  }, []);
  return <div class="recording-host" ref={content} />;
}

export function ReviewPage({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let gone = false;
    let dispose: (() => void) | null = null;
    const element = content.current!;
    const entry = state.reviewEntry.value;
    const kind = entry && historyMediaKind(entry);
    if (!entry || !kind) return;
    void import('../media-review/index').then(
      (module) => {
        if (!gone) dispose = module.mountMediaReview(element, entry, kind, () => void commands.closeReview());
      },
      (error) => commands.showError(error),
    );
    return () => {
      gone = true;
      dispose?.();
    };
  }, []);
  return <div class="review-host" ref={content} />;
}
