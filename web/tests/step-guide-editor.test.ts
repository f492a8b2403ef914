import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { GuideAnswer, GuideStepView } from '../src/steps/guide-model';

// The guide window's editor over a desktop shell that answers each guide
// request from a small table of two guides.
const first = 'a'.repeat(32);
const second = 'b'.repeat(32);
// The third guide has three steps; an order sent for it comes back applied.
const third = 'c'.repeat(32);
const stepOf = (id: string): GuideStepView => ({
  id,
  image: `${id}-1.png`,
  annotations: null,
  width: 800,
  height: 600,
  scale: 1,
  capturedAt: '2026-01-02T03:04:05.678Z',
  delayMs: 0,
  click: null,
  button: 'primary',
  marker: null,
  caption: '',
});
const stepIds = ['1'.repeat(16), '2'.repeat(16), '3'.repeat(16)];
const guide = (id: string, order: string[] = id === third ? stepIds : [], revision = 1) =>
  ({
    guide: {
      version: 1,
      id,
      title: id[0],
      createdAt: '2026-01-02T03:04:05.000Z',
      updatedAt: '2026-01-02T03:04:05.000Z',
      revision,
      state: 'ready',
      strokeFormat: 1,
      steps: order.map(stepOf),
    },
    strokes: order.map(() => []),
  }) satisfies GuideAnswer;
vi.stubGlobal('window', {
  __QUILLEX__: {
    label: 'step-guide',
    invoke: async (
      command: string,
      args: { request?: { kind: string; id?: string; order?: string[]; baseRevision?: number } },
    ) => {
      if (command !== 'step_guide') throw new Error(`unexpected ${command}`);
      const request = args.request!;
      if (request.kind === 'get') return guide(request.id!);
      if (request.kind === 'update' && request.order)
        return { result: 'ok', ...guide(request.id!, request.order, request.baseRevision! + 1) } satisfies GuideAnswer;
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
    const exported = { text: () => 'Exported to /home/me/Guides/a.md', error: false };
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
    editor.status = { text: () => 'Exporting…', error: false };
    await editor.choose(second);
    expect(editor.status?.text()).toBe('Exporting…');
  });

  it.each([
    ['down from the first place', 0, 1, [1, 0, 2]],
    ['up from the last place', 2, -1, [0, 2, 1]],
    ['down to the last place', 1, 1, [0, 2, 1]],
  ] as const)('asks for the focus on the pressed button of the moved step, moved %s', async (_, at, delta, order) => {
    const editor = new GuideEditor(() => {});
    await editor.choose(third);
    await editor.move(at, delta);
    expect(editor.guide?.steps.map((s) => s.id)).toEqual(order.map((i) => stepIds[i]));
    // The button belongs to the step that moved, not to the one now in its old place.
    expect(editor.focusMove).toEqual({ step: stepIds[at], delta });
  });
});
