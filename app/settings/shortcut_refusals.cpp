/*
 * Turns binding texts into the labels users see and folds a list of refusals into one text, with
 * taken keys first and the system's own messages after them.
 */
#include "app/settings/shortcut_refusals.hpp"

#include <algorithm>

#include "shared/i18n/i18n.hpp"

namespace quillex::settings {
namespace {

constexpr i18n::TextId kShortcutTakenText = 263;
constexpr i18n::TextId kShortcutsTakenText = 264;

}  // namespace

std::string shortcut_label(std::string_view text) {
    std::string label;
    // Without a plus, `plus` is npos, which as a count takes the rest of the text.
    // "Alt+PrintScreen" yields "Alt", restarts at 4 and ends as "Alt + PrtSc".
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        const std::string_view key =
            text.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (!label.empty()) label += " + ";
        label += key == "CommandOrControl" ? "Ctrl" : key == "PrintScreen" ? "PrtSc" : key;
        if (plus == std::string_view::npos) return label;
        start = plus + 1;
    }
}

// Compares spelling, not identity: "Ctrl+S" is not found where the settings hold
// "CommandOrControl+S".
bool has_binding(const ShortcutMap& shortcuts, std::string_view action, std::string_view text) {
    const auto found = shortcuts.find(action);
    return found != shortcuts.end() &&
           std::find(found->second.begin(), found->second.end(), text) != found->second.end();
}

std::string refused_shortcuts_text(std::string_view language,
                                   std::span<const RefusedShortcut> refused) {
    std::vector<std::string> taken;
    std::string others;
    for (const RefusedShortcut& r : refused) {
        if (r.taken) {
            taken.push_back(shortcut_label(r.text));
            continue;
        }
        if (!others.empty()) others += ' ';
        others += r.message;
    }
    std::string text;
    if (taken.size() == 1) {
        text = i18n::native_message(language, kShortcutTakenText, {{"{shortcut}", taken[0]}});
    } else if (!taken.empty()) {
        std::string list;
        // The quotes are added here, so two labels fill the placeholder as "Ctrl + S", "F2".
        for (const std::string& label : taken)
            list += (list.empty() ? "\"" : ", \"") + label + "\"";
        text = i18n::native_message(language, kShortcutsTakenText, {{"{shortcuts}", list}});
    }
    if (!others.empty()) text += (text.empty() ? "" : " ") + others;
    // Empty when `refused` is empty.
    return text;
}

}  // namespace quillex::settings
