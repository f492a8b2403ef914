// The check every settings value passes before the app uses it, and the
// shortcut texts it parses for registration.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings.hpp"

namespace quillex::settings {

// A parsed shortcut text such as "CommandOrControl+Shift+S": its modifiers,
// its one key (by canonical name) and an identity equal for equal shortcuts
// however they are written. "CommandOrControl" is Control here.
struct Shortcut {
    enum Modifier : std::uint32_t { shift = 1, control = 2, alt = 4, super = 8 };
    std::uint32_t modifiers = 0;
    std::string key;
    std::uint32_t identity = 0;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

Result<Shortcut> parse_shortcut(std::string_view text);

struct ShortcutRegistration {
    Shortcut shortcut;
    std::string action;
    friend bool operator==(const ShortcutRegistration&, const ShortcutRegistration&) = default;
};

// The first problem's message, or the registration list (every binding with
// its action, in map order and list order). Has no side effects.
Result<std::vector<ShortcutRegistration>> validate_settings(const Settings& settings);

}  // namespace quillex::settings
