// The camera bubble in the real app: a region recording with the camera on
// opens the bubble in the area's corner on WebKit's mock camera; it stays on
// the screen and in screenshots; it goes with the recording. Without
// the camera the start fails with the not-found text and leaves nothing
// behind, and the next start works.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <optional>
#include <thread>

#include "app/encoding/recording_options.hpp"
#include "app/settings/settings.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Last: Xlib's macros clash with the names above.
#include "tests/desktop_flow/running_app.hpp"

namespace quillex::camera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The recorded area and where a medium circle sits in it: 180 pixels (half
// the area's height), 16 pixels in from its bottom-right corner.
constexpr int kAreaX = 40, kAreaY = 40, kAreaW = 480, kAreaH = 360;
constexpr int kBubble = 180;
constexpr int kBubbleX = kAreaX + kAreaW - 16 - kBubble, kBubbleY = kAreaY + kAreaH - 16 - kBubble;

class CameraBubbleApp : public cli_testing::CliAppTest {
  protected:
    void SetUp() override {
        CliAppTest::SetUp();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under scripts/with-desktop";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        settings::Settings values = settings::default_settings();
        for (const auto& [name, device] : {std::pair{"Camera", "Mock video device 1"},
                                           std::pair{"Gone", "A camera that is not there"}}) {
            encoding::Profile profile;
            profile.name = name;
            profile.options.mode = "video";
            profile.options.camera.enabled = true;
            profile.options.camera.device_id = device;
            profile.options.destination = upload_profiles::ImageDestination::ask;
            values.recording_profiles.items.push_back(profile);
        }
        fs::create_directories(data_folder());
        ASSERT_TRUE(platform::write_file_atomic(data_folder() / "settings.json",
                                                settings::serialize_settings(values)));
    }
    void TearDown() override {
        (void)run_cli({"record", "stop"});
        (void)run_cli({"record", "discard"});
        CliAppTest::TearDown();
        if (display) XCloseDisplay(display);
    }
    // A started app keeps the environment of the call that started it.
    cli_testing::Outcome run_cli(std::vector<std::string> args) {
        std::vector<std::pair<std::string, std::string>> environment;
        if (mock_cameras) environment.emplace_back("QUILLEX_TEST_MOCK_CAMERAS", "1");
        return app.run_cli(std::move(args), 90s, std::move(environment));
    }
    cli_testing::Outcome start(const std::string& profile) {
        return run_cli({"record", "start", "--profile", profile, "--region",
                        fmt::format("{},{},{},{}", kAreaX, kAreaY, kAreaW, kAreaH)});
    }
    std::optional<testing::ShownWindow> bubble_window() {
        auto pid = app_pid();
        if (!pid) return std::nullopt;
        for (const testing::ShownWindow& w : testing::shown_client_windows_of(display, *pid))
            if (testing::window_title(display, w.id) == "Camera bubble") return w;
        return std::nullopt;
    }
    bool recording() {
        auto status = json::parse(run_cli({"record", "status"}).out);
        return status && status->find("recording") && status->find("recording")->as_bool();
    }
    // How many of 36 points just inside the bubble's round edge are the
    // white of its border.
    static int white_ring_points(const image::Image& picture, int left, int top) {
        int white = 0;
        const double r = kBubble / 2.0, cx = left + r, cy = top + r;
        for (int i = 0; i < 36; ++i) {
            const double a = i * std::numbers::pi / 18;
            const auto x = static_cast<std::uint32_t>(std::lround(cx + (r - 1.5) * std::cos(a)));
            const auto y = static_cast<std::uint32_t>(std::lround(cy + (r - 1.5) * std::sin(a)));
            if (x >= picture.width || y >= picture.height) continue;
            const std::uint8_t* p = picture.row(y) + x * 4;
            if (p[0] >= 190 && p[1] >= 190 && p[2] >= 190) ++white;
        }
        return white;
    }

    Display* display = nullptr;
    bool mock_cameras = true;
};

TEST_F(CameraBubbleApp, BubbleShowsOnScreenAndInScreenshotsAndGoesWithTheRecording) {
    const cli_testing::Outcome started = start("Camera");
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    std::optional<testing::ShownWindow> bubble;
    ASSERT_TRUE(platform::testing::wait_until(
        [&] { return (bubble = bubble_window()).has_value(); }, 20s, 50ms));
    EXPECT_EQ(bubble->rect.x, kBubbleX);
    EXPECT_EQ(bubble->rect.y, kBubbleY);
    EXPECT_EQ(bubble->rect.width, kBubble);
    EXPECT_EQ(bubble->rect.height, kBubble);

    // On the screen, which the recording grabs, its white ring shows.
    const testing::Rect area{kBubbleX, kBubbleY, kBubble, kBubble};
    int on_screen = 0;
    EXPECT_TRUE(platform::testing::wait_until(
        [&] {
            on_screen = white_ring_points(
                testing::grab_screen(display, area, "camera-bubble-screen.png").picture, 0, 0);
            return on_screen >= 24;
        },
        20s, 100ms))
        << on_screen;

    // The bubble is no window our grabs take off the screen: a screenshot of
    // the same place shows it, and it stays mapped all the while, so the
    // recording's frames of that moment keep it too.
    std::atomic<bool> taking{true};
    std::atomic<bool> left_screen{false};
    std::thread watch([&] {
        Display* own = XOpenDisplay(nullptr);
        if (own == nullptr) return;
        while (taking) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(own, bubble->id, &attributes) ||
                attributes.map_state != IsViewable)
                left_screen = true;
            std::this_thread::sleep_for(5ms);
        }
        XCloseDisplay(own);
    });
    const fs::path shot = dir / "shot.png";
    const cli_testing::Outcome taken = run_cli(
        {"screenshot", "--region", fmt::format("{},{},{},{}", kBubbleX, kBubbleY, kBubble, kBubble),
         "--output", shot.string()});
    taking = false;
    watch.join();
    ASSERT_EQ(taken.status, 0) << taken.out << taken.err;
    auto picture = image::read_image_input_file(shot);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_GE(white_ring_points(*picture, 0, 0), 24);
    EXPECT_FALSE(left_screen) << "the bubble was taken off the screen for the screenshot";

    // The recording ends: the bubble goes.
    const cli_testing::Outcome stopped = run_cli({"record", "stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.out << stopped.err;
    EXPECT_TRUE(platform::testing::wait_until([&] { return !bubble_window(); }, 10s, 50ms));
}

TEST_F(CameraBubbleApp, MissingCameraFailsTheStartAndTheNextStartWorks) {
    struct Case {
        const char* what;
        bool mock;
        const char* profile;
    };
    // No camera on the machine at all, and a named camera that is not there.
    const Case cases[] = {{"no camera", false, "Camera"}, {"unknown camera", true, "Gone"}};
    for (const Case& c : cases) {
        mock_cameras = c.mock;
        const auto began = std::chrono::steady_clock::now();
        const cli_testing::Outcome refused = start(c.profile);
        EXPECT_NE(refused.status, 0) << c.what;
        EXPECT_NE((refused.out + refused.err)
                      .find("No camera found. Connect a camera or choose another one."),
                  std::string::npos)
            << c.what << ": " << refused.out << refused.err;
        // The page's answer ends the wait, well before the opener's limit.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 9s) << c.what;
        EXPECT_FALSE(recording()) << c.what;
        EXPECT_FALSE(bubble_window()) << c.what;
        // The app keeps the environment it started with: end it for the next case.
        if (!c.mock) {
            ASSERT_TRUE(app.stop_app());
        }
    }
    // Nothing of the failed opening is left in the way.
    const cli_testing::Outcome started = start("Camera");
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    EXPECT_TRUE(platform::testing::wait_until([&] { return bubble_window().has_value(); }, 20s));
    EXPECT_TRUE(recording());
}

}  // namespace
}  // namespace quillex::camera
