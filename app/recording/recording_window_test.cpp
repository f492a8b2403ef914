/*
 * Tests the preparation of a window target and the later loss check against a fake window system.
 * Preparation runs from a table: each case sets up the fake, and the result is compared with
 * either a prepared window or an exact error. A separate test covers a layout whose origin is not
 * zero. The loss check has its own table, which changes one property of an ordinary window at a
 * time.
 */
#include "app/recording/recording_window.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/fake_screen.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::recording {
namespace {

using platform::DesktopWindow;
using platform::WindowFrame;
using platform::WindowRole;
using platform::testing::FakeWindowSystem;

// Has to differ from the fake's own process id, or the cases that expect a prepared window would
// be refused as one of ours.
constexpr std::uint32_t kPid = 77;

// An ordinary window that preparation accepts; the cases spoil one thing about it.
DesktopWindow window(std::uint32_t id, WindowFrame frame, std::uint32_t pid = kPid) {
    DesktopWindow w;
    w.id = id;
    w.pid = pid;
    w.role = WindowRole::normal;
    w.frame = frame;
    return w;
}

// Two monitors side by side: 1280x1024 at the origin, 1920x1080 right of it.
capture::DesktopLayout two_monitors() {
    // The origin stays at its default here, so window coordinates and expected rectangles can be
    // compared directly.
    capture::DesktopLayout layout;
    layout.monitors = {{1, "left", 0, 0, 1280, 1024, {0, 0, 1280, 1024}},
                       {2, "right", 1280, 0, 1920, 1080, {1280, 0, 1920, 1080}}};
    return layout;
}

// The refusal text is looked up in English because the tests pass "en" as the language.
const std::string kGone(i18n::native_text("en", kWindowGoneText));

// `expected` holds the whole outcome, so a refusal is checked for its message and its kind.
struct Case {
    const char* name;
    std::function<void(FakeWindowSystem&)> setup;
    bool restore;
    std::expected<PreparedWindow, StartError> expected;
};

TEST(PrepareWindowTarget, RefusalsAndTheRecordedRectangle) {
    // A window has to be in both places: `windows` answers questions about one id, `stacking` puts
    // it on the window list.
    const auto add = [](FakeWindowSystem& f, DesktopWindow w) {
        f.windows[w.id] = w;
        f.stacking.push_back(w.id);
    };
    const auto add_minimized = [&](FakeWindowSystem& f) {
        auto w = window(7, {10, 10, 64, 48});
        w.minimized = true;
        add(f, w);
    };
    // The target's size is taken from the geometry, since preparation fills both from the same
    // clipped rectangle.
    const auto prepared = [](std::uint32_t pid, encoding::CaptureGeometry g) {
        return PreparedWindow{{7, pid, g.width, g.height}, g};
    };
    const auto refused = [](std::string message, FailureKind code) {
        return std::unexpected(StartError{std::move(message), code});
    };
    const Case cases[] = {
        {"on the left monitor",
         [&](FakeWindowSystem& f) {
             // Odd sizes come through unchanged: 321x201 is not rounded to even numbers.
             add(f, window(7, {100, 50, 321, 201}));
         },
         false, prepared(kPid, {true, 100, 50, 321, 201})},
        {"on the right monitor",
         [&](FakeWindowSystem& f) {
             add(f, window(7, {1500, 10, 400, 300}));
         },
         false, prepared(kPid, {true, 1500, 10, 400, 300})},
        {"partly off the desktop: cut to what shows",
         [&](FakeWindowSystem& f) {
             // Across, -50 to 250 leaves 0 to 250, so 250 wide. Down, 1000 to 1200 is cut at the
             // left monitor's bottom edge, 1024, so 24 high.
             add(f, window(7, {-50, 1000, 300, 200}));
         },
         false, prepared(kPid, {true, 0, 1000, 250, 24})},
        {"an owner that X11 does not name",
         [&](FakeWindowSystem& f) {
             // Process id 0 is accepted and carried into the target as it is.
             add(f, window(7, {10, 10, 64, 48}, 0));
         },
         false, prepared(0, {true, 10, 10, 64, 48})},
        {"gone", [](FakeWindowSystem&) {}, false, refused(kGone, FailureKind::invalid_arguments)},
        {"one of ours",
         [&](FakeWindowSystem& f) {
             add(f, window(7, {10, 10, 64, 48}, f.own_pid));
         },
         false, refused(kGone, FailureKind::invalid_arguments)},
        {"not on the window list (withdrawn)",
         [&](FakeWindowSystem& f) {
             // Without an entry in `stacking` the window can be described but is not listed, so
             // the refusal comes from the search of the list.
             f.windows[7] = window(7, {10, 10, 64, 48});
         },
         false, refused(kGone, FailureKind::invalid_arguments)},
        {"entirely off the desktop",
         [&](FakeWindowSystem& f) {
             // The monitors end at 1280 + 1920 = 3200, so a window at 4000 has nothing left after
             // clipping.
             add(f, window(7, {4000, 10, 64, 48}));
         },
         false, refused(kGone, FailureKind::invalid_arguments)},
        {"too narrow to record",
         [&](FakeWindowSystem& f) {
             // One pixel wide is below the minimum of 2, although the whole window is on the
             // monitor.
             add(f, window(7, {10, 10, 1, 48}));
         },
         false, refused(kGone, FailureKind::invalid_arguments)},
        {"minimized without --restore", add_minimized, false,
         refused("Window 7 is minimized. Pass --restore to restore it before recording.",
                 FailureKind::invalid_arguments)},
        {"minimized with --restore: brought back, then recorded",
         [&](FakeWindowSystem& f) {
             add_minimized(f);
             // Stands in for a window manager that obeys. The next case leaves this hook unset, so
             // its window stays minimized and the restore runs out of time.
             f.on_show = [](FakeWindowSystem& self, std::uint32_t id) {
                 self.windows[id].minimized = false;
             };
         },
         true, prepared(kPid, {true, 10, 10, 64, 48})},
        {"minimized, and --restore cannot bring it back", add_minimized, true,
         refused("Window 7 did not restore in time.", FailureKind::failure)},
        {"the window list fails",
         [&](FakeWindowSystem& f) {
             add(f, window(7, {10, 10, 64, 48}));
             // The window itself can still be described, so the error has to come from the listing
             // step, as a plain failure and not as a refusal.
             f.list_error = platform::ScreenError{"XQueryTree", "lost"};
         },
         false, refused(capture::screen_error_text({"XQueryTree", "lost"}), FailureKind::failure)},
    };
    for (const Case& c : cases) {
        FakeWindowSystem fake;
        c.setup(fake);
        // The sleep does nothing, so the case whose restore fails does not hold up the test.
        const auto got = prepare_window_target(fake, two_monitors(), 7, c.restore, "en",
                                               [](std::chrono::milliseconds) {});
        // An assertion and not an expectation: the lines below read the value or the error, which
        // is only valid when both sides agree on which one there is.
        ASSERT_EQ(got.has_value(), c.expected.has_value())
            << c.name << ": " << (got ? "prepared" : got.error().message);
        if (got) {
            EXPECT_EQ(got->geometry, c.expected->geometry) << c.name;
            EXPECT_EQ(got->target.window, c.expected->target.window) << c.name;
            EXPECT_EQ(got->target.process, c.expected->target.process) << c.name;
            EXPECT_EQ(got->target.width, c.expected->target.width) << c.name;
            EXPECT_EQ(got->target.height, c.expected->target.height) << c.name;
        } else {
            EXPECT_EQ(got.error(), c.expected.error()) << c.name;
        }
    }
}

// The layout's origin is added back: the grab takes root coordinates.
TEST(PrepareWindowTarget, RectangleIsInRootCoordinates) {
    FakeWindowSystem fake;
    fake.windows[7] = window(7, {-1000, 20, 200, 100});
    fake.stacking = {7};
    capture::DesktopLayout layout;
    // The window at -1000 lies at 280 in the desktop image, as -1000 + 1280 = 280. Adding the
    // origin back gives -1000; without that step the grab would start at 280.
    layout.origin_x = -1280;
    layout.monitors = {{1, "left", -1280, 0, 1280, 1024, {0, 0, 1280, 1024}}};
    // The sleep can be left out, as the window is not minimized and no restore is tried.
    const auto got = prepare_window_target(fake, layout, 7, false, "en");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->geometry, (encoding::CaptureGeometry{true, -1000, 20, 200, 100}));
}

TEST(RecordedWindowLost, GoneMinimizedOrOffScreen) {
    // The size in the target plays no part in the check; only the window id and the process id do.
    const WindowTarget target{7, kPid, 64, 48};
    const struct {
        const char* name;
        std::function<void(DesktopWindow&)> change;
        bool present;
        bool lost;
    } cases[] = {
        {"still there", [](DesktopWindow&) {}, true, false},
        {"destroyed", [](DesktopWindow&) {}, false, true},
        {"its id now names another process's window", [](DesktopWindow& w) { w.pid = 78; }, true,
         true},
        {"minimized", [](DesktopWindow& w) { w.minimized = true; }, true, true},
        {"withdrawn or on another workspace", [](DesktopWindow& w) { w.mapped = false; }, true,
         true},
        {"moved (the rectangle stays)", [](DesktopWindow& w) { w.frame->x += 100; }, true, false},
    };
    for (const auto& c : cases) {
        FakeWindowSystem fake;
        DesktopWindow w = window(7, {10, 10, 64, 48});
        c.change(w);
        // For the destroyed case the window is never added, so the fake has nothing to describe
        // under id 7.
        if (c.present) fake.windows[7] = w;
        EXPECT_EQ(recorded_window_lost(fake, target), c.lost) << c.name;
    }
}

}  // namespace
}  // namespace quillex::recording
