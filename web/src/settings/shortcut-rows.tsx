// Rows of global shortcuts, each with its combinations and an add button
// that records the next combination from the keyboard. The keys tab and the
// first-run setup share them.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  invoke,
  isShell,
  message,
  shortcutLabel,
  translate,
  type Message,
  type Settings,
  type ShortcutAction,
  type TextKey,
} from '../bridge';
import { addShortcut } from './draft';
import { MAX_COMBINATIONS, recordGlobalKey } from './shortcut-keys';

// The app's global shortcuts take their keys before the page sees them:
// while one is recorded they are held, so a combination already in use is
// read here (and refused as a duplicate) instead of firing. The calls go
// out one after another, so a hold never lands after its release.
let holding: Promise<unknown> = Promise.resolve();
function holdGlobalShortcuts(hold: boolean): void {
  if (!isShell) return;
  holding = holding.then(() => invoke('hold_global_shortcuts', { hold })).catch(() => undefined);
}
// A page that goes away mid-recording lets them go too.
window.addEventListener('pagehide', () => holdGlobalShortcuts(false));

export interface RowsProps {
  actions: readonly ShortcutAction[];
  draft: Settings;
  disabled: boolean;
  // The draft changed; the focus goes to the element with this selector.
  onChange: (focus: string) => void;
  // A refusal to show, or null once a combination went in.
  onMessage: (text: Message | null, error: boolean) => void;
  // Shortcuts the system refused (another program holds them): their chips
  // are marked.
  refused?: readonly string[];
}

const actionLabel = (action: ShortcutAction) => translate(`settings.${action}` as TextKey);

export function ShortcutRows({ actions, draft, disabled, onChange, onMessage, refused = [] }: RowsProps) {
  const [recording, setRecording] = useState<ShortcutAction | null>(null);
  const stop = useRef<(() => void) | null>(null);
  // A save from another window replaces the draft while keys are read; the
  // recorded combination goes into the draft shown then.
  const latest = useRef(draft);
  latest.current = draft;

  const end = () => {
    if (stop.current) holdGlobalShortcuts(false);
    stop.current?.();
    stop.current = null;
    setRecording(null);
  };
  useEffect(() => end, []);

  const start = (action: ShortcutAction) => {
    if (recording === action) return end();
    end();
    if (draft.shortcuts[action].length >= MAX_COMBINATIONS) {
      onMessage(message('settings.maxShortcuts'), true);
      return;
    }
    const onKey = (event: KeyboardEvent) => {
      const result = recordGlobalKey(event, event.type === 'keyup');
      if (result.kind === 'pass' || result.kind === 'ignore') return;
      event.preventDefault();
      event.stopPropagation();
      if (result.kind === 'cancel') return end();
      if (result.kind === 'refuse') {
        onMessage(
          message(result.reason === 'modifier' ? 'settings.shortcutNeedsModifier' : 'settings.shortcutUnsupported'),
          true,
        );
        return;
      }
      const added = addShortcut(latest.current, action, result.combination);
      if (added !== 'added') {
        onMessage(message(added === 'full' ? 'settings.maxShortcuts' : 'settings.duplicate'), true);
        return;
      }
      end();
      onMessage(null, false);
      onChange(`[data-add-shortcut="${action}"]`);
    };
    holdGlobalShortcuts(true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    stop.current = () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKey, true);
    };
    setRecording(action);
  };

  return (
    <div class="shortcut-rows">
      {actions.map((action) => {
        const list = draft.shortcuts[action];
        const label = actionLabel(action);
        const canAdd = !(action === 'delayedAreaCapture' && list.length >= 1);
        return (
          <div class="shortcut-row" data-action={action}>
            <span class="shortcut-label">{label}</span>
            <span class="shortcut-keys">
              {list.length === 0 && <span class="muted">{translate('settings.disabled')}</span>}
              {list.map((combination, index) => (
                <span class="shortcut-key" data-refused={refused.includes(combination) ? 'true' : undefined}>
                  <kbd>{shortcutLabel(combination)}</kbd>
                  <button
                    type="button"
                    class="icon-button"
                    data-remove-shortcut={`${action}:${index}`}
                    disabled={disabled}
                    aria-label={translate('settings.removeShortcut', { key: shortcutLabel(combination) })}
                    onClick={() => {
                      end();
                      draft.shortcuts[action] = list.filter((_, i) => i !== index);
                      const next =
                        index < list.length - 1
                          ? `[data-remove-shortcut="${action}:${index}"]`
                          : `[data-add-shortcut="${action}"]`;
                      onChange(next);
                    }}
                  >
                    ×
                  </button>
                </span>
              ))}
            </span>
            {canAdd && (
              <button
                type="button"
                class="secondary"
                data-add-shortcut={action}
                disabled={disabled}
                aria-pressed={recording === action ? 'true' : 'false'}
                aria-label={`${translate('settings.addShortcut')}: ${label}`}
                onClick={() => start(action)}
                onBlur={() => recording === action && end()}
              >
                {recording === action ? translate('settings.pressKeys') : translate('settings.addShortcut')}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
