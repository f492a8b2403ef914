import { describe, expect, it } from 'vitest';
import { computed, readSheet, readSheets, type Element } from './css-cascade';
import { h, type VNode } from 'preact';
import { OverlayChrome } from '../src/capture/overlay/chrome';

// The element the overlay's chrome puts inside the box of class `name`.
function partIn(tree: VNode, name: string): unknown {
  const children = ([] as unknown[]).concat((tree.props as { children?: unknown }).children ?? []);
  for (const child of children) {
    if (!child || typeof child !== 'object') continue;
    const node = child as VNode<{ class?: string; children?: unknown }>;
    if (node.props.class === name) return node.props.children;
    const inner = partIn(node, name);
    if (inner !== undefined) return inner;
  }
  return undefined;
}

describe('the overlay chrome', () => {
  it('gives the dock and the dialogs new elements at every relabelling, so they show the new language', () => {
    const Dock = () => null;
    const Dialogs = () => null;
    const parts = { dock: () => h(Dock, null), dialogs: () => h(Dialogs, null) };
    const first = OverlayChrome({ parts }) as VNode;
    const again = OverlayChrome({ parts }) as VNode;
    for (const name of ['dock editor-dock', 'overlay-dialogs']) {
      const before = partIn(first, name) as VNode;
      const after = partIn(again, name) as VNode;
      expect([before.type, after.type]).toEqual(name === 'overlay-dialogs' ? [Dialogs, Dialogs] : [Dock, Dock]);
      // Preact skips an element it rendered before; a reused one would keep the old texts
      expect(after).not.toBe(before);
    }
  });
});

describe('the dock style', () => {
  const sheet = readSheet(new URL('../src/styles/capture.css', import.meta.url));
  const dock: Element = { tag: 'div', classes: ['dock'] };
  // the editor's sheet first, as the overlay loads them
  const rules = readSheets(
    new URL('../src/styles/editor.css', import.meta.url),
    new URL('../src/styles/capture.css', import.meta.url),
  );

  it('writes a hint in the dock in the dark palette’s muted ink', () => {
    expect(computed(sheet, { tag: 'p', classes: ['editor-hint'], parent: dock }, 'color')).toBe('var(--dk-muted)');
  });

  // The ruler's hint is a long sentence: kept on one line it widened the
  // dock past the monitor and pushed the action bar off the screen.
  it('wraps the drawing options and their hint inside the dock', () => {
    const options: Element = {
      tag: 'div',
      classes: ['editor-options'],
      parent: { tag: 'div', classes: ['dock', 'editor-dock'] },
    };
    expect(computed(rules, options, 'flex-wrap')).toBe('wrap');
    const hint: Element = { tag: 'p', classes: ['editor-hint'], parent: options };
    expect(computed(rules, hint, 'white-space')).toBe('normal');
  });

  it('shows the loupe over the dock, which the pointer may reach', () => {
    const editor: Element = { tag: 'div', classes: ['editor', 'overlay'] };
    const loupe: Element = { tag: 'div', classes: ['loupe'], parent: editor };
    const dock: Element = { tag: 'div', classes: ['dock', 'editor-dock'], parent: editor };
    expect(Number(computed(rules, loupe, 'z-index'))).toBeGreaterThan(Number(computed(rules, dock, 'z-index')));
  });
});
