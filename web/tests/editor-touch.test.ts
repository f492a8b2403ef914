import { describe, expect, it } from 'vitest';
import { Fingers, type FingerEvent } from '../src/editor/touch';
import { wheelStep, type Frame, type Viewport, type WheelLike } from '../src/editor/zoom';

// A 2000 × 1000 picture at 100 % in a 1000 × 800 viewport whose top-left
// corner is at (10, 50) on the page; the picture's point (900, 500) sits at
// (400, 400) of the viewport.
const frame: Frame = { imageWidth: 2000, imageHeight: 1000, width: 1000, height: 800, ratio: 1 };
const start: Viewport = { scale: 1, x: -500, y: -100, mode: 'custom' };
const origin = { x: 10, y: 50 };

type Step = [type: 'down' | 'move' | 'up' | 'cancel', id: number, x: number, y: number, pointerType?: string];

// Plays the steps (positions in viewport pixels) through one tracker and
// tells the view and which events were kept from the canvas.
function play(steps: Step[], enabled: (index: number) => boolean = () => true) {
  let view = start;
  const fingers = new Fingers((step) => (view = step(view)));
  const kept = steps.map(([type, pointerId, x, y, pointerType = 'touch'], index) => {
    let stopped = 0;
    const e: FingerEvent = {
      type: `pointer${type}`,
      pointerId,
      pointerType,
      clientX: x + origin.x,
      clientY: y + origin.y,
      preventDefault: () => stopped++,
      stopPropagation: () => stopped++,
    };
    const taken = fingers.take(e, origin, frame, enabled(index));
    expect(stopped).toBe(taken ? 2 : 0);
    return taken;
  });
  return { view, kept, fingers };
}

describe('fingers on the windowed viewport', () => {
  it.each<[string, Step[], Viewport]>([
    [
      'one finger drags the picture',
      [
        ['down', 1, 400, 300],
        ['move', 1, 430, 280],
      ],
      { ...start, x: -470, y: -120 },
    ],
    [
      'two fingers spreading from 200 to 400 px double the zoom about their midpoint, which moved from (400, 400) to (500, 400)',
      [
        ['down', 1, 300, 400],
        ['down', 2, 500, 400],
        ['move', 2, 700, 400],
      ],
      { scale: 2, x: 500 - 900 * 2, y: 400 - 500 * 2, mode: 'custom' },
    ],
    [
      'two fingers drawing together halve it, and the picture no larger than the viewport is centred',
      [
        ['down', 1, 200, 400],
        ['down', 2, 600, 400],
        ['move', 1, 400, 400],
      ],
      { scale: 0.5, x: 0, y: 150, mode: 'custom' },
    ],
    [
      'a pinch stops at 16 image pixels per device pixel',
      [
        ['down', 1, 399, 400],
        ['down', 2, 401, 400],
        ['move', 2, 999, 400],
      ],
      { scale: 16, x: 699 - 900 * 16, y: 400 - 500 * 16, mode: 'custom' },
    ],
    [
      'a third finger steers only once one of the first two lifts, from where it went meanwhile',
      [
        ['down', 1, 300, 400],
        ['down', 2, 100, 100],
        ['down', 3, 50, 50],
        ['move', 3, 500, 400],
        ['up', 2, 100, 100],
        ['move', 3, 700, 400],
      ],
      { scale: 2, x: 500 - 900 * 2, y: 400 - 500 * 2, mode: 'custom' },
    ],
    [
      'the finger left after a pinch pans on without a jump',
      [
        ['down', 1, 300, 400],
        ['down', 2, 500, 400],
        ['cancel', 2, 500, 400],
        ['move', 1, 310, 405],
      ],
      { ...start, x: -490, y: -95 },
    ],
    [
      'a finger lifted before it moves changes nothing',
      [
        ['down', 1, 400, 300],
        ['up', 1, 400, 300],
        ['move', 1, 500, 500],
      ],
      start,
    ],
  ])('%s', (_, steps, expected) => {
    const { view, kept, fingers } = play(steps);
    expect(view.mode).toBe(expected.mode);
    expect(view.scale).toBeCloseTo(expected.scale, 9);
    expect(view.x).toBeCloseTo(expected.x, 9);
    expect(view.y).toBeCloseTo(expected.y, 9);
    expect(kept.every(Boolean)).toBe(true);
    expect(fingers.count).toBe(
      steps.filter((s) => s[0] === 'down').length - steps.filter((s) => s[0] !== 'down' && s[0] !== 'move').length,
    );
  });

  it.each(['mouse', 'pen', ''])('leaves a %s press, drag and release to the canvas, which draws', (pointerType) => {
    const { view, kept } = play([
      ['down', 1, 400, 300, pointerType],
      ['move', 1, 500, 350, pointerType],
      ['up', 1, 500, 350, pointerType],
    ]);
    expect(kept).toEqual([false, false, false]);
    expect(view).toEqual(start);
  });

  it('keeps a finger that lands and lifts during a pen stroke from the canvas and the view', () => {
    // the pen's drag disables panning from its press to its release
    const { view, kept } = play(
      [
        ['down', 7, 100, 100, 'pen'],
        ['down', 1, 400, 300],
        ['move', 1, 450, 300],
        ['move', 7, 200, 150, 'pen'],
        ['up', 1, 450, 300],
        ['up', 7, 300, 200, 'pen'],
      ],
      (i) => i === 0 || i === 5,
    );
    expect(kept).toEqual([false, true, true, false, true, false]);
    expect(view).toEqual(start);
  });

  it('follows the fingers while disabled, so the view steps on from where they are once enabled', () => {
    const { view } = play(
      [
        ['down', 1, 400, 300],
        ['move', 1, 480, 300],
        ['move', 1, 490, 310],
      ],
      (i) => i !== 1,
    );
    expect(view).toEqual({ ...start, x: -490, y: -90 });
  });
});

describe('the wheel over the windowed viewport', () => {
  const wheel = (w: Partial<WheelLike>): WheelLike => ({
    deltaX: 0,
    deltaY: 0,
    deltaMode: 0,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    ...w,
  });
  const doubling = -350 * Math.log(2);
  it.each<[string, WheelLike, Viewport]>([
    [
      'a trackpad pinch (Control with pixel deltas) zooms about the pointer',
      wheel({ ctrlKey: true, deltaY: doubling }),
      { scale: 2, x: 400 - 900 * 2, y: 400 - 500 * 2, mode: 'custom' },
    ],
    [
      'Command zooms as Control does, out when the wheel turns back',
      wheel({ metaKey: true, deltaY: -doubling }),
      { scale: 0.5, x: 0, y: 150, mode: 'custom' },
    ],
    ['a plain wheel pans', wheel({ deltaX: 20, deltaY: 30 }), { ...start, x: -520, y: -130 }],
    ['Shift turns a vertical wheel sideways', wheel({ shiftKey: true, deltaY: 30 }), { ...start, x: -530 }],
    ['line deltas are 16 pixels', wheel({ deltaY: 2, deltaMode: 1 }), { ...start, y: -132 }],
  ])('%s', (_, e, expected) => {
    const view = wheelStep(start, frame, e, { x: 400, y: 400 });
    expect(view.mode).toBe(expected.mode);
    expect(view.scale).toBeCloseTo(expected.scale, 9);
    expect(view.x).toBeCloseTo(expected.x, 9);
    expect(view.y).toBeCloseTo(expected.y, 9);
  });
});
