// A step capture session in the real app, driven by quillex-cli, with
// clicks made through XTest on a test window of a known colour: each click
// becomes a step whose picture is the monitor as a grab shows it (the
// counter kept out) and whose click point is where the click went; a click
// on the counter, and one while paused, make none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/steps/guide_file.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Xlib's macros clash with the names above: it comes last.
// clang-format off
#include "tests/desktop_flow/running_app.hpp"
#include <X11/extensions/XTest.h>
// clang-format on

namespace quillex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::wait_until;
using testing::Rect;

constexpr Rect kTarget{300, 200, 400, 300};

class StepCaptureFlow : public testing::XTestAppTest {
  protected:
    void TearDown() override {
        if (target_ != 0) XDestroyWindow(display, target_);
        testing::XTestAppTest::TearDown();
    }

    // A plain window of one colour, without the window manager's frame.
    void open_target() {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x2080e0;
        target_ = XCreateWindow(display, DefaultRootWindow(display), kTarget.x, kTarget.y,
                                kTarget.width, kTarget.height, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, target_);
        XSync(display, False);
    }

    void click(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        last_click_ = std::chrono::steady_clock::now();
    }
    // Clicks closer than half a second to the last step are ignored by
    // design; the next one waits for that much time to have passed.
    void after_the_interval() {
        const auto ready = last_click_ + 700ms;
        ASSERT_TRUE(wait_until([&] { return std::chrono::steady_clock::now() >= ready; }, 5s));
    }

    // Each step's grab takes the counter off the screen and shows it
    // again; a click at its place only lands on it once the counter is
    // back under the pointer, as the app sees it.
    bool counter_under_pointer(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        return wait_until(
            [&] {
                const auto pid = app_pid();
                if (!pid) return false;
                Window window = DefaultRootWindow(display);
                for (int depth = 0; depth < 8; ++depth) {
                    Window root = 0, child = 0;
                    int rx = 0, ry = 0, wx = 0, wy = 0;
                    unsigned mask = 0;
                    if (!XQueryPointer(display, window, &root, &child, &rx, &ry, &wx, &wy, &mask) ||
                        child == 0)
                        return false;
                    if (testing::window_pid(display, child) == static_cast<long>(*pid)) return true;
                    window = child;
                }
                return false;
            },
            15s, 50ms);
    }

    json::Value status() { return answer({"step", "status"}); }
    std::int64_t saved() { return status().find("saved")->as_i64().value_or(-1); }
    bool wait_saved(std::int64_t n) {
        return wait_until([&] { return saved() == n; }, 30s, 100ms);
    }

    // The counter window, once it shows.
    std::optional<Rect> wait_for_counter() {
        std::optional<Rect> found;
        wait_until(
            [&] {
                const auto pid = app_pid();
                if (!pid) return false;
                for (const auto& w : testing::shown_client_windows_of(display, *pid))
                    if (w.rect.height < 120 && w.rect.width >= 300) found = w.rect;
                return found.has_value();
            },
            30s, 100ms);
        return found;
    }

    Window target_ = 0;
    std::chrono::steady_clock::time_point last_click_{};
};

TEST_F(StepCaptureFlow, ClicksBecomeStepsWithoutTheCounter) {
    open_target();
    const json::Value started = answer({"step", "start"});
    ASSERT_TRUE(started.find("active")->as_bool()) << json::write_compact(started);
    const std::string id = started.find("guideId")->as_string();
    const fs::path folder = data_folder() / "step-guides" / id;
    EXPECT_TRUE(fs::is_regular_file(folder / "guide.json"));
    const auto counter = wait_for_counter();
    ASSERT_TRUE(counter.has_value());

    click(kTarget.x + 50, kTarget.y + 40);
    ASSERT_TRUE(wait_saved(1));

    // On the counter: no step.
    after_the_interval();
    const int on_counter_x = counter->x + counter->width / 2;
    const int on_counter_y = counter->y + counter->height / 2;
    ASSERT_TRUE(counter_under_pointer(on_counter_x, on_counter_y)) << [&] {
        std::string shown = "counter at " + std::to_string(counter->x) + "," +
                            std::to_string(counter->y) + "; the app shows:";
        if (const auto pid = app_pid())
            for (const auto& w : testing::shown_client_windows_of(display, *pid))
                shown += " " + std::to_string(w.rect.x) + "," + std::to_string(w.rect.y) + " " +
                         std::to_string(w.rect.width) + "x" + std::to_string(w.rect.height);
        return shown;
    }();
    click(on_counter_x, on_counter_y);
    // The app asks where the pointer is when it reads the click: the
    // pointer stays on the counter a while longer than the interval.
    const auto left_at = last_click_ + 1500ms;
    ASSERT_TRUE(wait_until([&] { return std::chrono::steady_clock::now() >= left_at; }, 5s));
    click(kTarget.x + 350, kTarget.y + 260);
    ASSERT_TRUE(wait_saved(2)) << json::write_compact(status());

    // Pause and resume. (A click made while paused is not tested here: the
    // app reads a click when its input thread gets to it, which on a loaded
    // machine can be after a resume sent right behind it; the session's
    // unit tests check that a pause takes the click listener away.)
    EXPECT_TRUE(answer({"step", "pause"}).find("paused")->as_bool());
    EXPECT_FALSE(answer({"step", "resume"}).find("paused")->as_bool());
    after_the_interval();
    click(kTarget.x + 200, kTarget.y + 150);
    ASSERT_TRUE(wait_saved(3));
    EXPECT_EQ(status().find("skipped")->as_i64(), 0);

    const json::Value stopped = answer({"step", "stop"});
    EXPECT_EQ(*stopped.find("guideId"), json::Value(id)) << json::write_compact(stopped);
    EXPECT_FALSE(stopped.find("status")->find("active")->as_bool());

    auto guide = steps::read_step_guide(folder);
    ASSERT_TRUE(guide) << guide.error();
    EXPECT_EQ(guide->state, steps::GuideState::ready);
    ASSERT_EQ(guide->steps.size(), 3u);
    const std::vector<steps::StepClick> clicks{{kTarget.x + 50, kTarget.y + 40},
                                               {kTarget.x + 350, kTarget.y + 260},
                                               {kTarget.x + 200, kTarget.y + 150}};
    for (std::size_t i = 0; i < clicks.size(); ++i) EXPECT_EQ(guide->steps[i].click, clicks[i]);

    // Every picture is the monitor as it shows with the counter gone.
    const Rect screen{0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0)};
    for (const steps::GuideStep& step : guide->steps) {
        std::ifstream in(folder / step.image, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto decoded = image::decode_checked(bytes);
        ASSERT_TRUE(decoded.has_value()) << step.image;
        const image::Image& picture = decoded->image;
        ASSERT_EQ(picture.width, static_cast<std::uint32_t>(screen.width));
        ASSERT_EQ(picture.height, static_cast<std::uint32_t>(screen.height));
        EXPECT_TRUE(wait_until(
            [&] {
                const image::Image grab =
                    testing::grab_screen(display, screen, "steps.png").picture;
                for (std::uint32_t y = 0; y < picture.height; ++y)
                    if (!std::equal(picture.row(y), picture.row(y) + picture.width * 4,
                                    grab.row(y)))
                        return false;
                return true;
            },
            15s, 200ms))
            << step.image;
    }
}

// The counter's buttons: Pause pauses the session and then reads Resume,
// Finish ends it. The counter draws the state it hears of, so its buttons
// only work once it has drawn the running session.
TEST_F(StepCaptureFlow, TheCountersButtonsPauseResumeAndFinish) {
    open_target();
    const json::Value started = answer({"step", "start"});
    ASSERT_TRUE(started.find("active")->as_bool()) << json::write_compact(started);
    const auto counter = wait_for_counter();
    ASSERT_TRUE(counter.has_value());
    // Where the two buttons sit in the counter's row, as parts of its width.
    const auto button = [&](double across) {
        return std::pair{counter->x + static_cast<int>(counter->width * across),
                         counter->y + counter->height / 2};
    };
    // One step, so that Finish has a guide to show.
    click(kTarget.x + 50, kTarget.y + 40);
    ASSERT_TRUE(wait_saved(1));
    after_the_interval();
    const auto toggle = button(312.0 / 430.0);
    const auto finish = button(387.0 / 430.0);
    const auto flag = [&](std::string_view name) {
        const json::Value now = status();
        const json::Value* value = now.find(name);
        return value != nullptr && value->as_bool();
    };
    const auto paused = [&] { return flag("paused"); };

    // A click that comes before the counter can act is lost: click again
    // until the session is paused.
    ASSERT_TRUE(counter_under_pointer(toggle.first, toggle.second));
    ASSERT_TRUE(wait_until(
        [&] {
            if (paused()) return true;
            click(toggle.first, toggle.second);
            return wait_until(paused, 2s, 100ms);
        },
        30s, 100ms))
        << json::write_compact(status());
    EXPECT_EQ(saved(), 1) << "a click on the counter made a step";

    ASSERT_TRUE(counter_under_pointer(toggle.first, toggle.second));
    click(toggle.first, toggle.second);
    EXPECT_TRUE(wait_until([&] { return !paused(); }, 15s, 100ms)) << json::write_compact(status());

    ASSERT_TRUE(counter_under_pointer(finish.first, finish.second));
    click(finish.first, finish.second);
    EXPECT_TRUE(wait_until([&] { return !flag("active"); }, 15s, 100ms))
        << json::write_compact(status());
    // Finish shows the guide the session made.
    EXPECT_TRUE(wait_until(
        [&] {
            const auto pid = app_pid();
            if (!pid) return false;
            return std::ranges::any_of(testing::shown_client_windows_of(display, *pid),
                                       [&](const testing::ShownWindow& w) {
                                           return testing::window_title(display, w.id) ==
                                                  "Step guides";
                                       });
        },
        30s, 100ms));
}

// The counter's grip moves its window with the pointer, and the drag makes
// no step.
TEST_F(StepCaptureFlow, TheCounterMovesByItsGrip) {
    const json::Value started = answer({"step", "start"});
    ASSERT_TRUE(started.find("active")->as_bool()) << json::write_compact(started);
    const auto counter = wait_for_counter();
    ASSERT_TRUE(counter.has_value());
    const int grip_x = counter->x + 15, grip_y = counter->y + counter->height / 2;
    const auto followed = [&] {
        const auto now = wait_for_counter();
        return now && now->x < counter->x - 100 && now->y < counter->y - 150;
    };
    // A press that comes before the page can act is lost (and its release
    // away from the counter is a click like any other): press again, with
    // the counter back under the pointer, until the window follows.
    std::int64_t before = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            if (!counter_under_pointer(grip_x, grip_y)) return false;
            after_the_interval();
            before = saved();
            // The page learns where the pointer is from its moves.
            XTestFakeMotionEvent(display, -1, grip_x + 1, grip_y, CurrentTime);
            XTestFakeMotionEvent(display, -1, grip_x, grip_y, CurrentTime);
            XFlush(display);
            // Pressed and released through xdotool: the page took no press
            // sent through this test's own connection.
            if (std::system("xdotool mousedown 1") != 0) return false;
            int step = 0;
            const bool moved = wait_until(
                [&] {
                    step = std::min(step + 1, 10);
                    XTestFakeMotionEvent(display, -1, grip_x - 20 * step, grip_y - 30 * step,
                                         CurrentTime);
                    XFlush(display);
                    return followed();
                },
                2s, 50ms);
            if (std::system("xdotool mouseup 1") != 0) return false;
            last_click_ = std::chrono::steady_clock::now();
            return moved;
        },
        60s, 100ms))
        << "the counter did not follow its grip";
    // A step would be counted within moments of the release.
    EXPECT_FALSE(wait_until([&] { return saved() != before; }, 2s, 100ms))
        << "the drag made a step";
}
}  // namespace
}  // namespace quillex
