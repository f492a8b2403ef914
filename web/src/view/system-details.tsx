// A failure's sentence in the user's language, with the system's own words
// (exit codes, error numbers, FFmpeg's log) folded away beneath it.
import { sentenceAndDetails, translate } from '../bridge';

export function SystemDetails({ details }: { details: string | undefined }) {
  if (!details) return null;
  return (
    <details class="system-details">
      <summary>{translate('app.systemDetails')}</summary>
      <pre>{details}</pre>
    </details>
  );
}

export function FailureText({ text }: { text: string }) {
  const { sentence, details } = sentenceAndDetails(text);
  return (
    <>
      {sentence}
      <SystemDetails details={details} />
    </>
  );
}
