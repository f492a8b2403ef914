import { beforeEach, describe, expect, it } from 'vitest';
import { applyLanguage, resetCatalogueForTests } from '../src/bridge/i18n';
import { computed, readSheet, type Element } from './css-cascade';
import { reviewState } from './review-state';
import {
  actionTargets,
  afterDelete,
  changedAction,
  clickPage,
  closeNeedsConfirm,
  dropOrder,
  emptySelection,
  keepExisting,
  keptProgress,
  keyTarget,
  mayDelete,
  moveEarlier,
  moveLater,
  movedSelection,
  pageAddress,
  pageRange,
  proposedRange,
  renderProgress,
  reviewFailureText,
  selectAll,
  shownWarnings,
  thumbAspect,
} from '../src/document-review/logic';

describe('document review failures', () => {
  beforeEach(async () => {
    resetCatalogueForTests(async () => undefined);
    await applyLanguage('en');
  });
  it.each([
    ['a document code', { code: 'too_large', message: 'x' }, 'This document is too large to open.'],
    ['an unknown code with a message', { code: 'other', message: 'The disk is full.' }, 'The disk is full.'],
    ['a text', 'uploader:timeout', 'uploader:timeout'],
    ['an error', new Error('Broken pipe'), 'Broken pipe'],
    ['a code without a message', { code: 'other' }, 'Something went wrong.'],
    ['nothing', undefined, 'Something went wrong.'],
    ['a number', 3, 'Something went wrong.'],
  ])('%s', (_, error, text) => {
    expect(reviewFailureText(error)).toBe(text);
  });
});

describe('document review state', () => {
  it('shows known warnings once and ignores the others', () => {
    expect(shownWarnings(['ocrFailed', 'nope', 'ocrFailed', 'seamRealigned'])).toEqual(['ocrFailed', 'seamRealigned']);
  });

  it('gives each page file its own address', () => {
    const a = pageAddress('d1', 2, 'thumb', 'p0003.png');
    expect(a).toContain('quillex-doc');
    expect(a.endsWith('?v=p0003.png')).toBe(true);
    expect(pageAddress('d1', 2, 'thumb', 'p0009 x.png')).not.toBe(a);
  });

  it('lets another document replace a ready unexported one only after the close question', () => {
    const edited = reviewState({ id: 'a', phase: 'ready', exported: false });
    const exported = { ...edited, exported: true };
    const opening = { ...edited, phase: 'opening' as const };
    // The shown document itself, or nothing shown: read and show.
    expect(changedAction(edited, 'a', null, null, null)).toBe('show');
    expect(changedAction(null, 'b', null, null, null)).toBe('show');
    // The window was raised for b.
    expect(changedAction(edited, 'b', 'b', null, null)).toBe('ask');
    expect(changedAction(exported, 'b', 'b', null, null)).toBe('show');
    expect(changedAction(opening, 'b', 'b', null, null)).toBe('show');
    // A document in the background changed; or b was declined before.
    expect(changedAction(edited, 'b', 'a', null, null)).toBe('ignore');
    expect(changedAction(exported, 'b', 'c', null, null)).toBe('ignore');
    expect(changedAction(edited, 'b', 'b', 'b', null)).toBe('ignore');
    // Once the shown one is being closed, the raised one is shown.
    expect(changedAction(edited, 'b', null, 'b', 'a')).toBe('show');
  });

  it('asks before closing only a ready document that was never exported', () => {
    const ready = reviewState({ id: 's', phase: 'ready', exported: false });
    expect(closeNeedsConfirm(ready)).toBe(true);
    expect(closeNeedsConfirm({ ...ready, exported: true })).toBe(false);
    expect(closeNeedsConfirm({ ...ready, phase: 'failed' })).toBe(false);
    expect(closeNeedsConfirm(null)).toBe(false);
  });
});

describe('the rendering progress', () => {
  const rendering = reviewState({ id: 's1', phase: 'rendering', progress: [2, 9] });
  it.each([
    ['no report yet', null, [2, 9]],
    ['a report of this session', { id: 's1', done: 5, total: 9 }, [5, 9]],
    ['a report of another session', { id: 's2', done: 7, total: 40 }, [2, 9]],
  ] as const)('shows the state or the report: %s', (_, report, shown) => {
    expect(renderProgress(rendering, report)).toEqual(shown);
  });

  it.each([
    ['the same rendering goes on', { id: 's1', phase: 'rendering' }, true],
    ['a read from before the rendering began arrives late', { id: 's1', phase: 'prompt' }, true],
    ['the rendering ended', { id: 's1', phase: 'ready' }, false],
    ['the rendering failed', { id: 's1', phase: 'failed' }, false],
    ['the rendering was cancelled', { id: 's1', phase: 'cancelled' }, false],
    ['another session is shown', { id: 's2', phase: 'rendering' }, false],
    ['no document is open', null, false],
  ] as const)('keeps a report only while %s', (_, next, kept) => {
    const report = { id: 's1', done: 9, total: 9 };
    expect(keptProgress(report, next ? reviewState(next) : null)).toBe(kept ? report : null);
  });
});

describe('document review pages', () => {
  it('selects by click, shift and toggle, and keeps only existing pages', () => {
    let s = clickPage(emptySelection(), 1, {});
    s = clickPage(s, 4, { shift: true });
    expect(s).toEqual({ pages: [1, 2, 3, 4], anchor: 1 });
    s = clickPage(s, 2, { toggle: true });
    expect(s).toEqual({ pages: [1, 3, 4], anchor: 2 });
    expect(keepExisting(s, 3)).toEqual({ pages: [1], anchor: 2 });
    expect(keepExisting({ pages: [1, 2], anchor: 5 }, 3)).toEqual({ pages: [1, 2], anchor: 1 });
    expect(selectAll(3)).toEqual({ pages: [0, 1, 2], anchor: 0 });
    expect(actionTargets(emptySelection(), 2, 5)).toEqual([2]);
    expect(actionTargets({ pages: [0, 3], anchor: 0 }, 2, 5)).toEqual([0, 3]);
  });

  it('moves pages earlier, later and by dropping', () => {
    // Pages 2 and 3 of 5 moved later give 1, 4, 2, 3, 5.
    const later = moveLater(5, [1, 2]);
    expect(later).toEqual([0, 3, 1, 2, 4]);
    expect(movedSelection(later!, [1, 2])).toEqual({ pages: [2, 3], anchor: 2 });
    expect(moveEarlier(5, [2, 3])).toEqual([0, 2, 3, 1, 4]);
    expect(moveEarlier(5, [0, 2])).toBeNull();
    expect(moveLater(5, [4])).toBeNull();
    // Dropping page 1 after page 3 of 4 gives 2, 3, 1, 4.
    expect(dropOrder(4, [0], 2, true)).toEqual([1, 2, 0, 3]);
    expect(dropOrder(4, [2], 0, false)).toEqual([2, 0, 1, 3]);
    expect(dropOrder(4, [1], 2, false)).toBeNull();
    expect(dropOrder(4, [1], 1, true)).toBeNull();
  });

  it('keeps one page and selects the next after a delete', () => {
    expect(mayDelete(5, [0, 1, 2, 3, 4])).toBe(false);
    expect(mayDelete(5, [])).toBe(false);
    expect(mayDelete(5, [7])).toBe(false);
    expect(mayDelete(5, [3, 4])).toBe(true);
    expect(afterDelete(5, [3, 4])).toBe(2);
    expect(afterDelete(5, [1])).toBe(1);
  });

  it('moves the focus with the keys', () => {
    expect(keyTarget('ArrowRight', 4, 5, 3)).toBe(4);
    expect(keyTarget('ArrowDown', 1, 5, 3)).toBe(4);
    expect(keyTarget('ArrowUp', 1, 5, 3)).toBe(0);
    expect(keyTarget('End', 0, 5, 3)).toBe(4);
    expect(keyTarget('a', 0, 5, 3)).toBeNull();
  });

  it('checks the page range of a long PDF', () => {
    expect(proposedRange(250)).toEqual({ from: 1, to: 100 });
    expect(pageRange('120', '400', 250)).toEqual({ first: 120, last: 250 });
    expect(pageRange('0', '5', 250)).toBeNull();
    expect(pageRange('10', '3', 250)).toBeNull();
    expect(pageRange('260', '270', 250)).toBeNull();
    expect(pageRange('1.5', '3', 250)).toBeNull();
  });
});

describe('the export panel style', () => {
  const sheet = readSheet(new URL('../src/styles/document-review.css', import.meta.url));
  const panel: Element = { tag: 'aside', classes: ['review-export'] };
  const row: Element = { tag: 'div', classes: ['setting-row'], parent: panel };

  it('puts each PDF option’s label over its hint and breaks a long saved path', () => {
    expect(computed(sheet, row, 'display')).toBe('grid');
    expect(computed(sheet, { tag: 'label', parent: row }, 'flex-direction')).toBe('column');
    expect(computed(sheet, { tag: 'p', classes: ['review-status'], parent: panel }, 'overflow-wrap')).toBe('anywhere');
  });
});

describe('the page list style', () => {
  const sheet = readSheet(new URL('../src/styles/document-review.css', import.meta.url));
  const list: Element = { tag: 'ul', classes: ['review-list'] };

  it('marks the page a page action takes, also when nothing is selected', () => {
    // No selection: the focused page is the target, and it shows.
    expect(actionTargets(emptySelection(), 0, 3)).toEqual([0]);
    const target: Element = { tag: 'li', attributes: { 'data-target': 'true' }, parent: list };
    expect(computed(sheet, target, 'outline')).toMatch(/^2px (dashed|solid) /);
    expect(computed(sheet, { tag: 'li', parent: list }, 'outline')).toBeNull();
  });
});

describe('the thumbnail boxes', () => {
  it.each([
    ['a landscape page', 1600, 900, '1.778'],
    ['a portrait page', 600, 800, '0.75'],
    ['a long scrolled page', 1000, 20000, '0.5'],
    ['a panorama', 9000, 1000, '2'],
    ['a page of unknown size', 0, 0, '3 / 4'],
  ])('take the shape of %s', (_, width, height, aspect) => {
    expect(thumbAspect(width, height)).toBe(aspect);
  });
});
