// The recording controls of a real region recording: their window comes up
// beside the recorded area, or where the user last put them for the monitor
// layout, and their Stop button stops the recording.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>

#include "app/recording_overlays/hud_positions.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Last: Xlib's macros clash with the names above.
#include "tests/desktop_flow/running_app.hpp"
// clang-format off
#include <X11/extensions/XTest.h>
// clang-format on

namespace quillex::recording_overlays {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HudFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under scripts/with-desktop";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const char* folder : {"data", "run", "home"}) fs::create_directories(dir / folder);
        ::chmod((dir / "run").c_str(), 0700);
    }
    void TearDown() override {
        (void)run_cli({"record", "stop"});
        (void)run_cli({"record", "discard"});
        if (app_pid) {
            ::kill(*app_pid, SIGTERM);
            platform::testing::wait_until(
                [&] { return ::waitpid(*app_pid, nullptr, WNOHANG) == *app_pid; }, 20s);
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (display) XCloseDisplay(display);
    }
    cli_testing::Outcome run_cli(std::vector<std::string> args) {
        return cli_testing::run_quillex_cli_in(dir.path(), std::move(args), 90s);
    }
    std::optional<testing::ShownWindow> controls() {
        for (const testing::ShownWindow& w : testing::shown_client_windows_of(display, *app_pid)) {
            const std::string name = testing::window_title(display, w.id);
            if (name == "Recording controls" || name == "Kayıt denetimleri") return w;
        }
        return std::nullopt;
    }
    // Records 320 x 240 at 100, 80 and waits for the controls.
    std::optional<testing::ShownWindow> start_and_find_controls() {
        const cli_testing::Outcome started =
            run_cli({"record", "start", "--region", "100,80,320,240"});
        EXPECT_EQ(started.status, 0) << started.out << started.err;
        for (const auto& entry : fs::directory_iterator(dir / "run"))
            if (entry.path().filename().string().starts_with("quillex-cli-"))
                app_pid = cli_testing::app_serving(entry.path());
        if (!app_pid) return std::nullopt;
        std::optional<testing::ShownWindow> hud;
        platform::testing::wait_until([&] { return (hud = controls()).has_value(); }, 20s, 50ms);
        return hud;
    }
    bool recording() {
        auto status = json::parse(run_cli({"record", "status"}).out);
        return status && status->find("recording") && status->find("recording")->as_bool();
    }

    Display* display = nullptr;
    platform::testing::ScopedTempDir dir;
    std::optional<pid_t> app_pid;
};

TEST_F(HudFlow, StopButtonStopsTheRecording) {
    std::optional<testing::ShownWindow> hud = start_and_find_controls();
    ASSERT_TRUE(hud) << "the recording controls did not come up";
    // Beside the recorded area, so the recording does not show them.
    const bool apart = hud->rect.x >= 420 || hud->rect.y >= 320 ||
                       hud->rect.x + hud->rect.width <= 100 || hud->rect.y + hud->rect.height <= 80;
    EXPECT_TRUE(apart) << hud->rect.x << "," << hud->rect.y;
    EXPECT_TRUE(recording());

    // The page may still be loading when the window maps: press Stop, at
    // the right end, until the recording ends.
    const bool stopped = platform::testing::wait_until(
        [&] {
            XTestFakeMotionEvent(display, -1, hud->rect.x + hud->rect.width - 40,
                                 hud->rect.y + hud->rect.height / 2, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
            return platform::testing::wait_until([&] { return !recording(); }, 1s, 100ms);
        },
        30s, 0ms);
    EXPECT_TRUE(stopped);
    // Without a recording the controls go away.
    EXPECT_TRUE(platform::testing::wait_until([&] { return !controls(); }, 10s, 50ms));
}

TEST_F(HudFlow, ControlsComeUpWhereTheUserLastPutThemForThisLayout) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    const std::string layout =
        std::to_string(0) + ",0," + std::to_string(width) + "x" + std::to_string(height) + "@100";
    const fs::path data = dir / "data" / "com.tevran.quillex";
    fs::create_directories(data);
    std::ofstream(data / "recording-controls.json")
        << write_hud_positions({{"another layout", 5, 5}, {layout, 450, 360}});

    std::optional<testing::ShownWindow> hud = start_and_find_controls();
    ASSERT_TRUE(hud) << "the recording controls did not come up";
    EXPECT_EQ(hud->rect.x, 450);
    EXPECT_EQ(hud->rect.y, 360);
}

}  // namespace
}  // namespace quillex::recording_overlays
