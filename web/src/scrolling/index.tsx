// The control window of a scrolling capture or page watch: what was captured
// so far, what the user should do next, and Stop, Auto and Cancel.
import { render } from 'preact';
import { invoke, platformFeatures, startInSavedSettings, translate } from '../bridge';
import {
  createScrollingStrip,
  modeCount,
  readoutText,
  scrollingControls,
  shownPhase,
  showsAuto,
  statusText,
  type ScrollingStrip,
  type ScrollMode,
} from './strip';
import '../styles/scrolling.css';

function Strip({ strip }: { strip: ScrollingStrip }) {
  const progress = strip.progress.value;
  const lost = strip.lost.value;
  const preview = strip.preview.value;
  const phase = shownPhase(progress, lost);
  const buttons = scrollingControls(phase, modeCount(progress), strip.pending.value, progress.auto, progress.mode);
  const readout = readoutText(progress);
  const title = translate(progress.mode === 'pages' ? 'capture.pageWatchTitle' : 'settings.captureScrolling');
  return (
    <section class="scrolling-strip" aria-label={title} data-phase={phase} data-mode={progress.mode}>
      <img
        class="scrolling-preview"
        src={preview ?? undefined}
        alt={translate('media.imagePreview')}
        hidden={!preview}
      />
      <div class="scrolling-body">
        {readout !== null && <span class="scrolling-readout">{readout}</span>}
        <p class="scrolling-status" role="status">
          {statusText(progress, lost)}
        </p>
        <div class="scrolling-buttons">
          <button type="button" disabled={buttons.cancelDisabled} onClick={() => void strip.act('cancel')}>
            {translate('region.cancel')}
          </button>
          {showsAuto(progress, platformFeatures.captureScrolling) && (
            <button
              type="button"
              aria-pressed={buttons.autoPressed}
              disabled={buttons.autoDisabled}
              onClick={() => void strip.act('auto')}
            >
              {translate(buttons.autoLabel)}
            </button>
          )}
          <button type="button" class="primary" disabled={buttons.stopDisabled} onClick={() => void strip.act('stop')}>
            {translate('banner.stop')}
          </button>
        </div>
      </div>
    </section>
  );
}

export async function mountScrollingCapture(root: HTMLElement): Promise<void> {
  const mode: ScrollMode = new URLSearchParams(location.search).get('mode') === 'pages' ? 'pages' : 'scroll';
  await startInSavedSettings();
  const strip = createScrollingStrip(mode, {
    call: invoke,
    later: (work, ms) => {
      const timer = setTimeout(work, ms);
      return () => clearTimeout(timer);
    },
  });
  root.textContent = '';
  render(<Strip strip={strip} />, root);
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    void strip.escape();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') strip.pause();
    else strip.resume();
  });
  if (document.visibilityState !== 'hidden') strip.resume();
}
