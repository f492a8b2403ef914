// System-wide keyboard shortcuts (X11: passive key grabs on the root
// window) and the live state of the Shift keys.
//
// Threading: every call runs on the main thread (after `init_gui`); the
// handlers are called there too, from the event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {

struct HotKey {
    enum Modifier : std::uint32_t { shift = 1, control = 2, alt = 4, super = 8 };
    std::uint32_t modifiers = 0;
    // A key name of the shortcut notation: "A".."Z", "0".."9", "F1".."F24",
    // "Numpad0".."Numpad9", "PrintScreen", "Space", "Enter", "ArrowUp", ...
    std::string key;
};

enum class HotKeyState { pressed, released };
using HotKeyHandler = std::function<void(HotKeyState)>;

// Grabs `key` (also while Caps Lock or Num Lock is on) and calls `handler`
// for each press and release; a key held down counts as one press. `text`
// is the shortcut as the user wrote it, for the messages. A key that another
// program has grabbed fails with "The shortcut "<text>" is already in use by
// another program." and `taken` set; nothing of that key stays grabbed.
GuiResult<void> register_global_shortcut(const HotKey& key, std::string_view text,
                                         HotKeyHandler handler);

// Releases every shortcut registered above.
void unregister_all_global_shortcuts();

// While held, the registered keys are let go at the system, so they reach
// the focused window as plain keys (a shortcut being recorded there) and
// press no shortcut; registering and releasing work as usual meanwhile, and
// letting go grabs every registered key again.
void hold_global_shortcuts(bool hold);
bool global_shortcuts_held();

struct ShiftKeys {
    bool left = false;
    bool right = false;
};
// Which Shift keys are down right now.
ShiftKeys live_shift_keys();

}  // namespace quillex::platform
