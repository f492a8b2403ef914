// The first-run setup page of the main window.
import { render } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { failureMessage, failureText, invoke, onWindowWake, shortcutFailureText, translate } from '../bridge';
import type { CommandAnswer } from '../bridge/commands.generated';
import { chooseFolder, OutputDestinationFields } from '../settings/output-destination-fields';
import { ShortcutRows } from '../settings/shortcut-rows';
import { hasPrintScreen } from '../settings/shortcut-keys';
import { createWizard, setupShortcuts, setupSteps, type FirstRunOptions, type Wizard } from './wizard';
import '../styles/settings.css';

export { hasPrintScreen, setupShortcuts, setupSteps };

type SetupStatus = CommandAnswer['setup_status'];

const HEADINGS = { shortcuts: 'settings.keys', destination: 'setup.destination', try: 'setup.try' } as const;

// The steps edit the wizard's draft in place: they are handed its version,
// so a change renders them again (the same props would let them skip it).
function ShortcutsStep({ wizard, options }: { wizard: Wizard; options: FirstRunOptions; version: number }) {
  const { state } = wizard;
  const [status, setStatus] = useState<Partial<SetupStatus>>({});
  const polling = useRef(false);
  useEffect(() => {
    const poll = async () => {
      if (polling.current || state.disposed || document.hidden) return;
      polling.current = true;
      try {
        setStatus(await invoke('setup_status'));
      } catch (error) {
        state.error.value = failureMessage(error, failureText);
      } finally {
        polling.current = false;
      }
    };
    void poll();
    const timer = window.setInterval(poll, 1500);
    const stopWaking = onWindowWake(poll);
    return () => {
      window.clearInterval(timer);
      stopWaking();
    };
  }, []);
  const draft = state.draft;
  return (
    <>
      <p class="hint">{translate('settings.keyHint')}</p>
      <ShortcutRows
        actions={setupShortcuts}
        draft={draft}
        disabled={state.busy.value}
        onChange={(focus) => {
          wizard.changed();
          requestAnimationFrame(() => document.querySelector<HTMLElement>(focus)?.focus());
        }}
        onMessage={(text) => {
          state.error.value = text;
        }}
        refused={options.refused?.() ?? []}
      />
      {status.shortcutError && <p class="setup-error">{shortcutFailureText(status.shortcutError)}</p>}
      {status.printScreenOpensSnipping && hasPrintScreen(draft.shortcuts) && (
        <div class="print-screen-block">
          <p>{translate('setup.printScreenInUse')}</p>
          <button
            type="button"
            class="secondary"
            onClick={() => {
              invoke('open_print_screen_settings').catch((error) => {
                state.error.value = failureMessage(error, failureText);
              });
            }}
          >
            {translate('setup.openKeyboardSettings')}
          </button>
        </div>
      )}
      <button type="button" class="link" onClick={() => options.onShortcuts(structuredClone(draft.shortcuts))}>
        {translate('setup.allShortcuts')}
      </button>
    </>
  );
}

function DestinationStep({ wizard }: { wizard: Wizard; version: number }) {
  const { state } = wizard;
  return (
    <OutputDestinationFields
      media="image"
      draft={state.draft}
      disabled={state.busy.value}
      onChange={wizard.changed}
      onChoose={() => {
        if (state.busy.value) return;
        state.busy.value = true;
        state.error.value = null;
        chooseFolder(() => state.draft, 'image')
          .catch((error) => {
            state.error.value = failureMessage(error, failureText);
          })
          .finally(() => {
            state.busy.value = false;
            wizard.changed();
            requestAnimationFrame(() => document.querySelector<HTMLElement>('[data-choose-folder="image"]')?.focus());
          });
      }}
    />
  );
}

function FirstRun({ wizard, options }: { wizard: Wizard; options: FirstRunOptions }) {
  const { state } = wizard;
  const version = state.version.value;
  const index = state.step.value;
  const step = setupSteps[index];
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), [index]);
  const last = index === setupSteps.length - 1;
  const busy = state.busy.value;
  return (
    <div class="setup-page" data-step={step}>
      <progress value={index + 1} max={setupSteps.length} aria-label={translate('setup.title')} />
      <h2 tabIndex={-1} ref={heading}>
        {translate(HEADINGS[step])}
      </h2>
      {step === 'shortcuts' && <ShortcutsStep wizard={wizard} options={options} version={version} />}
      {step === 'destination' && <DestinationStep wizard={wizard} version={version} />}
      {step === 'try' && (
        <button type="button" class="primary" data-try disabled={busy} onClick={() => void wizard.tryCapture()}>
          {translate('capture.selectArea')}
        </button>
      )}
      <p class="setup-error" role="alert">
        {state.error.value?.()}
      </p>
      <div class="setup-footer">
        <button type="button" class="secondary" data-skip disabled={busy} onClick={() => void wizard.finish()}>
          {translate('setup.skip')}
        </button>
        {index > 0 && (
          <button type="button" class="secondary" data-back disabled={busy} onClick={() => void wizard.back()}>
            {translate('setup.back')}
          </button>
        )}
        <button
          type="button"
          class={last ? 'secondary' : 'primary'}
          data-next
          disabled={busy}
          onClick={() => void wizard.next()}
        >
          {translate(last ? 'setup.finish' : 'setup.next')}
        </button>
      </div>
    </div>
  );
}

export function mountFirstRun(content: HTMLElement, options: FirstRunOptions): () => void {
  const wizard = createWizard(options, invoke);
  render(<FirstRun wizard={wizard} options={options} />, content);
  return () => {
    wizard.dispose();
    render(null, content);
  };
}
