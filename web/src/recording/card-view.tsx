// The recording card: the take that runs or waits, its clock, its area on
// the screen and its commands.
import { formatLocale } from '../bridge';
import { elapsedLabel, formatBytes, monitorLabel, pixelSizeText, stateText } from './choice';
import type { RecordingModel } from './model';
import { t } from './controls';

function modifiedText(value: string | null): string {
  if (!value) return '';
  const at = new Date(value);
  return Number.isNaN(at.getTime())
    ? ''
    : at.toLocaleString(formatLocale(), { dateStyle: 'medium', timeStyle: 'short' });
}

function lastComponent(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}

function AreaMap({ rec }: { rec: RecordingModel }) {
  const area = rec.state.status.value?.area;
  if (!area || area.displayWidth <= 0 || area.displayHeight <= 0) return null;
  const monitor = rec.state.sources.value?.monitors.find((m) => m.id === area.displayId);
  const scale = 160 / area.displayWidth;
  return (
    <figure class="rec-map">
      <div class="rec-map-display" style={{ width: `${160}px`, height: `${Math.round(area.displayHeight * scale)}px` }}>
        <div
          class="rec-map-area"
          style={{
            left: `${area.x * scale}px`,
            top: `${area.y * scale}px`,
            width: `${Math.max(2, area.width * scale)}px`,
            height: `${Math.max(2, area.height * scale)}px`,
          }}
        />
      </div>
      <figcaption>
        {[
          monitor ? monitorLabel(monitor) : t('rec.screenNumber', { number: area.displayId }),
          pixelSizeText({ width: area.width, height: area.height }),
        ].join(' · ')}
      </figcaption>
    </figure>
  );
}

export function RecordingCard({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const status = s.status.value;
  const live = rec.live();
  const pending = rec.pending();
  s.clock.value; // the clock text follows the one-second tick
  const op0 = s.operation.value;
  if (!status || (!live && !pending && !status.transition && op0 !== 'starting' && op0 !== 'stopping')) return null;
  const phase = rec.phase();
  const op = s.operation.value;
  const anyOp = op !== null;
  return (
    <section class="rec-card" data-live={live ? 'true' : undefined}>
      <div class="rec-card-head">
        <span class="rec-dot" aria-hidden="true" />
        <span class="rec-state">{stateText(phase, status, s.sources.value)}</span>
        {live && (
          <span class="rec-clock">
            <span class="sr-only">{t('rec.time')}</span>
            <time>{elapsedLabel(rec.shownSeconds())}</time>
          </span>
        )}
      </div>
      {live && <AreaMap rec={rec} />}
      {pending && (
        <div class="rec-pending">
          <strong class="rec-file">{status.pendingName || lastComponent(status.pendingPath ?? '')}</strong>
          <span class="rec-meta">
            {[formatBytes(status.pendingBytes ?? -1), modifiedText(status.pendingModified)].filter(Boolean).join(', ')}
          </span>
          <p>{t('rec.pendingNote')}</p>
          <div class="rec-row">
            <button type="button" class="secondary rec-save-as" disabled={anyOp} onClick={() => void rec.save('ask')}>
              {t('rec.saveAs')}
            </button>
            <button type="button" class="secondary" disabled={anyOp} onClick={() => void rec.save('folder')}>
              {t('rec.saveToFolder')}
            </button>
            <button type="button" class="secondary" disabled={anyOp} onClick={() => void rec.save('clipboard')}>
              {t('rec.copyFile')}
            </button>
            <button type="button" class="danger" disabled={anyOp} onClick={() => void rec.discard()}>
              {op === 'deleting' ? t('rec.deleting') : t('rec.delete')}
            </button>
          </div>
        </div>
      )}
      {live && (
        <div class="rec-row">
          <button type="button" class="primary rec-stop" disabled={anyOp} onClick={() => void rec.stop()}>
            {op === 'stopping' ? t('rec.stopping') : t('rec.stop')}
          </button>
          {status.canPause && (
            <button type="button" class="secondary" disabled={anyOp} onClick={() => void rec.pauseOrResume()}>
              {status.paused
                ? op === 'resuming'
                  ? t('rec.resuming')
                  : t('banner.resume')
                : op === 'pausing'
                  ? t('rec.pausing')
                  : t('banner.pause')}
            </button>
          )}
          <button
            type="button"
            class="secondary rec-mark"
            disabled={anyOp || status.paused}
            onClick={() => void rec.mark()}
          >
            {t('rec.addMarker')}
          </button>
          <button
            type="button"
            class="secondary"
            disabled={anyOp || !status.recording}
            onClick={() => void rec.restart()}
          >
            {t('rec.restart')}
          </button>
        </div>
      )}
    </section>
  );
}
