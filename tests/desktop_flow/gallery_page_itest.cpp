// The gallery page of the real app: three screenshots taken through
// quillex-cli, each of a window of one pure colour, appear in the main
// window's gallery as three previews of those colours. The previews come
// from the media scheme's cached thumbnails, so the page, the scheme and
// the thumbnail cache are all in the picture.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/desktop_flow/running_app.hpp"

namespace quillex {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::testing::wait_until;
using quillex::testing::grab_screen;
using quillex::testing::Rect;
using quillex::testing::RunningApp;

using Rgb = std::array<int, 3>;
constexpr Rgb kColours[] = {{255, 0, 0}, {0, 200, 0}, {0, 0, 255}};

class GalleryPage : public quillex::testing::DisplayTest {
  protected:
    void TearDown() override {
        for (Window w : colour_windows) XDestroyWindow(display, w);
        DisplayTest::TearDown();
    }

    Window show_colour(Rect area, Rgb colour) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = (static_cast<unsigned long>(colour[0]) << 16) |
                                      (static_cast<unsigned long>(colour[1]) << 8) |
                                      static_cast<unsigned long>(colour[2]);
        const int screen = DefaultScreen(display);
        Window w = XCreateWindow(
            display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
            static_cast<unsigned>(area.height), 0, DefaultDepth(display, screen), InputOutput,
            DefaultVisual(display, screen), CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, w);
        XSync(display, False);
        colour_windows.push_back(w);
        return w;
    }

    // quillex-cli in the app's environment; its exit status, or -1 when it
    // did not end within the deadline.
    int run_cli(const RunningApp& app, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {QUILLEX_PROGRAM_DIR "/quillex-cli",
                                             "--app=" QUILLEX_PROGRAM_DIR "/quillex"});
        std::vector<std::string> environment = app.environment();
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        int status = -1;
        if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<Window> colour_windows;
};

// Pixels of the grab within a small distance of the colour: JPEG previews
// shift pure colours a little, and the page's own colours are far from them.
std::size_t pixels_near(const image::Image& picture, Rgb colour) {
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.row(y) + x * 4;
            if (std::abs(p[0] - colour[0]) < 40 && std::abs(p[1] - colour[1]) < 40 &&
                std::abs(p[2] - colour[2]) < 40)
                ++count;
        }
    return count;
}

TEST_F(GalleryPage, ShowsAPreviewOfEachScreenshotTakenThroughTheCli) {
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    const auto main = quillex::testing::wait_for_main_window(display, app);
    ASSERT_TRUE(main) << "the main window never showed";

    // Three small windows of one colour each, along the bottom of the screen
    // where the main window does not reach.
    const int bottom = DisplayHeight(display, DefaultScreen(display)) - 40;
    for (int i = 0; i < 3; ++i) {
        const Rect area{20 + 60 * i, bottom, 48, 32};
        show_colour(area, kColours[i]);
        ASSERT_EQ(
            run_cli(app, {"screenshot", "--region",
                          fmt::format("{},{},{},{}", area.x + 8, area.y + 8, 32, 16), "--json"}),
            0)
            << "screenshot " << i;
    }
    ASSERT_EQ(app.saved_pictures().size(), 3u);

    // To the gallery: its button is the header's fourth.
    const auto gallery_button =
        quillex::testing::header_button(display, *main, 3, "gallery-header.png");
    ASSERT_TRUE(gallery_button) << "no gallery button in test-artifacts/gallery-header.png";
    quillex::testing::click_at(display, main->rect.x + *gallery_button, main->rect.y + 26);

    image::Image shown;
    const bool all_shown = wait_until(
        [&] {
            shown = grab_screen(display, main->rect, "gallery-page.png").picture;
            for (const Rgb& colour : kColours)
                if (pixels_near(shown, colour) < 2000) return false;
            return true;
        },
        30s);
    for (const Rgb& colour : kColours)
        EXPECT_GE(pixels_near(shown, colour), 2000u)
            << "no preview of " << colour[0] << "," << colour[1] << "," << colour[2]
            << " (see test-artifacts/gallery-page.png)";
    EXPECT_TRUE(all_shown);
    // Each preview was made once and kept for the next load.
    std::size_t cached = 0;
    for (const auto& entry :
         fs::directory_iterator(app.settings_file().parent_path() / "thumbnail-cache"))
        cached += entry.path().extension() == ".thumb";
    EXPECT_EQ(cached, 3u);
    EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace quillex
