// A recording made from the front end's pages alone: the region picker
// opens over the monitor, an area dragged with XTest comes back to the
// caller, the recording of that area shows the recording controls, whose
// time advances; dragging the controls moves them and saves the place, and
// their Stop button ends the recording, which is saved at the area's size.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/capture/capture_session.hpp"
#include "app/config/assets.hpp"
#include "app/recording_overlays/hud_positions.hpp"
#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/hud_link.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/window_events.hpp"
#include "platform/testing/main_loop_spin.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/process.hpp"
#include "quillex/platform/screen.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "app/capture/screen_grab_itest_support.hpp"
#undef None
#undef Bool
#undef Status

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::testing::spin_until;

class RegionRecordingFlow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
    }

    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under scripts/with-desktop";
        shown_before_ = shown_windows_of_this_process();
        AppEnvironment environment{
            [this]() -> std::expected<fs::path, std::string> { return data_.path(); },
            []() -> platform::IoResult<fs::path> { return fs::path("/opt/quillex/quillex"); },
        };
        app_ = std::make_unique<App>(std::move(environment), std::vector<std::string>{"quillex"});
        settings::Settings settings = app_->state().settings.snapshot();
        settings.recording_directory = out_.path().string();
        settings.recording_countdown = 0;
        app_->state().settings.replace(settings);
        app_->state().history.load_history();

        platform::WebHostOptions options;
        options.app_pages = config::make_app_pages_handler();
        options.bridge = make_bridge_handler(*app_);
        options.window_events = [this](platform::WindowEvent& event) {
            handle_window_event(*app_, event);
        };
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        app_->set_web(std::move(*web));
    }

    void TearDown() override {
        if (app_) {
            if (recording()) (void)call("stop_recording");
            if (app_->web())
                for (const auto& label : app_->web()->window_labels())
                    (void)app_->web()->close(label);
            spin_until([&] { return !app_->web() || app_->web()->window_labels().empty(); }, 10s);
            app_->set_web(nullptr);
            app_.reset();
            // GTK sends the windows' destruction when its loop next turns; a
            // picker left on the screen would cover the next test's windows,
            // which then never get an Expose.
            EXPECT_TRUE(spin_until(
                [&] {
                    return std::ranges::includes(shown_before_, shown_windows_of_this_process());
                },
                15s))
                << "a window of the app stayed over the screen: "
                << window_names(shown_windows_of_this_process());
        }
        if (display) XCloseDisplay(display);
    }

    // Shown windows of this test program that cover the whole screen, those
    // of earlier tests included: such a window hides every window below it.
    std::set<Window> shown_windows_of_this_process() {
        const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
        const long self = getpid();
        std::set<Window> found;
        const auto walk = [&](auto&& walk, Window window, int depth) -> void {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(display, children[i], &attributes) ||
                    attributes.map_state != IsViewable)
                    continue;
                const bool covers = attributes.width >= DisplayWidth(display, 0) &&
                                    attributes.height >= DisplayHeight(display, 0);
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL,
                                       &type, &format, &items, &after, &data) == Success &&
                    data != nullptr) {
                    if (items == 1 && covers && *reinterpret_cast<const long*>(data) == self)
                        found.insert(children[i]);
                    XFree(data);
                }
                if (depth < 1) walk(walk, children[i], depth + 1);
            }
            if (children != nullptr) XFree(children);
        };
        walk(walk, DefaultRootWindow(display), 0);
        return found;
    }
    std::string window_names(const std::set<Window>& windows) {
        std::string names;
        for (Window w : windows) {
            if (shown_before_.contains(w)) continue;
            char* name = nullptr;
            XFetchName(display, w, &name);
            names += std::to_string(w) + " \"" + (name ? name : "") + "\" ";
            if (name) XFree(name);
        }
        return names;
    }
    std::set<Window> shown_before_;

    // Whether a shown window of this test program has the title `name`.
    bool titled(const std::string& name) {
        const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
        const long self = getpid();
        bool found = false;
        const auto walk = [&](auto&& walk, Window window, int depth) -> void {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
            for (unsigned i = 0; i < count && !found; ++i) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                bool ours = false;
                if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL,
                                       &type, &format, &items, &after, &data) == Success &&
                    data != nullptr) {
                    ours = items == 1 && *reinterpret_cast<const long*>(data) == self;
                    XFree(data);
                }
                if (ours) {
                    char* title = nullptr;
                    XFetchName(display, children[i], &title);
                    found = title != nullptr && name == title;
                    if (title) XFree(title);
                }
                if (depth < 1) walk(walk, children[i], depth + 1);
            }
            if (children != nullptr) XFree(children);
        };
        walk(walk, DefaultRootWindow(display), 0);
        return found;
    }

    // Starts a command as the window `label` would; the answer arrives
    // while the test turns the main loop.
    std::shared_ptr<std::promise<Answer>> start(std::string command, json::Value arguments,
                                                std::string label = "main") {
        auto promise = std::make_shared<std::promise<Answer>>();
        EXPECT_TRUE(invoke_dispatch(
            *app_, Call::with_arguments(std::move(command), std::move(arguments), std::move(label)),
            [promise](Answer answer) { promise->set_value(std::move(answer)); }));
        return promise;
    }
    std::optional<Answer> wait(std::future<Answer>& answer, std::chrono::milliseconds limit) {
        if (!spin_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, limit))
            return std::nullopt;
        return answer.get();
    }
    std::optional<Answer> call(std::string command, json::Value arguments = json::Object{},
                               std::string label = "main") {
        auto future =
            start(std::move(command), std::move(arguments), std::move(label))->get_future();
        return wait(future, 30s);
    }

    bool recording() {
        auto status = app_recorder(*app_).status(false);
        return status && status->recording;
    }
    bool visible(std::string_view label) {
        auto shown = app_->web()->is_visible(label);
        return shown && *shown;
    }
    std::optional<platform::ScreenRect> outer(std::string_view label) {
        auto bounds = app_->web()->bounds(label);
        if (!bounds) return std::nullopt;
        return bounds->outer;
    }

    void pointer_to(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    }
    void click(int x, int y) {
        pointer_to(x, y);
        button(true);
        button(false);
    }
    // A press, a drag in steps with the loop turning, a release.
    void drag(int x0, int y0, int x1, int y1) {
        pointer_to(x0, y0);
        button(true);
        for (int i = 1; i <= 8; ++i) {
            pointer_to(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
            platform::testing::spin_for(20ms);
        }
        button(false);
    }

    Display* display = nullptr;
    platform::testing::ScopedTempDir data_;
    platform::testing::ScopedTempDir out_;
    std::unique_ptr<App> app_;
};

TEST_F(RegionRecordingFlow, AreaPickedOnThePageIsRecordedAndStoppedFromTheControls) {
    auto monitors = platform::system_screen().monitors();
    ASSERT_TRUE(monitors && !monitors->empty());
    const platform::Monitor monitor = monitors->front();

    // The picker: the area dragged on its page comes back to the caller.
    auto picked_promise = start("open_recording_region", json::Object{{"monitorId", monitor.id}});
    std::future<Answer> picked = picked_promise->get_future();
    ASSERT_TRUE(
        spin_until([&] { return app_->web()->has_window("region") && visible("region"); }, 20s))
        << "the picker window did not come up";
    // It covers the monitor.
    EXPECT_TRUE(spin_until(
        [&] {
            auto picker = outer("region");
            return picker && picker->x == monitor.x && picker->y == monitor.y &&
                   picker->width == monitor.width && picker->height == monitor.height;
        },
        10s));
    // The page may still be loading: drag and confirm until it answers.
    std::optional<Answer> region;
    ASSERT_TRUE(spin_until(
        [&] {
            drag(monitor.x + 200, monitor.y + 150, monitor.x + 841, monitor.y + 511);
            // A double-click inside the area uses it.
            click(monitor.x + 500, monitor.y + 300);
            click(monitor.x + 500, monitor.y + 300);
            region = wait(picked, 1s);
            return region.has_value();
        },
        60s))
        << "the picker never answered";
    ASSERT_TRUE(region->ok()) << region->data;
    // 641 x 361 dragged: the picker keeps sizes even.
    EXPECT_EQ(region->data, R"({"x":200,"y":150,"width":640,"height":360})");
    EXPECT_TRUE(spin_until([&] { return !app_->web()->has_window("region"); }, 10s));

    // The recording of that area and its controls.
    auto parsed = json::parse(region->data);
    ASSERT_TRUE(parsed);
    json::Object options{{"mode", "video"}, {"monitorId", monitor.id}, {"region", *parsed}};
    const auto started = call("start_recording", json::Object{{"options", json::Value(options)}});
    ASSERT_TRUE(started && started->ok()) << (started ? started->data : "no answer");
    ASSERT_TRUE(spin_until([&] { return visible("recording-hud"); }, 30s))
        << "the recording controls did not come up";

    // The controls' time advances: the state their page reads.
    auto elapsed = [&]() -> std::int64_t {
        auto state = call("recording_hud_state", json::Object{}, "recording-hud");
        if (!state || !state->ok()) return -1;
        auto v = json::parse(state->data);
        if (!v || v->is_null()) return -1;
        return v->find("elapsedMillis")->as_i64().value_or(-1);
    };
    const std::int64_t first = elapsed();
    EXPECT_GE(first, 0);
    EXPECT_TRUE(spin_until([&] { return elapsed() >= first + 1000; }, 30s)) << "time stood still";

    // Dragging the strip (not a button) moves the controls with the pointer.
    auto hud = outer("recording-hud");
    ASSERT_TRUE(hud);
    const int grab_x = hud->x + 30, grab_y = hud->y + int(hud->height) / 2;
    pointer_to(grab_x, grab_y);
    button(true);
    // The drag is live once the window follows a small nudge.
    int nudge = 0;
    ASSERT_TRUE(spin_until(
        [&] {
            pointer_to(grab_x + (++nudge % 20), grab_y);
            return spin_until(
                [&] {
                    auto now = outer("recording-hud");
                    return now && now->x != hud->x;
                },
                100ms);
        },
        30s))
        << "the controls did not follow the pointer";
    const auto live = outer("recording-hud");
    int px = 0, py = 0;
    {
        Window root, child;
        int wx, wy;
        unsigned mask;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &px, &py, &wx, &wy,
                      &mask);
    }
    pointer_to(px - 300, py - 200);
    const platform::ScreenPoint target{live->x - 300, live->y - 200};
    EXPECT_TRUE(spin_until(
        [&] {
            auto now = outer("recording-hud");
            return now && now->x == target.x && now->y == target.y;
        },
        10s));
    button(false);
    // Where the user put them is remembered for this monitor layout.
    const fs::path saved_file = data_.path() / recording_overlays::kHudPositionsFile;
    EXPECT_TRUE(spin_until(
        [&] {
            auto list = recording_overlays::load_hud_positions(data_.path());
            return list && !list->empty() && list->front().x == target.x &&
                   list->front().y == target.y;
        },
        10s))
        << saved_file;

    // Stop, at the strip's right end, ends the recording.
    hud = outer("recording-hud");
    ASSERT_TRUE(hud);
    ASSERT_TRUE(spin_until(
        [&] {
            pointer_to(hud->x + int(hud->width) - 40, hud->y + int(hud->height) / 2);
            button(true);
            button(false);
            return spin_until([&] { return !recording(); }, 1s);
        },
        30s))
        << "Stop did not stop the recording";

    // The saved file: a video of the picked area's size.
    std::optional<fs::path> video;
    ASSERT_TRUE(spin_until(
        [&] {
            for (const auto& entry : fs::directory_iterator(out_.path()))
                if (entry.path().extension() == ".mp4") video = entry.path();
            return video.has_value();
        },
        60s))
        << "no recording in " << out_.path();
    platform::SpawnOptions probe;
    probe.program = "/usr/bin/ffprobe";
    probe.arguments = {"-v",  "error",         "-select_streams",
                       "v:0", "-show_entries", "stream=width,height",
                       "-of", "csv=p=0",       video->string()};
    auto probed = platform::run_captured(probe, 30s);
    ASSERT_TRUE(probed && probed->exit.success());
    EXPECT_EQ(probed->out, "640,360\n");
}

// Each `recording-changed` is sent once the controls' state is the new one:
// a window that asks for it on the event reads what the recorder holds, at
// the start, through a pause and a resume, and at the stop. A language
// change then words the controls again, their window's title too.
TEST_F(RegionRecordingFlow, TheControlsHoldTheNewStateWhenTheChangeIsSentAndFollowTheLanguage) {
    auto monitors = platform::system_screen().monitors();
    ASSERT_TRUE(monitors && !monitors->empty());
    const platform::Monitor monitor = monitors->front();

    // Shared with the sink, which the app keeps.
    struct Seen {
        std::atomic<bool> listening{true};
        std::mutex lock;
        std::vector<std::string> mismatches;
        int changes = 0;
    };
    auto seen = std::make_shared<Seen>();
    App* app = app_.get();
    app_->set_event_sink([seen, app](std::string_view event, std::string_view) {
        if (event != "recording-changed" || !seen->listening) return;
        Call ask;
        ask.command = "recording_hud_state";
        ask.window_label = std::string(recording_overlays::kHudLabel);
        const auto shown = cmd_recording_hud_state(*app, ask);
        auto status = app_recorder(*app).status(false);
        if (!shown || !status) return;
        const auto phase = hud_phase_of(*status);
        const std::string held =
            *shown ? std::string(recording_overlays::hud_phase_json((*shown)->phase)) : "none";
        const std::string recorded =
            phase ? std::string(recording_overlays::hud_phase_json(*phase)) : "none";
        std::lock_guard lock(seen->lock);
        ++seen->changes;
        if (held != recorded) seen->mismatches.push_back(held + " told as " + recorded);
    });

    json::Object options{
        {"mode", "video"},
        {"monitorId", monitor.id},
        {"region", json::Object{{"x", 100}, {"y", 80}, {"width", 320}, {"height", 240}}}};
    const auto started = call("start_recording", json::Object{{"options", json::Value(options)}});
    ASSERT_TRUE(started && started->ok()) << (started ? started->data : "no answer");
    ASSERT_TRUE(spin_until([&] { return visible("recording-hud"); }, 30s))
        << "the recording controls did not come up";
    const auto paused = call("pause_recording");
    ASSERT_TRUE(paused && paused->ok()) << (paused ? paused->data : "no answer");
    const auto resumed = call("resume_recording");
    ASSERT_TRUE(resumed && resumed->ok()) << (resumed ? resumed->data : "no answer");
    {
        std::lock_guard lock(seen->lock);
        EXPECT_GE(seen->changes, 5);
        EXPECT_TRUE(seen->mismatches.empty()) << seen->mismatches.front();
    }

    // The title in the language of the settings, then in the new one.
    const std::string english(i18n::native_text("en", 168));
    const std::string german(i18n::native_text("de-DE", 168));
    ASSERT_NE(english, german);
    EXPECT_TRUE(spin_until([&] { return titled(english); }, 10s));
    const auto loaded = call("get_settings");
    ASSERT_TRUE(loaded && loaded->ok());
    auto record = json::parse(loaded->data);
    ASSERT_TRUE(record) << loaded->data;
    (*record)["language"] = "de-DE";
    const auto saved = call("save_settings", json::Object{{"settings", *record}});
    ASSERT_TRUE(saved && saved->ok()) << (saved ? saved->data : "no answer");
    EXPECT_TRUE(spin_until([&] { return titled(german); }, 10s))
        << "the controls' window kept its title";

    const auto stopped = call("stop_recording");
    ASSERT_TRUE(stopped && stopped->ok()) << (stopped ? stopped->data : "no answer");
    EXPECT_TRUE(spin_until(
        [&] {
            auto status = app_recorder(*app_).status(false);
            return status && !status->recording && !status->transition;
        },
        60s));
    seen->listening = false;
    std::lock_guard lock(seen->lock);
    EXPECT_TRUE(seen->mismatches.empty()) << seen->mismatches.front();
}

// Whatever ends the picker answers its caller once: a cancel and a window
// closed without an answer both give null; a second picker is refused
// while one is open; other windows cannot finish it.
TEST_F(RegionRecordingFlow, PickerAnswersOnceHoweverItEnds) {
    auto monitors = platform::system_screen().monitors();
    ASSERT_TRUE(monitors && !monitors->empty());
    const std::uint32_t id = monitors->front().id;

    EXPECT_EQ(call("open_recording_region", json::Object{{"monitorId", 0xfffffff0u}})->data,
              "No display found.");
    EXPECT_EQ(call("recording_region_preview")->data, "Invalid window.");

    auto first = start("open_recording_region", json::Object{{"monitorId", id}})->get_future();
    ASSERT_TRUE(spin_until([&] { return app_->web()->has_window("region"); }, 20s));
    EXPECT_EQ(call("open_recording_region", json::Object{{"monitorId", id}})->data,
              "The area selection is already open.");
    EXPECT_EQ(call("finish_recording_region", json::Object{{"region", nullptr}})->data,
              "Invalid window.");
    EXPECT_TRUE(app_->web()->has_window("region")) << "a refused finish leaves the picker open";
    // The picture of the monitor the picker covers, for desktops where it
    // cannot be see-through.
    EXPECT_TRUE(call("recording_region_preview", json::Object{}, "region")
                    ->data.starts_with(R"("data:image/jpeg;base64,)"));
    // A region given as four numbers, the other form the reader takes.
    auto finished = call("finish_recording_region",
                         json::Object{{"region", json::Array{10, 20, 300, 200}}}, "region");
    ASSERT_TRUE(finished && finished->ok()) << finished->data;
    auto answer = wait(first, 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, R"({"x":10,"y":20,"width":300,"height":200})");

    // Closed by other means: null.
    auto second = start("open_recording_region", json::Object{{"monitorId", id}})->get_future();
    // Once it has the focus, the picker is open and its caller waits.
    ASSERT_TRUE(spin_until(
        [&] {
            auto focused = app_->web()->is_focused("region");
            return focused && *focused;
        },
        20s));
    ASSERT_TRUE(app_->web()->close("region"));
    answer = wait(second, 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, "null");
}

// A screenshot whose selection is still being prepared keeps the picker
// closed, as an open selection does; once it is over the picker opens.
TEST_F(RegionRecordingFlow, PickerWaitsForAScreenshotBeingStarted) {
    auto monitors = platform::system_screen().monitors();
    ASSERT_TRUE(monitors && !monitors->empty());
    const std::uint32_t id = monitors->front().id;
    capture::CaptureState& flow = app_capture_system(*app_).state;

    flow.start_in_progress.store(true);
    EXPECT_EQ(call("open_recording_region", json::Object{{"monitorId", id}})->data,
              "Finish the screenshot selection first.");
    EXPECT_FALSE(app_->web()->has_window("region"));

    flow.start_in_progress.store(false);
    auto opened = start("open_recording_region", json::Object{{"monitorId", id}})->get_future();
    // Once it has the focus, the picker is open and its caller waits.
    ASSERT_TRUE(spin_until(
        [&] {
            auto focused = app_->web()->is_focused("region");
            return focused && *focused;
        },
        20s));
    auto finished = call("finish_recording_region", json::Object{{"region", nullptr}}, "region");
    ASSERT_TRUE(finished && finished->ok()) << finished->data;
    auto answer = wait(opened, 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, "null");
}

// The window list of the recording page: another program's window with
// its name, title and rectangle on the desktop. (Minimized windows are left
// out by the window list itself, whose tests iconify a real window.)
TEST_F(RegionRecordingFlow, WindowListOffersShownWindowsOfOtherPrograms) {
    capture::itest::TestWindowProcess window({.width = 300, .height = 180});
    ASSERT_TRUE(window.id()) << "the test window did not show";
    const auto find = [&]() -> std::optional<json::Value> {
        auto answer = call("recording_windows");
        EXPECT_TRUE(answer && answer->ok()) << (answer ? answer->data : "no answer");
        if (!answer || !answer->ok()) return std::nullopt;
        auto listed = json::parse(answer->data);
        EXPECT_TRUE(listed && listed->is_array()) << answer->data;
        if (!listed || !listed->is_array()) return std::nullopt;
        for (const json::Value& w : listed->as_array())
            if (w.find("id") && w.find("id")->as_u64() == *window.id()) return w;
        return std::nullopt;
    };
    const auto listed = find();
    ASSERT_TRUE(listed) << "window " << *window.id() << " is not offered";
    EXPECT_EQ(listed->find("appName")->as_string(), "QuillexItest");
    EXPECT_EQ(listed->find("title")->as_string(), "Quillex test window \xc3\xbc");
    const json::Value& rect = *listed->find("rect");
    EXPECT_GE(*rect.find("width")->as_u64(), 300u) << "the frame holds the client area";
    EXPECT_GE(*rect.find("height")->as_u64(), 180u);
    EXPECT_FALSE(listed->find("minimized"));
}

}  // namespace
}  // namespace quillex::shell
