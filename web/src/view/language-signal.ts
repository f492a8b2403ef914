// Views of a window drawn with signals draw again when a language is
// applied: each one that translated while drawing reads this signal.
import { signal } from '@preact/signals';
import { currentLanguage, onLanguageApplied, trackLanguageWith } from '../bridge/i18n';

const language = signal(currentLanguage());
trackLanguageWith(() => language.value);
onLanguageApplied((tag) => {
  language.value = tag;
});
