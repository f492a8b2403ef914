// Just enough of the CSS cascade to tell which `display` a page's own
// style sheet gives an element: rules of simple compound selectors (a tag,
// an id, classes and attribute tests, an optional descendant of such),
// weighed by importance, specificity and order. Rules it cannot read never
// match, so a test sees only what the sheet plainly says.
import { readFileSync } from 'node:fs';

export interface Element {
  tag: string;
  id?: string;
  classes?: string[];
  attributes?: Record<string, string>;
  parent?: Element;
}

interface Rule {
  selector: string;
  property: string;
  value: string;
  important: boolean;
  order: number;
}

export function readSheet(url: URL): Rule[] {
  const text = readFileSync(url, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  const rules: Rule[] = [];
  let order = 0;
  for (const block of text.matchAll(/([^{}@]+)\{([^{}]*)\}/g)) {
    const declarations = block[2]
      .split(';')
      .map((d) => d.trim())
      .filter(Boolean);
    for (const selector of block[1].split(',').map((s) => s.trim())) {
      for (const declaration of declarations) {
        const cut = declaration.indexOf(':');
        if (cut < 0) continue;
        const raw = declaration.slice(cut + 1).trim();
        rules.push({
          selector,
          property: declaration.slice(0, cut).trim(),
          value: raw.replace(/\s*!important$/, ''),
          important: /!important$/.test(raw),
          order: order++,
        });
      }
    }
  }
  return rules;
}

const COMPOUND = /^([a-z]+)?((?:#[\w-]+|\.[\w-]+|\[[\w-]+(?:='[^']*')?\])*)$/;

// The specificity of a compound the element matches, or null.
function compound(part: string, element: Element): [number, number, number] | null {
  const found = COMPOUND.exec(part);
  if (!found) return null;
  const [, tag, rest] = found;
  if (tag && tag !== element.tag) return null;
  const score: [number, number, number] = [0, 0, tag ? 1 : 0];
  for (const piece of rest.match(/#[\w-]+|\.[\w-]+|\[[^\]]+\]/g) ?? []) {
    if (piece.startsWith('#')) {
      if (element.id !== piece.slice(1)) return null;
      score[0] += 1;
    } else if (piece.startsWith('.')) {
      if (!element.classes?.includes(piece.slice(1))) return null;
      score[1] += 1;
    } else {
      const [name, value] = piece.slice(1, -1).split('=');
      const has = element.attributes?.[name];
      if (has === undefined || (value !== undefined && value.slice(1, -1) !== has)) return null;
      score[1] += 1;
    }
  }
  return score;
}

function matches(selector: string, element: Element): [number, number, number] | null {
  const parts = selector.split(/\s+/);
  if (parts.length > 2) return null;
  const own = compound(parts[parts.length - 1], element);
  if (!own || parts.length === 1) return own;
  for (let up = element.parent; up; up = up.parent) {
    const outer = compound(parts[0], up);
    if (outer) return [own[0] + outer[0], own[1] + outer[1], own[2] + outer[2]];
  }
  return null;
}

// The value the sheet gives the property on the element, or null.
export function computed(rules: Rule[], element: Element, property: string): string | null {
  let best: { rule: Rule; score: number[] } | null = null;
  for (const rule of rules) {
    if (rule.property !== property) continue;
    const specificity = matches(rule.selector, element);
    if (!specificity) continue;
    const score = [rule.important ? 1 : 0, ...specificity, rule.order];
    if (!best || greater(score, best.score)) best = { rule, score };
  }
  return best?.rule.value ?? null;
}

function greater(a: number[], b: number[]): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}
