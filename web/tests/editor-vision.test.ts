import { describe, expect, it } from 'vitest';
import { filterValues, MATRICES, simulate } from '../src/editor/vision';

describe('colour-vision simulation', () => {
  it.each([
    ['white stays white', [255, 255, 255], 'deuteranopia', [255, 255, 255]],
    ['black stays black', [0, 0, 0], 'protanopia', [0, 0, 0]],
    ['grey stays grey under tritanopia', [128, 128, 128], 'tritanopia', [128, 128, 128]],
    ['typical vision changes nothing', [250, 95, 85], 'off', [250, 95, 85]],
  ] as const)('%s', (_, rgb, mode, want) => {
    simulate(rgb, mode).forEach((v, i) => expect(Math.abs(v - want[i])).toBeLessThanOrEqual(1));
  });

  it('makes pure red and green alike for red–green deficiencies and not for tritanopia', () => {
    const distance = (a: number[], b: number[]) => Math.hypot(...a.map((v, i) => v - b[i]));
    const red = [220, 40, 40] as const,
      green = [60, 160, 40] as const;
    const typical = distance([...red], [...green]);
    for (const mode of ['deuteranopia', 'protanopia'] as const) {
      expect(distance(simulate(red, mode), simulate(green, mode))).toBeLessThan(typical / 2);
    }
    expect(distance(simulate(red, 'tritanopia'), simulate(green, 'tritanopia'))).toBeGreaterThan(typical / 2);
  });

  it('keeps each row of the matrices summing to one, so neutral colours stay neutral', () => {
    for (const m of Object.values(MATRICES)) {
      for (let row = 0; row < 3; row++) expect(m[row * 3] + m[row * 3 + 1] + m[row * 3 + 2]).toBeCloseTo(1, 4);
    }
    expect(filterValues('protanopia').split(' ')).toHaveLength(20);
  });
});
