import { describe, expect, it, vi } from 'vitest';
import { mountStudioPanelIn, startIn } from './language-shell';

// The panel as the review shows it, over a recording the back end loaded.
async function mountOver(look: Record<string, unknown>) {
  const content = await startIn('en', {
    studio_load: {
      project: { version: 1, zoom: [], look },
      pointer: null,
      source: { width: 1000, height: 500, duration: 10, fps: 30 },
      keys: [],
      audio: { mic: false, system: false },
    },
    studio_capabilities: { export: true },
  });
  const panel = await mountStudioPanelIn(content);
  return { content, panel };
}

describe('the background section of the studio panel', () => {
  it.each([
    ['solid', { kind: 'solid', color: '#112233' }, 'Pick another colour'],
    ['image', { kind: 'image', color: '#112233', image: 'data:image/png;base64,AAAA' }, 'Choose image…'],
  ])('offers the %s look its own control', async (_kind, look, label) => {
    const { content, panel } = await mountOver(look);
    await vi.waitFor(() => expect(content.texts()).toContain(label), { timeout: 3000 });
    await panel.unmount();
  });
});
