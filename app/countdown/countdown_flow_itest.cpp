// A command-line screenshot with a delay of whole seconds, in the real app
// under the test display: the badge window comes up while the countdown
// runs and the picture is taken only after it; a click on the badge cancels
// the countdown and nothing is captured.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Last: Xlib's macros clash with the names above.
#include "tests/desktop_flow/running_app.hpp"
// clang-format off
#include <X11/extensions/XTest.h>
// clang-format on

namespace quillex::countdown {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct BadgeOnScreen {
    int x = 0, y = 0, width = 0, height = 0;
};

// The app's shown window titled with the badge's cancel text, in either
// language the test display's app may pick.
std::optional<BadgeOnScreen> find_badge(Display* display, pid_t app) {
    for (const testing::ShownWindow& w : testing::shown_client_windows_of(display, app)) {
        const std::string name = testing::window_title(display, w.id);
        if (name == "Cancel countdown" || name == "Geri sayımı iptal et")
            return BadgeOnScreen{w.rect.x, w.rect.y, w.rect.width, w.rect.height};
    }
    return std::nullopt;
}

class CountdownFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under scripts/with-desktop";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const char* folder : {"data", "run", "home", "out"})
            fs::create_directories(dir / folder);
        ::chmod((dir / "run").c_str(), 0700);
        // Start the app and wait until it answers.
        ASSERT_EQ(run_cli({"monitors"}).status, 0);
        app_pid = cli_testing::app_serving(socket_path());
        ASSERT_TRUE(app_pid) << "the app does not serve its socket";
    }
    void TearDown() override {
        if (app_pid) platform::testing::end_program(*app_pid);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (display) XCloseDisplay(display);
    }

    fs::path socket_path() {
        for (const auto& entry : fs::directory_iterator(dir / "run"))
            if (entry.path().filename().string().starts_with("quillex-cli-")) return entry.path();
        return {};
    }

    cli_testing::Outcome run_cli(std::vector<std::string> args) {
        return cli_testing::run_quillex_cli_in(dir.path(), std::move(args), 60s);
    }

    // Runs a delayed screenshot on a thread of its own; `during` runs on
    // this thread once the badge is up.
    struct Shot {
        cli_testing::Outcome outcome;
        Clock::duration took{};
        std::optional<BadgeOnScreen> badge;
        Clock::duration badge_seen_after{};
    };
    Shot delayed_shot(const fs::path& output, std::function<void(const BadgeOnScreen&)> during) {
        Shot shot;
        std::atomic<bool> done{false};
        const auto started = Clock::now();
        std::thread cli([&] {
            shot.outcome = run_cli({"screenshot", "--delay", "3", "--output", output.string()});
            shot.took = Clock::now() - started;
            done = true;
        });
        platform::testing::wait_until(
            [&] {
                shot.badge = find_badge(display, *app_pid);
                return shot.badge.has_value() || done.load();
            },
            20s, 20ms);
        shot.badge_seen_after = Clock::now() - started;
        if (shot.badge && during) during(*shot.badge);
        cli.join();
        return shot;
    }

    Display* display = nullptr;
    platform::testing::ScopedTempDir dir;
    std::optional<pid_t> app_pid;
};

TEST_F(CountdownFlow, ThreeSecondDelayShowsTheBadgeThenCaptures) {
    const fs::path output = dir / "out" / "shot.png";
    std::optional<bool> badge_gone_before_capture;
    const Shot shot = delayed_shot(output, [&](const BadgeOnScreen&) {
        // The badge goes before the picture is taken.
        platform::testing::wait_until(
            [&] { return !find_badge(display, *app_pid) || fs::exists(output); }, 20s, 5ms);
        badge_gone_before_capture = !fs::exists(output);
    });
    ASSERT_EQ(shot.outcome.status, 0) << shot.outcome.out << shot.outcome.err;
    ASSERT_TRUE(shot.badge) << "no badge window came up";
    EXPECT_EQ(shot.badge->width, 124);
    EXPECT_EQ(shot.badge->height, 46);
    EXPECT_LT(shot.badge_seen_after, 3s);
    EXPECT_GE(shot.took, 3s);
    EXPECT_EQ(badge_gone_before_capture, true);
    EXPECT_TRUE(fs::exists(output));
    // The badge sits centred near the top of the screen.
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    EXPECT_NEAR(shot.badge->x + shot.badge->width / 2, screen_width / 2, 2);
    EXPECT_LT(shot.badge->y, 60);
}

TEST_F(CountdownFlow, ClickOnTheBadgeCancelsAndNothingIsCaptured) {
    const fs::path output = dir / "out" / "cancelled.png";
    const Shot shot = delayed_shot(output, [&](const BadgeOnScreen& badge) {
        // The page may still be loading when the window maps: click until
        // the badge goes.
        platform::testing::wait_until(
            [&] {
                XTestFakeMotionEvent(display, -1, badge.x + badge.width / 2,
                                     badge.y + badge.height / 2, CurrentTime);
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                XFlush(display);
                return platform::testing::wait_until([&] { return !find_badge(display, *app_pid); },
                                                     200ms, 10ms);
            },
            10s, 0ms);
    });
    ASSERT_TRUE(shot.badge) << "no badge window came up";
    EXPECT_NE(shot.outcome.status, 0) << shot.outcome.out;
    EXPECT_NE((shot.outcome.out + shot.outcome.err).find("Screenshot cancelled."),
              std::string::npos)
        << shot.outcome.out << shot.outcome.err;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(find_badge(display, *app_pid));
    // The countdown's claim is given back: the next shot works.
    EXPECT_EQ(run_cli({"screenshot", "--output", (dir / "out" / "after.png").string()}).status, 0);
}

}  // namespace
}  // namespace quillex::countdown
