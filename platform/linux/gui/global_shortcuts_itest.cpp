#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "quillex/platform/global_shortcuts.hpp"

// Xlib's macros (None, Bool, ...) must come after the test headers.
#include "platform/linux/gui/global_shortcuts_itest_keyboard.hpp"

namespace quillex::platform {
namespace {

using testing::spin_until;

using OtherClient = testing::XTestKeyboard;

struct Presses {
    std::vector<HotKeyState> seen;
    HotKeyHandler handler() {
        return [this](HotKeyState s) { seen.push_back(s); };
    }
    int count(HotKeyState s) const {
        return static_cast<int>(std::count(seen.begin(), seen.end(), s));
    }
};

class GlobalShortcutsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::require_gui();
        ASSERT_NE(other_.get(), nullptr);
    }
    void TearDown() override {
        hold_global_shortcuts(false);
        unregister_all_global_shortcuts();
    }

    // Key events reach this process in the order they were typed: once a
    // chord typed after the others has been handled, a handler that any of
    // them should have run would have shown.
    void wait_for_earlier_keys() {
        Presses barrier;
        ASSERT_TRUE(register_global_shortcut({HotKey::control | HotKey::shift, "F11"},
                                             "Control+Shift+F11", barrier.handler()));
        other_.chord({XK_Control_L, XK_Shift_L, XK_F11});
        ASSERT_TRUE(spin_until([&] { return barrier.count(HotKeyState::released) == 1; }))
            << "the chord after the others never arrived";
    }

    OtherClient other_;
};

TEST_F(GlobalShortcutsTest, PressedChordRunsItsHandlerOncePerPress) {
    Presses region, full;
    ASSERT_TRUE(register_global_shortcut({HotKey::control | HotKey::shift, "S"},
                                         "CommandOrControl+Shift+S", region.handler()));
    ASSERT_TRUE(register_global_shortcut({HotKey::shift, "F7"}, "Shift+F7", full.handler()));

    other_.chord({XK_Control_L, XK_Shift_L, XK_s});
    ASSERT_TRUE(spin_until([&] { return region.count(HotKeyState::released) == 1; }));
    EXPECT_EQ(region.seen, (std::vector{HotKeyState::pressed, HotKeyState::released}));

    // The bare key and other chords of it belong to nobody here.
    other_.chord({XK_s});
    other_.chord({XK_Control_L, XK_s});
    other_.chord({XK_F7});
    wait_for_earlier_keys();
    EXPECT_EQ(region.count(HotKeyState::pressed), 1);
    EXPECT_TRUE(full.seen.empty());

    other_.chord({XK_Shift_R, XK_F7});
    ASSERT_TRUE(spin_until([&] { return full.count(HotKeyState::pressed) == 1; }));
}

TEST_F(GlobalShortcutsTest, WorksWithCapsLockOn) {
    Presses presses;
    ASSERT_TRUE(register_global_shortcut({HotKey::alt, "F9"}, "Alt+F9", presses.handler()));
    other_.chord({XK_Caps_Lock});  // locks
    other_.chord({XK_Alt_L, XK_F9});
    const bool fired = spin_until([&] { return presses.count(HotKeyState::pressed) == 1; });
    other_.chord({XK_Caps_Lock});  // unlocks
    EXPECT_TRUE(fired);
}

TEST_F(GlobalShortcutsTest, KeyHeldByAnotherProgramIsRefusedAndNothingStaysGrabbed) {
    ASSERT_TRUE(other_.grab(XK_F8, ControlMask));
    Presses presses;
    auto registered =
        register_global_shortcut({HotKey::control, "F8"}, "Control+F8", presses.handler());
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message,
              "The shortcut \"Control+F8\" is already in use by another program.");

    // Once the other program lets go, the key can be ours: no half grab of
    // ours stood in the way.
    other_.ungrab(XK_F8, ControlMask);
    ASSERT_TRUE(register_global_shortcut({HotKey::control, "F8"}, "Control+F8", presses.handler()));
    other_.chord({XK_Control_L, XK_F8});
    EXPECT_TRUE(spin_until([&] { return presses.count(HotKeyState::pressed) == 1; }));
}

TEST_F(GlobalShortcutsTest, UnregisterAllReleasesTheKeysForOthers) {
    Presses presses;
    ASSERT_TRUE(register_global_shortcut({HotKey::control | HotKey::alt, "P"}, "Control+Alt+P",
                                         presses.handler()));
    unregister_all_global_shortcuts();
    other_.chord({XK_Control_L, XK_Alt_L, XK_p});
    wait_for_earlier_keys();
    EXPECT_TRUE(presses.seen.empty());
}

// While held, the keys are free at the server (another program can grab
// them, so the focused window would get them) and press nothing; a key
// registered meanwhile is checked and held too; letting go makes them all
// shortcuts again.
TEST_F(GlobalShortcutsTest, HeldShortcutsLetTheirKeysGoUntilReleased) {
    Presses region, later;
    ASSERT_TRUE(register_global_shortcut({HotKey::control | HotKey::shift, "S"},
                                         "CommandOrControl+Shift+S", region.handler()));
    hold_global_shortcuts(true);
    EXPECT_TRUE(global_shortcuts_held());
    ASSERT_TRUE(other_.grab(XK_s, ControlMask | ShiftMask, std::chrono::seconds(0)))
        << "a held key stayed grabbed";
    other_.ungrab(XK_s, ControlMask | ShiftMask);
    ASSERT_TRUE(register_global_shortcut({HotKey::control | HotKey::alt, "K"}, "Control+Alt+K",
                                         later.handler()));
    other_.chord({XK_Control_L, XK_Shift_L, XK_s});
    other_.chord({XK_Control_L, XK_Alt_L, XK_k});
    hold_global_shortcuts(false);
    EXPECT_FALSE(global_shortcuts_held());
    wait_for_earlier_keys();
    EXPECT_TRUE(region.seen.empty());
    EXPECT_TRUE(later.seen.empty());

    other_.chord({XK_Control_L, XK_Shift_L, XK_s});
    other_.chord({XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(spin_until([&] {
        return region.count(HotKeyState::pressed) == 1 && later.count(HotKeyState::pressed) == 1;
    }));
}

TEST_F(GlobalShortcutsTest, UnknownKeysAreRefused) {
    Presses presses;
    auto registered = register_global_shortcut({0, "Hyper"}, "Hyper", presses.handler());
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message, "Unknown key \"Hyper\" in shortcut \"Hyper\".");
}

TEST_F(GlobalShortcutsTest, LiveShiftKeysFollowTheKeyboard) {
    struct Case {
        std::vector<KeySym> held;
        bool left, right;
    };
    const Case cases[] = {{{}, false, false},
                          {{XK_Shift_L}, true, false},
                          {{XK_Shift_R}, false, true},
                          {{XK_Shift_L, XK_Shift_R}, true, true}};
    for (const auto& c : cases) {
        // Each key is synced, so the server's key map already holds it.
        for (KeySym k : c.held) other_.key(k, true);
        const ShiftKeys live = live_shift_keys();
        for (KeySym k : c.held) other_.key(k, false);
        EXPECT_EQ(live.left, c.left);
        EXPECT_EQ(live.right, c.right);
    }
}

}  // namespace
}  // namespace quillex::platform
