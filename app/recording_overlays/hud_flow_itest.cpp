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
#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "shared/image/limits.hpp"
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
        if (app_pid) platform::testing::end_program(*app_pid);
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

// Pixels of the recorded area's outline colour in `picture`.
int outline_pixels(const image::Image& picture) {
    int found = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.row(y) + x * 4;
            if (p[0] == 0x70 && p[1] == 0xE8 && p[2] == 0x96) ++found;
        }
    return found;
}

TEST_F(HudFlow, TheAreaOutlineStaysOutOfScreenshots) {
    std::optional<testing::ShownWindow> hud = start_and_find_controls();
    ASSERT_TRUE(hud) << "the recording controls did not come up";
    // The frame lies just outside the recorded 320 x 240 at 100, 80.
    const testing::Rect around{90, 70, 340, 260};
    // The pointer over the controls shows the outline; the page may still
    // be loading, so it comes in again until the frame is on the screen.
    const auto hover_until_drawn = [&] {
        return platform::testing::wait_until(
            [&] {
                XTestFakeMotionEvent(display, -1, 5, 5, CurrentTime);
                XTestFakeMotionEvent(display, -1, hud->rect.x + 20,
                                     hud->rect.y + hud->rect.height / 2, CurrentTime);
                XFlush(display);
                return platform::testing::wait_until(
                    [&] {
                        return outline_pixels(
                                   testing::grab_screen(display, around, "hud-outline.png")
                                       .picture) > 100;
                    },
                    2s, 100ms);
            },
            30s, 0ms);
    };
    ASSERT_TRUE(hover_until_drawn()) << "the outline did not come up";

    const fs::path shot = dir / "shot.png";
    const cli_testing::Outcome taken =
        run_cli({"screenshot", "--region", "90,70,340,260", "--output", shot.string()});
    ASSERT_EQ(taken.status, 0) << taken.out << taken.err;
    auto picture = image::read_image_input_file(shot);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(outline_pixels(*picture), 0) << "the screenshot shows the recording's outline";
    // It comes back once the grab is done.
    EXPECT_TRUE(hover_until_drawn());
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
