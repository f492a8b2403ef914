// Every control that takes input — a select, text or number field, slider,
// colour field, switch, spin button, combo box or menu item — has a name a
// screen reader can say: a label around it, or an aria-label or
// aria-labelledby of its own (a menu item also its text), and a label names
// its field alone, never a button beside it too. Read from the views'
// source, so a control that only shows in some state is checked too.
import { readdirSync, readFileSync } from 'node:fs';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const SRC = new URL('../src/', import.meta.url);
const NAMED = ['aria-label', 'aria-labelledby', 'title'];
// Inputs a user never reaches as a named field.
const UNNAMED_TYPES = ['hidden', 'file', 'submit', 'button'];
// Roles that take input, whatever element carries them.
const INPUT_ROLES = [
  'slider',
  'spinbutton',
  'switch',
  'combobox',
  'textbox',
  'searchbox',
  'menuitem',
  'menuitemradio',
  'menuitemcheckbox',
];
// The view library's fields, each drawing one input of its own.
const FIELD_COMPONENTS = ['NumberInput', 'SwitchInput'];
// Named by their text as well as by a label.
const TEXT_NAMED_ROLES = ['menuitem', 'menuitemradio', 'menuitemcheckbox'];

function views(): string[] {
  return readdirSync(SRC, { recursive: true }).filter((name) => name.endsWith('.tsx'));
}

function attribute(element: ts.JsxOpeningLikeElement, name: string): ts.JsxAttribute | undefined {
  return element.attributes.properties.find(
    (p): p is ts.JsxAttribute => ts.isJsxAttribute(p) && p.name.getText() === name,
  );
}

function enclosingLabel(node: ts.Node): ts.JsxElement | null {
  for (let at = node.parent; at; at = at.parent)
    if (ts.isJsxElement(at) && at.openingElement.tagName.getText() === 'label') return at;
  return null;
}

const hasText = (node: ts.Node): boolean =>
  ts.isJsxElement(node) && node.children.some((child) => !ts.isJsxText(child) || child.getText().trim() !== '');

function holdsButton(label: ts.JsxElement): boolean {
  let found = false;
  const visit = (node: ts.Node) => {
    if ((ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node)) && node.tagName.getText() === 'button')
      found = true;
    ts.forEachChild(node, visit);
  };
  label.children.forEach(visit);
  return found;
}

function unnamedControls(path: string): string[] {
  const text = readFileSync(new URL(path, SRC), 'utf8');
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const found: string[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node)) {
      const tag = node.tagName.getText();
      const type = attribute(node, 'type')?.initializer?.getText().replace(/['"]/g, '');
      const role = attribute(node, 'role')?.initializer?.getText().replace(/['"]/g, '');
      const control =
        tag === 'select' ||
        tag === 'textarea' ||
        (tag === 'input' && !UNNAMED_TYPES.includes(type ?? '')) ||
        FIELD_COMPONENTS.includes(tag) ||
        INPUT_ROLES.includes(role ?? '');
      // A spread may carry the name; the id may be a label's `for`.
      const spread = node.attributes.properties.some(ts.isJsxSpreadAttribute);
      const id = attribute(node, 'id');
      const label = enclosingLabel(node);
      const byText = TEXT_NAMED_ROLES.includes(role ?? '') && hasText(node.parent);
      const labelled = NAMED.some((name) => attribute(node, name)) || label !== null || spread || byText;
      const forLabel = id !== undefined && /htmlFor|for=/.test(text);
      const { line } = file.getLineAndCharacterOfPosition(node.getStart());
      if (control && !labelled && !forLabel) found.push(`${path}:${line + 1} <${tag}>`);
      else if (control && label && holdsButton(label))
        found.push(`${path}:${line + 1} <${tag}> labelled with a button`);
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
