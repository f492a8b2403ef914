// The windowed editor's dimensions badge: the area's size on a button that
// opens the typed-size form (width, height, x, y and the saved sizes).
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { fill, formatLocale, translate } from '../bridge/i18n';
import { applyTypedSize, chooseSavedSize, type Rect } from '../capture/geometry';
import { leftNumberText } from '../view/number-input';
import type { EditorSession } from './session';

interface SavedSize {
  name: string;
  width: number;
  height: number;
}

export function areaSizeText(area: Rect): string {
  return fill(translate('editor.backgroundSize'), {
    width: area.width.toLocaleString(formatLocale()),
    height: area.height.toLocaleString(formatLocale()),
  });
}

// 6 px below the button, or above it when it does not fit there, inside
// the window with 8 px margins.
export function formPlace(
  button: { left: number; top: number; bottom: number },
  form: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const below = button.bottom + 6;
  const top = below + form.height <= view.height - 8 ? below : button.top - 6 - form.height;
  const left = Math.min(Math.max(button.left, 8), view.width - 8 - form.width);
  return { left: Math.max(8, left), top: Math.max(8, top) };
}

function TypedSizeForm(props: {
  session: EditorSession;
  savedSizes: readonly SavedSize[];
  anchor: HTMLElement;
  onClose: () => void;
}) {
  const { session, savedSizes, anchor, onClose } = props;
  const form = useRef<HTMLFormElement>(null);
  const [fields, setFields] = useState(() => fieldsOf(session.area()));
  const [adjusted, setAdjusted] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = form.current;
    if (!el) return;
    const b = anchor.getBoundingClientRect();
    setPlace(
      formPlace(b, { width: el.offsetWidth, height: el.offsetHeight }, { width: innerWidth, height: innerHeight }),
    );
    const width = el.querySelector<HTMLInputElement>('input[name="width"]');
    width?.focus();
    width?.select();
  }, []);
  // what the form gives: the area it made, kept open with the values when
  // they had to be adjusted
  const take = (rect: Rect, changed: boolean) => {
    session.setArea(rect);
    if (!changed) {
      onClose();
      return;
    }
    setFields(fieldsOf(rect));
    setAdjusted(true);
  };
  const field = (name: keyof typeof fields, label: string) => (
    <label>
      <span>{label}</span>
      <input
        name={name}
        inputMode="numeric"
        autoComplete="off"
        value={fields[name]}
        onInput={(e) => {
          const value = (e.target as HTMLInputElement).value;
          setFields((f) => ({ ...f, [name]: value }));
        }}
        onBlur={(e) => {
          const value = leftNumberText((e.target as HTMLInputElement).value, session.area()[name]);
          setFields((f) => ({ ...f, [name]: value }));
        }}
      />
    </label>
  );
  return (
    <form
      ref={form}
      class="editor-popover typed-size-form"
      noValidate
      style={place ? { position: 'fixed', left: `${place.left}px`, top: `${place.top}px` } : { position: 'fixed' }}
      onKeyDown={(e) => {
        // the form's keys are its own
        e.stopPropagation();
        if (e.key === 'Escape') {
          e.preventDefault();
          onClose();
        }
      }}
      onSubmit={(e) => {
        e.preventDefault();
        // what the fields hold now, typed since the last drawing or not
        const typed = (name: keyof typeof fields) =>
          form.current?.querySelector<HTMLInputElement>(`input[name="${name}"]`)?.value ?? fields[name];
        const now = { width: typed('width'), height: typed('height'), x: typed('x'), y: typed('y') };
        const { rect, adjusted: changed } = applyTypedSize(now, session.area(), session.picture());
        take(rect, changed);
      }}
    >
      {field('width', translate('editor.sizeWidth'))}
      {field('height', translate('editor.sizeHeight'))}
      {field('x', 'X')}
      {field('y', 'Y')}
      <label class="saved-sizes" hidden={savedSizes.length === 0}>
        <span>{translate('settings.savedSizes')}</span>
        <select
          name="saved"
          value=""
          onChange={(e) => {
            const select = e.target as HTMLSelectElement;
            const size = select.value === '' ? undefined : savedSizes[Number(select.value)];
            select.value = '';
            if (!size) return;
            const picture = session.picture();
            const chosen = chooseSavedSize(size, session.area(), [picture], picture, null);
            take(chosen.rect, chosen.adjusted);
          }}
        >
          <option value="">—</option>
          {savedSizes.map((s, i) => {
            const plain = `${s.width} × ${s.height}`;
            return <option value={String(i)}>{s.name === plain ? s.name : `${s.name} · ${plain}`}</option>;
          })}
        </select>
      </label>
      <p class="form-status" role="status">
        {adjusted ? translate('editor.sizeAdjusted') : ''}
      </p>
      <button type="submit" class="primary">
        {translate('editor.sizeApply')}
      </button>
    </form>
  );
}

function fieldsOf(area: Rect) {
  return { width: String(area.width), height: String(area.height), x: String(area.x), y: String(area.y) };
}

export function SizeBadge(props: { session: EditorSession; disabled: boolean; savedSizes: readonly SavedSize[] }) {
  const { session } = props;
  // the area changes with the session's revision
  void session.revision.value;
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const disabled = props.disabled || session.drag !== null || session.eyedropper.value;
  // the typed-size key opens the form as a click does
  const asked = session.typedSizeAsked.value;
  useEffect(() => {
    if (asked > 0 && !disabled) setOpen(true);
  }, [asked]);
  return (
    <>
      <button
        ref={button}
        type="button"
        class="dock-button editor-dimensions"
        aria-haspopup="dialog"
        aria-expanded={open}
        disabled={disabled}
        data-tip={translate('editor.typedSize')}
        onClick={() => setOpen(!open)}
      >
        {areaSizeText(session.area())}
      </button>
      {open && button.current && (
        <TypedSizeForm
          session={session}
          savedSizes={props.savedSizes}
          anchor={button.current}
          onClose={() => {
            setOpen(false);
            button.current?.focus();
          }}
        />
      )}
    </>
  );
}
