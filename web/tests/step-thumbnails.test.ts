import { describe, expect, it } from 'vitest';
import { BASE_CACHE_ENTRIES, LruCache, spansNear, StepThumbnails, type ThumbStep } from '../src/steps/thumbnails';

describe('LruCache', () => {
  it('drops the least recently used entry first and hands it over', () => {
    const dropped: string[] = [];
    const cache = new LruCache<string, number>(2, (_, k) => dropped.push(k));
    cache.set('a', 1);
    cache.set('b', 2);
    expect(cache.get('a')).toBe(1);
    cache.set('c', 3);
    expect(dropped).toEqual(['b']);
    expect(cache.get('b')).toBeUndefined();
    cache.set('a', 4);
    expect(dropped).toEqual(['b', 'a']);
    expect(cache.size).toBe(2);
    cache.clear();
    expect(dropped.sort()).toEqual(['a', 'a', 'b', 'c']);
    expect(cache.size).toBe(0);
  });
});

describe('spansNear', () => {
  const view = { top: 0, bottom: 600 };
  it.each([
    ['inside', { top: 100, bottom: 300 }, true],
    ['just within the reach below', { top: 1000, bottom: 1200 }, true],
    ['just past the reach below', { top: 1001, bottom: 1200 }, false],
    ['just within the reach above', { top: -700, bottom: -400 }, true],
    ['just past the reach above', { top: -700, bottom: -401 }, false],
    ['taller than the view', { top: -2000, bottom: 3000 }, true],
  ])('a step %s', (_, span, near) => {
    expect(spansNear([span], view)).toEqual(near ? [0] : []);
  });
  it('gives the indices of the near steps of a long list', () => {
    const spans = Array.from({ length: 50 }, (_, i) => ({ top: i * 300 - 3000, bottom: i * 300 - 2700 }));
    expect(spansNear(spans, view)).toEqual([8, 9, 10, 11, 12, 13]);
  });
});

interface Guide {
  name: string;
  steps: ThumbStep[];
}

const guideOf = (name: string, n: number, annotated = false): Guide => ({
  name,
  steps: Array.from({ length: n }, (_, i) => ({ image: `${i}.png`, annotations: annotated ? `${i}.json` : null })),
});

// Deferred work the test lets finish one piece at a time.
function harness() {
  const waiting: { what: string; done: (v: string) => void; fail: (e: Error) => void }[] = [];
  const released: string[] = [];
  const droppedBases: string[] = [];
  const warned: number[] = [];
  let changes = 0;
  const later = (what: string) => new Promise<string>((done, fail) => waiting.push({ what, done, fail }));
  const thumbs = new StepThumbnails<Guide, string>(
    {
      base: (g, i) => later(`base ${g.name} ${g.steps[i].image}`),
      finish: (g, i, base) => later(`url ${g.name} ${i} from ${base}`),
      release: (url) => released.push(url),
      changed: () => changes++,
      warn: (i) => warned.push(i),
    },
    (base) => droppedBases.push(base),
  );
  const settle = () => new Promise((r) => setTimeout(r, 0));
  // Finishes the one piece of work in flight with a value named after it.
  const step = async () => {
    await settle();
    expect(waiting.length).toBeLessThanOrEqual(1);
    const w = waiting.shift();
    if (!w) return null;
    w.done(w.what.startsWith('base') ? w.what.replace('base ', 'B:') : w.what.replace('url ', 'U:'));
    await settle();
    return w.what;
  };
  const failNext = async () => {
    await settle();
    waiting.shift()?.fail(new Error('broken picture'));
    await settle();
  };
  return { thumbs, step, failNext, released, droppedBases, warned, changes: () => changes, waiting };
}

describe('StepThumbnails', () => {
  it('draws only the steps asked for, one at a time, and reuses bases when steps move', async () => {
    const h = harness();
    const g = guideOf('g', 40);
    h.thumbs.show(g, false);
    h.thumbs.request([0, 1]);
    h.thumbs.request([1]);
    expect(await h.step()).toBe('base g 0.png');
    expect(await h.step()).toBe('url g 0 from B:g 0.png');
    expect(await h.step()).toBe('base g 1.png');
    expect(await h.step()).toBe('url g 1 from B:g 1.png');
    expect(await h.step()).toBeNull();
    expect(h.thumbs.url(0)).toBe('U:g 0 from B:g 0.png');
    expect(h.thumbs.url(2)).toBeUndefined();
    expect(h.changes()).toBe(2);

    // The two steps swap places: only the marker is drawn again.
    const moved = { ...g, steps: [g.steps[1], g.steps[0], ...g.steps.slice(2)] };
    h.thumbs.show(moved, true);
    expect(h.thumbs.url(0)).toBeUndefined();
    h.thumbs.request([0]);
    expect(await h.step()).toBe('url g 0 from B:g 1.png');
    expect(h.released).toEqual(['U:g 0 from B:g 0.png']);
  });

  it('keeps at most the cache size of base pictures, dropping the least recently used', async () => {
    const h = harness();
    const g = guideOf('g', BASE_CACHE_ENTRIES + 5);
    h.thumbs.show(g, false);
    h.thumbs.request(g.steps.map((_, i) => i));
    for (let i = 0; i < g.steps.length * 2; i++) await h.step();
    expect(h.droppedBases).toEqual(['B:g 0.png', 'B:g 1.png', 'B:g 2.png', 'B:g 3.png', 'B:g 4.png']);
    // A step whose base was dropped draws it again.
    const reordered = { ...g, steps: [g.steps[0], ...g.steps.slice(1)].reverse() };
    h.thumbs.show(reordered, true);
    h.thumbs.request([reordered.steps.length - 1]);
    expect(await h.step()).toBe('base g 0.png');
  });

  it('drops work for a guide or a step that is gone, and empties the caches for another guide', async () => {
    const h = harness();
    const a = guideOf('a', 3, true);
    h.thumbs.show(a, false);
    h.thumbs.request([0, 1]);
    expect(await h.step()).toBe('base a 0.png');
    expect(await h.step()).toBe('url a 0 from B:a 0.png');
    // Step 1 is being drawn when another guide is chosen.
    await new Promise((r) => setTimeout(r, 0));
    expect(h.waiting[0]?.what).toBe('base a 1.png');
    const b = guideOf('b', 2);
    h.thumbs.show(b, false);
    expect(h.released).toEqual(['U:a 0 from B:a 0.png']);
    expect(h.droppedBases).toEqual(['B:a 0.png']);
    expect(await h.step()).toBe('base a 1.png');
    expect(await h.step()).toBeNull();
    expect(h.thumbs.url(1)).toBeUndefined();

    // A step deleted while its marker is drawn: its picture is released.
    h.thumbs.request([1]);
    expect(await h.step()).toBe('base b 1.png');
    await new Promise((r) => setTimeout(r, 0));
    h.thumbs.show({ ...b, steps: [b.steps[0]] }, true);
    expect(await h.step()).toBe('url b 1 from B:b 1.png');
    expect(h.released).toContain('U:b 1 from B:b 1.png');
    expect(h.thumbs.url(1)).toBeUndefined();
  });

  it('leaves the placeholder of a step that fails and goes on with the next', async () => {
    const h = harness();
    h.thumbs.show(guideOf('g', 2), false);
    h.thumbs.request([0, 1, 5]);
    await h.failNext();
    expect(h.warned).toEqual([0]);
    expect(await h.step()).toBe('base g 1.png');
    expect(await h.step()).toBe('url g 1 from B:g 1.png');
    expect(h.thumbs.url(0)).toBeUndefined();
    h.thumbs.dispose();
    expect(h.released).toEqual(['U:g 1 from B:g 1.png']);
  });
});
