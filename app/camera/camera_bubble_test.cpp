/*
 * Checks where the camera bubble is placed and how it opens, closes, reports a lost camera and
 * follows a drag, with a fake desktop in place of real windows. The placement tests run plain
 * functions over tables of numbers. The flow tests need two threads: open() blocks until the page
 * answers, so it runs on a thread of its own while the test thread plays the page, waits for the
 * window and then calls ready() or failed(). What the bubble did is read back from the fake
 * desktop, whose window state the threads share under one mutex.
 */
#include "app/camera/camera_bubble.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <vector>

#include "platform/testing/waiting.hpp"

namespace quillex::camera {
namespace {

using namespace std::chrono_literals;
using encoding::CameraBubbleSettings;
using encoding::CameraCorner;
using encoding::CameraShape;
using encoding::CameraSize;

CameraBubbleSettings bubble(CameraShape shape, CameraSize size, CameraCorner corner) {
    CameraBubbleSettings s;
    s.enabled = true;
    s.shape = shape;
    s.size = size;
    s.corner = corner;
    return s;
}

// Each case gives settings, area, scale and an optional work area. In the first, the circle is 184
// wide with a margin of 16, so x is 1920 - 16 - 184 = 1720 and y is 1080 - 16 - 184 = 880.
TEST(CameraBubbleRect, SizeAndPlacement) {
    using enum CameraShape;
    using enum CameraSize;
    using enum CameraCorner;
    struct Case {
        const char* what;
        CameraBubbleSettings settings;
        BubbleRect area;
        double scale;
        // The part of the monitor that panels leave free. With a panel of 40 the bottom edge is
        // 1040, so y becomes 1040 - 16 - 184 = 840 while x stays at 1720.
        std::optional<BubbleRect> work;
        BubbleRect expected;
    };
    const BubbleRect full{0, 0, 1920, 1080};
    // The margin grows with the scale: 16 at 1.5 is 24. Small areas shrink the bubble: a height of
    // 200 allows 100, and in the 40 by 30 area the size stops at 30 instead of 15. The margin then
    // gives way to the room left, which is (40 - 30) / 2 = 5 across and nothing down.
    const Case cases[] = {
        {"medium circle bottom right",
         bubble(circle, medium, bottom_right),
         full,
         1,
         full,
         {1720, 880, 184, 184}},
        {"a panel of 40 at the bottom",
         bubble(circle, medium, bottom_right),
         full,
         1,
         BubbleRect{0, 0, 1920, 1040},
         {1720, 840, 184, 184}},
        {"rounded large at 1.5",
         bubble(rounded, large, top_left),
         {0, 0, 3840, 2160},
         1.5,
         std::nullopt,
         {24, 24, 512, 384}},
        {"region held to half its height",
         bubble(circle, large, bottom_right),
         {100, 50, 300, 200},
         1,
         std::nullopt,
         {100 + 300 - 16 - 100, 50 + 200 - 16 - 100, 100, 100}},
        {"tiny region takes its floor",
         bubble(circle, small, top_right),
         {10, 20, 40, 30},
         1,
         std::nullopt,
         {10 + 40 - 5 - 30, 20, 30, 30}},
        {"work area too small keeps the area",
         bubble(circle, medium, top_left),
         full,
         1,
         BubbleRect{0, 0, 100, 100},
         {16, 16, 184, 184}},
        {"bad scale counts as 1",
         bubble(circle, small, bottom_left),
         full,
         std::nan(""),
         std::nullopt,
         {16, 1080 - 16 - 128, 128, 128}},
        {"second monitor",
         bubble(circle, medium, top_right),
         {1920, 0, 1280, 1024},
         1,
         BubbleRect{1920, 0, 1280, 1024},
         {1920 + 1280 - 16 - 184, 16, 184, 184}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bubble_rect(c.settings, c.area, c.scale, c.work), c.expected) << c.what;
}

// The offset is added to the rect's own position and the result is held so that the whole rect
// stays inside the bounds.
TEST(CameraBubbleRect, ClampKeepsTheRectInsideAndFlushWithEdges) {
    const BubbleRect bounds{0, 0, 800, 600};
    const BubbleRect r{700, 500, 100, 100};
    // 700 + 500 would be 1200, but a rect 100 wide fits no further right than 800 - 100 = 700, so
    // it stays where it was.
    EXPECT_EQ(clamp_rect_offset(r, 500, 500, bounds), (BubbleRect{700, 500, 100, 100}));
    EXPECT_EQ(clamp_rect_offset(r, -900, -900, bounds), (BubbleRect{0, 0, 100, 100}));
    // An offset that fits is applied as it is: 700 - 50 = 650 and 500 - 20 = 480.
    EXPECT_EQ(clamp_rect_offset(r, -50, -20, bounds), (BubbleRect{650, 480, 100, 100}));
    // One coordinate that is not a number drops the whole offset, so the valid -20 is not applied
    // either.
    EXPECT_EQ(clamp_rect_offset(r, std::nan(""), -20, bounds), r);
    // Larger than its bounds: pinned to their top-left corner.
    EXPECT_EQ(clamp_rect_into({40, 40, 900, 700}, bounds), (BubbleRect{0, 0, 900, 700}));
}

// A desktop that records what the bubble asks of it; the page's answer is
// given from another thread once the window exists, as the real page does.
class FakeDesktop : public BubbleDesktop {
  public:
    std::optional<BubbleRect> work_area_at(double, double) override { return work; }
    std::expected<void, std::string> create_window(std::int32_t x, std::int32_t y, std::uint32_t w,
                                                   std::uint32_t h,
                                                   std::string_view title) override {
        // The opener's thread, the detached jobs and the test thread all reach this object, so the
        // window state is changed and read under the mutex.
        std::lock_guard lock(mutex);
        // A set build_error fails the call before anything is recorded, so no window exists
        // afterwards.
        if (build_error) return std::unexpected(*build_error);
        exists = true;
        created.push_back({double(x), double(y), double(w), double(h)});
        this->title = title;
        return {};
    }
    bool window_exists() override {
        std::lock_guard lock(mutex);
        return exists;
    }
    // The flags and the counter change under one lock, so a test that has seen the new count also
    // sees the window gone.
    void destroy_window() override {
        std::lock_guard lock(mutex);
        exists = false;
        shown = false;
        ++destroyed;
    }
    std::expected<void, std::string> show_window() override {
        std::lock_guard lock(mutex);
        shown = true;
        return {};
    }
    std::expected<void, std::string> move_window(std::int32_t x, std::int32_t y) override {
        std::lock_guard lock(mutex);
        moves.emplace_back(x, y);
        return {};
    }
    std::expected<std::pair<double, double>, std::string> pointer() override {
        std::lock_guard lock(mutex);
        return pointer_at;
    }
    // Takes no lock because the counter is atomic.
    void notify_camera_stopped() override { ++notices; }
    void emit_camera_lost(std::string_view code) override {
        std::lock_guard lock(mutex);
        lost_codes.emplace_back(code);
    }
    void run_detached(std::function<void()> job) override {
        // The future is kept so that a test can wait for the job. Futures from std::async also
        // block when destroyed, so no job outlives this desktop.
        jobs.push_back(std::async(std::launch::async, std::move(job)));
    }
    // Atomic, so a test can end the session without holding the mutex.
    std::optional<bool> recording_session() override { return session.load(); }

    bool is_shown() {
        std::lock_guard lock(mutex);
        return shown;
    }
    std::vector<std::string> codes() {
        std::lock_guard lock(mutex);
        return lost_codes;
    }

    std::mutex mutex;
    std::optional<BubbleRect> work;
    std::optional<std::string> build_error;
    bool exists = false;
    bool shown = false;
    int destroyed = 0;
    std::string title;
    std::vector<BubbleRect> created;
    std::vector<std::pair<std::int32_t, std::int32_t>> moves;
    // The next answer of pointer(): a test sets a position, or an error to make the query fail.
    std::expected<std::pair<double, double>, std::string> pointer_at = std::pair{0.0, 0.0};
    std::atomic<int> notices = 0;
    std::vector<std::string> lost_codes;
    std::vector<std::future<void>> jobs;
    std::atomic<bool> session = true;
};

// Gives each test a fresh desktop and bubble, and the helpers that open the bubble in the
// background and wait for its window.
class CameraBubbleFlow : public ::testing::Test {
  protected:
    // Opens on a thread of its own, as the recording start does.
    std::future<std::expected<void, std::string>> open_async(CameraBubbleSettings s = enabled()) {
        // The settings are captured by value, since the thread may still need them after this
        // function has returned. The future waits for the thread when it is destroyed, so a test
        // that stops early at a failed ASSERT does not leave open() running on a fixture that is
        // gone.
        return std::async(std::launch::async, [this, s] {
            return bubble.open(s, true, {0, 0, 1920, 1080}, 1, "Camera bubble");
        });
    }
    static CameraBubbleSettings enabled() {
        CameraBubbleSettings s;
        s.enabled = true;
        s.device_id = "Mock video device 1";
        return s;
    }
    // Polls, because the window appears on the opener's thread. It returns false after ten
    // seconds, so callers assert on it.
    bool window_up() {
        return platform::testing::wait_until([&] { return desktop.window_exists(); }, 10s, 1ms);
    }

    // Must stay declared before the bubble, which is built from it: members are constructed in
    // this order and destroyed in reverse.
    FakeDesktop desktop;
    // Short timings, because the test without an answer waits for the opener to give up in real
    // time.
    CameraBubble bubble{desktop, BubbleTimings{2s, 20ms, 0ms}};
};

// A bubble that is not wanted counts as success, so the recording can go on without one. open() is
// called on the test thread here, as these cases return without waiting for a page.
TEST_F(CameraBubbleFlow, NotWantedOpensNothing) {
    CameraBubbleSettings off;
    struct Case {
        const char* what;
        CameraBubbleSettings settings;
        bool video;
        BubbleRect area;
    };
    const Case cases[] = {
        {"switched off", off, true, {0, 0, 100, 100}},
        {"audio recording", enabled(), false, {0, 0, 100, 100}},
        {"empty area", enabled(), true, {0, 0, 0, 100}},
        {"area not a number", enabled(), true, {std::nan(""), 0, 100, 100}},
    };
    // All cases share one bubble, so the checks after each one also show that it left no window
    // and no open state for the next.
    for (const Case& c : cases) {
        EXPECT_TRUE(bubble.open(c.settings, c.video, c.area, 1, "x")) << c.what;
        EXPECT_FALSE(desktop.window_exists()) << c.what;
        EXPECT_FALSE(bubble.is_open()) << c.what;
    }
}

// A missing device is written as null rather than left out, and quotes inside a device name are
// escaped.
TEST(CameraBubbleConfig, WritesEveryShapeAndAMissingDevice) {
    struct Case {
        BubbleConfig config;
        std::string_view written;
    };
    const Case cases[] = {
        {{std::nullopt, encoding::CameraShape::rounded, false, "Cam"},
         R"({"device":null,"shape":"rounded","mirror":false,"label":"Cam"})"},
        {{"USB \"Cam\"", encoding::CameraShape::circle, true, ""},
         R"({"device":"USB \"Cam\"","shape":"circle","mirror":true,"label":""})"},
    };
    for (const Case& c : cases) EXPECT_EQ(write_bubble_config(c.config), c.written);
}

TEST_F(CameraBubbleFlow, ReadyShowsTheBubbleAndItsPageReadsItsConfig) {
    // There is no config to hand out before an opening has set one.
    EXPECT_FALSE(bubble.config());
    auto opened = open_async();
    ASSERT_TRUE(window_up());
    ASSERT_TRUE(bubble.config());
    // Only the device was set in the fixture, so the circle and the mirroring come from the
    // defaults of the settings.
    EXPECT_EQ(write_bubble_config(*bubble.config()),
              R"({"device":"Mock video device 1","shape":"circle","mirror":true,)"
              R"("label":"Camera bubble"})");
    bubble.ready();
    bubble.ready();  // a second ready changes nothing
    ASSERT_EQ(opened.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(opened.get());
    EXPECT_TRUE(desktop.is_shown());
    EXPECT_TRUE(bubble.is_open());
    // The default size and corner in a 1920 by 1080 area give the same rect as the first placement
    // case.
    EXPECT_EQ(desktop.created.front(), (BubbleRect{1720, 880, 184, 184}));
    EXPECT_EQ(desktop.title, "Camera bubble");
}

// The bubble is reused from case to case, so this also shows that a failed opening does not block
// the next one.
TEST_F(CameraBubbleFlow, PageFailuresWhileOpeningFailTheStartWithTheirCode) {
    struct Case {
        std::string_view kind;
        std::string_view code;
    };
    const Case cases[] = {
        {"access", "QUILLEX_CAMERA_ACCESS"},  {"notFound", "QUILLEX_CAMERA_NOT_FOUND"},
        {"lost", "QUILLEX_CAMERA_NOT_FOUND"}, {"busy", "QUILLEX_CAMERA_BUSY"},
        {"failed", "QUILLEX_CAMERA_FAILED"},  {"odd", "QUILLEX_CAMERA_FAILED"},
    };
    for (const Case& c : cases) {
        auto opened = open_async();
        ASSERT_TRUE(window_up()) << c.kind;
        // The answer must come after the opening has set its state. A failure reported without
        // that state is ignored, and the opener would go on waiting.
        ASSERT_TRUE(platform::testing::wait_until([&] { return bubble.config().has_value(); }));
        bubble.failed(c.kind);
        ASSERT_EQ(opened.wait_for(10s), std::future_status::ready) << c.kind;
        auto outcome = opened.get();
        ASSERT_FALSE(outcome) << c.kind;
        EXPECT_EQ(outcome.error(), c.code);
        // Closed: no window, no state, not open, and nothing told as lost.
        EXPECT_FALSE(desktop.window_exists()) << c.kind;
        EXPECT_FALSE(bubble.config()) << c.kind;
        EXPECT_FALSE(bubble.is_open()) << c.kind;
    }
    // A failure before ready() is told through the result of open() alone. Sending the lost event
    // or the notice as well would report it twice.
    EXPECT_TRUE(desktop.codes().empty());
    EXPECT_EQ(desktop.notices, 0);
}

// Both calls run on the test thread with no page to answer. The first returns when its wait runs
// out, the second as soon as the window cannot be built, and both give the same general code.
TEST_F(CameraBubbleFlow, NoAnswerOrABuildErrorFails) {
    auto timed_out = bubble.open(enabled(), true, {0, 0, 800, 600}, 1, "x");
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error(), "QUILLEX_CAMERA_FAILED");
    EXPECT_FALSE(desktop.window_exists());
    EXPECT_FALSE(bubble.is_open());

    desktop.build_error = "no display";
    auto unbuilt = bubble.open(enabled(), true, {0, 0, 800, 600}, 1, "x");
    ASSERT_FALSE(unbuilt);
    EXPECT_EQ(unbuilt.error(), "QUILLEX_CAMERA_FAILED");
    EXPECT_FALSE(bubble.is_open());
}

// A timeout gives the same error code as a close, so the code alone cannot tell them apart. The
// one second allowed here, below the fixture's first timing of 2s, shows that the wait was cut
// short.
TEST_F(CameraBubbleFlow, ClosingWhileTheOpenerWaitsEndsItAtOnce) {
    auto opened = open_async();
    ASSERT_TRUE(window_up());
    ASSERT_TRUE(platform::testing::wait_until([&] { return bubble.config().has_value(); }));
    bubble.close_pending();
    ASSERT_EQ(opened.wait_for(1s), std::future_status::ready);
    auto outcome = opened.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "QUILLEX_CAMERA_FAILED");
    EXPECT_FALSE(desktop.window_exists());
}

TEST_F(CameraBubbleFlow, ALostCameraClosesTheBubbleOnceAndTellsEveryone) {
    auto opened = open_async();
    ASSERT_TRUE(window_up());
    ASSERT_TRUE(platform::testing::wait_until([&] { return bubble.config().has_value(); }));
    bubble.ready();
    // get() returns once open() is done, so the failure that follows hits a bubble that is already
    // open and takes the path for a lost camera.
    ASSERT_TRUE(opened.get());

    bubble.failed("lost");
    ASSERT_TRUE(platform::testing::wait_until([&] { return !desktop.codes().empty(); }));
    bubble.failed("busy");  // after the state has gone: nothing
    // The code can show up before the rest of the closing is done. Waiting for the detached jobs
    // makes the checks below final.
    for (auto& job : desktop.jobs) job.wait();
    EXPECT_EQ(desktop.codes(), std::vector<std::string>{"QUILLEX_CAMERA_NOT_FOUND"});
    EXPECT_EQ(desktop.notices, 1);
    EXPECT_FALSE(desktop.window_exists());
    EXPECT_FALSE(bubble.is_open());
}

TEST_F(CameraBubbleFlow, TheRecordingEndingClosesTheBubble) {
    auto opened = open_async();
    ASSERT_TRUE(window_up());
    ASSERT_TRUE(platform::testing::wait_until([&] { return bubble.config().has_value(); }));
    bubble.ready();
    ASSERT_TRUE(opened.get());
    // Must be set before recording_changed(), which is to find the session ended.
    desktop.session = false;
    bubble.recording_changed();
    EXPECT_TRUE(platform::testing::wait_until([&] { return !desktop.window_exists(); }, 10s));
    EXPECT_FALSE(bubble.is_open());
    // The normal end of a recording is not a lost camera, so no code is sent.
    EXPECT_TRUE(desktop.codes().empty());
}

TEST_F(CameraBubbleFlow, ALateCloseOfAnOlderBubbleLeavesTheNewOneAlone) {
    auto first = open_async();
    ASSERT_TRUE(window_up());
    ASSERT_TRUE(platform::testing::wait_until([&] { return bubble.config().has_value(); }));
    bubble.ready();
    ASSERT_TRUE(first.get());
    auto second = open_async();
    // The second opening replaces the first window.
    ASSERT_TRUE(platform::testing::wait_until([&] { return desktop.destroyed >= 1; }));
    // Meaningful only after the wait for the destroyed count: before that, the first window would
    // satisfy it.
    ASSERT_TRUE(window_up());
    // 1 names the first opening, which the second has replaced. A close that ignored the number
    // would take down the new window and fail the second opening.
    bubble.close(1);
    EXPECT_TRUE(desktop.window_exists());
    ASSERT_TRUE(platform::testing::wait_until([&] { return bubble.config().has_value(); }));
    bubble.ready();
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(bubble.config());
}

// The rect starts at 1720, 880 and the drag at pointer 500, 500, so each expected position is the
// start rect plus the pointer's distance from there.
TEST_F(CameraBubbleFlow, DragMovesWithinTheAreaOnly) {
    auto opened = open_async();
    ASSERT_TRUE(window_up());
    ASSERT_TRUE(platform::testing::wait_until([&] { return bubble.config().has_value(); }));
    bubble.ready();
    ASSERT_TRUE(opened.get());

    desktop.pointer_at = std::pair{500.0, 500.0};
    ASSERT_TRUE(bubble.drag("move"));  // before any start: nothing
    EXPECT_TRUE(desktop.moves.empty());
    ASSERT_TRUE(bubble.drag("start"));
    desktop.pointer_at = std::pair{400.0, 300.0};
    ASSERT_TRUE(bubble.drag("move"));
    // The pointer went by -100 and -200, so 1720 becomes 1620 and 880 becomes 680.
    EXPECT_EQ(bubble.rect(), (BubbleRect{1620, 680, 184, 184}));
    desktop.pointer_at = std::pair{5000.0, 5000.0};  // beyond the edge: flush with it
    ASSERT_TRUE(bubble.drag("move"));
    // The margin of 16 counts for the first placement but not for a drag, which may reach the edge
    // itself.
    EXPECT_EQ(bubble.rect(), (BubbleRect{1920 - 184, 1080 - 184, 184, 184}));
    ASSERT_TRUE(bubble.drag("move"));  // unchanged: no second move
    EXPECT_EQ(desktop.moves.size(), 2u);
    desktop.pointer_at = std::pair{400.0, 300.0};  // and back again
    ASSERT_TRUE(bubble.drag("move"));
    // The offset is taken from where the drag started, not from the last position. Counted from
    // the clamped position, the way back from 5000 would have thrown the bubble into the top-left
    // corner.
    EXPECT_EQ(bubble.rect(), (BubbleRect{1620, 680, 184, 184}));
    ASSERT_TRUE(bubble.drag("end"));
    desktop.pointer_at = std::pair{0.0, 0.0};
    ASSERT_TRUE(bubble.drag("move"));
    // The end of the drag makes later moves do nothing. Had it still been active, pointer 0, 0
    // would have moved the bubble to 1220, 380.
    EXPECT_EQ(desktop.moves.back(), (std::pair<std::int32_t, std::int32_t>{1620, 680}));

    desktop.pointer_at = std::unexpected(std::string("no pointer"));
    // An error from the pointer query is passed on with its own text.
    auto failed = bubble.drag("start");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no pointer");
}

}  // namespace
}  // namespace quillex::camera
