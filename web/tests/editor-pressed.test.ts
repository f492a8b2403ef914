import { describe, expect, it } from 'vitest';
import { markPressed } from '../src/editor/pressed';

function control(tagName = 'BUTTON') {
  const classes = new Set<string>();
  const el = {
    tagName,
    isConnected: true,
    focused: 0,
    classList: { add: (n: string) => classes.add(n), remove: (n: string) => classes.delete(n) },
    focus: () => el.focused++,
  };
  return { el, classes };
}

// Runs an output from `active`; `during` changes the page while it runs.
function run(
  active: ReturnType<typeof control>['el'],
  inRoot: boolean,
  during: (doc: { activeElement: unknown; body: unknown }) => void,
) {
  const body = {};
  const doc = { activeElement: active as unknown, body: body as unknown };
  const queued: Array<() => void> = [];
  const end = markPressed({ contains: () => inRoot }, doc, (f) => queued.push(f));
  during(doc);
  end();
  queued.forEach((f) => f());
}

describe('the pressed output button', () => {
  const toBody = (doc: { activeElement: unknown; body: unknown }) => (doc.activeElement = doc.body);
  const toNull = (doc: { activeElement: unknown }) => (doc.activeElement = null);
  const elsewhere = (doc: { activeElement: unknown }) => (doc.activeElement = {});

  it.each<[string, string, boolean, boolean, (doc: { activeElement: unknown; body: unknown }) => void, number]>([
    ['gets the focus back when it went to the page', 'BUTTON', true, true, toBody, 1],
    ['gets the focus back when nothing holds it', 'BUTTON', true, true, toNull, 1],
    ['leaves the focus where the user put it', 'BUTTON', true, true, elsewhere, 0],
    ['is forgotten once it left the page', 'BUTTON', true, false, toBody, 0],
    ['is not a button outside the view', 'BUTTON', false, true, toBody, 0],
    ['is not a focused field', 'INPUT', true, true, toBody, 0],
  ])('%s', (_, tag, inRoot, connected, during, focused) => {
    const { el } = control(tag);
    run(el, inRoot, (doc) => {
      el.isConnected = connected;
      during(doc);
    });
    expect(el.focused).toBe(focused);
  });

  it('shows the output on the button while it runs', () => {
    const { el, classes } = control();
    const doc = { activeElement: el as unknown, body: {} };
    const end = markPressed({ contains: () => true }, doc, (f) => f());
    expect(classes.has('is-exporting')).toBe(true);
    end();
    expect(classes.has('is-exporting')).toBe(false);
  });
});
