// A text a view shows, kept as what it says rather than as its wording: the
// key and values of a catalogue text, or a back-end failure with the rule
// that words it. It is worded each time the view draws it, so a language
// change draws it again in the new language; a failure is worded once, by
// its own rule, and never wrapped a second time.
import { translate, type TextKey, type Values } from './i18n';

export type Message = () => string;

type MessageValues = Record<string, Values[string] | Message>;

// A catalogue text; a value may be a message of its own, worded with it.
export function message(key: TextKey, values?: MessageValues): Message {
  if (!values) return () => translate(key);
  return () =>
    translate(
      key,
      Object.fromEntries(Object.entries(values).map(([name, v]) => [name, typeof v === 'function' ? v() : v])),
    );
}

// A back-end failure, worded by `word` (the mapping of its view) when drawn.
export function failureMessage(error: unknown, word: (error: unknown) => string): Message {
  return () => word(error);
}
