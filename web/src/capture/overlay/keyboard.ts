// The overlay's keys: arrows move the area (Shift resizes it) or, with the
// loupe, the pointer; the editor shortcuts run the outputs and the area commands.
import { matchEditorKey } from '../../bridge';
import { escapeStep, handleEditorKey, runEscapeStep, typingIn } from '../../editor/input';
import { keyboardResize, moveRect, outwardRect, type Direction, type Point } from '../geometry';
import { cycleRatio, smartSelection, wholeMonitor } from './area';
import { dockDragging, endDockDrag } from './dock-drag';
import { closeView, copyPickedColour, defaultOutput, endDrag, runOutput } from './output';
import { dragTo } from './pointer';
import { remember, setSelection } from './selection';
import { imageRect, loupeShown, pickColour, selectionOnly, skipAutomaticLook, type Overlay } from './state';
import { openForm } from './typed-size';

const ARROWS: Record<string, Direction> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };

function moveVirtualPointer(o: Overlay, direction: Direction, steps: number): void {
  if (!o.pointer.value) return;
  const dx = direction === 'left' ? -1 : direction === 'right' ? 1 : 0;
  const dy = direction === 'up' ? -1 : direction === 'down' ? 1 : 0;
  let at: Point = { x: Math.floor(o.pointer.value.x), y: Math.floor(o.pointer.value.y) };
  for (let i = 0; i < steps; i++) {
    const next: Point = { x: at.x + dx, y: at.y + dy };
    if (next.x < 0 || next.y < 0 || next.x >= o.width.value || next.y >= o.height.value) break;
    if (
      o.monitors.value.length &&
      !o.monitors.value.some((m) => next.x >= m.x && next.y >= m.y && next.x < m.x + m.width && next.y < m.y + m.height)
    )
      break;
    at = next;
  }
  o.pointer.value = at;
  o.virtualPointer.value = true;
  if (o.drag.value) dragTo(o, at, null);
}

// The editor's own keys: tools, undo and redo, colours, strokes, overview.
function editorKey(o: Overlay, event: KeyboardEvent): void {
  const used = handleEditorKey(event, o.session, o.settings.value.editorShortcuts, {
    output: (action) => {
      if (!o.selection.value) return;
      void runOutput(o, action === 'enter' ? defaultOutput(o) : action);
    },
    escape: () => void closeView(o, true),
    overview: () => {
      if (!o.session.drag && !o.drag.value) o.dialog.value = { kind: 'keys' };
    },
  });
  if (used) event.preventDefault();
}

function onKey(o: Overlay, event: KeyboardEvent): void {
  if (!o.width.value && !o.loading.value) return;
  if (o.loading.value || o.busy.value) {
    event.preventDefault();
    if (event.key === 'Escape') void closeView(o, true);
    return;
  }
  // Escape during a dock drag puts the dock back, and does nothing else
  if (event.key === 'Escape' && dockDragging(o)) {
    event.preventDefault();
    endDockDrag(o, false);
    return;
  }
  // a dialog takes its own keys; typing in a field takes every key but Escape
  if (event.defaultPrevented || o.dialog.value) return;
  const target = event.target as HTMLElement | null;
  if (typingIn(target as HTMLInputElement | null) && event.key !== 'Escape') return;
  if ((event.key === 'Enter' || event.key === ' ') && target?.closest('[role="menu"]')) return;
  const strokesSelected = o.session.history.selected.size > 0;
  const onButton = (event.target as HTMLElement)?.tagName === 'BUTTON';
  const command = event.ctrlKey || event.metaKey;
  if (command && event.key.toLowerCase() === 'a' && (document.activeElement === o.el.stage || !o.selection.value)) {
    event.preventDefault();
    if (event.shiftKey) skipAutomaticLook(o);
    wholeMonitor(o);
    return;
  }
  const direction = ARROWS[event.key];
  if (direction && !command && strokesSelected && !loupeShown(o)) return editorKey(o, event);
  if (direction && !command) {
    event.preventDefault();
    if (loupeShown(o) && o.pointer.value) return moveVirtualPointer(o, direction, event.shiftKey ? 10 : 1);
    if (!o.selection.value || selectionOnly(o)) return;
    const bounds = imageRect(o);
    if (event.shiftKey) {
      setSelection(o, keyboardResize(outwardRect(o.selection.value, bounds), direction, bounds, o.ratio.value), true);
    } else {
      const d = { left: [-1, 0], right: [1, 0], up: [0, -1], down: [0, 1] }[direction];
      setSelection(o, moveRect(o.selection.value, d[0], d[1], bounds), true);
    }
    remember(o);
    return;
  }
  if (!command && event.key.toLowerCase() === 'c' && loupeShown(o) && o.pointer.value) {
    event.preventDefault();
    void copyPickedColour(o, false);
    return;
  }
  const matched = matchEditorKey(event, o.settings.value.editorShortcuts);
  if (matched === 'escape') {
    event.preventDefault();
    if (o.drag.value) return endDrag(o, true);
    // as in the image editor: the eyedropper, a waiting click and the selection go first
    const outputs = !!o.payload.value && !!o.selection.value && !selectionOnly(o) && !pickColour(o);
    runEscapeStep(o.session, escapeStep(o.session, o.settings.value.editorEscapeAction, outputs), {
      close: () => void closeView(o, true),
      output: (action) => void runOutput(o, action),
    });
    return;
  }
  if (matched === 'enter') {
    if (event.shiftKey || selectionOnly(o)) return;
    // as in the image editor, the eyedropper takes the pixel under the
    // (keyboard-moved) pointer, also while its own button holds the focus,
    // whose press would only end the mode
    if (o.session.eyedropper.value) {
      event.preventDefault();
      const at = o.pointer.value ?? o.session.pointer;
      if (at) o.session.pickColour(at);
      return;
    }
    if (onButton) return;
    event.preventDefault();
    if (pickColour(o)) return void copyPickedColour(o, true);
    // the contrast tool samples the pixel under the (virtual) pointer
    if (o.session.tool.value === 'contrast' && loupeShown(o) && o.pointer.value) {
      o.session.sampleContrast(o.pointer.value);
      return;
    }
    if (o.selection.value) void runOutput(o, defaultOutput(o));
    return;
  }
  if (selectionOnly(o) || pickColour(o)) return;
  if (matched === 'copy' || matched === 'save') {
    event.preventDefault();
    if (o.selection.value) void runOutput(o, matched);
    return;
  }
  if (o.drag.value) return;
  if (matched === 'cursor') {
    event.preventDefault();
    o.session.toggleCursor();
    return;
  }
  if (matched === 'overview') {
    event.preventDefault();
    o.dialog.value = { kind: 'keys' };
    return;
  }
  if (matched === 'typedSize') {
    event.preventDefault();
    openForm(o);
  } else if (matched === 'aspectRatio') {
    event.preventDefault();
    cycleRatio(o);
  } else if (matched === 'shrinkWrap' || matched === 'expandSelection') {
    event.preventDefault();
    smartSelection(o, matched);
  } else {
    editorKey(o, event);
  }
}

export function wireKeyboard(o: Overlay): void {
  window.addEventListener('keydown', (event) => onKey(o, event));
}
