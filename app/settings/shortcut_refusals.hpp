// The global-shortcut bindings the system refused, and how a refusal is
// said to the user.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/settings/settings.hpp"

namespace quillex::settings {

// One binding the system would not register.
struct RefusedShortcut {
    std::string action;
    std::string text;     // as written in the settings
    std::string message;  // the system's own words
    bool taken = false;   // another program holds the key
};

// A binding text as the windows show keys: "CommandOrControl+Shift+S" is
// "Ctrl + Shift + S", "PrintScreen" is "PrtSc".
std::string shortcut_label(std::string_view text);

// Whether `shortcuts` binds `text` to `action`.
bool has_binding(const ShortcutMap& shortcuts, std::string_view action, std::string_view text);

// The refused bindings in `language`: the keys another program holds named
// as the windows show them, the other refusals in the system's words.
std::string refused_shortcuts_text(std::string_view language,
                                   std::span<const RefusedShortcut> refused);

}  // namespace quillex::settings
