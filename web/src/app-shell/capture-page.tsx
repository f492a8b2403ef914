// The capture page: the area launcher, the quick launchers, the grid of the
// other captures and the colours picked so far.
import type { ComponentChildren } from 'preact';
import { platformFeatures, isShell, shortcutLabel, translate, type Settings, type TextKey } from '../bridge';
import { Icon } from '../view/icon';
import { colourText } from '../capture/colour';
import type { ShellCommands } from './commands';
import type { ShellState } from './state';

const TRANSITION_TEXT: Record<string, TextKey> = {
  starting: 'banner.starting',
  stopping: 'rec.state.stopping',
  pausing: 'rec.pausing',
  resuming: 'rec.resuming',
  restarting: 'rec.state.restarting',
};

export function transitionText(transition: string): string {
  return translate(TRANSITION_TEXT[transition]);
}

// The bindings that work: those the system refused are not offered.
export function workingShortcuts(shortcuts: Settings['shortcuts'], refused: readonly string[]): Settings['shortcuts'] {
  const working = { ...shortcuts };
  for (const action of Object.keys(working) as Array<keyof Settings['shortcuts']>) {
    working[action] = working[action].filter((k) => !refused.includes(k));
  }
  return working;
}

function Keys({ list }: { list: string[] }) {
  return (
    <>
      {list.map((k, i) => (
        <>
          {i > 0 && ' '}
          <kbd>{shortcutLabel(k)}</kbd>
        </>
      ))}
    </>
  );
}

interface LauncherProps {
  action: string;
  title: string;
  hint: string;
  icon: string;
  children?: ComponentChildren;
  recording?: boolean;
  disabled?: boolean;
  state: ShellState;
  commands: ShellCommands;
}

function Launcher({ action, title, hint, icon, children, recording, disabled, state, commands }: LauncherProps) {
  const busy = state.launching.value.has(action);
  return (
    <button
      type="button"
      class={recording ? 'launcher is-recording' : 'launcher'}
      data-launch={action}
      disabled={disabled || busy}
      aria-busy={busy ? 'true' : undefined}
      onClick={() => void commands.launch(action)}
    >
      <Icon name={icon} />
      <span class="launcher-title">{title}</span>
      <span class="launcher-hint">{hint}</span>
      {children}
    </button>
  );
}

function RecordLauncher({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const common = { action: 'record', state, commands };
  if (!state.quickRecordingMode.value) {
    return (
      <Launcher {...common} title={translate('capture.record')} hint={translate('capture.recordHint')} icon="video" />
    );
  }
  const live = state.recording.value.recording === true;
  const transition = state.transition.value;
  const title = transition
    ? transitionText(transition)
    : live
      ? translate('rec.stop')
      : translate('capture.quickRecording');
  const toggle = workingShortcuts(state.settings.value.shortcuts, state.refusedShortcuts.value).recordingToggle[0];
  const hint = toggle
    ? translate('capture.quickRecordingShortcut', { key: shortcutLabel(toggle) })
    : live
      ? translate('capture.quickRecordingActive')
      : translate('capture.quickRecordingHint');
  return (
    <Launcher
      {...common}
      title={title}
      hint={hint}
      icon={live ? 'square' : 'video'}
      recording={live}
      disabled={!!transition}
    />
  );
}

function DelayPicker({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const label = translate('capture.captureAfter');
  const delay = state.delay.value;
  return (
    <select
      class="delay-picker"
      aria-label={label}
      value={delay === null ? '' : String(delay)}
      onChange={(event) => void commands.setDelay(Number((event.target as HTMLSelectElement).value))}
    >
      <option value="" disabled>
        {label}
      </option>
      {[0, 3, 5, 10].map((d) => (
        <option value={String(d)}>
          {d === 0 ? translate('capture.delayOff') : translate('capture.delaySeconds', { seconds: d })}
        </option>
      ))}
    </select>
  );
}

function PickedColours({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const colours = state.pickedColours.value;
  const format = state.settings.value.colourFormat;
  return (
    <section class="picked-colours" hidden={colours.length === 0}>
      <h3>{translate('capture.pickedColours')}</h3>
      <div class="swatches">
        {colours.map((rgb) => {
          const text = colourText(rgb, format);
          return (
            <button
              type="button"
              class="swatch"
              aria-label={`${translate('editor.copy')} ${text}`}
              onClick={() => commands.copyColour(text)}
            >
              <span style={{ background: colourText(rgb, 'hex') }} />
              {text}
            </button>
          );
        })}
      </div>
    </section>
  );
}

export function CapturePage({ state, commands }: { state: ShellState; commands: ShellCommands }) {
  const s = workingShortcuts(state.settings.value.shortcuts, state.refusedShortcuts.value);
  const f = platformFeatures;
  const props = { state, commands };
  const primaryAction = isShell ? 'region' : 'demo';
  const primaryBusy = state.launching.value.has(primaryAction);
  return (
    <div class="capture-page">
      <div class="page-head">
        <div>
          <h2>{translate('capture.title')}</h2>
          <p class="lead">{translate('capture.lead')}</p>
        </div>
        {isShell && <DelayPicker {...props} />}
      </div>
      <button
        type="button"
        class="primary launcher-primary"
        data-launch={primaryAction}
        disabled={primaryBusy}
        aria-busy={primaryBusy ? 'true' : undefined}
        onClick={() => void commands.launch(primaryAction)}
      >
        <Icon name="scan" />
        <span class="launcher-title">{translate(isShell ? 'capture.selectArea' : 'capture.openDemo')}</span>
        <span class="launcher-hint">
          {!isShell ? (
            translate('capture.demoHint')
          ) : s.region.length ? (
            <Keys list={s.region} />
          ) : (
            translate('capture.noShortcut')
          )}
        </span>
      </button>
      <p class="hint-line">{translate('capture.subtitle')}</p>
      <div class="quick-launchers">
        {isShell ? (
          <>
            <Launcher
              {...props}
              action="repeatArea"
              title={translate('settings.repeatArea')}
              hint={translate('capture.repeatAreaHint')}
              icon="repeat"
            >
              <Keys list={s.repeatArea} />
            </Launcher>
            <Launcher
              {...props}
              action="fullscreenSave"
              title={translate('capture.fullscreen')}
              hint={translate('capture.fullscreenHint')}
              icon="monitor"
            />
          </>
        ) : (
          <RecordLauncher {...props} />
        )}
      </div>
      <div class="launcher-grid">
        {f.captureText && (
          <Launcher
            {...props}
            action="captureText"
            title={translate('settings.captureText')}
            hint={translate('capture.captureTextHint')}
            icon="text"
          />
        )}
        {f.captureScrolling && (
          <Launcher
            {...props}
            action="captureScrolling"
            title={translate('settings.captureScrolling')}
            hint={translate('capture.captureScrollingHint')}
            icon="scroll"
          />
        )}
        {f.captureDocument && (
          <Launcher
            {...props}
            action="captureDocument"
            title={translate('settings.captureDocument')}
            hint={translate('capture.captureDocumentHint')}
            icon="file"
          />
        )}
        {f.pins && (
          <Launcher
            {...props}
            action="capturePin"
            title={translate('settings.capturePin')}
            hint={translate('capture.capturePinHint')}
            icon="pin"
          />
        )}
        {f.pins && (
          <Launcher
            {...props}
            action="pinClipboard"
            title={translate('capture.pinClipboard')}
            hint={translate('capture.pinClipboardHint')}
            icon="pin"
          />
        )}
        {f.activeWindow && (
          <Launcher
            {...props}
            action="activeWindow"
            title={translate('capture.activeWindow')}
            hint={translate('capture.activeWindowHint')}
            icon="window"
          />
        )}
        {isShell && (
          <Launcher
            {...props}
            action="pickColour"
            title={translate('settings.pickColour')}
            hint={translate('capture.pickColourHint')}
            icon="pipette"
          />
        )}
        {isShell && <RecordLauncher {...props} />}
        <Launcher
          {...props}
          action="openDocument"
          title={translate('capture.openDocument')}
          hint={translate('capture.openDocumentHint')}
          icon="file"
        />
        {f.stepCapture && (
          <Launcher
            {...props}
            action="stepCapture"
            title={translate('capture.stepCapture')}
            hint={translate('capture.stepCaptureHint')}
            icon="list"
          />
        )}
        {isShell && (
          <Launcher
            {...props}
            action="stepGuides"
            title={translate('capture.stepGuides')}
            hint={translate('capture.stepGuidesHint')}
            icon="list"
          />
        )}
        {isShell && (
          <Launcher
            {...props}
            action="annotateClipboard"
            title={translate('settings.annotateClipboard')}
            hint={translate('capture.annotateClipboardHint')}
            icon="clipboard"
          />
        )}
      </div>
      {isShell && <PickedColours {...props} />}
    </div>
  );
}
