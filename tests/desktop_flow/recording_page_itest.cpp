// The recording page of the real app, driven with XTest like a user: open
// it from the main window's header, start a full-screen recording of the
// chosen monitor with its Start button, let it run, stop it with the page's
// Stop button, and find the saved file, which FFmpeg reads as a video.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/gui/tray_itest_bus.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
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

class RecordingPage : public quillex::testing::DisplayTest {
  protected:
    // The recording status as the app reports it to quillex-cli.
    std::optional<json::Value> status(const RunningApp& app) {
        return cli(app, {"record", "status"});
    }

    // What quillex-cli answers in JSON for the app, or none when it failed.
    std::optional<json::Value> cli(const RunningApp& app, std::vector<std::string> arguments) {
        platform::SpawnOptions options;
        options.arguments = {"--app=" QUILLEX_PROGRAM_DIR "/quillex", "--json"};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment_mode = platform::EnvironmentMode::replace;
        for (const std::string& line : app.environment()) {
            const auto cut = line.find('=');
            options.environment.emplace_back(line.substr(0, cut), line.substr(cut + 1));
        }
        const auto outcome = cli_testing::run_quillex_cli(std::move(options), 60s);
        if (outcome.status != 0) return std::nullopt;
        auto parsed = json::parse(outcome.out);
        if (!parsed) return std::nullopt;
        if (const json::Value* data = parsed->find("data"); data != nullptr) return *data;
        return std::move(*parsed);
    }
};

// The middle of the page's primary (mint) button in the part of the main
// window from `top` to `bottom` (fractions of its height): the page has one
// such button at a time, Start before a recording and Stop during one. A
// disabled button is drawn faded and does not count.
std::optional<std::pair<int, int>> primary_button(const image::Image& picture, double top,
                                                  double bottom) {
    long sum_x = 0, sum_y = 0, count = 0;
    const auto from = static_cast<std::uint32_t>(picture.height * top);
    const auto to = static_cast<std::uint32_t>(picture.height * bottom);
    for (std::uint32_t y = from; y < to; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.row(y) + x * 4;
            if (p[1] > 170 && p[1] - p[0] > 70 && p[1] - p[2] > 40) {
                sum_x += x;
                sum_y += y;
                ++count;
            }
        }
    if (count < 300) return std::nullopt;
    return std::pair{static_cast<int>(sum_x / count), static_cast<int>(sum_y / count)};
}

// The title (tooltip) of the app's tray icon as the tray host reads it.
std::string tray_title(platform::testing::FakeWatcher& watcher) {
    const auto items = watcher.items();
    return items.empty() ? std::string()
                         : platform::testing::read_item_property(items.back(), "Title");
}

std::vector<fs::path> videos_in(const fs::path& home) {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home, error);
         it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file() && it->path().extension() == ".mp4") found.push_back(it->path());
    return found;
}

// The kinds of the streams FFmpeg finds in the file, one per line.
std::string stream_kinds(const fs::path& file) {
    platform::SpawnOptions options;
    options.program = "/usr/bin/ffprobe";
    options.arguments = {"-v",  "error",   "-show_entries", "stream=codec_type",
                         "-of", "csv=p=0", file.string()};
    auto run = platform::run_captured(options, 60s, {});
    return run ? run->out : std::string();
}

// The framed buttons of the recording controls, counted by their upright
// edges: columns drawn in the buttons' border grey through the middle rows.
int framed_buttons(const image::Image& picture) {
    const std::uint32_t middle = picture.height / 2;
    auto border = [&](std::uint32_t x) {
        for (std::uint32_t y = middle - 8; y <= middle + 8; ++y) {
            const std::uint8_t* p = picture.row(y) + x * 4;
            for (int k = 0; k < 3; ++k)
                if (std::abs(p[k] - 0x42) > 10) return false;
        }
        return true;
    };
    int edges = 0;
    for (std::uint32_t x = 1; x < picture.width; ++x)
        if (border(x) && !border(x - 1)) ++edges;
    return edges / 2;
}

// A region recording without a microphone: its controls show the outline,
// marker, pause, restart and stop buttons and no microphone button, whose
// hidden attribute the icon buttons' own layout used to outweigh.
TEST_F(RecordingPage, TheControlsOfARecordingWithoutAMicrophoneShowNoMicrophoneButton) {
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "FFmpeg is not installed";
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(quillex::testing::wait_for_main_window(display, app))
        << "the main window never showed";
    const auto sources = cli(app, {"record", "sources"});
    ASSERT_TRUE(sources && sources->find("monitors") && sources->find("monitors")->is_array() &&
                !sources->find("monitors")->as_array().empty());
    const json::Value& monitor = sources->find("monitors")->as_array().front();
    const std::string id = json::write_compact(*monitor.find("id"));
    ASSERT_TRUE(
        cli(app, {"record", "start", "--monitor", id, "--region", "0,0,800,500", "--no-audio"}))
        << "the recording did not start";

    // The controls stand beside the recorded area, 52 pixels high.
    std::optional<Rect> controls;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const Rect& r : quillex::testing::shown_windows_of(display, app.pid()))
                if (r.height == 52) controls = r;
            return controls.has_value();
        },
        30s))
        << "the recording controls never showed";
    int buttons = 0;
    wait_until(
        [&] {
            buttons =
                framed_buttons(grab_screen(display, *controls, "recording-controls.png").picture);
            return buttons >= 5;
        },
        15s);
    EXPECT_EQ(buttons, 5) << "see test-artifacts/recording-controls.png";
    EXPECT_TRUE(cli(app, {"record", "stop"}));
}

TEST_F(RecordingPage, RecordsTheChosenScreenFromStartToStop) {
    if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe"))
        GTEST_SKIP() << "FFmpeg is not installed";
    // A tray host, so the tray's view of the recording can be read.
    platform::testing::FakeWatcher watcher;
    ASSERT_TRUE(watcher.owns_name());
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    const auto main = quillex::testing::wait_for_main_window(display, app);
    ASSERT_TRUE(main) << "the main window never showed";

    // The record button is the header's third.
    const auto record_button =
        quillex::testing::header_button(display, *main, 2, "recording-header.png");
    ASSERT_TRUE(record_button) << "no record button in test-artifacts/recording-header.png";

    // Start is enabled once the page has read the status and the sources
    // and chosen a monitor; the click is repeated while the page still
    // shows Start, because a click can land before the page takes input.
    std::optional<std::pair<int, int>> start;
    const bool started = wait_until(
        [&] {
            if (auto s = status(app); s && s->find("recording") &&
                                      s->find("recording")->is_bool() &&
                                      s->find("recording")->as_bool())
                return true;
            const auto page = grab_screen(display, main->rect, "recording-page.png").picture;
            start = primary_button(page, 0.5, 1.0);
            if (start)
                quillex::testing::click_at(display, main->rect.x + start->first,
                                           main->rect.y + start->second);
            else
                quillex::testing::click_at(display, main->rect.x + *record_button,
                                           main->rect.y + 26);
            return false;
        },
        90s);
    ASSERT_TRUE(started) << "the recording never started (see test-artifacts/recording-page.png)";

    // Let it run for two recorded seconds.
    EXPECT_TRUE(wait_until(
        [&] {
            const auto s = status(app);
            const json::Value* elapsed = s ? s->find("elapsedSeconds") : nullptr;
            return elapsed && elapsed->is_number() && elapsed->as_double() >= 2;
        },
        60s))
        << "the recording's time did not advance";
    // With the main window out of the way, the tray still says it records.
    std::string title;
    EXPECT_TRUE(wait_until(
        [&] { return (title = tray_title(watcher)) == "quillex · Recording active"; }, 30s))
        << "the tray icon's title is \"" << title << "\"";

    // Stop sits on the recording card at the top of the page while the
    // recording runs; the recording controls keep to the screen's bottom.
    const bool stopped = wait_until(
        [&] {
            if (auto s = status(app);
                s && s->find("recording") && s->find("recording")->is_bool() &&
                !s->find("recording")->as_bool() && !videos_in(app.root() / "home").empty())
                return true;
            const auto page = grab_screen(display, main->rect, "recording-live.png").picture;
            if (auto stop = primary_button(page, 0.1, 0.6))
                quillex::testing::click_at(display, main->rect.x + stop->first,
                                           main->rect.y + stop->second);
            return false;
        },
        90s);
    ASSERT_TRUE(stopped)
        << "the recording was not stopped and saved (see test-artifacts/recording-live.png)";

    // The saved file gets its quick access card, drawn on the screen.
    std::optional<Rect> card;
    EXPECT_TRUE(wait_until(
        [&] {
            for (const Rect& r : quillex::testing::shown_windows_of(display, app.pid()))
                if (r.width == 224 && r.height < 400) card = r;
            return card.has_value();
        },
        30s))
        << "no quick access card showed for the saved recording";
    if (card) {
        EXPECT_TRUE(wait_until(
            [&] { return grab_screen(display, *card, "recording-saved-card.png").colours > 8; },
            15s))
            << "the card looks blank (see test-artifacts/recording-saved-card.png)";
    }
    // Then the recording's first frame replaces the placeholder glyph: the
    // recorded main window's light page fills much of the picture.
    const auto light_pixels = [&](const Rect& area) {
        const auto picture = grab_screen(display, area, "recording-saved-card.png").picture;
        std::size_t light = 0;
        for (std::uint32_t y = 0; y < picture.height * 3 / 4; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                const std::uint8_t* p = picture.row(y) + x * 4;
                if (p[0] > 180 && p[1] > 180 && p[2] > 180) ++light;
            }
        return light;
    };
    if (card) {
        EXPECT_TRUE(wait_until([&] { return light_pixels(*card) > 2000; }, 30s))
            << "the card kept its placeholder (see test-artifacts/recording-saved-card.png)";
    }
    EXPECT_TRUE(wait_until(
        [&] { return (title = tray_title(watcher)) == "quillex - Screen capture"; }, 30s))
        << "after the recording the tray icon's title is \"" << title << "\"";

    const auto saved = videos_in(app.root() / "home");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(stream_kinds(saved.front()).find("video"), std::string::npos) << saved.front();
    EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace quillex
