// The key overview: every editor action in table order with its keys, as
// the dialog lists them, and the label each action goes by.
import {
  CUSTOM_ACTIONS,
  effectiveCode,
  keyLabel,
  type Bindings,
  type CustomAction,
  type FixedAction,
} from '../bridge/editor-keys';
import type { TextKey } from '../bridge/i18n';
import { TOOL_LABEL } from './tools';

export const ACTION_LABELS: Record<CustomAction | FixedAction, TextKey> = {
  ...TOOL_LABEL,
  cursor: 'editor.cursorTitle',
  guide: 'editor.guideAdd',
  narrower: 'editor.widthDecrease',
  wider: 'editor.widthIncrease',
  typedSize: 'editor.typedSize',
  aspectRatio: 'editor.aspectRatio',
  shrinkWrap: 'editor.shrinkWrap',
  expandSelection: 'editor.expandSelection',
  palette: 'editor.swatches',
  copy: 'editor.copyToClipboard',
  save: 'editor.save',
  undo: 'editor.undo',
  redo: 'editor.redo',
  enter: 'editor.defaultAction',
  escape: 'settings.editorEscapeAction',
  overview: 'settings.editorShortcuts',
};

const FIXED: readonly FixedAction[] = ['palette', 'copy', 'save', 'undo', 'redo', 'enter', 'escape', 'overview'];

export interface OverviewRow {
  label: TextKey;
  keys: string[];
}

export interface OverviewOptions {
  mac: boolean;
  windowed: boolean;
  // the texts of the two rows that name no key, in the current language
  text: (key: TextKey) => string;
}

export function fixedKeys(action: FixedAction, mac: boolean): string[] {
  const command = mac ? '⌘' : 'Ctrl+';
  const shift = mac ? '⇧' : 'Shift+';
  switch (action) {
    case 'palette':
      return ['1–6'];
    case 'copy':
      return [`${command}C`];
    case 'save':
      return [`${command}S`];
    case 'undo':
      return [`${command}Z`];
    case 'redo':
      return [`${command}${shift}Z`, `${command}Y`];
    case 'enter':
      return ['Enter'];
    case 'escape':
      return ['Esc'];
    case 'overview':
      return ['F1', '?'];
  }
}

// The keys as the aria-keyshortcuts attribute names them: key values, with
// alternatives apart by a blank (so the ISO key is just its character).
export function ariaKeys(action: CustomAction | FixedAction, bindings: Bindings, mac: boolean): string {
  const command = mac ? 'Meta+' : 'Control+';
  switch (action) {
    case 'palette':
      return '1 2 3 4 5 6';
    case 'copy':
      return `${command}C`;
    case 'save':
      return `${command}S`;
    case 'undo':
      return `${command}Z`;
    case 'redo':
      return `${command}Shift+Z ${command}Y`;
    case 'enter':
      return 'Enter';
    case 'escape':
      return 'Escape';
    case 'overview':
      return 'F1 ?';
  }
  const code = effectiveCode(action, bindings);
  return code === 'IntlBackslash' ? '\\' : keyLabel(code);
}

export function keyOverview(bindings: Bindings, options: OverviewOptions): OverviewRow[] {
  const rows: OverviewRow[] = CUSTOM_ACTIONS.map(([action]) => ({
    label: ACTION_LABELS[action],
    keys: [keyLabel(effectiveCode(action, bindings))],
  }));
  for (const action of FIXED) rows.push({ label: ACTION_LABELS[action], keys: fixedKeys(action, options.mac) });
  const wheel = options.text('editor.mouseWheel');
  rows.push({ label: 'editor.width', keys: [options.windowed ? `${options.mac ? '⌥' : 'Alt'} + ${wheel}` : wheel] });
  if (!options.windowed) rows.push({ label: 'editor.snapOff', keys: [options.mac ? '⌥' : 'Alt'] });
  return rows;
}
