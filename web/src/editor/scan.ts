// The sensitive-data scan: the crop goes to the back end's OCR and detectors,
// and the boxes it proposes become black-out redactions.
import { binaryMessage } from '../capture/export';
import { invoke, type CommandAnswer } from '../bridge/shell';
import type { Box } from './geometry';
import type { Stroke } from './model';

export const CATEGORIES = ['email', 'phone', 'card', 'ip', 'iban', 'secret', 'face', 'literal'] as const;
export type Category = (typeof CATEGORIES)[number];

export interface ScanSnapshot {
  crop: Box;
  // The crop with the current strokes as a PNG.
  render: () => Promise<Uint8Array>;
  // Still the same picture, area and strokes.
  current: () => boolean;
}

// The scan's answer; `ocr` is absent when no text was read, `faces_available`
// when faces were not asked for.
export type ScanResult = CommandAnswer['scan_sensitive_crop_binary'];

// What a failed command counts as.
export const FAILED_SCAN: ScanResult = { proposals: [], ocr: 'unavailable', faces_available: null };

export const LITERAL_LIMIT = 512;

export async function scanCrop(png: Uint8Array, literal: string | null): Promise<ScanResult> {
  try {
    return await invoke('scan_sensitive_crop_binary', binaryMessage({ literal }, [png]));
  } catch {
    return FAILED_SCAN;
  }
}

// A box the page can black out: not empty and inside the crop it was found in.
function usableBox(box: Box, crop: { width: number; height: number }): boolean {
  const { x, y, width, height } = box;
  return width > 0 && height > 0 && x >= 0 && y >= 0 && x + width <= crop.width && y + height <= crop.height;
}

// The usable boxes of each category in crop pixels, duplicates once.
export function boxesByCategory(
  answers: readonly ScanResult[],
  crop: { width: number; height: number },
): Map<Category, Box[]> {
  const out = new Map<Category, Box[]>();
  const seen = new Map<Category, Set<string>>();
  for (const answer of answers) {
    for (const { category, boxes } of answer.proposals) {
      for (const box of boxes) {
        if (!usableBox(box, crop)) continue;
        const key = `${box.x},${box.y},${box.width},${box.height}`;
        const keys = seen.get(category) ?? new Set();
        if (keys.has(key)) continue;
        keys.add(key);
        seen.set(category, keys);
        out.set(category, [...(out.get(category) ?? []), box]);
      }
    }
  }
  return out;
}

// The boxes of the checked categories in image pixels, each place once.
export function checkedBoxes(byCategory: Map<Category, Box[]>, checked: ReadonlySet<Category>, crop: Box): Box[] {
  const out: Box[] = [];
  const seen = new Set<string>();
  for (const category of CATEGORIES) {
    if (!checked.has(category)) continue;
    for (const b of byCategory.get(category) ?? []) {
      const key = `${b.x},${b.y},${b.width},${b.height}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ x: b.x + crop.x, y: b.y + crop.y, width: b.width, height: b.height });
    }
  }
  return out;
}

export type StatusPart = 'ocrUnavailable' | 'noText' | 'found' | 'facesUnavailable' | 'review';

// The pieces of the status line, in order; `found` takes the count.
export function statusParts(automatic: ScanResult, literal: ScanResult | null, count: number): StatusPart[] {
  const answers = literal ? [automatic, literal] : [automatic];
  const parts: StatusPart[] = [];
  const read = answers.some((a) => a.ocr === 'read');
  if (!read) parts.push(answers.some((a) => a.ocr === 'no_text') ? 'noText' : 'ocrUnavailable');
  if (count > 0 || read) parts.push('found');
  if (answers.some((a) => a.faces_available === false)) parts.push('facesUnavailable');
  parts.push('review');
  return parts;
}

export function redactionStrokes(boxes: readonly Box[], scale: number): Stroke[] {
  return boxes.map((b) => ({
    tool: 'pixelate',
    redactionStyle: 'black_out',
    color: '#000000',
    width: 4,
    scale,
    points: [
      { x: b.x, y: b.y },
      { x: b.x + b.width, y: b.y + b.height },
    ],
  }));
}

export type Corner = 'top-right' | 'top-left' | 'bottom-right' | 'bottom-left';

// The panel's top-left corner in that corner of the screen.
export function cornerPosition(
  corner: Corner,
  screen: Box,
  panel: { width: number; height: number },
  margin = 16,
): { left: number; top: number } {
  return {
    left: corner.endsWith('left') ? screen.x + margin : screen.x + screen.width - margin - panel.width,
    top: corner.startsWith('top') ? screen.y + margin : screen.y + screen.height - margin - panel.height,
  };
}

// Findings in image pixels (as `checkedBoxes` gives them) on the screen,
// for a picture shown at `shown` (its whole width `imageWidth` image pixels wide).
export function boxesOnScreen(boxes: readonly Box[], shown: Box, imageWidth: number): Box[] {
  const k = imageWidth > 0 ? shown.width / imageWidth : 1;
  return boxes.map((b) => ({ x: shown.x + b.x * k, y: shown.y + b.y * k, width: b.width * k, height: b.height * k }));
}

// The corner of the screen whose panel covers the least box area.
export function panelCorner(
  boxes: readonly Box[],
  screen: Box,
  panel: { width: number; height: number },
  margin = 16,
): Corner {
  const corners: Corner[] = ['top-right', 'top-left', 'bottom-right', 'bottom-left'];
  let best = corners[0];
  let least = Infinity;
  for (const corner of corners) {
    const { left: x, top: y } = cornerPosition(corner, screen, panel, margin);
    let covered = 0;
    for (const b of boxes) {
      const w = Math.min(x + panel.width, b.x + b.width) - Math.max(x, b.x);
      const h = Math.min(y + panel.height, b.y + b.height) - Math.max(y, b.y);
      if (w > 0 && h > 0) covered += w * h;
    }
    if (covered < least) {
      least = covered;
      best = corner;
    }
  }
  return best;
}
