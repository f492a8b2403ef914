// Just enough of the CSS cascade to tell which `display` a page's own
// style sheet gives an element: rules of simple compound selectors (a tag,
// an id, classes, attribute tests and the pseudo-classes the element is
// said to be in, an optional descendant of such), weighed by importance,
// specificity and order. Rules it cannot read never match, so a test sees
// only what the sheet plainly says.
import { readFileSync } from 'node:fs';

export interface Element {
  tag: string;
  id?: string;
  classes?: string[];
  attributes?: Record<string, string>;
  // pseudo-classes it is in: 'hover', 'focus-visible', 'active'
  states?: string[];
  parent?: Element;
}

interface Rule {
  selector: string;
  property: string;
  value: string;
  important: boolean;
  order: number;
}

// The sheets in the order the page loads them: a later one wins a tie.
export function readSheets(...urls: URL[]): Rule[] {
  const rules: Rule[] = [];
  for (const url of urls) rules.push(...readSheet(url, rules.length));
  return rules;
}

export function readSheet(url: URL, first = 0): Rule[] {
  const text = readFileSync(url, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  const rules: Rule[] = [];
  let order = first;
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

const COMPOUND = /^([a-z]+)?((?:#[\w-]+|\.[\w-]+|\[[\w-]+(?:='[^']*')?\]|:[\w-]+)*)$/;

// The specificity of a compound the element matches, or null.
function compound(part: string, element: Element): [number, number, number] | null {
  const found = COMPOUND.exec(part);
  if (!found) return null;
  const [, tag, rest] = found;
  if (tag && tag !== element.tag) return null;
  const score: [number, number, number] = [0, 0, tag ? 1 : 0];
  for (const piece of rest.match(/#[\w-]+|\.[\w-]+|\[[^\]]+\]|:[\w-]+/g) ?? []) {
    if (piece === ':root') {
      if (element.tag !== 'html' || element.parent) return null;
      score[1] += 1;
    } else if (piece.startsWith(':')) {
      if (!element.states?.includes(piece.slice(1))) return null;
      score[1] += 1;
    } else if (piece.startsWith('#')) {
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

// Compounds joined by descendant (space) and child (">") combinators, read
// from the right: each compound must match the element or one above it.
function matches(selector: string, element: Element): [number, number, number] | null {
  const parts = selector.replace(/\s*>\s*/g, ' > ').split(/\s+/);
  const total: [number, number, number] = [0, 0, 0];
  const add = (score: [number, number, number]) => score.forEach((n, i) => (total[i] += n));
  const own = compound(parts[parts.length - 1], element);
  if (!own) return null;
  add(own);
  let at: Element | undefined = element;
  for (let i = parts.length - 2; i >= 0; i--) {
    const child = parts[i] === '>';
    if (child) i--;
    let found: [number, number, number] | null = null;
    for (at = at?.parent; at; at = child ? undefined : at.parent) {
      found = compound(parts[i], at);
      if (found) break;
    }
    if (!found || !at) return null;
    add(found);
  }
  return total;
}

// The value the sheet gives the property on the element, or null.
export function computed(rules: Rule[], element: Element, property: string): string | null {
  return winner(rules, element, [property]);
}

// The winning value among properties that set the same thing (a shorthand
// and its longhand).
function winner(rules: Rule[], element: Element, properties: string[]): string | null {
  let best: { rule: Rule; score: number[] } | null = null;
  for (const rule of rules) {
    if (!properties.includes(rule.property)) continue;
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

// A custom property as the element sees it: its own or inherited, with the
// `var()`s in it filled in where it was set.
function custom(rules: Rule[], element: Element, name: string): string {
  for (let at: Element | undefined = element; at; at = at.parent) {
    const value = computed(rules, at, name);
    if (value !== null) return fillVars(rules, at, value);
  }
  throw new Error(`${name} is set nowhere above <${element.tag}>`);
}

function fillVars(rules: Rule[], element: Element, value: string): string {
  return value.replace(/var\((--[\w-]+)\)/g, (_, name: string) => custom(rules, element, name));
}

// As above, and a `var(--name, fallback)` whose name is set nowhere takes its
// fallback.
function fillVarsWithFallback(rules: Rule[], element: Element, value: string): string {
  return fillVars(
    rules,
    element,
    value.replace(/var\((--[\w-]+),\s*([^()]+)\)/g, (_, name: string, fallback: string) => {
      for (let at: Element | undefined = element; at; at = at.parent)
        if (computed(rules, at, name) !== null) return `var(${name})`;
      return fallback.trim();
    }),
  );
}

// The colour the element's text is drawn in, as sRGB 0..255.
export function inkOf(rules: Rule[], element: Element): Rgb {
  const value = computed(rules, element, 'color');
  if (value === null || value === 'inherit') {
    if (!element.parent) throw new Error('no ink is set on the page');
    return inkOf(rules, element.parent);
  }
  return parseColour(fillVarsWithFallback(rules, element, value));
}

// The colour under the element's text: its own background, or the nearest
// one showing through from an ancestor.
export function fillOf(rules: Rule[], element: Element): Rgb {
  const value = winner(rules, element, ['background', 'background-color']);
  const colour = value === null ? 'transparent' : fillVarsWithFallback(rules, element, value);
  if (colour === 'transparent') {
    if (!element.parent) throw new Error('nothing on the page has a background');
    return fillOf(rules, element.parent);
  }
  return parseColour(colour);
}

// A custom property holding a colour, as the element sees it.
export function colourVar(rules: Rule[], element: Element, name: string): Rgb {
  return parseColour(custom(rules, element, name));
}

export type Rgb = [number, number, number];

// `#rgb`, `#rrggbb` or `oklch(L% C H)`; anything else fails the test rather
// than passing unread.
export function parseColour(text: string): Rgb {
  const short = /^#([0-9a-f]{3})$/i.exec(text);
  if (short) return [...short[1]].map((d) => parseInt(d + d, 16)) as Rgb;
  const long = /^#([0-9a-f]{6})$/i.exec(text);
  if (long) return [0, 2, 4].map((at) => parseInt(long[1].slice(at, at + 2), 16)) as Rgb;
  const ok = /^oklch\(\s*([\d.]+)%\s+([\d.]+)\s+([\d.]+|none)\s*\)$/.exec(text);
  if (ok) return fromOklch(Number(ok[1]) / 100, Number(ok[2]), ok[3] === 'none' ? 0 : Number(ok[3]));
  throw new Error(`cannot read the colour ${text}`);
}

function fromOklch(lightness: number, chroma: number, hue: number): Rgb {
  const a = chroma * Math.cos((hue * Math.PI) / 180);
  const b = chroma * Math.sin((hue * Math.PI) / 180);
  const l = (lightness + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (lightness - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (lightness - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const linear = [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
  return linear.map((v) => {
    const c = Math.min(1, Math.max(0, v));
    return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);
  }) as Rgb;
}
