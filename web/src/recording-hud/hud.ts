// The recording controls page: the recorded time, the state and the
// buttons, each an action of `recording_hud_action`. Every text comes in
// the state record; the page loads nothing else of the front end.
import '../styles/small-window.css';
import './hud.css';
import '../bridge/focus-keeper';
import '../bridge/field-names';
import { iconElement } from '../bridge/dom';
import { invoke, listen } from '../bridge/shell';
import { HudController, type HudView } from './model';

const CLOCK_MILLIS = 250;

// The buttons' glyphs: 18 pixels, drawn a little bolder than the views' icons.
export const GLYPH_ATTRIBUTES: [string, string][] = [
  ['viewBox', '0 0 24 24'],
  ['width', '18'],
  ['height', '18'],
  ['fill', 'none'],
  ['stroke', 'currentColor'],
  ['stroke-width', '2'],
  ['stroke-linecap', 'round'],
  ['stroke-linejoin', 'round'],
  ['aria-hidden', 'true'],
];

function mount(): void {
  const el = (id: string) => document.getElementById(id) as HTMLElement;
  const main = el('hud');
  const buttons = {
    outline: el('hud-outline') as HTMLButtonElement,
    mark: el('hud-mark') as HTMLButtonElement,
    pause: el('hud-pause') as HTMLButtonElement,
    mic: el('hud-mic') as HTMLButtonElement,
    restart: el('hud-restart') as HTMLButtonElement,
    stop: el('hud-stop') as HTMLButtonElement,
    confirm: el('confirm-restart') as HTMLButtonElement,
    cancel: el('cancel-restart') as HTMLButtonElement,
  };
  const actions = main.querySelector<HTMLElement>('.hud-actions')!;
  const confirmRow = main.querySelector<HTMLElement>('.hud-confirm')!;
  let clock: ReturnType<typeof setInterval> | null = null;
  let shownGlyphs = new Map<HTMLElement, string>();

  const label = (button: HTMLElement, text: string) => {
    button.title = text;
    button.setAttribute('aria-label', text);
  };
  const setGlyph = (button: HTMLElement, name: string) => {
    if (shownGlyphs.get(button) === name) return;
    shownGlyphs.set(button, name);
    button.replaceChildren(iconElement(document, name, GLYPH_ATTRIBUTES));
  };

  const hud: HudController = new HudController({
    send: (action) => invoke('recording_hud_action', { action }),
    now: () => performance.now(),
    later: (work, ms) => {
      const timer = setTimeout(work, ms);
      return () => clearTimeout(timer);
    },
    render: () => render(hud.view()),
  });

  function writeTime(v: HudView): void {
    const time = el('hud-time');
    time.textContent = v.time;
    if (v.timeTitle === null) time.removeAttribute('title');
    else time.title = v.timeTitle;
  }

  function render(v: HudView | null): void {
    main.hidden = v === null;
    syncClock();
    if (!v || !hud.state) return;
    const l = hud.state.labels;
    main.setAttribute('aria-label', l.controls ?? '');
    main.dataset.tone = v.tone;
    main.dataset.confirming = String(v.confirming);
    main.setAttribute('aria-busy', String(v.busy));
    el('hud-status').textContent = v.status;
    writeTime(v);
    actions.hidden = v.confirming;
    confirmRow.hidden = !v.confirming;

    buttons.outline.hidden = !v.outline.shown;
    buttons.outline.disabled = v.outline.disabled;
    buttons.outline.setAttribute('aria-pressed', String(v.outline.pressed));
    label(buttons.outline, v.outline.label);
    setGlyph(buttons.outline, 'scan');

    buttons.mark.disabled = v.mark.disabled;
    label(buttons.mark, v.mark.label);
    setGlyph(buttons.mark, 'flag');

    buttons.pause.hidden = !v.pause.shown;
    buttons.pause.disabled = v.pause.disabled;
    label(buttons.pause, v.pause.label);
    setGlyph(buttons.pause, v.pause.glyph);

    buttons.mic.hidden = !v.microphone.shown;
    buttons.mic.disabled = v.microphone.disabled;
    label(buttons.mic, v.microphone.label);
    setGlyph(buttons.mic, v.microphone.muted ? 'mic-off' : 'mic');

    buttons.restart.disabled = v.restart.disabled;
    label(buttons.restart, v.restart.label);
    setGlyph(buttons.restart, 'rotate-ccw');

    buttons.stop.disabled = v.stop.disabled;
    label(buttons.stop, v.stop.label);
    el('hud-stop-text').textContent = v.stop.text;

    buttons.confirm.textContent = l.restart ?? '';
    buttons.confirm.title = l.restartRecording ?? '';
    buttons.cancel.textContent = l.cancel ?? '';
  }

  // Runs while time advances and the page is visible; each tick rewrites
  // only the time.
  function syncClock(): void {
    const wanted = hud.state?.running === true && document.visibilityState !== 'hidden';
    if (wanted && clock === null) {
      clock = setInterval(() => {
        if (hud.pending) return;
        const v = hud.view();
        if (v) writeTime(v);
      }, CLOCK_MILLIS);
    } else if (!wanted && clock !== null) {
      clearInterval(clock);
      clock = null;
    }
  }

  buttons.pause.addEventListener('click', () => {
    const v = hud.view();
    if (v && !v.pause.disabled) hud.act(v.pause.action);
  });
  buttons.mic.addEventListener('click', () => hud.act('toggleMicrophone'));
  buttons.mark.addEventListener('click', () => hud.act('mark'));
  buttons.stop.addEventListener('click', () => hud.act('stop'));
  buttons.restart.addEventListener('click', () => hud.restart());
  buttons.confirm.addEventListener('click', () => hud.confirmRestart());
  buttons.cancel.addEventListener('click', () => hud.cancelRestart());
  buttons.outline.addEventListener('click', () => hud.quiet('outline'));
  main.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || (event.target as Element).closest('button')) return;
    hud.quiet('drag');
  });
  document.documentElement.addEventListener('pointerenter', () => hud.quiet('enter'));
  document.documentElement.addEventListener('pointerleave', () => hud.quiet('leave'));
  document.addEventListener('contextmenu', (event) => event.preventDefault());
  document.addEventListener('visibilitychange', () => {
    syncClock();
    const v = hud.view();
    if (v && document.visibilityState !== 'hidden') writeTime(v);
  });

  void listen('recording-hud-state', (event) => hud.apply(event.payload)).then(async () => {
    try {
      hud.apply(await invoke('recording_hud_state'));
    } catch {
      // the next event brings the state
    }
  });
}

if (typeof document !== 'undefined' && document.getElementById('hud')) mount();
