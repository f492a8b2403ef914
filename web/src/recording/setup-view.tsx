// The setup column: what to record (screen or audio, the area, the window),
// the audio inputs and the camera.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { CameraOptions, TextKey } from '../bridge';
import {
  cameraProblemText,
  directInputOptions,
  missingAudioText,
  monitorOf,
  monitorOption,
  pixelSizeText,
  regionPixelSize,
  windowLabel,
  type Area,
} from './choice';
import type { RecordingModel } from './model';
import { Select, Switch, t } from './controls';

export function SetupColumn({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const sources = s.sources.value;
  const choice = s.choice.value;
  const locked = rec.locked();
  const video = choice.mode === 'video';
  const offered = sources?.audioSources;
  const toggles = !!offered && (offered.systemAudio || offered.microphone);
  const audio = choice.audioSources;
  const monitor = monitorOf(choice, sources);
  const size = regionPixelSize(choice.region, monitor);
  const windows = s.windows.value;
  const [listOpen, setListOpen] = useState(false);
  const chosen = windows?.find((w) => w.id === s.windowId.value) ?? null;
  const directLabel = toggles ? t('rec.otherInput') : t('rec.audioInput');
  const microphones = offered?.microphones ?? [];
  const rememberedGone =
    audio.microphoneDeviceId !== null && !microphones.some((m) => m.id === audio.microphoneDeviceId);
  const showDirect = !!offered && offered.inputDevices.length > 0 && (!toggles || audio.inputDevice !== null);
  const areas: Array<[Area, TextKey]> = [
    ['full', 'rec.fullScreen'],
    ['selected', 'rec.selectedArea'],
    ['window', 'rec.window'],
  ];
  return (
    <div class="rec-setup">
      {(sources?.canRecordAudioOnly ?? true) && (
        <fieldset class="rec-mode" disabled={locked}>
          <legend>{t('rec.type')}</legend>
          {(['video', 'audio'] as const).map((mode) => (
            <button type="button" aria-pressed={choice.mode === mode} onClick={() => rec.setMode(mode)}>
              <span>{t(mode === 'video' ? 'rec.screen' : 'rec.audioOnly')}</span>
              <small>{mode === 'video' ? 'MP4' : 'WAV'}</small>
            </button>
          ))}
        </fieldset>
      )}
      {video && (
        <label class="rec-field">
          <span>{t('rec.screen')}</span>
          <select
            value={choice.monitor}
            disabled={locked || !sources?.monitors.length}
            onChange={(e) => rec.setMonitor((e.currentTarget as HTMLSelectElement).value)}
          >
            {!sources && <option value="">{t('rec.readingScreens')}</option>}
            {sources && sources.monitors.length === 0 && <option value="">{t('rec.noScreen')}</option>}
            {sources?.monitors.map((m) => (
              <option value={String(m.id)}>{monitorOption(m)}</option>
            ))}
          </select>
        </label>
      )}
      {video && (
        <fieldset class="rec-area" disabled={locked}>
          <legend>{t('rec.area')}</legend>
          {areas.map(([area, key]) => (
            <button
              type="button"
              aria-pressed={choice.area === area}
              disabled={
                (area === 'selected' && sources?.canSelectRegion === false) ||
                (area === 'window' && sources?.canRecordWindow === false)
              }
              title={
                area === 'window' && sources?.canSelectRegion && !sources.canRecordWindow
                  ? t('rec.windowNeedsFfmpeg')
                  : undefined
              }
              onClick={() => rec.setArea(area)}
            >
              {t(key)}
            </button>
          ))}
          {sources?.canSelectRegion && !sources.canRecordWindow && (
            <small class="rec-note">{t('rec.windowNeedsFfmpeg')}</small>
          )}
        </fieldset>
      )}
      {video && choice.area === 'selected' && (
        <div class="rec-row">
          <button type="button" class="secondary rec-pick" disabled={locked} onClick={() => void rec.pickArea()}>
            {s.operation.value === 'picking'
              ? t('rec.selectingArea')
              : choice.region
                ? t('rec.changeArea')
                : t('rec.selectArea')}
          </button>
          {size && <span>{pixelSizeText(size)}</span>}
        </div>
      )}
      {video && choice.area === 'window' && sources?.canRecordWindow && (
        <div class="rec-windows">
          <button
            type="button"
            class="secondary"
            disabled={locked}
            aria-expanded={listOpen}
            onClick={() => {
              setListOpen(!listOpen);
              if (!listOpen) void rec.openWindowList();
            }}
          >
            {chosen ? windowLabel(chosen) : t('rec.chooseWindow')}
          </button>
          {listOpen && windows && (
            <select
              size={5}
              aria-label={t('rec.chooseWindow')}
              value={s.windowId.value === null ? '' : String(s.windowId.value)}
              disabled={locked}
              onChange={(e) => {
                rec.chooseWindow(Number((e.currentTarget as HTMLSelectElement).value));
                setListOpen(false);
              }}
            >
              {windows.map((w) => (
                <option value={String(w.id)}>{windowLabel(w)}</option>
              ))}
            </select>
          )}
          <small class="rec-note">{t('rec.windowNote')}</small>
        </div>
      )}
      {toggles && (
        <div class="rec-audio">
          <Switch
            label={t('rec.systemAudio')}
            checked={audio.systemAudio}
            hidden={!offered!.systemAudio}
            disabled={locked}
            onChange={(on) => void rec.setSystemAudio(on)}
          />
          <Switch
            label={t('rec.microphone')}
            checked={audio.microphone}
            hidden={!offered!.microphone}
            disabled={locked}
            onChange={(on) => void rec.setMicrophone(on)}
          />
        </div>
      )}
      {toggles && audio.microphone && (
        <label class="rec-field">
          <span>{t('rec.microphoneInput')}</span>
          <select
            value={audio.microphoneDeviceId ?? ''}
            disabled={locked}
            onChange={(e) => void rec.setMicrophoneDevice((e.currentTarget as HTMLSelectElement).value || null)}
          >
            <option value="">{t('rec.defaultInput')}</option>
            {microphones.map((m) => (
              <option value={m.id}>{m.name}</option>
            ))}
            {rememberedGone && <option value={audio.microphoneDeviceId!}>{t('rec.microphoneGone')}</option>}
          </select>
        </label>
      )}
      {showDirect && (
        <label class="rec-field">
          <span>{directLabel}</span>
          <select
            value={audio.inputDevice ?? ''}
            disabled={locked}
            onChange={(e) => void rec.setInputDevice((e.currentTarget as HTMLSelectElement).value || null)}
          >
            {directInputOptions(sources!, choice.mode).map(([value, text]) => (
              <option value={value}>{text}</option>
            ))}
          </select>
        </label>
      )}
      <AudioHint rec={rec} />
      <CameraBlock rec={rec} />
    </div>
  );
}

function AudioHint({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const sources = s.sources.value;
  if (!sources?.available) return null;
  let text: string | null = null;
  if (s.readingSources.value) text = t('rec.checkingAudio');
  else if (sources.audioMessage) text = t('rec.audioReadFailed', { error: sources.audioMessage });
  else if (s.choice.value.mode === 'audio' && !rec.hasAudio()) text = missingAudioText(sources);
  else if (s.choice.value.mode === 'video' && !rec.hasAudio()) text = t('rec.silentVideo');
  return text ? <p class="rec-hint">{text}</p> : null;
}

function CameraBlock({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const info = s.cameraInfo.value;
  const choice = s.choice.value;
  const shownProblem = s.cameraProblem.value;
  const problemNote = useRef<HTMLParagraphElement>(null);
  // The camera's problem shows under its switch, which may sit at the pane's
  // bottom edge: the pane scrolls to it as it comes.
  useEffect(() => {
    if (shownProblem) problemNote.current?.scrollIntoView?.({ block: 'nearest' });
  }, [shownProblem]);
  if (!info?.supported || choice.mode !== 'video') return null;
  const camera = s.camera.value;
  const locked = rec.locked();
  const windowBlocked = choice.area === 'window' && !info.windowSupported;
  const problem = s.cameraProblem.value;
  const active = camera.enabled && !windowBlocked;
  const gone = camera.deviceId !== null && !info.cameras.some((c) => c.id === camera.deviceId);
  let notice: string | null = null;
  if (windowBlocked) notice = t('rec.camera.windowUnsupported');
  else if (problem) notice = cameraProblemText(problem);
  else if (active) notice = t('rec.camera.private');
  const set = (patch: Partial<CameraOptions>) => rec.setCameraOption(patch);
  return (
    <div class="rec-camera">
      <Switch
        label={t('rec.camera')}
        checked={camera.enabled}
        disabled={locked || windowBlocked}
        onChange={(on) => void rec.setCameraOn(on)}
      />
      {/* Right under the switch that brought it, not below the camera's options. */}
      {notice && (
        <p ref={problemNote} class={problem || windowBlocked ? 'rec-hint is-error' : 'rec-hint'}>
          {notice}
        </p>
      )}
      {problem === 'access' && !windowBlocked && (
        <button type="button" class="secondary" onClick={() => void rec.openSettings('camera')}>
          {t('access.open')}
        </button>
      )}
      {active && (
        <>
          <Select
            label={t('rec.camera.device')}
            value={camera.deviceId ?? ''}
            invalid={gone}
            disabled={locked}
            hidden={!(info.cameras.length > 1 || gone)}
            options={[
              ['', t('rec.camera.default')],
              ...info.cameras.map((c) => [c.id, c.name] as [string, string]),
              ...(gone ? [[camera.deviceId!, t('rec.camera.gone')] as [string, string]] : []),
            ]}
            onChange={(v) => set({ deviceId: v || null })}
          />
          <Select
            label={t('rec.camera.shape')}
            value={camera.shape}
            disabled={locked}
            options={[
              ['circle', t('rec.camera.circle')],
              ['rounded', t('rec.camera.rounded')],
            ]}
            onChange={(shape) => set({ shape })}
          />
          <Select
            label={t('rec.camera.size')}
            value={camera.size}
            disabled={locked}
            options={[
              ['small', t('rec.camera.small')],
              ['medium', t('rec.camera.medium')],
              ['large', t('rec.camera.large')],
            ]}
            onChange={(size) => set({ size })}
          />
          <Select
            label={t('rec.camera.corner')}
            value={camera.corner}
            disabled={locked}
            options={[
              ['topLeft', t('rec.camera.topLeft')],
              ['topRight', t('rec.camera.topRight')],
              ['bottomLeft', t('rec.camera.bottomLeft')],
              ['bottomRight', t('rec.camera.bottomRight')],
            ]}
            onChange={(corner) => set({ corner })}
          />
          <Switch
            label={t('rec.camera.mirror')}
            checked={camera.mirror}
            disabled={locked}
            onChange={(mirror) => set({ mirror })}
          />
        </>
      )}
      {active && !problem && <p class="rec-hint">{t('rec.camera.drag')}</p>}
    </div>
  );
}
