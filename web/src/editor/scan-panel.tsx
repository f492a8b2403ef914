// The "Find sensitive data" dialog: one automatic scan on opening, a text
// search on request, and the checked findings applied as black-out boxes.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { fill, translate, type TextKey } from '../bridge/i18n';
import type { Box } from './geometry';
import { giveFocusBack } from './pressed';
import {
  boxesByCategory,
  boxesOnScreen,
  CATEGORIES,
  checkedBoxes,
  cornerPosition,
  LITERAL_LIMIT,
  panelCorner,
  scanCrop,
  statusParts,
  type Category,
  type ScanResult,
  type ScanSnapshot,
} from './scan';
import { useFocusOnOpen, useFocusWhenPlaced } from './focus-on-open';

export interface ScanPanelProps {
  snapshot: ScanSnapshot;
  onBoxes: (boxes: Box[]) => void;
  onApply: (boxes: Box[]) => void;
  onClose: () => void;
}

const NAME: Record<Category, TextKey> = {
  email: 'editor.autoRedact.email',
  phone: 'editor.autoRedact.phone',
  card: 'editor.autoRedact.card',
  ip: 'editor.autoRedact.ip',
  iban: 'editor.autoRedact.iban',
  secret: 'editor.autoRedact.secret',
  face: 'editor.autoRedact.face',
  literal: 'editor.autoRedact.literal',
};

export function ScanPanel({ snapshot, onBoxes, onApply, onClose }: ScanPanelProps) {
  const [automatic, setAutomatic] = useState<ScanResult | null>(null);
  const [literal, setLiteral] = useState<ScanResult | null>(null);
  const [checked, setChecked] = useState<ReadonlySet<Category>>(new Set(CATEGORIES.filter((c) => c !== 'face')));
  const [query, setQuery] = useState('');
  const [scanning, setScanning] = useState(false);
  const request = useRef(0);
  const png = useRef<Promise<Uint8Array> | null>(null);

  const scan = async (text: string | null) => {
    const n = ++request.current;
    setScanning(true);
    png.current ??= snapshot.render();
    let result: ScanResult;
    try {
      result = await scanCrop(await png.current, text);
    } catch {
      result = { proposals: [], ocr: 'unavailable', faces_available: null };
    }
    if (n !== request.current) return;
    setScanning(false);
    // the controls were disabled while scanning, which drops the focus
    giveFocusBack(panel.current);
    if (!snapshot.current()) {
      onClose();
      return;
    }
    if (text === null) setAutomatic(result);
    else {
      setLiteral(result);
      setChecked((c) => new Set([...c, 'literal']));
    }
  };
  useEffect(() => {
    void scan(null);
    return () => {
      request.current++;
    };
  }, []);

  const answers = [automatic, literal].filter((a): a is ScanResult => a !== null);
  const byCategory = boxesByCategory(answers, snapshot.crop);
  const boxes = checkedBoxes(byCategory, checked, snapshot.crop);
  useEffect(() => onBoxes(boxes), [JSON.stringify(boxes)]);
  // In the corner of the window where it hides the least of the findings.
  // The panel itself takes the keys as it opens (its fields wait for the
  // first scan), so Escape leaves it at once; the focus goes back to the
  // opener as it closes.
  const panel = useFocusOnOpen<HTMLDivElement>();
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = panel.current;
    const canvas = document.querySelector<HTMLCanvasElement>('.editor-canvas');
    if (!el) return;
    const screen = { x: 0, y: 0, width: window.innerWidth, height: window.innerHeight };
    const size = { width: el.offsetWidth, height: el.offsetHeight };
    const r = canvas?.getBoundingClientRect();
    const shown = r
      ? boxesOnScreen(boxes, { x: r.left, y: r.top, width: r.width, height: r.height }, canvas!.width)
      : [];
    setAt(cornerPosition(panelCorner(shown, screen, size), screen, size));
  }, [JSON.stringify(boxes), scanning]);
  // Hidden until placed, the panel can take the focus only then.
  useFocusWhenPlaced(panel, at !== null);
  const count = CATEGORIES.reduce((n, c) => n + (byCategory.get(c)?.length ?? 0), 0);
  const status = scanning
    ? translate('editor.autoRedact.scanning')
    : automatic
      ? statusParts(automatic, literal, count)
          .map((part) =>
            part === 'found'
              ? fill(translate('editor.autoRedact.found'), { count })
              : translate(`editor.autoRedact.${part}` as TextKey),
          )
          .join(' ')
      : '';
  const literalRead = literal?.ocr === 'read';
  return (
    <div
      ref={panel}
      class="editor-dialog editor-scan"
      tabIndex={-1}
      role="dialog"
      aria-modal="true"
      aria-labelledby="editor-scan-title"
      style={at ? { left: `${at.left}px`, top: `${at.top}px` } : { visibility: 'hidden' }}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape') onClose();
      }}
    >
      <h2 id="editor-scan-title">{translate('editor.autoRedact.find')}</h2>
      <p role="status" class="editor-scan-status">
        {status}
      </p>
      <div class="editor-scan-rows">
        {CATEGORIES.map((category) => {
          const n = byCategory.get(category)?.length ?? 0;
          if (n === 0 && !(category === 'literal' && literalRead)) return null;
          return (
            <label key={category} class="editor-toggle" data-category={category}>
              <input
                type="checkbox"
                checked={checked.has(category)}
                disabled={n === 0 || scanning}
                onChange={(e) => {
                  const next = new Set(checked);
                  if ((e.target as HTMLInputElement).checked) next.add(category);
                  else next.delete(category);
                  setChecked(next);
                }}
              />
              <span>{translate(NAME[category])}</span>
              <span class="editor-scan-count">{n}</span>
            </label>
          );
        })}
      </div>
      <form
        class="editor-scan-search"
        onSubmit={(e) => {
          e.preventDefault();
          if (query.trim() !== '' && !scanning) void scan(query);
        }}
      >
        <label>
          <span>{translate('editor.autoRedact.query')}</span>
          <input
            type="text"
            maxLength={LITERAL_LIMIT}
            value={query}
            disabled={scanning}
            onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
          />
        </label>
        <button type="submit" disabled={scanning || query.trim() === ''}>
          {translate('editor.autoRedact.search')}
        </button>
      </form>
      <div class="editor-dialog-buttons">
        <button type="button" onClick={onClose}>
          {translate('editor.cancel')}
        </button>
        <button
          type="button"
          class="is-primary"
          data-action="apply-redactions"
          disabled={scanning || boxes.length === 0}
          onClick={() => {
            if (snapshot.current()) onApply(boxes);
            else onClose();
          }}
        >
          {translate('editor.autoRedact.apply')}
        </button>
      </div>
    </div>
  );
}
