// The windows each command may come from (commandWindows, written from
// app/shell/command_windows.hpp) against what the views do: for every window,
// the page the app opens in it, the view that page's entry routes to, and
// every module that view imports; a command one of those modules names must
// allow the window, and a window a command allows must have a view naming it.
import { existsSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { commandWindows, windowPages, type CommandName } from '../src/bridge/commands.generated';

const web = new URL('../', import.meta.url);
const source = (file: string) => readFileSync(new URL(file, web), 'utf8');
const commands = new Set<string>(Object.keys(commandWindows));
const MAIN = 'src/main.ts';

function resolve(from: string, spec: string): string | null {
  if (!spec.startsWith('.')) return null;
  const base = new URL(spec, new URL(from, web)).href.slice(web.href.length);
  const found = [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find(
    (f) => /\.tsx?$/.test(f) && existsSync(new URL(f, web)),
  );
  return found ?? null;
}

// What a module imports; the entry's own dynamic imports are its routes.
function imports(file: string): string[] {
  const text = source(file);
  const specs = [...text.matchAll(/(?:import|export)\s[^'";]*?from\s*['"]([^'"]+)['"]|import\s*['"]([^'"]+)['"]/g)].map(
    (m) => m[1] ?? m[2],
  );
  if (file !== MAIN) specs.push(...[...text.matchAll(/import\(\s*['"]([^'"]+)['"]\s*\)/g)].map((m) => m[1]));
  return specs.map((s) => resolve(file, s)).filter((f): f is string => f !== null);
}

// The entry's routes in its order: the query keys each tests, and its view.
const routes = (() => {
  const text = source(MAIN);
  const out: Array<{ keys: string[]; view: string }> = [];
  let from = 0;
  for (const m of text.matchAll(/import\(\s*'([^']+)'\s*\)/g)) {
    const tests = [...text.slice(from, m.index).matchAll(/if \((.*)\)\s*(?:return|\{)/g)].map((c) => c[1]).join(' ');
    const keys = [...tests.matchAll(/has\('(\w+)'\)/g)].map((k) => k[1]);
    out.push({ keys, view: resolve(MAIN, m[1])! });
    from = m.index! + m[0].length;
  }
  return out;
})();

function routeOf(query: string): string {
  const keys = [...new URLSearchParams(query).keys()];
  return routes.find((r) => r.keys.length === 0 || r.keys.some((k) => keys.includes(k)))!.view;
}

// The modules a window runs: its page's script, the view it routes to and,
// when a view moves its own page to another address, that one's view too.
function windowModules(page: string): Set<string> {
  const [html, query = ''] = page.split('?');
  const entry = /<script type="module" src="\/([^"]+)"/.exec(source(html))![1];
  const seen = new Set<string>();
  const todo = [entry, ...(entry === MAIN ? [routeOf(query)] : [])];
  while (todo.length > 0) {
    const file = todo.pop()!;
    if (seen.has(file)) continue;
    seen.add(file);
    todo.push(...imports(file));
    if (entry === MAIN)
      for (const m of source(file).matchAll(/location\.search\s*=\s*'(\?[^']*)'/g)) todo.push(routeOf(m[1]));
  }
  return seen;
}

function commandsNamed(files: Set<string>): Set<string> {
  const named = new Set<string>();
  for (const file of files)
    for (const m of source(file).matchAll(/['"`]([a-z0-9_]+)['"`]/g)) if (commands.has(m[1])) named.add(m[1]);
  return named;
}

describe('command windows', () => {
  const sent = new Map(Object.entries(windowPages).map(([label, page]) => [label, commandsNamed(windowModules(page))]));

  it('routes every page the app opens to a view', () => {
    for (const page of Object.values(windowPages)) expect(windowModules(page).size, page).toBeGreaterThan(1);
    expect(routeOf('?pickRegion=1')).toBe('src/region/index.tsx');
    expect(routeOf('?demo=1')).toBe('src/capture/editor.tsx');
    expect(routeOf('')).toBe('src/app-shell/index.tsx');
  });

  it('allows every window each command its views send', () => {
    const refused: string[] = [];
    for (const [label, named] of sent)
      for (const command of named)
        if (!commandWindows[command as CommandName].includes(label)) refused.push(`${command} from ${label}`);
    expect(refused).toEqual([]);
  });

  it('allows no window whose views do not send the command', () => {
    const unused: string[] = [];
    for (const [command, labels] of Object.entries(commandWindows))
      for (const label of labels) if (!sent.get(label)?.has(command)) unused.push(`${command} from ${label}`);
    expect(unused).toEqual([]);
  });
});
