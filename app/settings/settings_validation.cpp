/*
 * Decides whether a settings record is acceptable and turns its shortcut texts into registrations.
 * validate_settings checks the provider, then language and format, then upload destinations, then
 * shortcuts, and returns the first problem as its error. Each binding goes through parse_shortcut,
 * which reduces the accepted spellings of a combination to one canonical key and one identity
 * number, and repeated bindings are found by that number. Nothing is registered or changed here:
 * the caller gets the full list or an error, never a part of the list.
 */
#include "app/settings/settings_validation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>

#include "app/upload_profiles/destination_check.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image_format.hpp"
#include "shared/json/value_readers.hpp"
#include "shared/text/text.hpp"

namespace quillex::settings {
namespace {

// Said in the language of the record checked; a language that is not one
// of ours reads them in English.
constexpr i18n::TextId kBadLanguageOrFormatText = 180;
constexpr i18n::TextId kBadActionText = 181;
constexpr i18n::TextId kTooManyShortcutsText = 182;
constexpr i18n::TextId kRepeatedShortcutText = 183;
// Unlike the texts above, this is returned as it stands and not looked up by language.
constexpr std::string_view kInvalidDestination = "uploader:invalidDestination";
constexpr std::size_t kMaxDestinations = 50;
constexpr std::size_t kMaxShortcutsPerAction = 12;

// Key names: the canonical name first, then accepted spellings (compared
// without letter case).
struct KeyName {
    // parse_shortcut stores this spelling in its result, whichever alias the user wrote.
    std::string canonical;
    std::vector<std::string> aliases;
};

// Built on the first call and then shared unchanged. A key's position in this list becomes part of
// a shortcut's identity, so reordering the list changes the identities.
const std::vector<KeyName>& key_names() {
    static const std::vector<KeyName> names = [] {
        std::vector<KeyName> keys;
        for (char c = 'A'; c <= 'Z'; ++c)
            keys.push_back({std::string(1, c), {fmt::format("Key{}", c)}});
        for (char c = '0'; c <= '9'; ++c)
            keys.push_back({std::string(1, c), {fmt::format("Digit{}", c)}});
        for (int n = 1; n <= 24; ++n) keys.push_back({fmt::format("F{}", n), {}});
        for (int n = 0; n <= 9; ++n)
            keys.push_back({fmt::format("Numpad{}", n), {fmt::format("Num{}", n)}});
        const std::vector<KeyName> named = {
            {"PrintScreen", {"PrintScr", "PrtSc", "Snapshot"}},
            {"Space", {" "}},
            {"Enter", {"Return"}},
            {"Tab", {}},
            {"Escape", {"Esc"}},
            {"Backspace", {}},
            {"Delete", {"Del"}},
            {"Insert", {"Ins"}},
            {"Home", {}},
            {"End", {}},
            {"PageUp", {}},
            {"PageDown", {}},
            {"ArrowUp", {"Up"}},
            {"ArrowDown", {"Down"}},
            {"ArrowLeft", {"Left"}},
            {"ArrowRight", {"Right"}},
            {"Pause", {}},
            {"ScrollLock", {}},
            {"NumLock", {}},
            {"CapsLock", {}},
            {"Minus", {"-"}},
            {"Equal", {"=", "Plus"}},
            {"Comma", {","}},
            {"Period", {"."}},
            {"Slash", {"/"}},
            {"Backslash", {"\\"}},
            {"Semicolon", {";"}},
            {"Quote", {"'"}},
            {"Backquote", {"`"}},
            {"BracketLeft", {"["}},
            {"BracketRight", {"]"}},
            {"NumpadAdd", {"NumAdd"}},
            {"NumpadSubtract", {"NumSubtract"}},
            {"NumpadMultiply", {"NumMultiply"}},
            {"NumpadDivide", {"NumDivide"}},
            {"NumpadDecimal", {"NumDecimal"}},
            {"NumpadEnter", {}},
        };
        keys.insert(keys.end(), named.begin(), named.end());
        return keys;
    }();
    return names;
}

// Modifier names in any letter case. The "CommandOrControl" family means control here, while a
// plain "Cmd" or "Command" means super.
std::optional<std::uint32_t> modifier_of(std::string_view token) {
    const std::string t = quillex::text::lower_ascii(token);
    if (t == "shift") return Shortcut::shift;
    if (t == "control" || t == "ctrl" || t == "commandorcontrol" || t == "cmdorctrl" ||
        t == "commandorctrl" || t == "cmdorcontrol")
        return Shortcut::control;
    if (t == "alt" || t == "option") return Shortcut::alt;
    if (t == "super" || t == "meta" || t == "cmd" || t == "command") return Shortcut::super;
    return std::nullopt;
}

// Position of a key by canonical name or alias, ignoring letter case; the first match wins. A is
// 0, the digit 0 is 26, F1 is 36 and PrintScreen is 70.
std::optional<std::size_t> key_index(std::string_view token) {
    const std::string t = quillex::text::lower_ascii(token);
    const auto& names = key_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (quillex::text::lower_ascii(names[i].canonical) == t) return i;
        for (const std::string& alias : names[i].aliases)
            if (quillex::text::lower_ascii(alias) == t) return i;
    }
    return std::nullopt;
}

Result<void> check_language_and_format(const Settings& s) {
    // "en" and "system" are accepted without asking the registry.
    const bool language_ok = s.language == "en" || s.language == "system" ||
                             i18n::language_registry().contains(s.language);
    const bool format_ok = image::image_format_from_name(s.format).has_value();
    // The three faults share one message, so the text does not tell which of them was met.
    if (!language_ok || !format_ok || s.jpeg_quality < 1 || s.jpeg_quality > 100)
        return std::unexpected(
            std::string(i18n::native_text(s.language, kBadLanguageOrFormatText)));
    return {};
}

Result<void> check_destinations(const Settings& s) {
    // The views point into the ids held by `s`, which outlives this set.
    std::unordered_set<std::string_view> ids;
    for (const auto& d : s.upload.destinations) {
        // A destination's own fault is returned with its own error, ahead of the checks on the
        // list as a whole.
        if (auto r = upload_profiles::validate_upload_destination(d); !r) return r;
        if (!ids.insert(d.id).second) return std::unexpected(std::string(kInvalidDestination));
    }
    if (s.upload.destinations.size() > kMaxDestinations)
        return std::unexpected(std::string(kInvalidDestination));
    // The default must name a listed destination, and it may be left out only when the list is
    // empty. A default set beside an empty list fails too, since no id matches it.
    const bool default_ok = s.upload.default_destination
                                ? ids.contains(*s.upload.default_destination)
                                : s.upload.destinations.empty();
    if (!default_ok) return std::unexpected(std::string(kInvalidDestination));
    return {};
}

}  // namespace

// Splits the text at "+" and reads each part as a modifier or as the one key, which must come
// last. "ctrl+esc" yields control with the key "Escape".
Result<Shortcut> parse_shortcut(std::string_view text) {
    Shortcut shortcut;
    std::optional<std::size_t> key;
    std::size_t start = 0;
    // The bound includes the end of the text so that a trailing "+" is noticed: "Ctrl+" leaves
    // start at 5, the size, and the empty part is refused. An empty text fails the same way. After
    // a last part that is not empty, start is size + 1 and the loop ends.
    while (start <= text.size()) {
        // A "+" right after a "+" (or at the start) is the plus key itself.
        std::size_t end = text.find('+', start == text.size() ? start : start + 1);
        if (end == std::string_view::npos) end = text.size();
        std::string_view token = text.substr(start, end - start);
        while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
        while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
        if (token.empty())
            return std::unexpected(fmt::format("Shortcut \"{}\" has an empty part.", text));
        if (const auto modifier = modifier_of(token)) {
            if (key)
                return std::unexpected(fmt::format("Shortcut \"{}\" must end with its key.", text));
            // Modifiers are combined as bits, so their order does not matter and naming one twice
            // changes nothing.
            shortcut.modifiers |= *modifier;
        } else if (const auto index = key_index(token)) {
            if (key)
                return std::unexpected(fmt::format("Shortcut \"{}\" has more than one key.", text));
            key = index;
        } else {
            return std::unexpected(
                fmt::format("Unknown key \"{}\" in shortcut \"{}\".", token, text));
        }
        start = end + 1;
    }
    if (!key) return std::unexpected(fmt::format("Shortcut \"{}\" has no key.", text));
    shortcut.key = key_names()[*key].canonical;
    // Modifiers go above bit 15 and the key's position plus one below. PrintScreen gives 71 in the
    // low half with or without Shift, and the modifier bits keep the two apart. The list has far
    // fewer than 65535 keys, so the halves cannot overlap.
    shortcut.identity = (shortcut.modifiers << 16) | static_cast<std::uint32_t>(*key + 1);
    return shortcut;
}

// The registrations follow the order of the shortcut map and, within an action, the order of its
// bindings. An action without bindings adds none.
Result<std::vector<ShortcutRegistration>> validate_settings(const Settings& s) {
    static constexpr std::array<std::string_view, 6> kProviders = {
        "mcp", "openai", "gemini", "custom", "quillex", "anthropic"};
    if (std::find(kProviders.begin(), kProviders.end(), s.ai_provider) == kProviders.end())
        return std::unexpected(std::string("Unknown AI provider."));
    if (auto r = check_language_and_format(s); !r) return std::unexpected(r.error());
    if (auto r = check_destinations(s); !r) return std::unexpected(r.error());

    const auto& actions = shortcut_action_ids();
    std::vector<ShortcutRegistration> registrations;
    // One set serves the whole record, so a combination may appear only once, whether under two
    // actions or twice under one.
    std::unordered_set<std::uint32_t> seen;
    for (const auto& [action, bindings] : s.shortcuts) {
        // An unknown action and a second binding for `delayedAreaCapture` get the same message.
        if (std::find(actions.begin(), actions.end(), action) == actions.end() ||
            (action == "delayedAreaCapture" && bindings.size() > 1))
            return std::unexpected(std::string(i18n::native_text(s.language, kBadActionText)));
        if (bindings.size() > kMaxShortcutsPerAction)
            return std::unexpected(
                std::string(i18n::native_text(s.language, kTooManyShortcutsText)));
        for (const std::string& text : bindings) {
            auto shortcut = parse_shortcut(text);
            if (!shortcut) return std::unexpected(shortcut.error());
            // Comparing identities catches different spellings: "Ctrl+Esc" and "Control+Escape"
            // count as the same shortcut. The message quotes the later one as the user wrote it.
            if (!seen.insert(shortcut->identity).second)
                return std::unexpected(i18n::native_message(s.language, kRepeatedShortcutText,
                                                            {{"{shortcut}", text}}));
            registrations.push_back({std::move(*shortcut), action});
        }
    }
    return registrations;
}

}  // namespace quillex::settings
