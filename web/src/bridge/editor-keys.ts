// The editor's actions and their keys: defaults, the user's changes
// (the setting `editorShortcuts`) and matching a key press to an action.

export const CUSTOM_ACTIONS = [
  ['select', 'KeyV'],
  ['pen', 'KeyP'],
  ['highlight', 'KeyH'],
  ['block_highlight', 'KeyG'],
  ['arrow', 'KeyA'],
  ['line', 'KeyL'],
  ['rectangle', 'KeyR'],
  ['ellipse', 'KeyO'],
  ['text', 'KeyT'],
  ['marker', 'KeyN'],
  ['bubble', 'KeyU'],
  ['spotlight', 'KeyF'],
  ['magnifier', 'KeyZ'],
  ['erase', 'KeyE'],
  ['pixelate', 'KeyB'],
  ['pointer', 'KeyI'],
  ['ruler', 'KeyY'],
  ['contrast', 'KeyK'],
  ['cursor', 'KeyM'],
  ['guide', 'Semicolon'],
  ['narrower', 'BracketLeft'],
  ['wider', 'BracketRight'],
  ['typedSize', 'KeyD'],
  ['aspectRatio', 'KeyX'],
  ['shrinkWrap', 'KeyW'],
  ['expandSelection', 'KeyQ'],
] as const;

export type CustomAction = (typeof CUSTOM_ACTIONS)[number][0];
export type FixedAction = 'palette' | 'copy' | 'save' | 'undo' | 'redo' | 'enter' | 'escape' | 'overview';
export type EditorAction = CustomAction | FixedAction;

const DEFAULTS = new Map<string, string>(CUSTOM_ACTIONS);
const LATER_ADDED = [
  'typedSize',
  'aspectRatio',
  'pointer',
  'bubble',
  'spotlight',
  'magnifier',
  'erase',
  'shrinkWrap',
  'expandSelection',
  'ruler',
  'contrast',
  'guide',
];
const PUNCTUATION = new Map([
  ['Backquote', '`'],
  ['Minus', '-'],
  ['Equal', '='],
  ['BracketLeft', '['],
  ['BracketRight', ']'],
  ['Backslash', '\\'],
  ['IntlBackslash', '\\ (ISO)'],
  ['Semicolon', ';'],
  ['Quote', "'"],
  ['Comma', ','],
  ['Period', '.'],
  ['Slash', '/'],
]);

export function isReservedCode(code: string): boolean {
  if (code === 'KeyC') return true;
  return !(/^Key[A-Z]$/.test(code) || PUNCTUATION.has(code));
}

export type Bindings = Record<string, string>;

export function effectiveCode(action: CustomAction, bindings: Bindings): string {
  return bindings[action] ?? DEFAULTS.get(action)!;
}

function conflicts(action: string, code: string, bindings: Bindings): boolean {
  return CUSTOM_ACTIONS.some(([other, fallback]) => other !== action && (bindings[other] ?? fallback) === code);
}

export function validateCode(action: CustomAction, code: string, bindings: Bindings): 'reserved' | 'conflict' | 'ok' {
  if (isReservedCode(code)) return 'reserved';
  return conflicts(action, code, bindings) ? 'conflict' : 'ok';
}

export function normalizeEditorShortcuts(raw: unknown): Bindings {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return {};
  const given = raw as Record<string, unknown>;
  const bindings: Bindings = {};
  for (const [action] of CUSTOM_ACTIONS) {
    const code = given[action];
    if (typeof code === 'string' && !isReservedCode(code)) bindings[action] = code;
  }
  for (const action of LATER_ADDED) {
    if (action in bindings || !conflicts(action, DEFAULTS.get(action)!, bindings)) continue;
    for (let c = 65; c <= 90; c++) {
      const code = `Key${String.fromCharCode(c)}`;
      if (code !== 'KeyC' && !conflicts(action, code, bindings)) {
        bindings[action] = code;
        break;
      }
    }
  }
  for (;;) {
    const first = CUSTOM_ACTIONS.find(
      ([action]) => action in bindings && conflicts(action, bindings[action], bindings),
    );
    if (!first) break;
    delete bindings[first[0]];
  }
  return bindings;
}

export function keyLabel(code: string): string {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  return PUNCTUATION.get(code) ?? code;
}

export interface KeyLike {
  code: string;
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function matchEditorKey(event: KeyLike, bindings: Bindings): EditorAction | null {
  const command = event.ctrlKey || event.metaKey;
  const plain = !command && !event.altKey;
  if (plain && event.code === effectiveCode('guide', bindings)) return 'guide';
  const letter = event.key.toLowerCase();
  let fixed: FixedAction | null = null;
  if (plain && /^Digit[1-6]$/.test(event.code)) fixed = 'palette';
  else if (command && letter === 'c') fixed = 'copy';
  else if (command && letter === 's') fixed = 'save';
  else if (command && letter === 'z' && !event.shiftKey) fixed = 'undo';
  else if (command && ((letter === 'z' && event.shiftKey) || letter === 'y')) fixed = 'redo';
  else if (plain && event.key === 'Enter') fixed = 'enter';
  else if (event.key === 'Escape') fixed = 'escape';
  else if (plain && (event.code === 'F1' || event.key === '?')) fixed = 'overview';
  if (fixed || command) return fixed;
  for (const [action] of CUSTOM_ACTIONS) {
    if (event.altKey && (action === 'narrower' || action === 'wider')) continue;
    if (effectiveCode(action, bindings) === event.code) return action;
  }
  return null;
}
