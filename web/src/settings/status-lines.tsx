// Lines the general tab adds from the back end: the browser companion's
// status under its switch, and the gallery's tag store when it cannot be read.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  confirmQuestion,
  errorMessage,
  failureMessage,
  formatLocale,
  invoke,
  onWindowWake,
  translate,
  type Message,
} from '../bridge';

interface BrowserStatus {
  available?: boolean;
  seen?: Array<{ browser?: string; at?: string }>;
  managed?: boolean;
  storeIdsPending?: boolean;
  error?: string;
}

const BROWSERS: Record<string, string> = {
  chrome: 'Chrome',
  edge: 'Edge',
  chromium: 'Chromium',
  brave: 'Brave',
  vivaldi: 'Vivaldi',
  opera: 'Opera',
  arc: 'Arc',
  firefox: 'Firefox',
};

const UNITS: Array<[Intl.RelativeTimeFormatUnit, number]> = [
  ['year', 31536000],
  ['month', 2592000],
  ['week', 604800],
  ['day', 86400],
  ['hour', 3600],
  ['minute', 60],
];

// A short relative time ("yesterday", "3 hr. ago") in the current locale.
export function relativeTime(at: Date, now: Date, locale = formatLocale()): string {
  const seconds = (at.getTime() - now.getTime()) / 1000;
  const format = new Intl.RelativeTimeFormat(locale, { style: 'short', numeric: 'auto' });
  for (const [unit, size] of UNITS) {
    if (Math.abs(seconds) >= size) return format.format(Math.round(seconds / size), unit);
  }
  return format.format(0, 'second');
}

export function browserStatusLines(status: BrowserStatus, now: Date): string[] {
  if (!status.available) return [];
  const lines: string[] = [];
  const seen = (status.seen ?? []).find((s) => typeof s.at === 'string' && !Number.isNaN(Date.parse(s.at)));
  lines.push(
    seen
      ? translate('settings.companionSeen', {
          browser: BROWSERS[seen.browser ?? ''] ?? seen.browser ?? '',
          time: relativeTime(new Date(seen.at!), now),
        })
      : translate('settings.companionNever'),
  );
  if (status.managed === true && status.storeIdsPending === true)
    lines.push(translate('settings.companionStorePending'));
  if (status.managed === false) lines.push(translate('settings.companionDevBuild'));
  if (status.error) lines.push(translate('settings.companionFailed', { reason: status.error }));
  return lines;
}

// The status is kept as the back end answered it and worded at each
// drawing, so the lines follow a language change. The companion connects
// from the browser, which no event reports: the status is read again when
// the window comes back.
export function BrowserStatusLines() {
  const [status, setStatus] = useState<{ status: BrowserStatus; at: Date } | null>(null);
  useEffect(() => {
    let current = true;
    const read = () =>
      (invoke('browser_integration_status') as Promise<BrowserStatus>).then(
        (answer) => current && setStatus({ status: answer ?? {}, at: new Date() }),
        () => current && setStatus(null),
      );
    void read();
    const stopWaking = onWindowWake(() => void read());
    return () => {
      current = false;
      stopWaking();
    };
  }, []);
  return (
    <>
      {(status ? browserStatusLines(status.status, status.at) : []).map((line) => (
        <p class="hint">{line}</p>
      ))}
    </>
  );
}

// Shown only while `library_status` answers a problem; asked at each
// render and again after the reset, which may leave a problem behind.
export function LibraryProblem({ version, onError }: { version: number; onError: (text: Message) => void }) {
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Only the newest read counts, and none once the line is gone.
  const reads = useRef(0);
  const read = () => {
    const mine = ++reads.current;
    return invoke('library_status').then(
      (answer) => mine === reads.current && setProblem(answer || null),
      () => mine === reads.current && setProblem(null),
    );
  };
  useEffect(() => {
    void read();
    return () => {
      reads.current += 1;
    };
  }, [version]);
  return (
    <div class="library-problem" hidden={problem === null}>
      <p>{translate('settings.libraryProblem')}</p>
      <button
        type="button"
        class="secondary"
        disabled={busy}
        onClick={async () => {
          if (!(await confirmQuestion(translate('settings.libraryResetConfirm'), translate('settings.libraryReset'))))
            return;
          setBusy(true);
          try {
            await invoke('library_reset');
            await read();
          } catch (error) {
            onError(failureMessage(error, errorMessage));
          } finally {
            setBusy(false);
          }
        }}
      >
        {translate('settings.libraryReset')}
      </button>
    </div>
  );
}
