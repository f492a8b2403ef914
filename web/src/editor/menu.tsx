// A dock button with its drop-down menu: opening focuses the first item,
// arrows move cyclically, Home and End jump, Tab closes, Escape closes and
// gives the focus back to the button, a press elsewhere closes it. The menu
// opens under its button, or over it when the monitor has no room below.
import type { ComponentChildren, RefObject } from 'preact';
import { useContext, useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { focusFromKeys } from '../bridge/tab-wrap';
import { PopoverFrameContext, useAnchoredPlacement } from './anchored';

export interface DockMenuProps {
  open: boolean;
  setOpen: (open: boolean) => void;
  label: string;
  // The button's tooltip, when it says more than the label.
  title?: string;
  buttonText: ComponentChildren;
  pressed?: boolean;
  badge?: boolean;
  disabled?: boolean;
  name: string;
  children: ComponentChildren;
}

export function DockMenu(props: DockMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const { open, setOpen } = props;
  // Focus moves at once, so keys typed right after opening reach the menu.
  useLayoutEffect(() => {
    if (open) menu.current?.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node) && !button.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', away);
    return () => document.removeEventListener('pointerdown', away);
  }, [open]);
  const keys = (e: KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const go = (i: number) => items[(i + items.length) % items.length]?.focus();
    if (e.key === 'ArrowDown') go(at + 1);
    else if (e.key === 'ArrowUp') go(at - 1);
    else if (e.key === 'Home') go(0);
    else if (e.key === 'End') go(items.length - 1);
    else if (e.key === 'Tab') setOpen(false);
    else if (e.key === 'Escape') {
      setOpen(false);
      focusFromKeys(button.current);
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <span class="editor-menu-anchor">
      <button
        ref={button}
        type="button"
        class={`dock-button${props.pressed ? ' is-active' : ''}`}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-pressed={props.pressed}
        disabled={props.disabled}
        data-menu={props.name}
        // No tooltip while the menu is open: it would cover the first item.
        data-tip={open ? undefined : (props.title ?? props.label)}
        onClick={() => setOpen(!open)}
      >
        {props.buttonText}
        {props.badge && <span class="editor-menu-badge" aria-hidden="true" />}
      </button>
      {open && (
        <MenuList menu={menu} button={button} label={props.label} onKeyDown={keys}>
          {props.children}
        </MenuList>
      )}
    </span>
  );
}

function MenuList(props: {
  menu: RefObject<HTMLDivElement>;
  button: RefObject<HTMLButtonElement>;
  label: string;
  onKeyDown: (e: KeyboardEvent) => void;
  children: ComponentChildren;
}) {
  const frame = useContext(PopoverFrameContext);
  const button = props.button;
  const placed = useAnchoredPlacement(props.menu, () => (button.current ? { button: button.current } : null), frame);
  return (
    <div
      ref={props.menu}
      class="editor-menu"
      role="menu"
      aria-label={props.label}
      onKeyDown={props.onKeyDown}
      style={
        placed
          ? {
              left: `${placed.left}px`,
              right: 'auto',
              top: `${placed.top}px`,
              bottom: 'auto',
              maxHeight: `${placed.maxHeight}px`,
            }
          : undefined
      }
    >
      {props.children}
    </div>
  );
}
