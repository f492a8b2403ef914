// The options card: cursor, shortcuts and separate audio, the stop timer,
// the video settings, what follows the stop and the saved profiles.
import { useEffect, useRef, useState } from 'preact/hooks';
import { stopAfterChoices, type Destination, type VideoSettings } from '../bridge';
import { codecHint } from './choice';
import type { RecordingModel } from './model';
import { Select, Switch, t } from './controls';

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
  const nameField = useRef<HTMLInputElement>(null);
  const opener = useRef<HTMLButtonElement | null>(null);
  const ready = rec.readinessNow().blocker === null;
  // The form opens under the buttons, often below the pane's visible part:
  // its field takes the focus and is brought into view once the form is
  // laid out (the focus's own scroll can come before that on a busy machine).
  useEffect(() => {
    const field = nameField.current;
    if (!form || !field) return;
    field.focus();
    if (typeof requestAnimationFrame === 'function')
      requestAnimationFrame(() => field.isConnected && field.scrollIntoView?.({ block: 'nearest' }));
  }, [form]);
  const open = (kind: 'save' | 'rename', button: HTMLButtonElement) => {
    opener.current = button;
    setName(kind === 'rename' ? chosen : '');
    setForm(kind);
  };
  const cancel = () => {
    setForm(null);
    opener.current?.focus();
  };
  // The profile list takes the focus once a sent form has gone: it is
  // enabled only in the drawing after (and a first profile fills it then).
  const listAfterForm = useRef(false);
  useEffect(() => {
    const list = profileSelect.current;
    if (!listAfterForm.current || !list || list.disabled) return;
    listAfterForm.current = false;
    list.focus();
  });
  const submit = async (e: Event) => {
    e.preventDefault();
    const ok = form === 'rename' ? await rec.renameProfile(chosen, name) : await rec.saveProfile(name);
    if (ok) {
      listAfterForm.current = true;
      setForm(null);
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
          onClick={(e) => open('save', e.currentTarget)}
        >
          {t('rec.saveSetup')}
        </button>
        <button
          type="button"
          class="secondary"
          disabled={locked || editing || !chosen}
          onClick={(e) => open('rename', e.currentTarget)}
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
        <form
          class="rec-profile-form"
          noValidate
          onSubmit={(e) => void submit(e)}
          onKeyDown={(e) => {
            if (e.key !== 'Escape') return;
            e.preventDefault();
            cancel();
          }}
        >
          <label class="rec-field">
            <span>{t('rec.profileName')}</span>
            <input
              ref={nameField}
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
          <button type="button" class="secondary" onClick={cancel}>
            {t('rec.cancel')}
          </button>
        </form>
      )}
    </div>
  );
}

export function OptionsCard({ rec }: { rec: RecordingModel }) {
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
