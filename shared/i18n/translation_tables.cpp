/*
 * Works out which language the interface uses and hands out its texts. Locale names from the
 * environment are cut down to bare tags and matched in order against the registry; the first match
 * becomes the system language, settled once per process. A text lookup turns "en" and "system"
 * into a real tag, then asks the English or Turkish texts or the parsed catalogue, with English
 * for a tag the catalogue lacks. Messages are such texts with their placeholders filled. The
 * interface functions do the same for a shared, mutex-guarded language setting that starts as
 * "system".
 */
#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "quillex/platform/diagnostics.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/i18n/i18n_detail.hpp"
#include "shared/json/json.hpp"

namespace quillex::i18n {
namespace {

constexpr std::string_view kFallbackTag = "en-US";

// The tables are part of the build, so a defect in them is not something a
// user can cause or fix: stop with the message, as for any broken invariant.
[[noreturn]] void stop(std::string_view message) {
    platform::diagnostic("Quillex i18n: ", message);
    std::abort();
}

// Returns a reference into `built`, so the argument must outlive every use of the result; the
// callers here pass function-local statics.
template <class T>
const T& built_or_stop(const std::expected<T, std::string>& built) {
    if (!built) stop(built.error());
    return *built;
}

// Changes only A to Z, whatever the C locale is, so that tags compare the same on every system.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Gives at least one part, even for empty text, so callers may read element 0 unchecked. Empty
// parts are kept: "a::b" gives "a", "" and "b". The parts are views into `text`, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// The registry tag for one preferred language, if it maps to one.
std::optional<std::string_view> match_one(std::string tag, const LanguageRegistry& registry) {
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    // The whole tag is tried before any rule below, so an exact entry wins over the guesses by
    // language. The view returned points into the registry.
    for (const auto& [known, name] : registry) {
        if (equals_ignoring_ascii_case(tag, known)) return std::string_view(known);
    }

    const std::vector<std::string_view> subtags = split(tag, '-');
    const std::string language = ascii_lower(subtags[0]);
    std::optional<std::string> script;
    std::optional<std::string> region;
    // A second subtag of four characters is a script, and the region then comes third:
    // "zh-Hant-HK" gives "hant" and "hk", while "zh-TW" gives only the region "tw".
    if (subtags.size() > 1 && subtags[1].size() == 4) {
        script = ascii_lower(subtags[1]);
        if (subtags.size() > 2) region = ascii_lower(subtags[2]);
    } else if (subtags.size() > 1) {
        region = ascii_lower(subtags[1]);
    }

    if (language == "zh") {
        // A script outranks the region: "zh-Hans-HK" gives zh-Hans although "hk" alone would give
        // zh-Hant.
        if (script) return *script == "hant" ? "zh-Hant" : "zh-Hans";
        return (region == "tw" || region == "hk" || region == "mo") ? "zh-Hant" : "zh-Hans";
    }
    if (language == "pt") return region == "br" ? "pt-BR" : "pt-PT";
    // Spanish without a region counts as that of Spain; any other region, such as "es-AR", gets
    // es-MX.
    if (language == "es") return (!region || *region == "es") ? "es-ES" : "es-MX";
    // "iw" and "in" are the old codes for Hebrew and Indonesian, which some systems still report.
    if (language == "iw") return "he";
    if (language == "in") return "id";
    // The region is dropped here, so "de-AT" can match a plain "de". Only the wanted language was
    // lowered, so the registry's language subtags must be lower case to match.
    for (const auto& [known, name] : registry) {
        if (split(known, '-')[0] == language) return std::string_view(known);
    }
    return std::nullopt;
}

// "pt_BR.UTF-8" → "pt_BR", "sr_RS@latin" → "sr_RS".
std::string_view strip_codeset_and_modifier(std::string_view locale) {
    return locale.substr(0, locale.find_first_of(".@"));
}

}  // namespace

namespace detail {

std::expected<LanguageRegistry, std::string> parse_language_registry(std::string_view text) {
    const std::string invalid = "invalid quillex language registry";
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::unexpected(invalid);
    LanguageRegistry registry;
    for (const auto& [tag, name] : parsed->as_object()) {
        if (!name.is_string()) return std::unexpected(invalid);
        registry.emplace(tag, name.as_string());
    }
    return registry;
}

std::expected<NativeCatalog, std::string> parse_native_catalog(std::string_view text) {
    const std::string invalid = "invalid quillex native language catalog";
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::unexpected(invalid);
    // All types are checked before anything is built, so the second loop can take arrays and
    // strings without asking again.
    for (const auto& [tag, texts] : parsed->as_object()) {
        if (!texts.is_array()) return std::unexpected(invalid);
        for (const json::Value& entry : texts.as_array()) {
            if (!entry.is_string()) return std::unexpected(invalid);
        }
    }
    NativeCatalog catalog;
    for (const auto& [tag, texts] : parsed->as_object()) {
        const json::Array& entries = texts.as_array();
        // A text id is a position in the list, so each language must have exactly one entry per
        // id.
        if (entries.size() != kNativeTextCount) {
            return std::unexpected(
                "quillex native language catalog has the wrong number of entries");
        }
        NativeTextList& list = catalog[tag];
        for (std::size_t id = 0; id < kNativeTextCount; ++id) list[id] = entries[id].as_string();
    }
    return catalog;
}

}  // namespace detail

const LanguageRegistry& language_registry() {
    static const auto built = detail::parse_language_registry(detail::embedded_language_registry());
    return built_or_stop(built);
}

const NativeCatalog& native_menu_catalog() {
    static const auto built = detail::parse_native_catalog(detail::embedded_native_catalog());
    return built_or_stop(built);
}

std::vector<std::string> preferred_languages_from_environment(
    const platform::EnvironmentLookup& env) {
    std::vector<std::string> preferred;
    auto add = [&](std::string_view locale) {
        const std::string_view stripped = strip_codeset_and_modifier(locale);
        // "C" and "POSIX" name no language. The check follows the stripping, so "C.UTF-8" is
        // dropped too.
        if (stripped.empty() || stripped == "C" || stripped == "POSIX") return;
        preferred.emplace_back(stripped);
    };
    // LANGUAGE is a colon-separated list and goes first; the other variables follow as further
    // choices. LANGUAGE=de:fr with LANG=en_US.UTF-8 gives de, fr, en_US.
    if (const auto list = env("LANGUAGE")) {
        for (std::string_view entry : split(*list, ':')) add(entry);
    }
    for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto value = env(name)) add(*value);
    }
    return preferred;
}

std::string_view match_system_language(std::span<const std::string> preferred) {
    const LanguageRegistry& registry = language_registry();
    for (const std::string& tag : preferred) {
        if (const auto matched = match_one(tag, registry)) return *matched;
    }
    return kFallbackTag;
}

std::string_view language_table() {
    // Computed on the first call and kept, so later changes to the environment have no effect.
    static const std::string_view system_language = match_system_language(
        preferred_languages_from_environment(platform::process_environment()));
    return system_language;
}

std::string_view native_text(std::string_view language, TextId id) {
    if (id >= kNativeTextCount)
        stop(fmt::format("native text id {} is outside 0 to {}", id, kNativeTextCount - 1));
    if (language == "en") language = kFallbackTag;
    // Must come before the comparisons below, so that a system language of Turkish or English
    // reaches its own branch.
    if (language == "system") language = language_table();
    if (language == "tr") return turkish_native_texts()[id];
    // English is built in: the catalogue of the other languages is read only
    // when one of them is asked for.
    if (language == kFallbackTag) return english_native_texts()[id];
    const NativeCatalog& catalog = native_menu_catalog();
    if (const auto found = catalog.find(language); found != catalog.end()) return found->second[id];
    return english_native_texts()[id];
}

std::string_view localized_label(TextId id) { return native_text("system", id); }

std::string replace_placeholder(std::string_view text, std::string_view placeholder,
                                std::string_view value) {
    // An empty placeholder is found at every position without moving `start` on, so the loop would
    // never end.
    if (placeholder.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(placeholder, start);
        if (at == std::string_view::npos) break;
        out.append(text.substr(start, at - start));
        out.append(value);
        // Searching resumes after the placeholder in the source text, so an inserted value is
        // never searched itself.
        start = at + placeholder.size();
    }
    out.append(text.substr(start));
    return out;
}

// Fills all placeholders in one pass over the text, so values are copied as they are: a folder
// named "{error}" stays so, where replacing one placeholder after another would alter it. If
// several placeholders fit at one spot, the first in `values` wins.
std::string native_message(std::string_view language, TextId id, PlaceholderValues values) {
    const std::string_view text = native_text(language, id);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        bool filled = false;
        if (text[at] == '{')
            for (const auto& [placeholder, value] : values)
                if (!placeholder.empty() && text.substr(at).starts_with(placeholder)) {
                    out.append(value);
                    at += placeholder.size();
                    filled = true;
                    break;
                }
        // A brace that starts no known placeholder is copied like any other character.
        if (!filled) out.push_back(text[at++]);
    }
    return out;
}

std::string cannot_save_in(std::string_view language, std::string_view folder,
                           std::string_view error) {
    return native_message(language, kCannotSaveInFolderText,
                          {{"{folder}", folder}, {"{error}", error}});
}

namespace {

struct InterfaceLanguage {
    std::mutex mutex;
    std::string language = "system";
};

InterfaceLanguage& published_language() {
    static InterfaceLanguage shared;
    return shared;
}

}  // namespace

void set_interface_language(std::string_view language) {
    InterfaceLanguage& shared = published_language();
    std::lock_guard lock(shared.mutex);
    shared.language.assign(language);
}

// Returns a copy made while the lock is held; a reference could be read while another thread
// assigns a new language.
std::string interface_language() {
    InterfaceLanguage& shared = published_language();
    std::lock_guard lock(shared.mutex);
    return shared.language;
}

std::string interface_text(TextId id) { return std::string(native_text(interface_language(), id)); }

std::string interface_message(TextId id, PlaceholderValues values) {
    return native_message(interface_language(), id, values);
}

// Compares the complete tag, so it needs a resolved one: "system" gives "ltr" even when the system
// language is Arabic.
std::string_view page_direction(std::string_view language_tag) {
    return (language_tag == "ar" || language_tag == "he") ? "rtl" : "ltr";
}

}  // namespace quillex::i18n
