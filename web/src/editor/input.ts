// Keys of the editor: the shared action table first, then the keys outside it.
import { matchEditorKey, type Bindings, type KeyLike } from '../bridge/editor-keys';
import type { EditorSession } from './session';
import { DRAWING_TOOLS, type EditorTool } from './tools';
import { SWATCHES } from './model';

export interface KeyHosts {
  output(action: 'copy' | 'save' | 'enter'): void;
  escape(): void;
  overview(): void;
}

export interface KeyEvent extends KeyLike {
  isComposing?: boolean;
}

const TOOLS = new Set<string>(['select', ...DRAWING_TOOLS]);

export type EscapeStep = 'endEyedropper' | 'cancelDrag' | 'dropClick' | 'deselect' | 'copy' | 'save' | 'close';

// What one Escape does: a drag is cancelled first, then a click waiting for
// a possible double-click dropped, then the selection cleared; only then
// does the setting decide between closing and an output.
export function escapeStep(
  session: Pick<EditorSession, 'drag' | 'history' | 'eyedropper'> & Partial<Pick<EditorSession, 'deferral'>>,
  escapeAction: string | undefined,
  hasImage: boolean,
): EscapeStep {
  if (session.eyedropper.value) return 'endEyedropper';
  if (session.drag) return 'cancelDrag';
  if (session.deferral?.pending) return 'dropClick';
  if (session.history.selected.size > 0) return 'deselect';
  if (hasImage && (escapeAction === 'copy' || escapeAction === 'save')) return escapeAction;
  return 'close';
}

// Does one Escape's step: the session's own, or the host's close or output.
export function runEscapeStep(
  session: EditorSession,
  step: EscapeStep,
  host: { close: () => void; output: (action: 'copy' | 'save') => void },
): void {
  if (step === 'endEyedropper') session.setEyedropper(false);
  else if (step === 'cancelDrag') session.cancelDrag();
  else if (step === 'dropClick') session.deferral.drop();
  else if (step === 'deselect') {
    session.history.select([]);
    session.changed();
  } else if (step === 'close') host.close();
  else host.output(step);
}

// A key on a text field, list or other input (not a button): the field
// takes it, all but Escape.
export function typingIn(target: { tagName: string; type?: string } | null): boolean {
  if (!target) return false;
  return (
    target.tagName === 'TEXTAREA' ||
    target.tagName === 'SELECT' ||
    (target.tagName === 'INPUT' && target.type !== 'button')
  );
}

// Whether the key was used.
export function handleEditorKey(event: KeyEvent, session: EditorSession, bindings: Bindings, hosts: KeyHosts): boolean {
  if (event.isComposing) return false;
  const command = event.ctrlKey || event.metaKey;
  const action = matchEditorKey(event, bindings);
  if (action) {
    if (TOOLS.has(action)) {
      session.chooseTool(action as EditorTool);
      return true;
    }
    switch (action) {
      case 'palette':
        session.setColour(SWATCHES[Number(event.code.slice(5)) - 1]);
        return true;
      case 'enter':
        // the eyedropper takes the pixel under the pointer
        if (session.eyedropper.value) {
          if (session.pointer) session.pickColour(session.pointer);
          return true;
        }
        hosts.output(action);
        return true;
      case 'copy':
      case 'save':
        hosts.output(action);
        return true;
      case 'undo':
        session.undo();
        return true;
      case 'redo':
        session.redo();
        return true;
      case 'escape':
        hosts.escape();
        return true;
      case 'overview':
        hosts.overview();
        return true;
      case 'cursor':
        session.toggleCursor();
        return true;
      case 'guide':
        if (session.drag) return false;
        session.addGuideAtPointer(event.shiftKey);
        return true;
      case 'typedSize':
        if (session.drag) return false;
        session.typedSizeAsked.value++;
        return true;
      case 'narrower':
      case 'wider':
        if (session.drag || session.tool.value === 'select') return false;
        session.setWidth(session.width() + (action === 'wider' ? 1 : -1));
        return true;
      default:
        return false;
    }
  }
  if (session.drag) return false;
  if (command && event.code === 'KeyD') {
    session.duplicate();
    return true;
  }
  if (
    command &&
    (event.code === 'BracketLeft' || event.code === 'BracketRight' || event.key === '{' || event.key === '}')
  ) {
    const forward = event.code === 'BracketRight' || event.key === '}';
    session.order(event.shiftKey ? (forward ? 'front' : 'back') : forward ? 'forward' : 'backward');
    return true;
  }
  if (command) return false;
  if (event.key === 'Delete' || event.key === 'Backspace') {
    session.deleteSelected();
    return true;
  }
  if (session.nudgeCrop(event.key, event.shiftKey)) return true;
  const step = event.shiftKey ? 10 : 1;
  const arrows: Record<string, [number, number]> = {
    ArrowLeft: [-step, 0],
    ArrowRight: [step, 0],
    ArrowUp: [0, -step],
    ArrowDown: [0, step],
  };
  const move = arrows[event.key];
  if (move && session.history.selected.size > 0) {
    session.nudge(move[0], move[1]);
    return true;
  }
  return false;
}

// A wheel that the caller gives to the width: one notch changes the width
// of the tool or of the selected strokes by 1 (within 1-12); trackpad
// scrolling changes nothing. Whether it changed.
export function wheelWidth(session: Pick<EditorSession, 'width' | 'setWidth'>, e: WheelEvent): boolean {
  const notch = wheelNotch(e.deltaY, e.deltaMode, (e as WheelEvent & { wheelDeltaY?: number }).wheelDeltaY);
  e.preventDefault();
  if (notch === 0) return false;
  session.setWidth(session.width() + notch);
  return true;
}

// One notch of a mouse wheel: +1 (away from the user) or -1; trackpad
// scrolling, which comes in pixel deltas that are not whole notches, gives 0.
// WebKit gives a notch as a pixel delta of its own line step, with the
// legacy `wheelDeltaY` of 120 per notch beside it.
export function wheelNotch(deltaY: number, deltaMode: number, wheelDeltaY?: number): 1 | -1 | 0 {
  if (deltaY === 0) return 0;
  const notch = deltaMode !== 0 || deltaY % 120 === 0 || (!!wheelDeltaY && wheelDeltaY % 120 === 0);
  if (!notch) return 0;
  return deltaY < 0 ? 1 : -1;
}
