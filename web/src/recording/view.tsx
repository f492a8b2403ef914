// The recording page: setup controls on the left, the recording card and the
// options on the right, the status line and the start row below.
import { useEffect, useRef } from 'preact/hooks';
import { isShell } from '../bridge';
import { Icon } from '../view/icon';
import { SystemDetails } from '../view/system-details';
import { focusIsLost } from '../bridge/focus-lost';
import { focusAfter, monitorOf, regionPixelSize, type Operation } from './choice';
import type { RecordingModel } from './model';
import { FfmpegMissingNote } from './ffmpeg-note';
import { t } from './controls';
import { RecordingCard } from './card-view';
import { SetupColumn } from './setup-view';
import { OptionsCard } from './options-view';

function ErrorBoxView({ rec }: { rec: RecordingModel }) {
  const box = rec.errorShown();
  const ref = useRef<HTMLDivElement>(null);
  const raised = rec.state.errorRaised.value;
  useEffect(() => {
    if (box) ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [raised]);
  if (!box) return null;
  return (
    <div class="rec-error" role="alert" ref={ref}>
      <strong>{t('rec.problem')}</strong>
      <p>{box.message}</p>
      <SystemDetails details={box.details} />
      <div class="rec-row">
        {box.settings && (
          <button type="button" class="secondary" onClick={() => void rec.openSettings(box.settings!)}>
            {t('access.open')}
          </button>
        )}
        <button type="button" class="secondary" onClick={() => void rec.tryAgain()}>
          {t('rec.tryAgain')}
        </button>
      </div>
    </div>
  );
}

function SourcesBox({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const sources = s.sources.value;
  if (!sources || sources.available || rec.live() || rec.pending()) return null;
  const reading = s.readingSources.value;
  const check = (
    <button type="button" class="secondary" disabled={reading} onClick={() => void rec.refreshSources()}>
      {reading ? t('rec.checking') : t('rec.checkAgain')}
    </button>
  );
  if (rec.ffmpegNoteShown()) {
    return <FfmpegMissingNote class="rec-sources-box">{check}</FfmpegMissingNote>;
  }
  return (
    <div class="rec-sources-box">
      <strong>{t('rec.sourcesFailed')}</strong>
      <p>{sources.message}</p>
      {check}
    </div>
  );
}

function StartRow({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const ready = rec.readinessNow();
  const choice = s.choice.value;
  const needsArea =
    choice.mode === 'video' &&
    choice.area === 'selected' &&
    !regionPixelSize(choice.region, monitorOf(choice, s.sources.value));
  const starting = s.operation.value === 'starting';
  return (
    <div class="rec-start">
      <p
        class={
          ready.waiting ? 'rec-readiness is-waiting' : ready.blocker ? 'rec-readiness is-blocked' : 'rec-readiness'
        }
      >
        <Icon name={ready.waiting ? 'loader' : ready.blocker ? 'circle' : 'check'} />
        <span>{ready.text}</span>
      </p>
      {needsArea && s.sources.value?.available ? (
        <button
          type="button"
          class="primary rec-start-button"
          disabled={rec.locked() || s.operation.value !== null}
          onClick={() => void rec.pickArea()}
        >
          {t('rec.selectArea')}
        </button>
      ) : (
        <button
          type="button"
          class="primary rec-start-button"
          disabled={!rec.canStart()}
          title={ready.blocker ?? undefined}
          aria-busy={starting ? 'true' : undefined}
          onClick={() => void rec.start()}
        >
          {starting && <span class="spinner" aria-hidden="true" />}
          {starting ? t('rec.starting') : t('rec.start')}
        </button>
      )}
    </div>
  );
}

export function RecordingPage({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const sources = s.sources.value;
  const live = rec.live();
  const pending = rec.pending();
  // A take being finished or restarted still owns the page: the setup comes
  // back once the back end is done with it.
  const setupShown =
    !live && !pending && s.status.value?.transition !== 'stopping' && s.status.value?.transition !== 'restarting';
  const audioOnlyPossible = sources?.canRecordAudioOnly ?? true;
  const root = useRef<HTMLDivElement>(null);
  const phase = rec.phase();
  const stateName = phase ?? (live ? 'recording' : pending ? 'pending' : 'idle');
  const busyNow = s.operation.value !== null || s.readingSources.value || s.audioBusy.value;
  // Whether focus is in the page. The button that started an operation is
  // disabled or taken away while it runs, which drops focus to nowhere: that
  // still counts as in the page; focus taken elsewhere does not.
  const focusInside = useRef(false);
  const running = useRef<Operation | null>(null);
  useEffect(() => {
    const page = root.current;
    if (!page) return;
    const inside = () => (focusInside.current = true);
    const left = (event: FocusEvent) => {
      const to = event.relatedTarget as Node | null;
      if (to && !page.contains(to)) focusInside.current = false;
    };
    page.addEventListener('focusin', inside);
    page.addEventListener('focusout', left);
    return () => {
      page.removeEventListener('focusin', inside);
      page.removeEventListener('focusout', left);
    };
  }, []);
  useEffect(() => {
    // Focus follows the operation when it was inside the page.
    const op = s.operation.value;
    const ended = running.current;
    running.current = op;
    const page = root.current;
    if (op !== null || ended === null || !page || !focusInside.current) return;
    const active = document.activeElement;
    if (!focusIsLost() && active && !page.contains(active)) return;
    const selector = focusAfter(ended, { live, pending, startEnabled: rec.canStart() });
    page.querySelector<HTMLButtonElement>(selector)?.focus();
  }, [s.operation.value]);
  if (!isShell) {
    return (
      <div class="recording-page" data-state="idle" aria-disabled="true">
        <header class="rec-head">
          <div>
            <h2>{t('rec.title')}</h2>
            <p>{t('rec.lead')}</p>
          </div>
        </header>
        <p class="rec-field">
          <span>{t('rec.screen')}</span> <span>{t('rec.chosenInDesktop')}</span>
        </p>
        <p class="rec-status" role="status">
          {t('rec.desktopOnly')}
        </p>
      </div>
    );
  }
  const notice = s.notice.value;
  return (
    <div
      class="recording-page"
      ref={root}
      data-mode={s.choice.value.mode}
      data-paused={s.status.value?.paused ? 'true' : undefined}
      data-state={stateName}
      aria-busy={busyNow ? 'true' : undefined}
    >
      <header class="rec-head">
        <div>
          <h2>{audioOnlyPossible ? t('rec.title') : t('rec.titleScreen')}</h2>
          <p hidden={!setupShown}>{audioOnlyPossible ? t('rec.lead') : t('rec.leadScreen')}</p>
        </div>
        <button
          type="button"
          class="secondary"
          hidden={!setupShown}
          disabled={s.readingSources.value || rec.busy()}
          aria-label={t('rec.refreshLabel')}
          onClick={() => void rec.refreshSources()}
        >
          {s.readingSources.value ? t('rec.reading') : t('rec.refresh')}
        </button>
      </header>
      <ErrorBoxView rec={rec} />
      <SourcesBox rec={rec} />
      <div class="rec-workspace">
        {setupShown && <SetupColumn rec={rec} />}
        <div class="rec-side">
          <RecordingCard rec={rec} />
          {setupShown && <OptionsCard rec={rec} />}
        </div>
      </div>
      <p class={notice?.error ? 'rec-status is-error' : 'rec-status'} role="status" aria-live="polite">
        {notice?.text ?? ''}
      </p>
      {setupShown && <StartRow rec={rec} />}
    </div>
  );
}
