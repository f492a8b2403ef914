// The countdown badge: the remaining seconds on a button that cancels the
// countdown. The app sends every new number as a tick.
import '../styles/small-window.css';
import './badge.css';
import '../bridge/focus-keeper';
import '../bridge/field-names';
import { invoke, listen } from '../bridge/shell';

export interface BadgeContent {
  remaining: string;
  cancel: string;
}

export function applyBadge(button: HTMLElement, remaining: HTMLElement, content: BadgeContent): void {
  button.title = content.cancel;
  button.setAttribute('aria-label', `${content.cancel} (${content.remaining})`);
  remaining.textContent = content.remaining;
}

const button = document.getElementById('cancel-countdown');
const remaining = document.getElementById('countdown-remaining');
if (button && remaining) {
  const apply = (content: BadgeContent) => applyBadge(button, remaining, content);
  button.addEventListener('click', () => {
    void invoke('cancel_countdown_badge').catch(() => undefined);
  });
  void listen('countdown-badge-tick', (event) => apply(event.payload)).then(async () => {
    const content = await invoke('countdown_badge_content');
    if (content !== null) apply(content);
  });
}
