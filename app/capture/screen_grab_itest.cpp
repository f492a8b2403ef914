/*
 * Grabs desktop rectangles from a real X server and compares them pixel by pixel with a known
 * pattern painted on the root window. The pattern tests need a display and keep a RootPattern
 * alive while they grab, because its destructor restores the default background. Several of them
 * repeat their checks with shared memory on and off. The last two tests work without the shared
 * desktop: one ends its own private server between two grabs, the other names a display that
 * cannot be opened, and both compare the exact error text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/capture/screen_grab.hpp"
#include "app/capture/screen_grab_itest_support.hpp"
#include "quillex/platform/screen.hpp"

namespace quillex::capture {
namespace {

using itest::matches;
using itest::root_pattern;
using itest::RootPattern;

// One way of fetching pixels; the name only labels failures, while the flag goes to open_screen.
struct Path {
    const char* name;
    bool shared_memory;
};
constexpr Path kPaths[] = {{"MIT-SHM", true}, {"XGetImage", false}};

// The pattern shows only where no window covers the root, so the grabbed area must be free of
// windows.
TEST(ScreenGrabOnX, ARegionGrabReturnsExactlyTheRootPattern) {
    QUILLEX_REQUIRE_DISPLAY();
    RootPattern pattern;
    ASSERT_TRUE(pattern.ok());
    for (const Path& path : kPaths) {
        auto screen = platform::open_screen("", path.shared_memory);
        // The first pixel is desktop 701,303, where the pattern gives red 701 - 512 = 189, green
        // 303 - 256 = 47 and blue 2 * 16 + 1 * 64 + 7 = 103.
        auto grab = gdi_capture_screen_rect(*screen, 701, 303, 333, 257);
        ASSERT_TRUE(grab) << path.name << ": " << grab.error();
        ASSERT_EQ(grab->width, 333u);
        ASSERT_EQ(grab->height, 257u);
        EXPECT_TRUE(matches(*grab, 0, 0, 333, 257, root_pattern, 701, 303)) << path.name;
    }
}

// Holds only on a desktop with a single 1920 x 1080 monitor at 0,0, since the expected sizes are
// literals.
TEST(ScreenGrabOnX, TheWholeDesktopIsOneMonitorAndOneExactGrab) {
    QUILLEX_REQUIRE_DISPLAY();
    RootPattern pattern;
    ASSERT_TRUE(pattern.ok());
    auto bounds = virtual_desktop_bounds();
    ASSERT_TRUE(bounds) << bounds.error();
    ASSERT_EQ(bounds->rects.size(), 1u);
    EXPECT_EQ(bounds->rects[0], (MonitorRect{0, 0, 1920, 1080}));
    EXPECT_EQ(bounds->origin_x, 0);
    EXPECT_EQ(bounds->width, 1920u);
    EXPECT_EQ(bounds->height, 1080u);
    auto grab = gdi_capture_screen_rect(bounds->origin_x, bounds->origin_y, 1920, 1080);
    ASSERT_TRUE(grab) << grab.error();
    EXPECT_TRUE(matches(*grab, 0, 0, 1920, 1080, root_pattern, 0, 0));
}

TEST(ScreenGrabOnX, WhatLiesOffTheScreenIsOpaqueBlack) {
    QUILLEX_REQUIRE_DISPLAY();
    RootPattern pattern;
    ASSERT_TRUE(pattern.ok());
    // The default Rgb is 0,0,0, and matches() also demands alpha 255, so this checks for opaque
    // black rather than transparent pixels.
    const auto black = [](int, int) { return itest::Rgb{}; };
    for (const Path& path : kPaths) {
        auto screen = platform::open_screen("", path.shared_memory);
        // Left of and below the screen's bottom-left corner.
        auto grab = gdi_capture_screen_rect(*screen, -10, 1070, 30, 20);
        ASSERT_TRUE(grab) << path.name << ": " << grab.error();
        // Image column 10 is desktop x 0 and row 10 is y 1080, the first row below the screen, so
        // only columns 10 to 29 of rows 0 to 9 show the pattern.
        EXPECT_TRUE(matches(*grab, 10, 0, 20, 10, root_pattern, 0, 1070)) << path.name;
        EXPECT_TRUE(matches(*grab, 0, 0, 10, 20, black, 0, 0)) << path.name;
        EXPECT_TRUE(matches(*grab, 10, 10, 20, 10, black, 0, 0)) << path.name;
        // No pixel of this rectangle touches the screen, yet the grab must succeed and not report
        // an error.
        auto away = gdi_capture_screen_rect(*screen, 5000, -5000, 4, 4);
        ASSERT_TRUE(away) << path.name << ": " << away.error();
        EXPECT_TRUE(matches(*away, 0, 0, 4, 4, black, 0, 0)) << path.name;
    }
}

TEST(ScreenGrabOnX, ARecycledBufferLeavesNothingOfTheGrabBefore) {
    QUILLEX_REQUIRE_DISPLAY();
    RootPattern pattern;
    ASSERT_TRUE(pattern.ok());
    const auto black = [](int, int) { return itest::Rgb{}; };
    // A white image handed back stands for any earlier grab's pixels.
    const auto hand_back_white = [](std::size_t bytes) {
        platform::recycle_grab_buffer(std::vector<std::uint8_t>(bytes, 0xff));
    };
    for (const Path& path : kPaths) {
        auto screen = platform::open_screen("", path.shared_memory);
        // Smaller than the buffer, partly off the screen: the part outside
        // must come back black, not white.
        hand_back_white(std::size_t{40} * 30 * 4);
        auto partial = gdi_capture_screen_rect(*screen, 1900, -10, 40, 30);
        ASSERT_TRUE(partial) << path.name << ": " << partial.error();
        // Desktop y 0 falls on image row 10 and x 1920 on column 20, which leaves a 20 x 20 block
        // of pattern at the lower left.
        EXPECT_TRUE(matches(*partial, 0, 10, 20, 20, root_pattern, 1900, 0)) << path.name;
        EXPECT_TRUE(matches(*partial, 0, 0, 40, 10, black, 0, 0)) << path.name;
        EXPECT_TRUE(matches(*partial, 20, 10, 20, 20, black, 0, 0)) << path.name;
        // Of another size than the buffer, wholly on the screen.
        hand_back_white(std::size_t{300} * 200 * 4);
        auto whole = gdi_capture_screen_rect(*screen, 11, 17, 257, 190);
        ASSERT_TRUE(whole) << path.name << ": " << whole.error();
        EXPECT_TRUE(matches(*whole, 0, 0, 257, 190, root_pattern, 11, 17)) << path.name;
        // Now the buffer handed back has exactly the size the next grab needs and holds the
        // pattern from 11,17; any leftover would differ from the pattern expected at 600,500.
        platform::recycle_grab_buffer(std::move(whole->pixels));
        auto again = gdi_capture_screen_rect(*screen, 600, 500, 257, 190);
        ASSERT_TRUE(again) << path.name << ": " << again.error();
        EXPECT_TRUE(matches(*again, 0, 0, 257, 190, root_pattern, 600, 500)) << path.name;
    }
}

TEST(ScreenGrabOnX, GrabsFromSeveralThreadsAtOnceAreAllExact) {
    QUILLEX_REQUIRE_DISPLAY();
    RootPattern pattern;
    ASSERT_TRUE(pattern.ok());
    auto screen = platform::open_screen("");
    std::vector<std::thread> threads;
    // One slot per thread, so the increments need no lock; the slots are read only after every
    // thread has joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it; everything
        // captured by reference outlives the threads through the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const int x = 100 * t + i;
                auto grab = gdi_capture_screen_rect(*screen, x, 50 + i, 200 + 10 * t, 120);
                if (!grab ||
                    !matches(*grab, 0, 0, grab->width, grab->height, root_pattern, x, 50 + i))
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

TEST(ScreenGrabOnX, AServerThatWentAwayIsAnErrorNotTheEndOfTheProcess) {
    std::optional<itest::PrivateServer> server(std::in_place, "640x480x24");
    ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
    // A copy, since name() returns a reference into the server object that reset() destroys.
    const std::string name = server->name();
    auto screen = platform::open_screen(name);
    ASSERT_TRUE(
        gdi_capture_screen_rect(*screen, 0, 0, 64, 64));  // keeps its connection for the next grab
    // The destructor waits for the server process to end, so the next grab cannot still reach it.
    server.reset();
    auto grab = gdi_capture_screen_rect(*screen, 0, 0, 64, 64);
    ASSERT_FALSE(grab);
    // The text names XOpenDisplay, so the failure reported is that of connecting anew, not that of
    // the lost connection.
    EXPECT_EQ(grab.error(),
              "Could not capture the screen (XOpenDisplay): cannot open display \"" + name + "\"");
}

TEST(ScreenGrabOnX, AMissingServerIsAnErrorNamingTheCall) {
    // Opening the screen reports nothing yet; the bad display name shows up in the first call that
    // uses it.
    auto screen = platform::open_screen(":987654");
    auto grab = gdi_capture_screen_rect(*screen, 0, 0, 10, 10);
    ASSERT_FALSE(grab);
    EXPECT_EQ(grab.error(),
              "Could not capture the screen (XOpenDisplay): cannot open display \":987654\"");
    auto bounds = virtual_desktop_bounds(*screen);
    ASSERT_FALSE(bounds);
    // The bounds query gives the bare operation and text, without the sentence that a failed grab
    // puts around them.
    EXPECT_EQ(bounds.error(), "XOpenDisplay: cannot open display \":987654\"");
}

}  // namespace
}  // namespace quillex::capture
