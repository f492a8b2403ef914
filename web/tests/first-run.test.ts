import { beforeEach, describe, expect, it, vi } from 'vitest';
import { asInvoke } from './fake-invoke';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { normalizeSettings, type Settings } from '../src/bridge/settings';
import { createWizard, setupSteps, type FirstRunOptions } from '../src/first-run/wizard';
import { computed, readSheet } from './css-cascade';

beforeEach(async () => {
  resetCatalogueForTests(async () => undefined);
  await applyLanguage('en');
});

// The wizard over a back end that records every command and answers from
// its own copy of the settings, as the app does.
function harness(start: Record<string, unknown> = {}, failCapture = false) {
  let stored: Settings = normalizeSettings({ onboarded: false, ...start });
  const commands: Array<[string, unknown]> = [];
  const events: string[] = [];
  const invoke = async <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
    commands.push([command, args]);
    if (command === 'finish_setup') stored = { ...stored, onboarded: true };
    if (command === 'save_setup_destination') {
      stored = {
        ...stored,
        imageDestination: args!.destination as Settings['imageDestination'],
        saveDirectory: args!.directory as string,
        saveDirectoryBookmark: args!.bookmark as string,
      };
    }
    if (command === 'start_capture' && failCapture) throw new Error('capture failed');
    if (command === 'setup_status')
      return { screenAccess: null, printScreenOpensSnipping: false, shortcutError: null } as T;
    return structuredClone(stored) as T;
  };
  const options: FirstRunOptions = {
    settings: structuredClone(stored),
    platform: 'Linux x86_64',
    onSaved: () => events.push('saved'),
    onSaveShortcuts: async (record) => {
      commands.push(['save_settings', record.shortcuts]);
      stored = { ...stored, shortcuts: structuredClone(record.shortcuts) };
      return structuredClone(stored);
    },
    onFinish: () => events.push('finish'),
    onShortcuts: () => events.push('shortcuts'),
    onError: (text) => events.push(`error: ${text()}`),
  };
  const wizard = createWizard(options, asInvoke(invoke));
  return { wizard, commands, events, stored: () => stored };
}

const names = (commands: Array<[string, unknown]>) => commands.map(([c]) => c);

describe('the first-run setup', () => {
  it('has the three steps in order', () => {
    expect(setupSteps).toEqual(['shortcuts', 'destination', 'try']);
  });

  it('skipping on the first step marks the settings onboarded without saving shortcuts', async () => {
    const { wizard, commands, events, stored } = harness();
    wizard.state.draft.shortcuts.region = ['F7'];
    await wizard.finish();
    expect(names(commands)).toEqual(['finish_setup']);
    expect(stored().onboarded).toBe(true);
    expect(stored().shortcuts.region).toEqual(['PrintScreen', 'CommandOrControl+Shift+S']);
    expect(events).toEqual(['saved', 'finish']);
  });

  it('saves each step as the user moves on and keeps the chosen folder over the shortcut answer', async () => {
    const { wizard, commands, stored } = harness();
    wizard.state.draft.shortcuts.activeWindow = ['CommandOrControl+Alt+W'];
    wizard.state.draft.saveDirectory = '/home/u/Shots';
    await wizard.next();
    expect(names(commands)).toEqual(['save_settings']);
    expect(wizard.state.step.value).toBe(1);
    expect(wizard.state.draft.saveDirectory).toBe('/home/u/Shots');
    expect(wizard.state.saved.saveDirectory).toBe('');

    await wizard.next();
    expect(commands[1]).toEqual([
      'save_setup_destination',
      { destination: 'folder', directory: '/home/u/Shots', bookmark: '' },
    ]);
    expect(stored().saveDirectory).toBe('/home/u/Shots');

    // Back and forward again: nothing changed, nothing is saved again.
    await wizard.back();
    await wizard.next();
    expect(names(commands)).toEqual(['save_settings', 'save_setup_destination']);

    await wizard.next();
    expect(names(commands)).toEqual(['save_settings', 'save_setup_destination', 'finish_setup']);
    expect(stored()).toMatchObject({ onboarded: true, saveDirectory: '/home/u/Shots' });
    expect(stored().shortcuts.activeWindow).toEqual(['CommandOrControl+Alt+W']);
  });

  it('does not save a folder that is already saved', async () => {
    const { wizard, commands } = harness({ saveDirectory: '/srv/pics', imageDestination: 'folder' });
    await wizard.next();
    wizard.state.draft.saveDirectory = '/srv/pics';
    await wizard.next();
    expect(names(commands)).toEqual([]);
  });

  it('marks the settings onboarded before the first capture, so a failed capture keeps the wizard away', async () => {
    const { wizard, commands, events, stored } = harness({}, true);
    wizard.state.step.value = 2;
    await wizard.tryCapture();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(names(commands)).toEqual(['setup_status', 'finish_setup', 'start_capture']);
    expect(commands[2][1]).toEqual({ action: 'region' });
    expect(stored().onboarded).toBe(true);
    expect(events).toContain('error: capture failed');
  });

  it('asks nothing of the back end to finish a profile that is already onboarded', async () => {
    const { wizard, commands, events } = harness({ onboarded: true });
    await wizard.finish();
    expect(commands).toEqual([]);
    expect(events).toEqual(['finish']);
  });

  // The app's refusal of the change is worded already: its reason is said
  // again inside it, and it is not wrapped in the line again.
  it.each([
    [
      'key held by another program',
      'Could not register the system shortcut: key held by another program. Choose a different key under Settings → Shortcuts.',
    ],
    [
      'Could not register the shortcuts: The shortcut "Ctrl + Alt + W" is already in use by another program.',
      'Could not register the shortcuts: the shortcut “Ctrl + Alt + W” is already in use by another program',
    ],
  ])('shows a failed shortcut save on its own line and stays on the step: %s', async (thrown, shown) => {
    const failing = createWizard(
      {
        settings: normalizeSettings({ onboarded: false }),
        platform: '',
        onSaved() {},
        onFinish() {},
        onShortcuts() {},
        onError() {},
        onSaveShortcuts: async () => {
          throw new Error(thrown);
        },
      },
      async () => {
        throw new Error('unused');
      },
    );
    failing.state.draft.shortcuts.region = ['F9'];
    await failing.next();
    expect(failing.state.step.value).toBe(0);
    expect(failing.state.error.value?.()).toBe(shown);
    expect(failing.state.busy.value).toBe(false);
  });
});

describe('the focus after a wizard action', () => {
  it.each([
    ['a failed shortcut save gives it back to the button', true, 0, 1],
    ['moving to the next step leaves it to the new heading', false, 1, 0],
  ] as const)('%s', async (_, fail, step, focusCalls) => {
    const next = { isConnected: true, focus: vi.fn() };
    vi.stubGlobal('document', { activeElement: next, hidden: false });
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => run());
    try {
      const wizard = createWizard(
        {
          settings: normalizeSettings({ onboarded: false }),
          platform: '',
          onSaved() {},
          onFinish() {},
          onShortcuts() {},
          onError() {},
          onSaveShortcuts: async (record) => {
            if (fail) throw new Error('key held by another program');
            return record;
          },
        },
        async () => {
          throw new Error('unused');
        },
      );
      wizard.state.draft.shortcuts.region = ['F9'];
      await wizard.next();
      expect(wizard.state.step.value).toBe(step);
      expect(next.focus).toHaveBeenCalledTimes(focusCalls);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

// The setup page scrolls in the workspace's scroll box, which keeps a bottom
// gutter inside it. A footer stuck at `bottom: 0` stops that gutter short of
// the box's edge and leaves it open: a long error line (German) then shows
// below and between Back and Next.
describe('the setup footer', () => {
  const shell = readSheet(new URL('../src/styles/app-shell.css', import.meta.url));
  const sheet = readSheet(new URL('../src/styles/settings.css', import.meta.url));
  const footer = { tag: 'div', classes: ['setup-footer'], parent: { tag: 'div', classes: ['setup-page'] } };

  it('sticks to the scroll box’s real edge and fills its gutter', () => {
    const gutters = shell.filter((r) => r.selector === '.workspace > .page-content' && r.property === 'padding-bottom');
    expect(gutters).toHaveLength(1);
    const gutter = gutters[0].value;
    expect(computed(sheet, footer, 'position')).toBe('sticky');
    expect(computed(sheet, footer, 'bottom')).toBe(`calc(-1 * ${gutter})`);
    // Its own bottom padding covers the gutter, which it gives back below.
    expect(
      computed(sheet, footer, 'padding')
        ?.split(/\s+(?![^(]*\))/)
        .at(-1),
    ).toContain(gutter);
    expect(computed(sheet, footer, 'margin-bottom')).toBe(`calc(-1 * ${gutter})`);
    expect(computed(sheet, footer, 'background')).toBe('var(--bg)');
  });
});

// Next must stay put from step to step: the page fills the scroll box and
// its footer takes the space the step leaves, and every shortcut row's add
// button sits in one shared column, so they line up and wrap alike.
describe('the setup layout', () => {
  const sheet = readSheet(new URL('../src/styles/settings.css', import.meta.url));
  const host = { tag: 'div', classes: ['setup-host'] };
  const page = { tag: 'div', classes: ['setup-page'], parent: host };

  it('keeps the footer at the bottom of the scroll box on every step', () => {
    expect(computed(sheet, host, 'display')).toBe('flex');
    expect(computed(sheet, host, 'flex')).toMatch(/^1 /);
    expect(computed(sheet, page, 'flex')).toMatch(/^1 /);
    expect(computed(sheet, { tag: 'div', classes: ['setup-footer'], parent: page }, 'margin-top')).toBe('auto');
  });

  it('keeps the folder buttons on one line and lets the path wrap instead', () => {
    const row = { tag: 'div', classes: ['setting-row', 'folder-row'], parent: page };
    expect(computed(sheet, { tag: 'button', classes: ['secondary'], parent: row }, 'white-space')).toBe('nowrap');
    expect(computed(sheet, { tag: 'button', classes: ['secondary'], parent: row }, 'flex')).toBe('none');
    expect(computed(sheet, { tag: 'span', classes: ['folder-path'], parent: row }, 'overflow-wrap')).toBe('anywhere');
  });

  it('lays every shortcut row on the one grid of the rows', () => {
    const rows = { tag: 'div', classes: ['shortcut-rows'] };
    expect(computed(sheet, rows, 'display')).toBe('grid');
    expect(computed(sheet, { tag: 'div', classes: ['shortcut-row'], parent: rows }, 'grid-template-columns')).toBe(
      'subgrid',
    );
  });
});

describe('the shortcut chips', () => {
  const sheet = readSheet(new URL('../src/styles/settings.css', import.meta.url));
  const main = readSheet(new URL('../src/styles/main.css', import.meta.url));
  const chip = (attributes?: Record<string, string>) => ({
    tag: 'kbd',
    parent: { tag: 'span', classes: ['shortcut-key'], attributes },
  });

  it('keep a combination on one line and mark one another program holds', () => {
    expect(computed(main, { tag: 'kbd' }, 'white-space')).toBe('nowrap');
    expect(computed(sheet, chip({ 'data-refused': 'true' }), 'text-decoration')).toBe('line-through');
    expect(computed(sheet, chip(), 'text-decoration')).toBeNull();
  });
});
