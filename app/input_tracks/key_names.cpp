#include "app/input_tracks/key_names.hpp"

#include <X11/keysym.h>

#include <array>
#include <vector>

namespace quillex::input_tracks {
namespace {

constexpr std::array<std::string_view, 15> kPlainNames = {
    "Up",    "Down",  "Left",   "Right",    "Tab",    "Esc",    "End",      "Home",
    "Enter", "Pause", "PageUp", "PageDown", "Insert", "Delete", "Backspace"};

constexpr std::array<std::string_view, 24> kFunctionNames = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

constexpr std::string_view kCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The named keys in polling order, with their keysyms.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 16> kNamedKeys = {{
    {XK_BackSpace, "Backspace"},
    {XK_Tab, "Tab"},
    {XK_Return, "Enter"},
    {XK_Escape, "Esc"},
    {XK_space, "Space"},
    {XK_Prior, "PageUp"},
    {XK_Next, "PageDown"},
    {XK_End, "End"},
    {XK_Home, "Home"},
    {XK_Left, "Left"},
    {XK_Up, "Up"},
    {XK_Right, "Right"},
    {XK_Down, "Down"},
    {XK_Insert, "Insert"},
    {XK_Delete, "Delete"},
    {XK_Pause, "Pause"},
}};

std::vector<PolledKey> build_table() {
    std::vector<PolledKey> table;
    auto add = [&](std::uint32_t keysym, std::string_view name) {
        if (auto info = key_info(name)) table.push_back({keysym, *info});
    };
    for (std::size_t i = 0; i < 26; ++i) add(XK_A + i, kCharacters.substr(i, 1));
    for (std::size_t i = 0; i < 10; ++i) add(XK_0 + i, kCharacters.substr(26 + i, 1));
    for (std::size_t i = 0; i < 24; ++i) add(XK_F1 + i, kFunctionNames[i]);
    for (const auto& [keysym, name] : kNamedKeys) add(keysym, name);
    return table;
}

}  // namespace

std::optional<KeyInfo> key_info(std::string_view name) {
    if (name.size() == 1) {
        const std::size_t at = kCharacters.find(name[0]);
        if (at != std::string_view::npos) return KeyInfo{kCharacters.substr(at, 1), false, true};
        return std::nullopt;
    }
    if (name == "Space") return KeyInfo{"Space", false, true};
    for (std::string_view f : kFunctionNames)
        if (f == name) return KeyInfo{f, true, false};
    for (std::string_view p : kPlainNames)
        if (p == name) return KeyInfo{p, false, false};
    return std::nullopt;
}

std::span<const PolledKey> key_table() {
    static const std::vector<PolledKey> table = build_table();
    return table;
}

std::optional<std::string> render_key_chord(ChordModifiers m, const KeyInfo& key,
                                            std::string_view meta_word, bool alt_gr) {
    if (alt_gr) return std::nullopt;
    if (m.ctrl != 1 && m.alt != 1 && !m.meta && !key.is_function) return std::nullopt;
    if (meta_word == "Cmd" && m.alt == 1 && m.ctrl != 1 && !m.meta && key.is_character)
        return std::nullopt;
    std::string text;
    auto part = [&](std::string_view p) {
        text.append(p);
        text.push_back('+');
    };
    bool stopped = false;
    for (const auto& [flag, name] :
         {std::pair{m.ctrl, "Ctrl"}, std::pair{m.alt, "Alt"}, std::pair{m.shift, "Shift"}}) {
        if (flag == 2) {
            stopped = true;
            break;
        }
        if (flag == 1) part(name);
    }
    if (m.meta && !stopped) part(meta_word);
    text.append(key.name);
    return text;
}

bool parse_key_combo(std::string_view text) {
    if (text.size() > 48) return false;
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    const std::optional<KeyInfo> key = key_info(parts.back());
    if (!key) return false;
    ChordModifiers m;
    bool cmd = false;
    for (std::string_view p : parts) {
        if (p == "Ctrl") m.ctrl = 1;
        if (p == "Alt") m.alt = 1;
        if (p == "Shift") m.shift = 1;
        if (p == "Cmd") cmd = true;
        if (p == "Cmd" || p == "Win") m.meta = true;
    }
    const auto rendered = render_key_chord(m, *key, cmd ? "Cmd" : "Win", false);
    return rendered && *rendered == text;
}

}  // namespace quillex::input_tracks
