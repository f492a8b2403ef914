import { beforeAll, describe, expect, it, vi } from 'vitest';

// The guide window's editor over a desktop shell that answers each guide
// request from a small table of two guides.
const first = 'a'.repeat(32);
const second = 'b'.repeat(32);
const guide = (id: string) => ({
  guide: { id, title: id[0], createdAt: '2026-01-02T03:04:05.000Z', revision: 1, state: 'ready', steps: [] },
  strokes: [],
});
vi.stubGlobal('window', {
  __QUILLEX__: {
    label: 'step-guide',
    invoke: async (command: string, args: { request?: { kind: string; id?: string } }) => {
      if (command !== 'step_guide') throw new Error(`unexpected ${command}`);
      const request = args.request!;
      if (request.kind === 'get') return guide(request.id!);
      throw new Error(`unexpected ${request.kind}`);
    },
    listen: async () => () => {},
    convertFileSrc: (path: string) => path,
  },
});

let GuideEditor: typeof import('../src/steps/guide').GuideEditor;
beforeAll(async () => {
  ({ GuideEditor } = await import('../src/steps/guide'));
});

describe('the guide editor', () => {
  it('drops the status line of one guide when another is chosen, and keeps it for the same guide', async () => {
    const editor = new GuideEditor(() => {});
    await editor.choose(first);
    const exported = { text: 'Exported to /home/me/Guides/a.md', error: false };
    editor.status = exported;
    await editor.choose(first);
    expect(editor.status).toEqual(exported);
    await editor.choose(second);
    expect(editor.guide?.id).toBe(second);
    expect(editor.status).toBeNull();
  });

  it('keeps the line of a running export while the user looks at another guide', async () => {
    const editor = new GuideEditor(() => {});
    await editor.choose(first);
    editor.exporting = true;
    editor.status = { text: 'Exporting…', error: false };
    await editor.choose(second);
    expect(editor.status?.text).toBe('Exporting…');
  });
});
