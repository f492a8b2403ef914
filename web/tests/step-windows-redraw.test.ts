import { describe, expect, it, vi } from 'vitest';
import type { FakeElement } from './fake-dom';
import { handlers, startIn } from './language-shell';
import type { StepStatus } from '../src/steps/hud-model';
import { GUIDE, GUIDE_STEP, guideSummary } from './step-guide-fixture';

// The built pages load @preact/signals with the view library in every window.
import '@preact/signals';

const session: StepStatus = { active: true, guideId: 'g1', paused: false, saved: 0, skipped: 0, excluded: true };
const emit = (event: string, payload: unknown) => {
  for (const handler of handlers.get(event) ?? []) handler({ event, payload });
};
const buttons = (content: FakeElement) => {
  const found: FakeElement[] = [];
  content.find((e) => {
    if (e.localName === 'button') found.push(e);
    return false;
  });
  return found;
};

describe('the step capture counter draws each state it is given', () => {
  it('shows the session it asked for, then each saved step and a pause', async () => {
    const content = await startIn('en', { step_capture: session });
    const { mountStepHud } = await import('../src/steps/hud');
    await mountStepHud(content as unknown as HTMLElement);
    // The answer to its status request makes Pause and Finish usable.
    await vi.waitFor(() => expect(buttons(content).map((b) => b.getAttribute('disabled'))).toEqual([null, null]), {
      timeout: 3000,
    });
    const cases: Array<[Partial<typeof session>, string, string]> = [
      [{ saved: 1 }, 'Step capture · Steps: 1', 'Pause'],
      [{ saved: 2, skipped: 1 }, 'Step capture · Steps: 2 · 1 skipped', 'Pause'],
      [{ saved: 2, paused: true }, 'Paused · Steps: 2', 'Resume'],
    ];
    for (const [change, line, toggle] of cases) {
      emit('step-capture-state', { ...session, ...change });
      await vi.waitFor(
        () => {
          expect(content.find((e) => e.getAttribute('role') === 'status')?.textContent).toBe(line);
          // The pause button is a glyph named by its label.
          expect(buttons(content)[0].getAttribute('aria-label')).toBe(toggle);
        },
        { timeout: 3000 },
      );
    }
    // Once the session ends, the buttons are greyed again.
    emit('step-capture-state', { ...session, active: false, saved: 2 });
    await vi.waitFor(() => expect(buttons(content).every((b) => b.getAttribute('disabled') !== null)).toBe(true), {
      timeout: 3000,
    });
  });
});

// One answer serves the list and the guide the window asks for.
const guide = GUIDE;
const summary = guideSummary;

describe('the step guides window draws the guide it is asked to show', () => {
  it('fills the detail pane once the chosen guide has loaded', async () => {
    const content = await startIn('en', {
      step_guide: { guides: [summary(0)], guide: { ...guide, steps: [] }, strokes: [] },
    });
    const { mountStepGuide } = await import('../src/steps/guide');
    await mountStepGuide(content as unknown as HTMLElement);
    emit('step-guide-select', { id: 'g1', limitReached: false });
    await vi.waitFor(
      () => expect(content.texts()).toEqual(expect.arrayContaining(['Guide title', 'Export', 'Delete guide'])),
      { timeout: 3000 },
    );
  });
});

describe('the step guides window opens its export menu', () => {
  it('shows the three formats once Export is pressed, and hides them again', async () => {
    const step = GUIDE_STEP;
    const content = await startIn('en', {
      step_guide: { guides: [summary(1)], guide: { ...guide, steps: [step] }, strokes: [[]] },
    });
    const { mountStepGuide } = await import('../src/steps/guide');
    await mountStepGuide(content as unknown as HTMLElement);
    emit('step-guide-select', { id: 'g1', limitReached: false });
    const exportButton = () => buttons(content).find((b) => b.textContent === 'Export');
    await vi.waitFor(() => expect(exportButton()?.getAttribute('disabled')).toBeNull(), { timeout: 3000 });
    const formats = ['Markdown with images folder', 'Single HTML file', 'Separate images'];
    exportButton()!.dispatch('click');
    await vi.waitFor(() => expect(content.texts()).toEqual(expect.arrayContaining(formats)), { timeout: 3000 });
    exportButton()!.dispatch('click');
    await vi.waitFor(() => expect(content.texts()).not.toContain(formats[0]), { timeout: 3000 });
  });
});
