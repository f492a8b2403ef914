// The recording page: setup controls on the left, the recording card and the
// options on the right, the status line and the start row below.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  formatLocale,
  isShell,
  stopAfterChoices,
  translate,
  type CameraOptions,
  type Destination,
  type TextKey,
  type VideoSettings,
} from '../bridge';
import { Icon } from '../view/icon';
import { SwitchInput } from '../view/switch';
import {
  cameraProblemText,
  codecHint,
  elapsedLabel,
  formatBytes,
  mentionsFfmpeg,
  missingAudioText,
  monitorLabel,
  monitorOf,
  monitorOption,
  pixelSizeText,
  regionPixelSize,
  stateText,
  windowLabel,
  type Area,
} from './choice';
import type { RecordingModel } from './model';
import { FfmpegMissingNote } from './ffmpeg-note';

const t = (key: TextKey, values?: Record<string, string | number>) => translate(key, values);

function Switch({
  label,
  checked,
  disabled,
  hidden,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  hidden?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label class="rec-switch" hidden={hidden}>
      <SwitchInput checked={checked} disabled={disabled} onSwitch={onChange} />
      <span>{label}</span>
    </label>
  );
}

function Select<T extends string>({
  label,
  value,
  options,
  disabled,
  invalid,
  hidden,
  onChange,
}: {
  label: string;
  value: T;
  options: Array<[T, string]>;
  disabled?: boolean;
  invalid?: boolean;
  hidden?: boolean;
  onChange: (value: T) => void;
}) {
  return (
    <label class="rec-field" hidden={hidden}>
      <span>{label}</span>
      <select
        value={value}
        disabled={disabled}
        aria-invalid={invalid ? 'true' : undefined}
        onChange={(e) => onChange((e.currentTarget as HTMLSelectElement).value as T)}
      >
        {options.map(([v, text]) => (
          <option value={v}>{text}</option>
        ))}
      </select>
    </label>
  );
}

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
  if (mentionsFfmpeg(sources.message)) {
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

function RecordingCard({ rec }: { rec: RecordingModel }) {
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

function SetupColumn({ rec }: { rec: RecordingModel }) {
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
            {(video || toggles) && <option value="">{t('rec.noAudio')}</option>}
            {offered!.inputDevices.map((d) => (
              <option value={d}>{d}</option>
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
      {notice && <p class={problem || windowBlocked ? 'rec-hint is-error' : 'rec-hint'}>{notice}</p>}
      {problem === 'access' && !windowBlocked && (
        <button type="button" class="secondary" onClick={() => void rec.openSettings('camera')}>
          {t('access.open')}
        </button>
      )}
      {active && !problem && <p class="rec-hint">{t('rec.camera.drag')}</p>}
    </div>
  );
}

function VideoBlock({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const sources = s.sources.value!;
  const video = s.choice.value.videoSettings;
  const locked = rec.locked();
  const hint = codecHint(s.choice.value, sources, s.hevcPlaybackFailed.value);
  const set = (patch: Partial<VideoSettings>) => rec.setVideo(patch);
  return (
    <details class="rec-video" open={video.codec === 'hevc' ? true : undefined}>
      <summary>{t('rec.videoSettings')}</summary>
      <Select
        label={t('rec.frameRate')}
        value={String(video.frameRate)}
        disabled={locked}
        options={[
          ['15', '15'],
          ['30', '30'],
          ['60', '60'],
        ]}
        onChange={(v) => set({ frameRate: Number(v) as 15 | 30 | 60 })}
      />
      <Select
        label={t('rec.resolution')}
        value={video.resolution}
        disabled={locked}
        options={[
          ['native', t('rec.native')],
          ['1080p', '1080p'],
          ['720p', '720p'],
        ]}
        onChange={(resolution) => set({ resolution })}
      />
      <Select
        label={t('rec.codec')}
        value={video.codec}
        disabled={locked}
        invalid={video.codec === 'hevc' && !sources.canRecordHevc}
        options={[
          ['h264', 'H.264'],
          ...(sources.canRecordHevc || video.codec === 'hevc' ? [['hevc', 'HEVC (H.265)'] as ['hevc', string]] : []),
        ]}
        onChange={(codec) => set({ codec })}
      />
      <Select
        label={t('rec.quality')}
        value={video.quality}
        disabled={locked}
        options={[
          ['sharp', t('rec.sharp')],
          ['balanced', t('rec.balanced')],
          ['small', t('rec.small')],
        ]}
        onChange={(quality) => set({ quality })}
      />
      {hint && <p class="rec-hint is-error">{hint}</p>}
    </details>
  );
}

function AfterStopping({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const choice = s.choice.value;
  const locked = rec.locked();
  const destinations = s.destinations.value;
  const upload = choice.autoUpload;
  const target = upload ? destinations.find((d) => d.id === upload.destination) : undefined;
  const state = !upload ? 'off' : !target ? 'missing' : target.consent !== upload.consent ? 'changed' : 'on';
  const options: Array<[string, string]> = [
    ['', t('rec.off')],
    ...destinations.map((d) => [d.id, d.name.trim() || t('rec.untitledDestination')] as [string, string]),
  ];
  if (state === 'missing') options.push([upload!.destination, t('rec.removedDestination')]);
  const hints: Record<string, string | null> = {
    off: destinations.length ? null : t('rec.uploadConfigure'),
    on: t('rec.uploadOn'),
    changed: t('rec.uploadChanged'),
    missing: t('rec.uploadMissing'),
  };
  const destinationOptions: Array<[string, string]> = [
    ['', t('rec.useSettings')],
    ['folder', t('rec.saveToFolder')],
    ['ask', t('rec.askEachTime')],
    ['clipboard', t('rec.copyToClipboard')],
  ];
  return (
    <div class="rec-after">
      <strong>{t('rec.afterStopping')}</strong>
      <Select
        label={t('rec.destination')}
        value={choice.destination ?? ''}
        disabled={locked}
        options={destinationOptions}
        onChange={(v) => rec.setDestination((v || null) as Destination | null)}
      />
      <Select
        label={t('rec.uploadAfterStop')}
        value={upload?.destination ?? ''}
        options={options}
        disabled={locked || s.uploadBusy.value || (state === 'off' && destinations.length === 0)}
        invalid={state === 'changed' || state === 'missing'}
        onChange={(v) => void rec.chooseUpload(v || null)}
      />
      {hints[state] && <p class="rec-hint">{hints[state]}</p>}
      {state === 'changed' && (
        <button
          type="button"
          class="secondary"
          disabled={locked || s.uploadBusy.value}
          onClick={() => void rec.chooseUpload(upload!.destination)}
        >
          {t('rec.confirmAgain')}
        </button>
      )}
    </div>
  );
}

function ProfilesBlock({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const profiles = s.profiles.value;
  const chosen = s.chosenProfile.value;
  const locked = rec.locked();
  const editing = s.profileBusy.value;
  const [form, setForm] = useState<null | 'save' | 'rename'>(null);
  const [name, setName] = useState('');
  const profileSelect = useRef<HTMLSelectElement>(null);
  const ready = rec.readinessNow().blocker === null;
  const submit = async (e: Event) => {
    e.preventDefault();
    const ok = form === 'rename' ? await rec.renameProfile(chosen, name) : await rec.saveProfile(name);
    if (ok) {
      setForm(null);
      profileSelect.current?.focus();
    }
  };
  return (
    <div class="rec-profiles">
      <strong>{t('rec.profiles')}</strong>
      <label class="rec-field">
        <span>{t('rec.profile')}</span>
        <select
          ref={profileSelect}
          value={chosen}
          disabled={locked || editing || form !== null || profiles.items.length === 0}
          onChange={(e) => rec.chooseProfile((e.currentTarget as HTMLSelectElement).value)}
        >
          <option value="">{t('rec.chooseProfile')}</option>
          {profiles.items.map((p) => (
            <option value={p.name}>{p.name}</option>
          ))}
        </select>
      </label>
      <Select
        label={t('rec.quickRecording')}
        value={profiles.quickProfile ?? ''}
        disabled={locked || editing}
        options={[['', t('rec.lastUsed')], ...profiles.items.map((p) => [p.name, p.name] as [string, string])]}
        onChange={(v) => void rec.setQuickProfile(v || null)}
      />
      <div class="rec-row">
        <button
          type="button"
          class="secondary"
          disabled={locked || editing || !chosen}
          onClick={() => void rec.applyProfile(chosen)}
        >
          {t('rec.applyProfile')}
        </button>
        <button
          type="button"
          class="secondary"
          disabled={locked || editing || !ready}
          onClick={() => {
            setName('');
            setForm('save');
          }}
        >
          {t('rec.saveSetup')}
        </button>
        <button
          type="button"
          class="secondary"
          disabled={locked || editing || !chosen}
          onClick={() => {
            setName(chosen);
            setForm('rename');
          }}
        >
          {t('rec.rename')}
        </button>
        <button
          type="button"
          class="danger"
          disabled={locked || editing || !chosen}
          onClick={() => void rec.deleteProfile(chosen)}
        >
          {t('rec.delete')}
        </button>
      </div>
      {form && (
        <form class="rec-profile-form" onSubmit={(e) => void submit(e)}>
          <label class="rec-field">
            <span>{t('rec.profileName')}</span>
            <input
              type="text"
              required
              maxLength={80}
              value={name}
              disabled={editing}
              onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
            />
          </label>
          <button type="submit" class="secondary" disabled={editing}>
            {form === 'rename' ? t('rec.rename') : t('rec.saveSetup')}
          </button>
          <button type="button" class="secondary" onClick={() => setForm(null)}>
            {t('rec.cancel')}
          </button>
        </form>
      )}
    </div>
  );
}

function OptionsCard({ rec }: { rec: RecordingModel }) {
  const s = rec.state;
  const sources = s.sources.value;
  const choice = s.choice.value;
  const available = sources?.available === true;
  const disabled = rec.locked() || !available;
  const video = choice.mode === 'video';
  const audio = choice.audioSources;
  const stopAfter = choice.stopAfterMinutes;
  return (
    <section class="rec-options">
      <Switch
        label={t('rec.editableCursor')}
        checked={choice.editableCursor === true}
        disabled={disabled}
        hidden={!video || choice.area === 'window'}
        onChange={(on) => rec.setFlag('editableCursor', on)}
      />
      <Switch
        label={t('rec.recordShortcuts')}
        checked={choice.recordShortcuts === true}
        disabled={disabled}
        hidden={!video || !sources?.canRecordShortcuts}
        onChange={(on) => void rec.setRecordShortcuts(on)}
      />
      <Switch
        label={t('rec.separateAudio')}
        checked={choice.separateAudio === true}
        disabled={disabled}
        hidden={!video || !(audio.systemAudio || audio.microphone)}
        onChange={(on) => rec.setFlag('separateAudio', on)}
      />
      {available && (
        <>
          <Select
            label={t('rec.stopAfter')}
            value={stopAfter === undefined ? '' : String(stopAfter)}
            disabled={rec.locked()}
            options={[
              ['', t('rec.off')],
              ...stopAfterChoices(stopAfter).map(
                (m) => [String(m), t('rec.afterMinutes', { minutes: m })] as [string, string],
              ),
            ]}
            onChange={(v) => rec.setStopAfter(v ? Number(v) : null)}
          />
          {stopAfter !== undefined && <p class="rec-hint">{t('rec.pausedNotCounted')}</p>}
          {video && <VideoBlock rec={rec} />}
          <AfterStopping rec={rec} />
          <ProfilesBlock rec={rec} />
        </>
      )}
      <details class="rec-help">
        <summary>{t('rec.helpSystemAudio')}</summary>
        <p>{t('rec.helpSystemAudioText')}</p>
      </details>
    </section>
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
  useEffect(() => {
    // Focus follows the operation when it was inside the page.
    if (s.operation.value !== null || !root.current?.contains(document.activeElement)) return;
    const target = live
      ? root.current.querySelector<HTMLButtonElement>(
          s.notice.value?.text === t('rec.markerAdded') ? '.rec-mark' : '.rec-stop',
        )
      : pending
        ? root.current.querySelector<HTMLButtonElement>('.rec-save-as')
        : root.current.querySelector<HTMLButtonElement>('.rec-start-button');
    target?.focus();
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
