/*
 * Registers system-wide hot keys by grabbing them on the X root window and calls their handlers
 * from a GDK event filter. A key name becomes a keysym, then a keycode, and is grabbed once for
 * each state of Caps Lock and Num Lock; the filter strips those lock bits again before it
 * compares. The registry is the shared state, with no lock of its own, so it must be used from the
 * main thread only. Holding releases the grabs at the server but keeps the entries, so they can be
 * grabbed again later.
 */
#include "quillex/platform/global_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <array>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace quillex::platform {
namespace {

// One registered shortcut, identified by keycode and modifiers together. down is true from the
// press that was reported until its release, and it tells auto-repeat from a new press.
struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask
    HotKeyHandler handler;
    bool down = false;
};

// Main-thread only: the shortcuts we hold and whether the event filter is in.
struct Registry {
    std::vector<Grab> grabs;
    bool filter_installed = false;
    // While held the keys are let go at the X server, so they reach the
    // window that has the focus; the registrations stay.
    bool held = false;
};

// Created on first use and kept for the life of the process.
Registry& registry() {
    static Registry r;
    return r;
}

// Null when there is no GDK display or it is not an X11 one, such as a Wayland session; callers
// must check before any Xlib call.
Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// Maps a key name to its keysym, case-sensitively; an unknown name gives nullopt. Letters map to
// the lowercase keysym, so "A" gives XK_a and Shift has to come from the modifiers.
std::optional<KeySym> keysym_of(std::string_view key) {
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
    if ((key.size() == 2 || key.size() == 3) && key[0] == 'F' &&
        key.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        // "F5" takes the single digit 5, and "F12" gives 1 * 10 + 2 = 12, so XK_F1 + 11. "F0" and
        // "F25" fall outside 1 to 24 and are unknown.
        const int n = key.size() == 2 ? key[1] - '0' : (key[1] - '0') * 10 + (key[2] - '0');
        if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
        return std::nullopt;
    }
    if (key.size() == 7 && key.starts_with("Numpad") && key[6] >= '0' && key[6] <= '9')
        return XK_KP_0 + (key[6] - '0');
    static const std::map<std::string_view, KeySym> named = {
        {"PrintScreen", XK_Print},
        {"Space", XK_space},
        {"Enter", XK_Return},
        {"Tab", XK_Tab},
        {"Escape", XK_Escape},
        {"Backspace", XK_BackSpace},
        {"Delete", XK_Delete},
        {"Insert", XK_Insert},
        {"Home", XK_Home},
        {"End", XK_End},
        {"PageUp", XK_Prior},
        {"PageDown", XK_Next},
        {"ArrowUp", XK_Up},
        {"ArrowDown", XK_Down},
        {"ArrowLeft", XK_Left},
        {"ArrowRight", XK_Right},
        {"Pause", XK_Pause},
        {"ScrollLock", XK_Scroll_Lock},
        {"NumLock", XK_Num_Lock},
        {"CapsLock", XK_Caps_Lock},
        {"Minus", XK_minus},
        {"Equal", XK_equal},
        {"Comma", XK_comma},
        {"Period", XK_period},
        {"Slash", XK_slash},
        {"Backslash", XK_backslash},
        {"Semicolon", XK_semicolon},
        {"Quote", XK_apostrophe},
        {"Backquote", XK_grave},
        {"BracketLeft", XK_bracketleft},
        {"BracketRight", XK_bracketright},
        {"NumpadAdd", XK_KP_Add},
        {"NumpadSubtract", XK_KP_Subtract},
        {"NumpadMultiply", XK_KP_Multiply},
        {"NumpadDivide", XK_KP_Divide},
        {"NumpadDecimal", XK_KP_Decimal},
        {"NumpadEnter", XK_KP_Enter},
    };
    auto found = named.find(key);
    if (found == named.end()) return std::nullopt;
    return found->second;
}

// Translates the portable flags to X masks, taking Alt as Mod1 and Super as Mod4. Control with
// Shift becomes ControlMask | ShiftMask.
unsigned x_modifiers(std::uint32_t modifiers) {
    unsigned mask = 0;
    if (modifiers & HotKey::shift) mask |= ShiftMask;
    if (modifiers & HotKey::control) mask |= ControlMask;
    if (modifiers & HotKey::alt) mask |= Mod1Mask;
    if (modifiers & HotKey::super) mask |= Mod4Mask;
    return mask;
}

// The modifier bit Num Lock sets on this keyboard (Mod2 on most).
unsigned num_lock_mask(Display* display) {
    unsigned mask = 0;
    // The keycode is 0 if the keyboard has no Num Lock key. The loop is then skipped, because
    // unused slots of the modifier map are also 0 and would match.
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return Mod2Mask;
    // The map holds eight rows of max_keypermod keycodes, one row per modifier. A match in row 4
    // gives 1 << 4, which is Mod2Mask.
    for (int modifier = 0; modifier < 8 && num_lock != 0; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock)
                mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask != 0 ? mask : Mod2Mask;
}

// The lock states a grab must also cover so the key works with them on.
std::array<unsigned, 4> lock_variants(Display* display) {
    // X matches a grab's modifiers exactly, so a key grabbed only as Control+K would not fire with
    // Caps Lock on. The four masks cover no lock, Caps Lock, Num Lock and both.
    const unsigned num = num_lock_mask(display);
    return {0u, LockMask, num, LockMask | num};
}

// The modifiers that distinguish one shortcut from another. Lock bits are left out, so a press
// with state ControlMask | LockMask compares as ControlMask.
constexpr unsigned kChordMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Matches key events against the registry and reports press and release once each. A matched event
// is removed from GDK's processing; others pass on.
GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer) {
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    // Events that were already queued when the keys were let go must not trigger a handler any
    // more.
    if (registry().held) return GDK_FILTER_CONTINUE;
    const unsigned keycode = event->xkey.keycode;
    const unsigned modifiers = event->xkey.state & kChordMask;
    auto& grabs = registry().grabs;
    for (Grab& grab : grabs) {
        // Two shortcuts may share a keycode, such as Control+K and Control+Shift+K, so the search
        // goes on past an entry whose modifiers or down state do not fit.
        if (grab.keycode != keycode) continue;
        HotKeyHandler handler;
        if (event->type == KeyPress) {
            if (grab.modifiers != modifiers) continue;
            // Auto-repeat sends more presses while the key is held.
            if (grab.down) return GDK_FILTER_REMOVE;
            grab.down = true;
            // The handler is called through a copy, with down already updated, because it may
            // register or unregister shortcuts and so move or destroy this entry. grab must not be
            // touched after the call.
            handler = grab.handler;
            handler(HotKeyState::pressed);
        } else {
            // The modifiers may already be up when the key is let go.
            if (!grab.down) continue;
            grab.down = false;
            handler = grab.handler;
            handler(HotKeyState::released);
        }
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

// Releases the same four variants that grab_key takes. The requests are only queued here; callers
// set the error trap and see to the sync.
void ungrab(Display* display, const Grab& grab) {
    const Window root = DefaultRootWindow(display);
    for (unsigned lock : lock_variants(display))
        XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | lock, root);
}

// Grabs every lock variant of the key; the X error of a refusal, or 0.
// A refusal leaves none of the variants grabbed.
int grab_key(Display* display, const Grab& grab) {
    GdkDisplay* gdk = gdk_display_get_default();
    const Window root = DefaultRootWindow(display);
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned lock : lock_variants(display))
        XGrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | lock, root, False,
                 GrabModeAsync, GrabModeAsync);
    // XGrabKey gets no reply, so a refusal arrives later as an X error. Popping the trap syncs
    // with the server where needed, so the errors of the four requests are in by now.
    const int error = gdk_x11_display_error_trap_pop(gdk);
    if (error != 0) {
        gdk_x11_display_error_trap_push(gdk);
        // Some variants may have been granted before one was refused. Ungrabbing all four is fine,
        // as releasing one that was never granted has no effect.
        ungrab(display, grab);
        gdk_x11_display_error_trap_pop_ignored(gdk);
    }
    return error;
}

void ungrab_all(Display* display, std::span<const Grab> grabs) {
    // With nothing to release there is no need for a round trip to the server.
    if (grabs.empty()) return;
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    for (const Grab& g : grabs) ungrab(display, g);
    // The keys are free for other programs once this returns, not at the
    // next flush of the connection.
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk);
}

}  // namespace

GuiResult<void> register_global_shortcut(const HotKey& key, std::string_view text,
                                         HotKeyHandler handler) {
    Display* display = x_display();
    if (display == nullptr)
        return std::unexpected(GuiError{"Global shortcuts need an X11 display."});
    const auto keysym = keysym_of(key.key);
    if (!keysym)
        return std::unexpected(
            GuiError{fmt::format("Unknown key \"{}\" in shortcut \"{}\".", key.key, text)});
    // Grabs work on keycodes, so the keysym is resolved with the keyboard mapping in force at this
    // moment.
    const KeyCode keycode = XKeysymToKeycode(display, *keysym);
    if (keycode == 0)
        return std::unexpected(GuiError{fmt::format(
            "The key \"{}\" of shortcut \"{}\" is not on this keyboard.", key.key, text)});

    Grab grab{keycode, x_modifiers(key.modifiers), std::move(handler), false};
    Registry& r = registry();
    // Registering the same combination again only swaps the handler. The existing grab, its down
    // state and a hold in force stay as they are.
    for (Grab& held : r.grabs) {
        if (held.keycode == grab.keycode && held.modifiers == grab.modifiers) {
            held.handler = std::move(grab.handler);
            return {};
        }
    }

    // Grabbed even while held, which is how a key another program holds is
    // told; a held one is let go again at once.
    const int error = grab_key(display, grab);
    if (error != 0) {
        // BadAccess is the X error for a combination another client has already grabbed. Setting
        // the second field lets callers tell this case from other failures.
        if (error == BadAccess)
            return std::unexpected(GuiError{
                fmt::format("The shortcut \"{}\" is already in use by another program.", text),
                true});
        char message[256] = {};
        XGetErrorText(display, error, message, sizeof message);
        return std::unexpected(GuiError{
            fmt::format("The shortcut \"{}\" could not be registered: {}", text, message)});
    }

    if (!r.filter_installed) {
        // Grabbed keys are reported on the root window, so the filter sits there. It goes in with
        // the first key granted and stays; with an empty registry it passes events on.
        gdk_window_add_filter(gdk_get_default_root_window(), on_x_event, nullptr);
        r.filter_installed = true;
    }
    // A span over the one new entry reuses ungrab_all, including its sync, so the key is free for
    // others before this returns.
    if (r.held) ungrab_all(display, std::span(&grab, 1));
    r.grabs.push_back(std::move(grab));
    return {};
}

void unregister_all_global_shortcuts() {
    Display* display = x_display();
    Registry& r = registry();
    // While held, the keys are already released at the server. The hold itself is not lifted, so
    // shortcuts registered afterwards stay released until it ends.
    if (display != nullptr && !r.held) ungrab_all(display, r.grabs);
    r.grabs.clear();
}

void hold_global_shortcuts(bool hold) {
    Registry& r = registry();
    // Repeating the current state does nothing, so holds do not nest: one call with false ends the
    // hold however often true was passed.
    if (r.held == hold) return;
    r.held = hold;
    Display* display = x_display();
    if (display == nullptr) return;
    if (hold) {
        ungrab_all(display, r.grabs);
        // The release of a key that is down now will not be counted by the filter. A stale true
        // would make the first press after the hold look like auto-repeat and be swallowed.
        for (Grab& g : r.grabs) g.down = false;
        return;
    }
    // A key another program took meanwhile stays with it; the others work
    // again.
    for (const Grab& g : r.grabs) (void)grab_key(display, g);
    XSync(display, False);
}

bool global_shortcuts_held() { return registry().held; }

// Asks the server which Shift keys are physically down right now, left and right apart, rather
// than relying on past events. Without an X11 display it returns a default ShiftKeys.
ShiftKeys live_shift_keys() {
    Display* display = x_display();
    if (display == nullptr) return {};
    char keys[32] = {};
    XQueryKeymap(display, keys);
    auto down = [&](KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        // The keymap has one bit per keycode in 32 bytes: keycode 50 is byte 6, bit 2. Code 0
        // means the keyboard lacks the key, which counts as not pressed.
        return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
    };
    return {down(XK_Shift_L), down(XK_Shift_R)};
}

}  // namespace quillex::platform
