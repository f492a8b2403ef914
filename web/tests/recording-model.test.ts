// The recording model on its own, against a back end that keeps a take's
// state as the recorder does: the states the views show at each step and
// the commands each intent sends.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubLocalStorage } from './fake-storage';
import { asInvoke, type FakeBackEnd } from './fake-invoke';
import { NO_CAMERAS, sourcesAnswer, statusAnswer } from './recording-answers';
import { applyLanguage } from '../src/bridge/i18n';
import type { CommandAnswer } from '../src/bridge/shell';
import { en } from '../src/bridge/texts/en';
import { stateText } from '../src/recording/choice';
import type { Environment } from '../src/recording/environment';
import { createRecordingModel, forgetCachedSourcesForTests, type RecordingModel } from '../src/recording/model';

const stored = stubLocalStorage();

beforeAll(async () => {
  await applyLanguage('en');
});

const SOURCES = sourcesAnswer();
const DESTINATION: CommandAnswer['recording_upload_destinations'][number] = {
  id: 'team',
  name: 'Team share',
  consent: 'http\nteam\nhttps://up.example',
};

interface Sent {
  command: string;
  args: unknown;
  // What the views showed while the command was out.
  phase: string | null;
  locked: boolean;
}

// A back end with one take: it starts, pauses, resumes, stops to a saved
// file or to one that waits, as the recorder does. `refuse` makes a command
// fail with the given text; `answers` replaces a command's answer.
function recorder() {
  const take = { recording: false, paused: false, pendingPath: null as string | null, keepsFile: false };
  const sent: Sent[] = [];
  const refuse = new Map<string, string>();
  const answers = new Map<string, unknown>();
  let model: RecordingModel | null = null;
  const backEnd: FakeBackEnd = async (command, args) => {
    sent.push({ command, args, phase: model?.phase() ?? null, locked: model?.locked() ?? false });
    const refusal = refuse.get(command);
    if (refusal !== undefined) throw new Error(refusal);
    if (answers.has(command)) return answers.get(command);
    switch (command) {
      case 'recording_status':
        return statusAnswer({
          recording: take.recording,
          paused: take.paused,
          elapsedSeconds: take.recording ? 4 : 0,
          pendingPath: take.pendingPath,
        });
      case 'recording_sources':
        return SOURCES;
      case 'get_settings':
        return { recordingDestination: 'folder', recordingProfiles: { items: [], quickProfile: null } };
      case 'recording_cameras':
        return NO_CAMERAS;
      case 'recording_upload_destinations':
        return [DESTINATION];
      case 'start_recording':
        take.recording = true;
        return null;
      case 'pause_recording':
        take.paused = true;
        return null;
      case 'resume_recording':
        take.paused = false;
        return null;
      case 'stop_recording':
        Object.assign(take, { recording: false, paused: false });
        if (take.keepsFile) take.pendingPath = '/v/take.mp4';
        return '/v/take.mp4';
      case 'save_recording':
        take.pendingPath = null;
        return '/v/saved.mp4';
      case 'edit_recording_profiles':
        return {
          items: [
            { name: 'Demo', options: { mode: 'video' } },
            { name: 'Talk', options: {} },
          ],
          quickProfile: null,
        };
      default:
        throw new Error(`${command}: not available in this build`);
    }
  };
  const env: Environment = {
    call: asInvoke(backEnd),
    confirm: () => true,
    now: () => 0,
    listen: async () => () => {},
    onWake: () => () => {},
    hidden: () => false,
  };
  return {
    take,
    refuse,
    answers,
    // The commands sent since the last look; the reads of the status, the
    // sources and the settings are left out unless `withReads`.
    commands(withReads = false): Sent[] {
      const reads = ['recording_status', 'recording_sources', 'get_settings', 'recording_cameras'];
      const all = sent.splice(0);
      return withReads ? all : all.filter((c) => ![...reads, 'recording_upload_destinations'].includes(c.command));
    },
    async mount(): Promise<RecordingModel> {
      model = createRecordingModel(env);
      model.mount();
      const ready = model;
      await vi.waitFor(() => expect(ready.canStart()).toBe(true), { timeout: 5000 });
      await vi.waitFor(() => expect(ready.state.destinations.value).toHaveLength(1), { timeout: 5000 });
      sent.splice(0);
      return ready;
    },
  };
}

let back: ReturnType<typeof recorder>;
let rec: RecordingModel | null = null;

beforeEach(() => {
  stored.clear();
  forgetCachedSourcesForTests();
  back = recorder();
});
afterEach(() => {
  rec?.dispose();
  rec = null;
});

// What the recording card shows.
const cardText = (m: RecordingModel) => stateText(m.phase(), m.state.status.value, m.state.sources.value);

describe('a take through the recording model', () => {
  it('goes from the setup through recording, paused and resumed to a saved file', async () => {
    rec = await back.mount();
    const m = rec;
    expect(cardText(m)).toBe(en['rec.ready']);
    const steps: Array<{
      act: () => Promise<void>;
      command: string;
      during: string;
      live: boolean;
      paused: boolean;
      card: string;
      notice: string | null;
    }> = [
      {
        act: m.start,
        command: 'start_recording',
        during: 'starting',
        live: true,
        paused: false,
        card: en['rec.state.recording'],
        notice: en['rec.started'],
      },
      {
        act: m.pauseOrResume,
        command: 'pause_recording',
        during: 'pausing',
        live: true,
        paused: true,
        card: en['rec.state.paused'],
        notice: null,
      },
      {
        act: m.pauseOrResume,
        command: 'resume_recording',
        during: 'resuming',
        live: true,
        paused: false,
        card: en['rec.state.recording'],
        notice: null,
      },
      {
        act: m.stop,
        command: 'stop_recording',
        during: 'stopping',
        live: false,
        paused: false,
        card: en['rec.ready'],
        notice: 'Saved: /v/take.mp4',
      },
    ];
    for (const step of steps) {
      await step.act();
      expect(back.commands().map((c) => [c.command, c.phase, c.locked])).toEqual([[step.command, step.during, true]]);
      expect(m.state.operation.value).toBeNull();
      expect([m.live(), m.state.status.value?.paused]).toEqual([step.live, step.paused]);
      expect(cardText(m)).toBe(step.card);
      expect(m.state.notice.value?.text ?? null).toBe(step.notice);
      // Only a setup with no take running can start, and be changed.
      expect([m.canStart(), m.locked()]).toEqual([!step.live, step.live]);
    }
    expect(m.errorShown()).toBeNull();
  });

  it('keeps the setup locked while a stopped take waits to be saved', async () => {
    back.take.keepsFile = true;
    rec = await back.mount();
    await rec.start();
    await rec.stop();
    expect(rec.state.notice.value?.text).toBe(en['rec.readyToSave']);
    expect([rec.pending(), rec.locked(), rec.canStart()]).toEqual([true, true, false]);
    expect(cardText(rec)).toBe(en['rec.state.pending']);
    // A change of the setup is not taken while the file waits.
    rec.setArea('selected');
    expect(rec.state.choice.value.area).toBe('full');
    back.commands();
    await rec.save('folder');
    expect(back.commands().map((c) => [c.command, c.args])).toEqual([['save_recording', { target: 'folder' }]]);
    expect(rec.state.notice.value?.text).toBe('Saved: /v/saved.mp4');
    expect([rec.pending(), rec.locked(), rec.canStart()]).toEqual([false, false, true]);
  });

  it.each([
    // [the failing command, what Try again sends, the intent]
    ['start_recording', 'start_recording', (m: RecordingModel) => m.start()],
    [
      'open_recording_region',
      'recording_sources',
      (m: RecordingModel) => {
        m.setArea('selected');
        return m.pickArea();
      },
    ],
  ])('a refused %s leaves the setup as it was, and Try again sends %s', async (command, again, act) => {
    rec = await back.mount();
    back.refuse.set(command, 'the device is busy');
    await act(rec);
    expect(back.commands().map((c) => c.command)).toEqual([command]);
    expect(rec.errorShown()?.message).toBe('the device is busy');
    expect([rec.live(), rec.state.operation.value, rec.state.notice.value]).toEqual([false, null, null]);
    expect(rec.state.choice.value.region).toBeNull();
    expect(rec.locked()).toBe(false);
    back.refuse.delete(command);
    await rec.tryAgain();
    const sentAgain = back.commands(true).map((c) => c.command);
    expect(sentAgain.filter((c) => c === 'start_recording' || c === 'recording_sources')).toEqual([again]);
    expect(rec.live()).toBe(again === 'start_recording');
    expect(rec.errorShown()).toBeNull();
  });
});

describe('the upload after the stop', () => {
  it.each([
    [
      'a refused destination shows the uploader’s text',
      { refuse: 'uploader:destinationMissing' },
      undefined,
      en['upload.destinationMissing'],
    ],
    ['a declined question keeps it off', { answer: null }, undefined, null],
    [
      'an answer for another destination is not taken',
      { answer: { destination: 'other', consent: 'x' } },
      undefined,
      null,
    ],
    [
      'a confirmed one is kept with its consent',
      { answer: { destination: DESTINATION.id, consent: DESTINATION.consent } },
      { destination: DESTINATION.id, consent: DESTINATION.consent },
      null,
    ],
  ] as const)('%s', async (_name, given, kept, error) => {
    rec = await back.mount();
    if ('refuse' in given) back.refuse.set('confirm_recording_upload', given.refuse);
    else back.answers.set('confirm_recording_upload', given.answer);
    await rec.chooseUpload(DESTINATION.id);
    expect(back.commands().map((c) => [c.command, c.args])).toEqual([
      ['confirm_recording_upload', { destination: DESTINATION.id }],
    ]);
    expect(rec.state.choice.value.autoUpload).toEqual(kept);
    expect(rec.state.uploadBusy.value).toBe(false);
    expect(rec.errorShown()?.message ?? null).toBe(error);
    // The start carries exactly what was kept.
    await rec.start();
    const [start] = back.commands();
    expect((start.args as { options: { autoUpload?: unknown } }).options.autoUpload).toEqual(kept);
  });
});

describe('profiles', () => {
  it.each([
    // [what is done, the profile chosen before, the intent, the edit sent, the one chosen after]
    ['saved', 'Talk', (m: RecordingModel) => m.saveProfile('  Demo '), { action: 'save', name: 'Demo' }, 'Demo'],
    [
      'renamed',
      'Demo',
      (m: RecordingModel) => m.renameProfile('Demo', ' Talk '),
      { action: 'rename', name: 'Demo', replacement: 'Talk' },
      'Talk',
    ],
  ])('a profile %s becomes the chosen one', async (_name, before, act, edit, chosen) => {
    rec = await back.mount();
    rec.chooseProfile(before);
    expect(await act(rec)).toBe(true);
    const [call] = back.commands();
    expect((call.args as { edit: unknown }).edit).toMatchObject(edit);
    expect(rec.state.chosenProfile.value).toBe(chosen);
  });

  it('keeps the chosen profile when the back end refuses the edit', async () => {
    rec = await back.mount();
    rec.chooseProfile('Demo');
    back.refuse.set('edit_recording_profiles', 'the settings file is read-only');
    expect(await rec.renameProfile('Demo', 'Talk')).toBe(false);
    expect(rec.state.chosenProfile.value).toBe('Demo');
    expect(rec.errorShown()?.message).toBe('the settings file is read-only');
  });

  it('takes a refused edit’s error away once an edit succeeds, and leaves any other error', async () => {
    rec = await back.mount();
    back.refuse.set('edit_recording_profiles', 'Enter a profile name of 1 to 80 characters.');
    expect(await rec.saveProfile('   ')).toBe(false);
    back.refuse.delete('edit_recording_profiles');
    expect(await rec.saveProfile('Demo')).toBe(true);
    expect(rec.errorShown()).toBeNull();
    // A start that failed stays told after a profile is saved.
    back.refuse.set('start_recording', 'the screen grab failed');
    await rec.start();
    expect(await rec.saveProfile('Talk')).toBe(true);
    expect(rec.errorShown()?.message).toBe('the screen grab failed');
  });
});

describe('turning the camera on', () => {
  const webcam = { id: '/dev/video0', name: 'Webcam' };
  it.each([
    ['access denied', 'denied', [webcam], false, 'access'],
    ['no camera found', 'granted', [], false, 'notFound'],
    // A word the page does not know counts as an access it cannot tell.
    ['an access word the page does not know, and no camera', 'restricted', [], false, 'notFound'],
    ['a camera that may be used', 'unknown', [webcam], true, null],
  ] as const)('with %s', async (_name, access, cameras, enabled, problem) => {
    rec = await back.mount();
    back.answers.set('recording_cameras', { ...NO_CAMERAS, supported: true, access, cameras: [...cameras] });
    await rec.setCameraOn(true);
    expect(back.commands(true).map((c) => [c.command, c.args])).toEqual([['recording_cameras', { request: true }]]);
    expect([rec.state.camera.value.enabled, rec.state.cameraProblem.value]).toEqual([enabled, problem]);
    expect(rec.state.cameraInfo.value?.access).toBe(access === 'restricted' ? 'unknown' : access);
  });
});
