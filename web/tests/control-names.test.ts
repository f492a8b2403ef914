// Every select, text field and slider the windows draw has a name a screen
// reader can say: a label around it, or an aria-label or aria-labelledby of
// its own. Read from the views' source, so a control that only shows in
// some state is checked too.
import { readdirSync, readFileSync } from 'node:fs';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const SRC = new URL('../src/', import.meta.url);
const NAMED = ['aria-label', 'aria-labelledby', 'title'];
// Inputs a user never reaches as a named field.
const UNNAMED_TYPES = ['hidden', 'file', 'submit', 'button'];

function views(): string[] {
  return readdirSync(SRC, { recursive: true }).filter((name) => name.endsWith('.tsx'));
}

function attribute(element: ts.JsxOpeningLikeElement, name: string): ts.JsxAttribute | undefined {
  return element.attributes.properties.find(
    (p): p is ts.JsxAttribute => ts.isJsxAttribute(p) && p.name.getText() === name,
  );
}

function insideLabel(node: ts.Node): boolean {
  for (let at = node.parent; at; at = at.parent)
    if (ts.isJsxElement(at) && at.openingElement.tagName.getText() === 'label') return true;
  return false;
}

function unnamedControls(path: string): string[] {
  const text = readFileSync(new URL(path, SRC), 'utf8');
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const found: string[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node)) {
      const tag = node.tagName.getText();
      const type = attribute(node, 'type')?.initializer?.getText().replace(/['"]/g, '');
      const control =
        tag === 'select' || tag === 'textarea' || (tag === 'input' && !UNNAMED_TYPES.includes(type ?? ''));
      // A spread may carry the name; the id may be a label's `for`.
      const spread = node.attributes.properties.some(ts.isJsxSpreadAttribute);
      const id = attribute(node, 'id');
      const labelled = NAMED.some((name) => attribute(node, name)) || insideLabel(node) || spread;
      const forLabel = id !== undefined && /htmlFor|for=/.test(text);
      if (control && !labelled && !forLabel) {
        const { line } = file.getLineAndCharacterOfPosition(node.getStart());
        found.push(`${path}:${line + 1} <${tag}>`);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

describe('the controls of every window', () => {
  it('each have a name', () => {
    expect(views().flatMap(unnamedControls)).toEqual([]);
  });
});
