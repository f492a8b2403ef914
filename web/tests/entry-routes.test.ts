// The page's entry: which view an address mounts, and with which options, in
// the desktop app and in an ordinary browser.
import { afterEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({ isShell: false }));
const editor = vi.hoisted(() => ({ options: [] as unknown[] }));

vi.mock('../src/styles/main.css', () => ({}));
vi.mock('../src/bridge/theme', () => ({}));
vi.mock('../src/bridge/shell', () => ({
  get isShell() {
    return shell.isShell;
  },
}));
vi.mock('../src/capture/editor', () => ({
  mountEditor: (_root: unknown, options: unknown) => {
    editor.options.push(options);
  },
}));

function classes() {
  const names = new Set<string>();
  return { add: (name: string) => names.add(name), contains: (name: string) => names.has(name) };
}

async function mountedEditor(search: string, inShell: boolean) {
  shell.isShell = inShell;
  editor.options = [];
  const root = { textContent: '' };
  vi.stubGlobal('location', { search, pathname: '/', replace: () => undefined });
  vi.stubGlobal('document', {
    getElementById: () => root,
    documentElement: { classList: classes(), dataset: {} },
    body: { classList: classes() },
  });
  vi.resetModules();
  await import('../src/main');
  await vi.waitFor(() => expect(editor.options.length + root.textContent.length).toBeGreaterThan(0), {
    timeout: 10000,
  });
  expect(root.textContent).toBe('');
  return editor.options[0] as { demo: boolean };
}

describe('the capture editor route', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  // The router asks for the demonstration only when the address has the
  // demo key, in the app and in a browser alike; outside the app the editor
  // implies it by itself.
  it.each([
    ['?capture=1', false, false],
    ['?capture=1', true, false],
    ['?demo=1', false, true],
    ['?demo=1', true, true],
    ['?capture=1&demo=1', false, true],
  ])('%s (in the app: %s) runs the demo: %s', async (search, inShell, demo) => {
    const options = await mountedEditor(search, inShell);
    expect(options.demo).toBe(demo);
  });
});
