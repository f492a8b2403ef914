// The settings page: the tab list, the panel of the shown tab and the
// footer with the status and the save and cancel buttons.
import { ACTION_LABELS } from '../editor/key-overview';
import { useEffect, useState } from 'preact/hooks';
import {
  appApi,
  applyAppearance,
  confirmQuestion,
  CUSTOM_ACTIONS,
  DEFAULT_SETTINGS,
  EDITABLE_DAYS_CHOICES,
  EDITABLE_MIB_CHOICES,
  effectiveCode,
  errorMessage,
  failureMessage,
  formatLocale,
  invoke,
  isShell,
  keyLabel,
  LANGUAGES,
  message,
  platformFeatures,
  QUICK_ACCESS_TIMEOUTS,
  translate,
  validateCode,
  type CustomAction,
  type Settings,
  type TextKey,
} from '../bridge';
import { AiSettingsTab } from '../ai-settings';
import { availableActions, isDirty, TABS, type DraftState, type Tab } from './draft';
import { DocumentSettingsSection } from '../document-settings/editor';
import { Choice, Section, Segment, Switch, type Edit, type Key } from './fields';
import { chooseFolder, OutputDestinationFields, type Media } from './output-destination-fields';
import { saveDraft } from './save';
import { ShortcutRows } from './shortcut-rows';
import { NumberInput } from '../view/number-input';
import { UploadTab } from './upload-tab';
import { BrowserStatusLines, LibraryProblem } from './status-lines';

export interface ViewProps {
  state: DraftState;
  save: (record: Settings, secrets: Record<string, unknown>, approved: number) => Promise<Settings>;
  openSetup?: () => void;
  refused?: () => readonly string[];
}

const TAB_LABELS: Record<Tab, TextKey> = {
  general: 'settings.general',
  keys: 'settings.keys',
  file: 'settings.file',
  upload: 'settings.upload',
  ai: 'ai.tab',
};
const t = (key: string, values?: Record<string, string | number>) => translate(key as TextKey, values);

export function render(state: DraftState): void {
  state.version.value++;
}

// Moves the focus once the page has rendered again.
function focusLater(selector: string): void {
  requestAnimationFrame(() => document.querySelector<HTMLElement>(selector)?.focus());
}

function GeneralTab({ state, edit, openSetup }: { state: DraftState; edit: Edit; openSetup?: () => void }) {
  const d = state.draft;
  const f = platformFeatures;
  const languageValue = d.language === 'en' ? 'en-US' : d.language;
  const seconds = (list: number[]) =>
    list.map((s): [number, string] => [s, s === 0 ? t('settings.off') : t('settings.seconds', { seconds: s })]);
  const withCurrent = (choices: number[], value: number) => [...new Set([...choices, value])].sort((a, b) => a - b);
  const number = (n: number) => n.toLocaleString(formatLocale());
  const retention: Array<[string, string]> = [
    ...[100, 500, 1000, 5000].map((n): [string, string] => [
      `count:${n}`,
      t('settings.retentionCount', { count: number(n) }),
    ]),
    ...[30, 90, 365].map((n): [string, string] => [`days:${n}`, t('settings.retentionDays', { days: number(n) })]),
    ['all', t('settings.retentionAll')],
  ];
  return (
    <>
      <Section title={t('settings.system')}>
        <Segment
          name="appearance"
          draft={d}
          edit={edit}
          onPreview={applyAppearance}
          options={[
            ['system', t('settings.appearanceSystem')],
            ['dark', t('settings.appearanceDark')],
            ['light', t('settings.appearanceLight')],
          ]}
        />
        <div class="setting-row">
          <label for="setting-language">{t('settings.language')}</label>
          <select
            id="setting-language"
            data-setting="language"
            value={languageValue}
            onChange={(e) => edit('language', (e.target as HTMLSelectElement).value)}
          >
            <option value="system">{t('settings.localeSystem')}</option>
            {LANGUAGES.map((l) => (
              <option value={l.tag} lang={l.tag}>
                {l.name}
              </option>
            ))}
          </select>
        </div>
        <Switch
          name="launchAtStartup"
          draft={d}
          edit={edit}
          disabled={!isShell}
          hint={isShell ? t('settings.startupHint') : t('settings.nativeOnly')}
        />
        {isShell && openSetup && (
          <div class="setting-row">
            <button type="button" class="secondary" data-show-setup onClick={openSetup}>
              {t('settings.showSetupAgain')}
            </button>
          </div>
        )}
      </Section>
      <Section title={t('settings.behavior')}>
        <Switch name="autoCopyLink" draft={d} edit={edit} />
        <Switch name="closeAfterUpload" draft={d} edit={edit} />
        <Switch name="notifications" draft={d} edit={edit} />
        <Switch name="rememberRegion" draft={d} edit={edit} hint={t('settings.rememberRegionHint')} />
        <Switch name="showCursor" draft={d} edit={edit} disabled={!isShell} />
        {f.captureText && <Switch name="ocrJoinParagraphs" draft={d} edit={edit} />}
        <Switch name="showLoupe" draft={d} edit={edit} />
        <Switch name="showCrosshair" draft={d} edit={edit} />
        <Switch name="snapSelectionEdges" draft={d} edit={edit} />
        {isShell && <Switch name="captureSound" draft={d} edit={edit} />}
        {isShell && <Switch name="confirmBackgroundCaptures" draft={d} edit={edit} />}
        {f.pins && <Switch name="includePinsInCaptures" draft={d} edit={edit} />}
        {isShell && <Switch name="acceptLauncherLinks" draft={d} edit={edit} hint={t('settings.launcherLinksHint')} />}
        <Segment
          name="colourFormat"
          draft={d}
          edit={edit}
          options={[
            ['hex', 'HEX'],
            ['rgb', 'RGB'],
            ['hsl', 'HSL'],
            ['oklch', 'OKLCH'],
          ]}
        />
      </Section>
      <Section title={t('settings.editorGroup')}>
        <Switch name="editorDoubleClickCopy" draft={d} edit={edit} />
        <Segment
          name="editorEscapeAction"
          draft={d}
          edit={edit}
          options={[
            ['discard', t('settings.editorEscapeDiscard')],
            ['copy', t('editor.copy')],
            ['save', t('editor.save')],
          ]}
        />
        <Segment
          name="editorDockMode"
          draft={d}
          edit={edit}
          options={[
            ['followSelection', t('settings.editorDockFollow')],
            ['fixed', t('settings.editorDockFixed')],
          ]}
        />
      </Section>
      {f.pins && (
        <Section title={t('settings.quickAccess')}>
          <Choice
            name="quickAccessShow"
            draft={d}
            edit={edit}
            options={['automatic', 'always', 'never'].map((v) => [v, t(`settings.quickAccess.${v}`)])}
          />
          <Choice
            name="quickAccessCorner"
            draft={d}
            edit={edit}
            options={['bottomRight', 'bottomLeft', 'topRight', 'topLeft'].map((v) => [
              v,
              t(`settings.quickAccess.${v}`),
            ])}
          />
          <Choice
            name="quickAccessTimeout"
            draft={d}
            edit={edit}
            numeric
            options={QUICK_ACCESS_TIMEOUTS.map((v) => [
              v,
              v === 0 ? t('settings.quickAccess.untilDismissed') : t('settings.quickAccess.seconds', { seconds: v }),
            ])}
          />
        </Section>
      )}
      <SavedSizes state={state} edit={edit} />
      {isShell && (
        <Section title={t('settings.timing')}>
          <Choice name="captureDelay" draft={d} edit={edit} numeric options={seconds([0, 3, 5, 10])} />
          <Choice name="recordingCountdown" draft={d} edit={edit} numeric options={seconds([0, 3, 5, 10])} />
          <Switch name="browserIntegration" draft={d} edit={edit} hint={t('settings.browserIntegrationHint')} />
          <BrowserStatusLines />
        </Section>
      )}
      {isShell && (
        <Section title={t('settings.editableCopies')}>
          <p class="hint">{t('settings.editableCopiesNote')}</p>
          <Switch name="keepEditableCaptures" draft={d} edit={edit} />
          <Switch name="keepEditableClipboard" draft={d} edit={edit} />
          <Choice
            name="editableCaptureDays"
            draft={d}
            edit={edit}
            numeric
            options={withCurrent(EDITABLE_DAYS_CHOICES, d.editableCaptureDays).map((v) => [
              v,
              t('settings.days', { days: v }),
            ])}
          />
          <Choice
            name="editableCaptureMib"
            draft={d}
            edit={edit}
            numeric
            options={withCurrent(EDITABLE_MIB_CHOICES, d.editableCaptureMib).map((v) => [v, `${v} MiB`])}
          />
          <ClearEditable state={state} busy={state.busy} />
        </Section>
      )}
      {isShell && (
        <Section title={t('settings.gallery')}>
          <Choice name="historyRetention" draft={d} edit={edit} options={retention} />
          <p class="hint">{t('settings.retentionHint')}</p>
          <Switch name="rememberSourceApp" draft={d} edit={edit} hint={t('settings.rememberSourceAppHint')} />
          <Switch name="indexCaptureText" draft={d} edit={edit} hint={t('settings.indexCaptureTextHint')} />
          <p class="hint">{t('settings.indexCaptureTextWindows')}</p>
          <LibraryProblem
            version={state.version.value}
            onError={(text) => {
              state.status = text;
              state.error = true;
              render(state);
            }}
          />
        </Section>
      )}
    </>
  );
}

// Handed `busy` itself: the state is changed in place, and the same props
// would let the button skip the render that disables it.
function ClearEditable({ state, busy }: { state: DraftState; busy: boolean }) {
  return (
    <button
      type="button"
      class="secondary"
      disabled={busy}
      onClick={async () => {
        if (!(await confirmQuestion(t('settings.clearEditableConfirm'), t('settings.clearEditable')))) return;
        try {
          await invoke('clear_editable_captures');
          state.status = message('settings.clearEditableDone');
          state.error = false;
        } catch (error) {
          state.status = message('settings.clearEditableFailed', { reason: failureMessage(error, errorMessage) });
          state.error = true;
        }
        render(state);
      }}
    >
      {t('settings.clearEditable')}
    </button>
  );
}

function SavedSizes({ state, edit }: { state: DraftState; edit: Edit }) {
  const sizes = state.draft.savedSizes;
  const store = () => edit('savedSizes', sizes);
  const side = (raw: string) => (raw.trim() === '' ? Number.NaN : Number(raw));
  return (
    <Section title={t('settings.savedSizes')}>
      {sizes.map((size, index) => (
        <div class="saved-size" data-size-row={index}>
          <input
            type="text"
            maxLength={40}
            value={size.name}
            aria-label={t('settings.sizeName')}
            onInput={(e) => {
              size.name = (e.target as HTMLInputElement).value;
              store();
            }}
          />
          <NumberInput
            min={1}
            max={32768}
            step={1}
            value={size.width}
            aria-label={t('editor.sizeWidth')}
            onInput={(e) => {
              size.width = side((e.target as HTMLInputElement).value);
              store();
            }}
          />
          <NumberInput
            min={1}
            max={32768}
            step={1}
            value={size.height}
            aria-label={t('editor.sizeHeight')}
            onInput={(e) => {
              size.height = side((e.target as HTMLInputElement).value);
              store();
            }}
          />
          <button
            type="button"
            class="icon-button"
            data-remove-size={index}
            aria-label={t('settings.removeSize', { name: size.name || String(index + 1) })}
            onClick={() => {
              sizes.splice(index, 1);
              store();
              focusLater(index < sizes.length ? `[data-remove-size="${index}"]` : '[data-add-size]');
            }}
          >
            ×
          </button>
        </div>
      ))}
      <button
        type="button"
        class="secondary"
        data-add-size
        disabled={sizes.length >= 8}
        onClick={() => {
          sizes.push({ name: '1280 × 800', width: 1280, height: 800 });
          store();
          requestAnimationFrame(() => {
            const input = document.querySelector<HTMLInputElement>(`[data-size-row="${sizes.length - 1}"] input`);
            input?.focus();
            input?.select();
          });
        }}
      >
        {t('settings.addSavedSize')}
      </button>
    </Section>
  );
}

function EditorKeys({ state, edit }: { state: DraftState; edit: Edit }) {
  const [recording, setRecording] = useState<CustomAction | null>(null);
  const bindings = state.draft.editorShortcuts;
  useEffect(() => {
    if (!recording) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Tab') return;
      event.preventDefault();
      event.stopPropagation();
      if (event.key === 'Escape') {
        setRecording(null);
        state.status = null;
        render(state);
        return;
      }
      if (event.repeat || event.isComposing || ['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) return;
      const modified = event.ctrlKey || event.metaKey || event.altKey || event.shiftKey;
      const verdict =
        modified || event.key.toLowerCase() === 'c' ? 'reserved' : validateCode(recording, event.code, bindings);
      if (verdict !== 'ok') {
        state.status = message(verdict === 'reserved' ? 'settings.editorShortcutReserved' : 'settings.duplicate');
        state.error = true;
        render(state);
        return;
      }
      const next = { ...bindings };
      const fallback = CUSTOM_ACTIONS.find(([a]) => a === recording)![1];
      if (event.code === fallback) delete next[recording];
      else next[recording] = event.code;
      setRecording(null);
      state.status = null;
      edit('editorShortcuts', next);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
    // A draft replaced by another window's save takes the binding instead.
  }, [recording, state.draft]);
  return (
    <Section title={t('settings.editorShortcuts')}>
      {CUSTOM_ACTIONS.map(([action]) => (
        <div class="setting-row">
          <span>{translate(ACTION_LABELS[action])}</span>
          <button
            type="button"
            class="secondary"
            data-editor-key={action}
            aria-pressed={recording === action ? 'true' : 'false'}
            disabled={state.busy}
            onClick={() => setRecording(recording === action ? null : action)}
            onBlur={() => recording === action && setRecording(null)}
          >
            {recording === action ? t('settings.pressKeys') : keyLabel(effectiveCode(action, bindings))}
          </button>
        </div>
      ))}
      <button type="button" class="secondary" disabled={state.busy} onClick={() => edit('editorShortcuts', {})}>
        {t('settings.resetEditorShortcuts')}
      </button>
    </Section>
  );
}

function KeysTab({ state, edit, refused }: { state: DraftState; edit: Edit; refused: readonly string[] }) {
  return (
    <>
      <p class="hint">{t('settings.keyHint')}</p>
      <ShortcutRows
        actions={availableActions()}
        draft={state.draft}
        disabled={state.busy}
        refused={refused}
        onChange={(focus) => {
          edit('shortcuts', state.draft.shortcuts);
          focusLater(focus);
        }}
        onMessage={(text, error) => {
          state.status = text;
          state.error = error;
          render(state);
        }}
      />
      <p class="hint">{t('settings.disclosure')}</p>
      <EditorKeys state={state} edit={edit} />
    </>
  );
}

const TOKENS = [
  'date',
  'time',
  'year',
  'month',
  'day',
  'hour',
  'minute',
  'second',
  'counter',
  'counter:4',
  'width',
  'height',
  'type',
];

function NameTemplate({ state, media, edit }: { state: DraftState; media: Media; edit: Edit }) {
  const key: Key = media === 'image' ? 'imageNameTemplate' : 'recordingNameTemplate';
  const value = state.draft[key] as string;
  const [example, setExample] = useState('');
  useEffect(() => {
    if (!isShell) {
      setExample(media === 'image' ? t('settings.nativeOnly') : '—');
      return;
    }
    let current = true;
    appApi.previewFileName(media, value, state.draft.format).then(
      (name) => current && setExample(String(name)),
      () => current && setExample('—'),
    );
    return () => {
      current = false;
    };
  }, [value, state.draft.format]);
  const id = `setting-${key}`;
  return (
    <div class="name-template">
      <label for={id}>{t('settings.nameTemplate')}</label>
      <input
        id={id}
        type="text"
        data-setting={key}
        maxLength={512}
        value={value}
        placeholder={t('settings.nameTemplateDefault')}
        disabled={!isShell}
        onInput={(e) => edit(key, (e.target as HTMLInputElement).value)}
      />
      <div class="tokens">
        {TOKENS.map((token) => (
          <button
            type="button"
            class="token"
            disabled={!isShell}
            onClick={() => {
              const input = document.getElementById(id) as HTMLInputElement | null;
              const at = input?.selectionStart ?? value.length;
              const end = input?.selectionEnd ?? at;
              const next = `${value.slice(0, at)}{${token}}${value.slice(end)}`;
              if ([...next].length <= 512) edit(key, next);
            }}
          >{`{${token}}`}</button>
        ))}
      </div>
      <p class="hint">
        {t('settings.example')}: <span data-example={media}>{example}</span>
      </p>
      <button type="button" class="secondary" disabled={!isShell} onClick={() => edit(key, DEFAULT_SETTINGS[key])}>
        {t('settings.resetTemplate')}
      </button>
    </div>
  );
}

function FilesTab({ state, edit }: { state: DraftState; edit: Edit }) {
  const d = state.draft;
  const choose = async (media: Media) => {
    if (state.choosing) return;
    state.choosing = true;
    render(state);
    try {
      await chooseFolder(() => state.draft, media);
      state.status = null;
    } catch (error) {
      state.status = failureMessage(error, errorMessage);
      state.error = true;
    } finally {
      state.choosing = false;
      render(state);
      focusLater(`[data-choose-folder="${media}"]`);
    }
  };
  const limit = (name: 'maxSeconds' | 'maxHeight' | 'maxPages', min: number, max: number, raw: string) => {
    const n = Number(raw);
    if (raw.trim() === '' || !Number.isFinite(n)) return;
    const value = Math.min(max, Math.max(min, Math.round(n)));
    if (name === 'maxPages') edit('pageWatch', { ...d.pageWatch, maxPages: value });
    else edit('autoScroll', { ...d.autoScroll, [name]: value });
  };
  const busy = state.busy || state.choosing;
  return (
    <>
      <Section title={t('settings.screenshotFiles')}>
        <OutputDestinationFields
          media="image"
          draft={d}
          disabled={busy}
          onChange={() => edit('imageDestination', d.imageDestination)}
          onChoose={() => void choose('image')}
        />
        <NameTemplate state={state} media="image" edit={edit} />
        <Segment
          name="format"
          draft={d}
          edit={edit}
          options={[
            ['png', 'PNG'],
            ['jpeg', 'JPEG'],
            ['webp', 'WebP'],
          ]}
        />
        {d.format === 'jpeg' && (
          <div class="setting-row">
            <label for="setting-jpegQuality">{t('settings.jpegQuality')}</label>
            <input
              id="setting-jpegQuality"
              type="range"
              min={1}
              max={100}
              data-setting="jpegQuality"
              value={d.jpegQuality}
              onInput={(e) => edit('jpegQuality', Number((e.target as HTMLInputElement).value))}
            />
            <span>{d.jpegQuality}%</span>
          </div>
        )}
        <p class="hint">{t('settings.formatHint')}</p>
      </Section>
      <Section title={t('settings.recordingFiles')}>
        <OutputDestinationFields
          media="recording"
          draft={d}
          disabled={busy}
          onChange={() => edit('recordingDestination', d.recordingDestination)}
          onChoose={() => void choose('recording')}
        />
        <NameTemplate state={state} media="recording" edit={edit} />
        {isShell && (
          <Switch name="recordPointerData" draft={d} edit={edit} hint={t('settings.recordPointerDataHint')} />
        )}
      </Section>
      {isShell && <DocumentSettingsSection value={d.document} onChange={(next) => edit('document', next)} />}
      {isShell && (
        <Section title={t('settings.documents')}>
          {(
            [
              ['maxSeconds', 'settings.autoScrollSeconds', 10, 600, 10, d.autoScroll.maxSeconds],
              ['maxHeight', 'settings.autoScrollHeight', 2000, 1000000, 2000, d.autoScroll.maxHeight],
              ['maxPages', 'settings.pageWatchPages', 1, 2000, 10, d.pageWatch.maxPages],
            ] as const
          ).map(([name, label, min, max, step, value]) => (
            <div class="setting-row">
              <label for={`limit-${name}`}>{t(label)}</label>
              <NumberInput
                id={`limit-${name}`}
                min={min}
                max={max}
                step={step}
                value={value}
                onInput={(e) => limit(name, min, max, (e.target as HTMLInputElement).value)}
              />
            </div>
          ))}
        </Section>
      )}
    </>
  );
}

export function SettingsView({ state, save, openSetup, refused }: ViewProps) {
  state.version.value; // renders again on every bump
  const d = state.draft;
  const edit: Edit = (key, value) => {
    (d as unknown as Record<string, unknown>)[key] = value;
    state.status = null;
    state.error = false;
    render(state);
  };
  const select = (tab: Tab) => {
    if (state.choosing) return;
    state.active = tab;
    if (tab !== 'ai') {
      state.pendingAiKey = false;
      state.flushAiKey = null;
    }
    render(state);
    focusLater(`[data-tab="${tab}"]`);
  };
  const onTabKey = (event: KeyboardEvent) => {
    const at = TABS.indexOf(state.active);
    const moves: Record<string, number> = {
      ArrowLeft: at - 1,
      ArrowUp: at - 1,
      ArrowRight: at + 1,
      ArrowDown: at + 1,
      Home: 0,
      End: TABS.length - 1,
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    select(TABS[(moves[event.key] + TABS.length) % TABS.length]);
  };
  const busy = state.busy;
  const dirty = isDirty(state);
  const status = state.status?.() || (dirty ? t('settings.unsaved') : '');
  return (
    <div class="settings-page">
      <h2>{t('settings.title')}</h2>
      {!isShell && <p class="note">{t('settings.desktop')}</p>}
      <div class="settings-layout">
        <div class="settings-tabs" role="tablist" aria-orientation="vertical" onKeyDown={onTabKey}>
          {TABS.map((tab) => (
            <button
              type="button"
              role="tab"
              data-tab={tab}
              aria-selected={tab === state.active ? 'true' : 'false'}
              tabIndex={tab === state.active ? 0 : -1}
              disabled={busy}
              aria-controls="settings-panel"
              onClick={() => select(tab)}
            >
              {t(TAB_LABELS[tab])}
            </button>
          ))}
        </div>
        {/* The save's own checks judge the draft, in the user's language. */}
        <form
          class="settings-form"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void saveDraft(state, {
              save,
              retentionPreview: (value) => invoke('library_retention_preview', { value }),
              confirm: (text) => confirmQuestion(text, t('settings.save')),
              render: () => render(state),
            });
          }}
        >
          <fieldset
            disabled={busy}
            class="settings-panel"
            id="settings-panel"
            role="tabpanel"
            data-panel={state.active}
          >
            {state.active === 'general' && <GeneralTab state={state} edit={edit} openSetup={openSetup} />}
            {state.active === 'keys' && <KeysTab state={state} edit={edit} refused={refused?.() ?? []} />}
            {state.active === 'file' && <FilesTab state={state} edit={edit} />}
            {state.active === 'upload' && (
              <UploadTab state={state} changed={() => edit('uploadDestinations', d.uploadDestinations)} />
            )}
            {state.active === 'ai' && (
              <AiSettingsTab
                draft={d}
                edit={edit}
                native={isShell}
                onMessage={(text, isError) => {
                  state.status = text;
                  state.error = isError;
                  render(state);
                }}
                onPendingKeyChange={(pending) => {
                  state.pendingAiKey = pending;
                  render(state);
                }}
                onRegisterFlush={(flush) => {
                  state.flushAiKey = flush;
                }}
              />
            )}
          </fieldset>
          <footer class="settings-footer">
            <span
              class={state.error && state.status ? 'settings-status is-error' : 'settings-status'}
              role="status"
              data-settings-status
            >
              {status}
            </span>
            <button
              type="button"
              class="secondary"
              disabled={busy || state.choosing}
              onClick={() => {
                if (state.choosing) return;
                state.draft = structuredClone(state.original);
                state.uploadSecrets = {};
                state.pendingAiKey = false;
                state.status = message('settings.reset');
                state.error = false;
                applyAppearance(state.original.appearance);
                render(state);
              }}
            >
              {t('settings.cancel')}
            </button>
            <button type="submit" class="primary" data-save disabled={!dirty || busy || state.choosing}>
              {busy ? t('settings.saving') : t('settings.save')}
            </button>
          </footer>
        </form>
      </div>
    </div>
  );
}
