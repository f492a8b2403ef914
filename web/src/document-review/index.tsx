// The document review window: one captured or opened document, its pages
// as thumbnails that can be selected, moved, turned, deleted and edited,
// and the export as a PDF, as images or as one long image.
import type { CommandArgs, CommandCall } from '../bridge/shell';
import { render } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  appApi,
  applyAppearance,
  applyLanguage,
  confirmQuestion,
  failureMessage,
  followSettingsChanges,
  invoke,
  listen,
  message,
  translate,
  type Message,
  type TextKey,
} from '../bridge';
import { PdfOptionsEditor } from '../document-settings/editor';
import { leftNumberText } from '../view/number-input';
import { invalidPdfOptions, type PdfOptions } from '../document-settings/options';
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
  reviewFailureText,
  renderProgress,
  RANGE_THRESHOLD,
  selectAll,
  shownWarnings,
  thumbAspect,
  type ProgressReport,
  type ReviewState,
  type Selection,
} from './logic';
import '../styles/document-review.css';

type Kind = 'pdf' | 'images' | 'longImage';
interface Status {
  text: Message;
  error: boolean;
  folder?: string;
}
interface Progress {
  done: number;
  total: number;
}
// Runs a command of the window; its failure shows in the status line.
type Attempt = (work: () => Promise<unknown>) => void;

// The page commands of the workspace: their arguments but the document's id,
// which the workspace adds.
export type ReviewCommand = 'document_reorder' | 'document_delete' | 'document_rotate';
export type ReviewRun = <K extends ReviewCommand>(
  command: K,
  args: Omit<CommandArgs[K], 'id'>,
  after?: (next: ReviewState) => void,
) => Promise<void>;

function Prompt({ state, attempt }: { state: ReviewState; attempt: Attempt }) {
  const count = state.pageCount ?? 0;
  const long = count > RANGE_THRESHOLD;
  const proposed = proposedRange(count);
  const [password, setPassword] = useState('');
  const [from, setFrom] = useState(String(proposed.from));
  const [to, setTo] = useState(String(proposed.to));
  const [invalid, setInvalid] = useState(false);
  // An empty password is the view's own check, so its message speaks the
  // user's language where the engine's bubble would not.
  const [missing, setMissing] = useState(false);
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);
  const submit = (event: Event) => {
    event.preventDefault();
    const range = long ? pageRange(from, to, count) : null;
    const empty = state.needsPassword && password === '';
    setMissing(empty);
    setInvalid(long && !range);
    if (empty) first.current?.focus();
    if (empty || (long && !range)) return;
    attempt(() =>
      invoke('document_unlock', {
        id: state.id,
        password: state.needsPassword ? password : null,
        first: range?.first ?? null,
        last: range?.last ?? null,
      }),
    );
    setPassword('');
  };
  return (
    <form class="review-prompt" noValidate onSubmit={submit}>
      <h2>{state.needsPassword ? translate('review.passwordHeading') : translate('review.pagesHeading', { count })}</h2>
      {state.needsPassword && (
        <label>
          {translate('review.password')}
          <input
            ref={first}
            type="password"
            required
            value={password}
            aria-invalid={missing || state.wrongPassword}
            onInput={(e) => setPassword((e.target as HTMLInputElement).value)}
          />
          {(missing || state.wrongPassword) && (
            <span class="review-invalid" role="alert">
              {translate(missing ? 'doc.error.password_required' : 'doc.error.wrong_password')}
            </span>
          )}
        </label>
      )}
      {long && (
        <fieldset>
          <legend>{translate('review.chooseRange', { count })}</legend>
          <label>
            {translate('review.fromPage')}
            <input
              ref={state.needsPassword ? undefined : first}
              inputMode="numeric"
              value={from}
              onInput={(e) => setFrom((e.target as HTMLInputElement).value)}
              onBlur={(e) => setFrom(leftNumberText((e.target as HTMLInputElement).value, proposed.from))}
            />
          </label>
          <label>
            {translate('review.toPage')}
            <input
              inputMode="numeric"
              value={to}
              onInput={(e) => setTo((e.target as HTMLInputElement).value)}
              onBlur={(e) => setTo(leftNumberText((e.target as HTMLInputElement).value, proposed.to))}
            />
          </label>
          {invalid && (
            <span class="review-invalid" role="alert">
              {translate('review.badRange')}
            </span>
          )}
        </fieldset>
      )}
      <div class="review-buttons">
        <button type="button" onClick={() => attempt(() => invoke('document_close', { id: state.id }))}>
          {translate('region.cancel')}
        </button>
        <button type="submit" class="primary">
          {translate('review.open')}
        </button>
      </div>
    </form>
  );
}

function Viewer({
  state,
  index,
  onStep,
  onEdit,
  onBack,
  busy,
}: {
  state: ReviewState;
  index: number;
  onStep: (to: number) => void;
  onEdit: () => void;
  onBack: () => void;
  // A page action or the export runs: the page's own action waits, as on the toolbar.
  busy: boolean;
}) {
  const count = state.pages.length;
  const page = state.pages[index];
  const back = useRef<HTMLButtonElement>(null);
  useEffect(() => back.current?.focus(), []);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onBack();
    } else if (event.key === 'ArrowLeft' && index > 0) {
      event.preventDefault();
      onStep(index - 1);
    } else if (event.key === 'ArrowRight' && index < count - 1) {
      event.preventDefault();
      onStep(index + 1);
    }
  };
  return (
    <div
      class="review-viewer"
      role="dialog"
      aria-modal="true"
      aria-label={translate('review.pageOf', { number: index + 1, count })}
      onKeyDown={onKey}
    >
      <div class="review-viewer-bar">
        <button type="button" disabled={index === 0} onClick={() => onStep(index - 1)}>
          {translate('review.previousPage')}
        </button>
        <span>{translate('review.pageOf', { number: index + 1, count })}</span>
        <button type="button" disabled={index >= count - 1} onClick={() => onStep(index + 1)}>
          {translate('review.nextPage')}
        </button>
        <button type="button" disabled={busy} onClick={onEdit}>
          {translate('review.editPage')}
        </button>
        <button type="button" ref={back} onClick={onBack}>
          {translate('review.backToPages')}
        </button>
      </div>
      {page && state.documentId && (
        <img
          src={pageAddress(state.documentId, index, 'full', page.file)}
          alt={translate('review.pageOf', { number: index + 1, count })}
        />
      )}
    </div>
  );
}

function Workspace({ state, refresh }: { state: ReviewState; refresh: (given?: ReviewState) => void }) {
  const count = state.pages.length;
  const [selection, setSelection] = useState<Selection>(emptySelection());
  const [focused, setFocused] = useState<number | null>(count > 0 ? 0 : null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<Status | null>(null);
  // A page action's refusal or failure shows under the page actions, where
  // the pressed button is; the export's outcome shows in the export footer.
  const [pageStatus, setPageStatus] = useState<Status | null>(null);
  const [kind, setKind] = useState<Kind>('pdf');
  const [onlySelected, setOnlySelected] = useState(false);
  const [options, setOptions] = useState<PdfOptions>(state.pdf);
  const [optionsChanged, setOptionsChanged] = useState(false);
  const [saving, setSaving] = useState<Progress | null>(null);
  const [dragged, setDragged] = useState<number[] | null>(null);
  const [viewing, setViewing] = useState<number | null>(null);
  const [optionsOpen, setOptionsOpen] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  // The page (by its file, which a reorder or delete keeps) that takes the
  // focus: its list item is the same element before and after the new
  // order arrives.
  const focusFile = useRef<string | null>(null);
  useEffect(() => {
    const at = state.pages.findIndex((p) => p.file === focusFile.current);
    if (at < 0) return;
    focusFile.current = null;
    (list.current?.children[at] as HTMLElement | undefined)?.focus();
  });

  useEffect(() => {
    setSelection((s) => keepExisting(s, count));
    setFocused((f) => (f === null ? (count > 0 ? 0 : null) : Math.min(f, count - 1)));
    if (!optionsChanged) setOptions(state.pdf);
  }, [state]);
  useEffect(() => {
    const off = listen('document-export-progress', (e) => {
      if (e.payload.id === state.id) setSaving({ done: e.payload.done, total: e.payload.total });
    });
    return () => void off.then((u) => u());
  }, [state.id]);

  const targets = actionTargets(selection, focused, count);
  // While a page action or the export runs, no other starts, by whatever
  // way it comes (a button, a key, a page dropped in the list).
  const run: ReviewRun = async (command, args, after) => {
    if (busy) return;
    setBusy(true);
    try {
      const all = { id: state.id, ...args } as CommandArgs[typeof command];
      const next = await (invoke as CommandCall<typeof command>)(command, all);
      setStatus(null);
      setPageStatus(null);
      refresh(next);
      if (after) after(next);
    } catch (error) {
      setPageStatus({ text: failureMessage(error, reviewFailureText), error: true });
    } finally {
      setBusy(false);
    }
  };
  const reorder = (order: number[] | null, moved: number[]) => {
    if (!order) return;
    void run('document_reorder', { order }, (next) => {
      const s = movedSelection(order, moved);
      setSelection(s);
      setFocused(s.pages[0] ?? null);
      focusFile.current = next.pages[s.pages[0] ?? -1]?.file ?? null;
    });
  };
  const remove = async () => {
    if (!mayDelete(count, targets)) return setPageStatus({ text: message('review.keepOnePage'), error: true });
    const deleted = [...targets];
    const question = translate('review.deleteCount', { count: deleted.length });
    if (deleted.length > 1 && !(await confirmQuestion(question, translate('review.deletePages')))) return;
    void run('document_delete', { pages: deleted }, (next) => {
      const index = afterDelete(count, deleted);
      setSelection({ pages: next.pages.length > 0 ? [index] : [], anchor: index });
      setFocused(index);
      focusFile.current = next.pages[index]?.file ?? null;
    });
  };
  const rotate = (turns: number) => void run('document_rotate', { pages: targets, turns });
  const edit = (index = targets[0]) => {
    if (busy) return;
    setBusy(true);
    setPageStatus(null);
    invoke('document_edit_page', { id: state.id, index })
      .catch((error: unknown) => setPageStatus({ text: failureMessage(error, reviewFailureText), error: true }))
      .finally(() => setBusy(false));
  };
  const save = async () => {
    if (kind === 'pdf') {
      const invalid = invalidPdfOptions(options);
      if (invalid.length > 0)
        return setStatus({ text: message('doc.options.invalid', { fields: invalid.join(', ') }), error: true });
    }
    const pages = onlySelected && selection.pages.length > 0 ? selection.pages : undefined;
    setBusy(true);
    setSaving({ done: 0, total: 0 });
    try {
      const outcome = await invoke('document_export', {
        id: state.id,
        kind,
        ...(pages ? { pages } : {}),
        ...(kind === 'pdf' ? { options } : {}),
      });
      if (outcome.paths.length > 0) {
        const saved =
          outcome.paths.length === 1
            ? message('doc.saved', { path: outcome.paths[0] })
            : message('review.savedCount', { count: outcome.paths.length });
        const notes = shownWarnings(outcome.warnings).map((w) => message(`doc.warning.${w}` as TextKey));
        const text = () => [saved, ...notes].map((part) => part()).join(' ');
        setStatus({ text, error: false, folder: outcome.paths[0] });
      }
    } catch (error) {
      setStatus({ text: failureMessage(error, reviewFailureText), error: true });
    } finally {
      setBusy(false);
      setSaving(null);
      refresh();
    }
  };
  const perRow = () => {
    const items = list.current?.children;
    if (!items || items.length === 0) return 1;
    const top = (items[0] as HTMLElement).offsetTop;
    let n = 0;
    while (n < items.length && (items[n] as HTMLElement).offsetTop === top) n += 1;
    return Math.max(1, n);
  };
  const onKey = (event: KeyboardEvent) => {
    if (focused === null || busy) return;
    if (event.altKey && (event.key === 'ArrowLeft' || event.key === 'ArrowRight')) {
      event.preventDefault();
      return reorder(event.key === 'ArrowLeft' ? moveEarlier(count, targets) : moveLater(count, targets), targets);
    }
    if (event.key === 'Delete' || event.key === 'Backspace') return void (event.preventDefault(), remove());
    if (event.key === 'Enter' || event.key === ' ') return void (event.preventDefault(), setViewing(focused));
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      return setSelection(selectAll(count));
    }
    const next = keyTarget(event.key, focused, count, perRow());
    if (next === null) return;
    event.preventDefault();
    setFocused(next);
    setSelection(
      event.shiftKey
        ? clickPage(selection.anchor === null ? { pages: [focused], anchor: focused } : selection, next, {
            shift: true,
          })
        : { pages: [next], anchor: next },
    );
    (list.current?.children[next] as HTMLElement | undefined)?.focus();
  };

  const allSelected = selection.pages.length === count;
  return (
    <div class="review-workspace">
      <section class="review-pages">
        <div class="review-toolbar" role="toolbar" aria-label={translate('review.pageActions')}>
          <button type="button" disabled={busy || allSelected} onClick={() => setSelection(selectAll(count))}>
            {translate('review.selectAll')}
          </button>
          <button
            type="button"
            disabled={busy || !moveEarlier(count, targets)}
            onClick={() => reorder(moveEarlier(count, targets), targets)}
          >
            {translate('review.moveEarlier')}
          </button>
          <button
            type="button"
            disabled={busy || !moveLater(count, targets)}
            onClick={() => reorder(moveLater(count, targets), targets)}
          >
            {translate('review.moveLater')}
          </button>
          <button type="button" disabled={busy || targets.length === 0} onClick={() => rotate(-1)}>
            {translate('review.rotateLeft')}
          </button>
          <button type="button" disabled={busy || targets.length === 0} onClick={() => rotate(1)}>
            {translate('review.rotateRight')}
          </button>
          <button type="button" disabled={busy || targets.length !== 1} onClick={() => edit()}>
            {translate('review.editPage')}
          </button>
          <button type="button" disabled={busy || targets.length === 0} onClick={remove}>
            {translate('review.deletePages')}
          </button>
        </div>
        {pageStatus && (
          <p class="review-status error" role="status">
            {pageStatus.text()}
          </p>
        )}
        {state.noText && <p class="review-note">{translate('review.noText')}</p>}
        {shownWarnings(state.warnings).map((w) => (
          <p class="review-note" key={w}>
            {translate(`doc.warning.${w}` as TextKey)}
          </p>
        ))}
        <ul class="review-list" role="listbox" aria-multiselectable="true" ref={list} onKeyDown={onKey}>
          {state.pages.map((page, index) => (
            <li
              key={page.file}
              role="option"
              tabIndex={index === focused ? 0 : -1}
              aria-selected={selection.pages.includes(index)}
              data-target={targets.includes(index) ? 'true' : undefined}
              data-continues={page.continues ? 'true' : undefined}
              draggable
              onClick={(e) => {
                setFocused(index);
                setSelection(clickPage(selection, index, { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey }));
              }}
              onDblClick={() => setViewing(index)}
              onDragStart={() => setDragged(selection.pages.includes(index) ? selection.pages : [index])}
              onDragOver={(e) => e.preventDefault()}
              onDrop={(e) => {
                e.preventDefault();
                const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
                if (dragged) reorder(dropOrder(count, dragged, index, e.clientX > box.left + box.width / 2), dragged);
                setDragged(null);
              }}
            >
              <img
                src={state.documentId ? pageAddress(state.documentId, index, 'thumb', page.file) : ''}
                alt=""
                loading="lazy"
                style={{ aspectRatio: thumbAspect(page.width, page.height) }}
              />
              <span>
                {translate('review.pageLabel', { number: index + 1, width: page.width, height: page.height })}
              </span>
            </li>
          ))}
        </ul>
      </section>
      {viewing !== null && viewing < count && (
        <Viewer
          state={state}
          index={viewing}
          onStep={setViewing}
          busy={busy}
          onEdit={() => edit(viewing)}
          onBack={() => {
            const at = viewing;
            setViewing(null);
            setFocused(at);
            requestAnimationFrame(() => (list.current?.children[at] as HTMLElement | undefined)?.focus());
          }}
        />
      )}
      <aside class="review-export">
        <h2>{translate('review.saveAs')}</h2>
        <div class="review-kinds" role="radiogroup">
          {(['pdf', 'images', 'longImage'] as const).map((k) => (
            <label key={k}>
              <input type="radio" name="kind" checked={kind === k} onChange={() => setKind(k)} />
              {translate(k === 'pdf' ? 'review.kindPdf' : k === 'images' ? 'review.kindImages' : 'review.kindLong')}
            </label>
          ))}
        </div>
        <label>
          <input
            type="checkbox"
            checked={onlySelected}
            disabled={selection.pages.length === 0}
            onChange={(e) => setOnlySelected((e.target as HTMLInputElement).checked)}
          />
          {translate('review.onlySelected', { count: selection.pages.length })}
        </label>
        {kind === 'pdf' && (
          <details open={optionsOpen} onToggle={(e) => setOptionsOpen((e.currentTarget as HTMLDetailsElement).open)}>
            <summary>{translate('review.pdfOptions')}</summary>
            <PdfOptionsEditor
              options={options}
              onChange={(next) => {
                setOptions(next);
                setOptionsChanged(true);
              }}
            />
          </details>
        )}
        {kind === 'images' && <p class="review-hint">{translate('review.imagesHint')}</p>}
        {kind === 'longImage' && <p class="review-hint">{translate('review.longHint')}</p>}
        <footer>
          {status && (
            <p class={status.error ? 'review-status error' : 'review-status'} role="status">
              {status.text()}
              {status.folder && (
                <button
                  type="button"
                  onClick={() =>
                    void appApi
                      .open(status.folder!)
                      .catch((error: unknown) =>
                        setStatus({ text: failureMessage(error, reviewFailureText), error: true }),
                      )
                  }
                >
                  {translate('review.showInFolder')}
                </button>
              )}
            </p>
          )}
          {saving ? (
            <div class="review-saving">
              <progress max={saving.total || undefined} value={saving.total ? saving.done : undefined} />
              <span>
                {saving.total
                  ? translate('review.savingPage', { done: saving.done + 1, total: saving.total })
                  : translate('review.saving')}
              </span>
              <button
                type="button"
                onClick={() =>
                  void invoke('document_cancel', { id: state.id }).catch((error: unknown) =>
                    setStatus({ text: failureMessage(error, reviewFailureText), error: true }),
                  )
                }
              >
                {translate('region.cancel')}
              </button>
            </div>
          ) : (
            <>
              {state.exported && !status && <p class="review-status">{translate('review.savedAgain')}</p>}
              <button type="button" class="primary" disabled={busy} onClick={() => void save()}>
                {translate('review.save')}
              </button>
            </>
          )}
        </footer>
      </aside>
    </div>
  );
}

function Body({
  state,
  progress,
  refresh,
  attempt,
  close,
}: {
  state: ReviewState | null;
  progress: ProgressReport | null;
  refresh: (given?: ReviewState) => void;
  attempt: Attempt;
  close: () => void;
}) {
  if (!state) return <p class="review-message">{translate('review.none')}</p>;
  switch (state.phase) {
    case 'opening':
      return <p class="review-message review-spinner">{translate('review.opening')}</p>;
    case 'prompt':
      return <Prompt key={state.id} state={state} attempt={attempt} />;
    case 'rendering': {
      const [done, total] = renderProgress(state, progress);
      return (
        <div class="review-message">
          <progress max={total || undefined} value={total ? done : undefined} />
          <p>{total ? translate('review.rendering', { done, total }) : translate('review.opening')}</p>
          <button type="button" onClick={() => attempt(() => invoke('document_cancel', { id: state.id }))}>
            {translate('region.cancel')}
          </button>
        </div>
      );
    }
    case 'failed':
      return (
        <div class="review-message">
          <p class="error">{reviewFailureText(state.error)}</p>
          <button type="button" onClick={close}>
            {translate('review.close')}
          </button>
        </div>
      );
    case 'cancelled':
      return <p class="review-message">{translate('review.cancelled')}</p>;
    default:
      return <Workspace key={state.documentId ?? state.id} state={state} refresh={refresh} />;
  }
}

function Review() {
  const [state, setState] = useState<ReviewState | null>(null);
  const [progress, setProgress] = useState<ProgressReport | null>(null);
  // A failed command of the window outside the workspace (opening,
  // cancelling, closing).
  const [failure, setFailure] = useState<Message | null>(null);
  const attempt: Attempt = (work) => {
    setFailure(null);
    void work().catch((error: unknown) => setFailure(() => failureMessage(error, reviewFailureText)));
  };
  const show = (next: ReviewState | null) => {
    setProgress((report) => keptProgress(report, next));
    setState(next);
  };
  const current = useRef<ReviewState | null>(null);
  const chain = useRef<Promise<void>>(Promise.resolve());
  current.current = state;

  // State reads are chained so that they apply in order.
  const refresh = (given?: ReviewState) => {
    chain.current = chain.current.then(async () => {
      try {
        const next = given ?? (await invoke('document_state', current.current ? { id: current.current.id } : {}));
        show(next);
      } catch {
        // a failed read keeps the previous state
      }
    });
  };
  // A document raised while the shown one was kept, and the shown session
  // being closed (the window may stay for a document raised after it).
  const kept = useRef<string | null>(null);
  const closing = useRef<string | null>(null);
  // One question at a time: a second close request while it is open waits
  // for its answer.
  const asking = useRef(false);
  const close = async () => {
    const s = current.current;
    if (!s || asking.current) return;
    if (closeNeedsConfirm(s)) {
      asking.current = true;
      const sure = await confirmQuestion(translate('review.confirmClose'), translate('review.close'));
      asking.current = false;
      if (!sure) return;
    }
    closing.current = s.id;
    kept.current = null;
    attempt(() => invoke('document_close', { id: s.id }));
  };
  useEffect(() => {
    const offs = [
      listen('document-review-changed', (e) => {
        chain.current = chain.current.then(async () => {
          try {
            const shown = current.current;
            let raised: string | null = null;
            if (shown && shown.id !== e.payload && shown.id !== closing.current)
              raised = (await invoke('document_state', {}))?.id ?? null;
            const action = changedAction(shown, e.payload, raised, kept.current, closing.current);
            if (action === 'ignore') return;
            if (action === 'ask' && shown) {
              // Another document would replace an edited one: as closing it would.
              if (!(await confirmQuestion(translate('review.confirmClose'), translate('review.close')))) {
                kept.current = e.payload;
                return;
              }
              closing.current = shown.id;
              await invoke('document_close', { id: shown.id });
            }
            const next = await invoke('document_state', { id: e.payload });
            kept.current = null;
            current.current = next;
            show(next);
          } catch {
            // keeps the previous state
          }
        });
      }),
      listen('document-progress', (e) =>
        setProgress({ id: e.payload.id, done: e.payload.done, total: e.payload.total }),
      ),
      listen('document-review-close-request', () => void close()),
      followSettingsChanges(() => refresh()),
    ];
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (event.key !== 'Escape' || (target && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
      event.preventDefault();
      void close();
    };
    document.addEventListener('keydown', onKey);
    refresh();
    return () => {
      document.removeEventListener('keydown', onKey);
      for (const off of offs) void off.then((u) => u());
    };
  }, []);

  const pages = state?.phase === 'ready' ? state.pages.length : null;
  return (
    <main class="document-review">
      <header>
        <h1>{state?.title || translate('review.title')}</h1>
        {pages !== null && (
          <span>{pages === 1 ? translate('review.onePage') : translate('review.pageCount', { count: pages })}</span>
        )}
        <button type="button" onClick={close}>
          {translate('review.close')}
        </button>
      </header>
      {failure && (
        <p class="review-status error" role="status">
          {failure()}
        </p>
      )}
      <Body state={state} progress={progress} refresh={refresh} attempt={attempt} close={() => void close()} />
    </main>
  );
}

export async function mountDocumentReview(root: HTMLElement): Promise<void> {
  try {
    const settings = await appApi.getSettings();
    applyAppearance(settings.appearance);
    await applyLanguage(settings.language);
  } catch {
    // the view still works in the default language and appearance
  }
  root.textContent = '';
  render(<Review />, root);
}
