// The step capture counter: the number of steps taken, the paused state,
// Pause / Resume and Finish. It sits above the bottom edge and every grab
// of the session takes it off the screen first.
import { invoke, listen, message, startDragging, startInSavedSettings, translate } from '../bridge';
import { StepHudController } from './hud-model';
import { Icon } from '../view/icon';
import { type Drawn, modelView } from '../view/model-view';
import '../styles/small-window.css';
import '../styles/steps-hud.css';

function Counter({ hud }: Drawn<{ hud: StepHudController }>) {
  const view = hud.view();
  const status = 'error' in view.status ? view.status.error() : translate(view.status.key);
  let count = translate('steps.hud.count', { count: view.count });
  if (view.skipped > 0) count += ` · ${translate('steps.hud.skipped', { count: view.skipped })}`;
  const hint = view.paused
    ? `${translate('steps.hud.paused')} · ${translate('steps.hud.resume')}`
    : translate('steps.hud.hint');
  // the grip and the text move the window
  const press = (event: PointerEvent) => {
    if (event.button === 0) void hud.drag(startDragging, message('steps.hud.moveFailed'));
  };
  return (
    <main class="step-hud" role="toolbar" aria-label={translate('steps.hud.controls')} data-paused={view.paused}>
      {hud.flashes > 0 && <span key={`pulse-${hud.flashes}`} class="step-hud-pulse" aria-hidden="true"></span>}
      <span class="step-hud-grip" aria-hidden="true" onPointerDown={press}></span>
      <span class="step-hud-dot" aria-hidden="true"></span>
      <span class="step-hud-text" onPointerDown={press}>
        <span
          key={`line-${hud.flashes}`}
          class="step-hud-line"
          role="status"
          data-error={'error' in view.status}
          data-flash={hud.flashes > 0}
        >
          {status} · {count}
        </span>
        <span class="step-hud-hint">{hint}</span>
      </span>
      <button
        type="button"
        class="step-hud-toggle"
        aria-label={translate(view.toggle.label)}
        title={translate(view.toggle.label)}
        disabled={view.busy}
        onClick={() => void hud.act(view.toggle.action)}
      >
        <Icon name={view.toggle.glyph} />
      </button>
      <button type="button" class="primary" disabled={view.busy} onClick={() => void hud.act('stop')}>
        <Icon name="square" />
        {translate('steps.hud.finish')}
      </button>
    </main>
  );
}

export async function mountStepHud(root: HTMLElement): Promise<void> {
  const hud: StepHudController = new StepHudController(
    (action) => invoke('step_capture', { action }),
    () => draw(),
  );
  const draw = modelView(root, Counter, { hud });
  // The counter is drawn from its model, which a language change leaves as it is.
  await startInSavedSettings(() => draw());
  root.textContent = '';
  draw();
  document.addEventListener('contextmenu', (event) => event.preventDefault());
  await listen('step-capture-state', (event) => hud.apply(event.payload));
  try {
    hud.apply(await invoke('step_capture', { action: 'status' }));
  } catch {
    // the next event brings the state
  }
}
