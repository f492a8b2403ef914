import type { ComponentChildren } from 'preact';
import { translate } from '../bridge/i18n';

// The app looks for ffmpeg beside itself and in the folders of PATH, where
// Debian's package puts it.
export const FFMPEG_INSTALL_COMMAND = 'sudo apt install ffmpeg';

// What the recording view and the studio show when FFmpeg is missing.
export function FfmpegMissingNote({ class: className, children }: { class: string; children?: ComponentChildren }) {
  return (
    <div class={className}>
      <strong>{translate('rec.ffmpegMissing')}</strong>
      <p>{translate('rec.ffmpegHelp')}</p>
      <p>
        <code>{FFMPEG_INSTALL_COMMAND}</code>
      </p>
      {children}
    </div>
  );
}
