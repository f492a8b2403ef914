import { describe, expect, it } from 'vitest';
import { ICONS, iconElement } from '../src/bridge/dom';
import { GLYPH_ATTRIBUTES } from '../src/recording-hud/hud';

// Just enough of a document to see what the icon is built of, written back
// as markup: an element with a dropped, reordered or misread attribute or
// child reads differently.
interface FakeNode {
  namespace: string;
  tag: string;
  attributes: [string, string][];
  children: FakeNode[];
  setAttribute(key: string, value: string): void;
  appendChild(child: FakeNode): FakeNode;
}

const fakeDocument = {
  createElementNS(namespace: string, tag: string): FakeNode {
    const node: FakeNode = {
      namespace,
      tag,
      attributes: [],
      children: [],
      setAttribute: (key, value) => void node.attributes.push([key, value]),
      appendChild: (child) => (node.children.push(child), child),
    };
    return node;
  },
} as unknown as Pick<Document, 'createElementNS'>;

function markup(node: FakeNode): string {
  const attributes = node.attributes.map(([key, value]) => ` ${key}="${value}"`).join('');
  if (node.children.length === 0 && node.tag !== 'svg') return `<${node.tag}${attributes}/>`;
  return `<${node.tag}${attributes}>${node.children.map(markup).join('')}</${node.tag}>`;
}

describe('icon elements', () => {
  it.each(Object.keys(ICONS))('the recording controls build %s as the markup they wrote', (name) => {
    const svg = iconElement(fakeDocument, name, GLYPH_ATTRIBUTES) as unknown as FakeNode;
    expect(markup(svg)).toBe(
      `<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${ICONS[name]}</svg>`,
    );
    const inSvg = (node: FakeNode): boolean =>
      node.namespace === 'http://www.w3.org/2000/svg' && node.children.every(inSvg);
    expect(inSvg(svg)).toBe(true);
  });

  it('builds an empty icon for an unknown name', () => {
    const svg = iconElement(fakeDocument, 'no-such-icon', [['width', '18']]) as unknown as FakeNode;
    expect(markup(svg)).toBe('<svg width="18"></svg>');
  });
});
