// Translation tables of the native texts: the interface-language registry,
// the built-in English and Turkish texts, the catalogue of the other
// languages, and the system language worked out from the locale.
//
// Texts are addressed by an id from 0 to 276 (id 93 is unassigned and
// empty in every table). Returned texts live for the whole process. Texts
// may hold placeholders such as "{seconds}" or "{count}" that the caller
// fills in with replace_placeholder().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillex/platform/environment.hpp"

namespace quillex::i18n {

inline constexpr std::size_t kNativeTextCount = 277;
// Wider than the first 176 texts needed: the app's own messages follow them.
using TextId = std::uint16_t;
// The OK button of the app's message boxes and of questions that name no button.
inline constexpr TextId kTextOk = 268;
// "Recording controls are unavailable.": the main thread did not take the
// recording controls' work.
inline constexpr TextId kRecordingControlsUnavailable = 272;
// "{error}. The capture is kept; …": a scrolling stop could not write its
// result, which waits for another stop.
inline constexpr TextId kScrollCaptureKept = 273;
// A PDF render worker that met its memory bound, and its processing-time one.
inline constexpr TextId kPdfNeedsMoreMemory = 274;
inline constexpr TextId kPdfNeedsMoreTime = 275;

// Tag → the language's name in that language, ordered by tag (byte order).
using LanguageRegistry = std::map<std::string, std::string, std::less<>>;
// Tag → its 277 texts by id, ordered by tag.
using NativeTextList = std::array<std::string, kNativeTextCount>;
using NativeCatalog = std::map<std::string, NativeTextList, std::less<>>;
using BuiltInTable = std::array<std::string_view, kNativeTextCount>;

// The 24 interface languages. Built on first use, then shared read-only.
const LanguageRegistry& language_registry();

// The texts of the 22 registry languages other than "en-US" and "tr".
// Built on first use, then shared read-only.
const NativeCatalog& native_menu_catalog();

const BuiltInTable& english_native_texts();
const BuiltInTable& turkish_native_texts();

// The system language: a registry tag, worked out once per process from the
// locale variables (a later change is seen after a restart); "en-US" when
// nothing matches.
std::string_view language_table();

// The text of `id` for a language setting: "en" means "en-US", "system" the
// system language, "tr" the Turkish table, a catalogue tag (exact,
// case-sensitive) its own texts, anything else English. No allocation.
// An id above 276 is a programming error and stops the program.
std::string_view native_text(std::string_view language, TextId id);

// The text of `id` in the system language; the command-line tool's only
// way into the tables, as it has no language setting of its own.
std::string_view localized_label(TextId id);

// `text` with every occurrence of `placeholder` (e.g. "{seconds}") replaced
// by `value`.
std::string replace_placeholder(std::string_view text, std::string_view placeholder,
                                std::string_view value);

// The text of `id` in `language` with each placeholder of `values` (e.g.
// {"{error}", text}) filled in, in one pass: a value that itself holds a
// placeholder is kept as it is.
using PlaceholderValues = std::initializer_list<std::pair<std::string_view, std::string_view>>;
std::string native_message(std::string_view language, TextId id, PlaceholderValues values);

// "Cannot save in {folder}: {error}": every failure to place a file in a
// folder (a screenshot, a still, a recording) names the folder in these words.
inline constexpr TextId kCannotSaveInFolderText = 267;
std::string cannot_save_in(std::string_view language, std::string_view folder,
                           std::string_view error);

// The language the app shows its messages in at this moment: the settings'
// `language` as the app last published it ("system" until then, and always
// in programs without settings). Messages made deep inside a module that has
// no settings of its own read it when they are made, so a language change
// reaches the next message at once.
void set_interface_language(std::string_view language);
std::string interface_language();
// native_text() and native_message() in interface_language().
std::string interface_text(TextId id);
std::string interface_message(TextId id, PlaceholderValues values);
// Publishes `language` while it lives, then "system" again (for tests).
class ScopedInterfaceLanguage {
  public:
    explicit ScopedInterfaceLanguage(std::string_view language) {
        set_interface_language(language);
    }
    ~ScopedInterfaceLanguage() { set_interface_language("system"); }
    ScopedInterfaceLanguage(const ScopedInterfaceLanguage&) = delete;
    ScopedInterfaceLanguage& operator=(const ScopedInterfaceLanguage&) = delete;
};

// "rtl" for exactly "ar" or "he", else "ltr": the direction of a page written
// in that language.
std::string_view page_direction(std::string_view language_tag);

// The steps of language_table(), so a caller or a test can supply the
// environment.

// The user's preferred languages from the locale variables, in order: the
// colon-separated entries of LANGUAGE, then LC_ALL, LC_MESSAGES and LANG.
// Each loses its ".codeset" and "@modifier"; empty, "C" and "POSIX" entries
// are left out. Entries keep the locale's "_" ("pt_BR").
std::vector<std::string> preferred_languages_from_environment(
    const platform::EnvironmentLookup& env);

// The registry tag for a list of preferred languages (BCP 47 or POSIX
// spelling), the first that maps to a tag winning; "en-US" when none does.
std::string_view match_system_language(std::span<const std::string> preferred);

}  // namespace quillex::i18n
