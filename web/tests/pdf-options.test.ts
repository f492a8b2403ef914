import { describe, expect, it } from 'vitest';
import {
  DEFAULT_PDF_OPTIONS,
  invalidPdfOptions,
  normalizeDocumentSettings,
  normalizePdfOptions,
  typedFieldText,
  type PdfOptions,
} from '../src/document-settings/options';
import { numberFieldValue } from '../src/view/number-input';

describe('normalising PDF options', () => {
  it.each([
    ['junk', DEFAULT_PDF_OPTIONS],
    [null, DEFAULT_PDF_OPTIONS],
    [{ pageSize: 'A4' }, DEFAULT_PDF_OPTIONS],
  ])('%j gives the defaults', (raw, expected) => {
    expect(normalizePdfOptions(raw)).toEqual(expected);
  });

  it.each([
    [{ pageSize: { custom: { widthMm: 10 } } }, 'pageSize', { custom: { widthMm: 20, heightMm: 297 } }],
    [
      { pageSize: { custom: { widthMm: 5000, heightMm: 'x' } } },
      'pageSize',
      { custom: { widthMm: 2000, heightMm: 297 } },
    ],
    [{ pageSize: 'letter' }, 'pageSize', 'letter'],
    [{ jpegQuality: 0 }, 'jpegQuality', 1],
    [{ jpegQuality: 85.6 }, 'jpegQuality', 86],
    [{ jpegQuality: '85' }, 'jpegQuality', null],
    [{ marginMm: 80 }, 'marginMm', 50],
    [{ marginMm: Infinity }, 'marginMm', 0],
    [{ background: '#ABCDEF' }, 'background', '#abcdef'],
    [{ background: '#abc' }, 'background', '#ffffff'],
    [{ links: 'no' }, 'links', true],
    [{ split: 'pages' }, 'split', 'pages'],
    [{ textLayer: 'OCR' }, 'textLayer', 'auto'],
    [{ watermark: { text: '   ' } }, 'watermark', null],
    [
      { watermark: { text: ' Draft ', opacity: 2, angleDeg: -400 } },
      'watermark',
      { text: 'Draft', opacity: 1, sizePt: 48, color: '#000000', angleDeg: -180 },
    ],
    [{ header: { template: '   ' } }, 'header', { template: '   ', align: 'center', sizePt: 9, color: '#555555' }],
    [
      { footer: { template: 'x'.repeat(600), align: 'up', sizePt: 1, color: 'red' } },
      'footer',
      { template: 'x'.repeat(512), align: 'center', sizePt: 4, color: '#555555' },
    ],
    [{ header: { align: 'left' } }, 'header', null],
  ] as Array<[unknown, keyof PdfOptions, unknown]>)('%j sets %s', (raw, key, value) => {
    expect(normalizePdfOptions(raw)[key]).toEqual(value);
  });

  it('cuts texts by code points, not bytes or UTF-16 units', () => {
    const text = '😀'.repeat(300);
    expect([...normalizePdfOptions({ watermark: { text } }).watermark!.text]).toHaveLength(256);
  });

  it.each([
    [1200, 600],
    [10, 72],
    [149.5, 150],
    ['300', 150],
    [undefined, 150],
  ])('dpi %j gives %d', (dpi, expected) => {
    expect(normalizeDocumentSettings({ dpi }).dpi).toBe(expected);
  });

  it('gives full defaults for anything but an object', () => {
    expect(normalizeDocumentSettings([])).toEqual({ dpi: 150, pdf: DEFAULT_PDF_OPTIONS });
  });
});

describe('the check before an export', () => {
  const valid = normalizePdfOptions({});
  it('passes the defaults', () => expect(invalidPdfOptions(valid)).toEqual([]));

  it('fails a blank header that the normalisation kept', () => {
    expect(invalidPdfOptions(normalizePdfOptions({ header: { template: '   ' } }))).toEqual(['header']);
  });

  it('lists every failing key in its order', () => {
    const broken = {
      ...valid,
      pageSize: { custom: { widthMm: 10, heightMm: 297 } },
      orientation: 'sideways',
      marginMm: NaN,
      background: 'white',
      split: 'x',
      textLayer: 'x',
      jpegQuality: 0.5,
      header: { template: 'ok', align: 'center', sizePt: 100, color: '#000000' },
      footer: { template: 'ok', align: 'middle', sizePt: 9, color: '#000000' },
      watermark: { text: 'ok', opacity: 1.5, sizePt: 48, color: '#000000', angleDeg: 0 },
    } as unknown as PdfOptions;
    expect(invalidPdfOptions(broken)).toEqual([
      'pageSize',
      'orientation',
      'marginMm',
      'background',
      'split',
      'textLayer',
      'jpegQuality',
      'header',
      'footer',
      'watermark',
    ]);
  });

  it('accepts the edges of every range', () => {
    const edges = normalizePdfOptions({
      pageSize: { custom: { widthMm: 20, heightMm: 2000 } },
      marginMm: 50,
      jpegQuality: 100,
      header: { template: 'h', sizePt: 72 },
      watermark: { text: 'w', opacity: 0, sizePt: 8, angleDeg: 180 },
    });
    expect(invalidPdfOptions(edges)).toEqual([]);
  });
});

describe('number fields', () => {
  it.each([
    ['', 7, 7],
    ['abc', 7, 7],
    ['12.4', 7, 12],
    ['99', 7, 50],
    ['-3', 7, 0],
    [' 5 ', 7, 5],
    // A stored value off the whole numbers, passed through unchanged, stays.
    ['12.5', 12.5, 12.5],
    ['12.5', 7, 13],
  ])('%j after %d gives %d', (text, previous, expected) => {
    expect(numberFieldValue(text, previous, 0, 50)).toBe(expected);
  });
});

describe('a watermark text as it is typed', () => {
  // Each keystroke stores the normalised (trimmed) text and the field shows it again.
  const typeInto = (keys: string) => {
    let stored = 'Confidential';
    let typed: string | null = null;
    let shown = stored;
    for (const key of keys) {
      typed = key === '\b' ? shown.slice(0, -1) : shown + key;
      if (typed.trim()) {
        const next = normalizePdfOptions({ watermark: { text: typed } }).watermark;
        stored = next!.text;
      }
      shown = typedFieldText(typed, stored);
    }
    return { shown, stored };
  };

  it.each([
    ['a space between words', '\b'.repeat(12) + 'Top secret', 'Top secret', 'Top secret'],
    ['a space at the end while typing', '\b'.repeat(12) + 'Top ', 'Top ', 'Top'],
    ['clearing the text keeps the last one stored', '\b'.repeat(12), '', 'C'],
  ])('%s', (_, keys, shown, stored) => {
    expect(typeInto(keys)).toEqual({ shown, stored });
  });

  it('shows a value set elsewhere over the typed text', () => {
    expect(typedFieldText('Top ', 'Draft')).toBe('Draft');
    expect(typedFieldText(null, 'Draft')).toBe('Draft');
  });
});
