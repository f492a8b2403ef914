// An in-memory app for the capture session's unit tests: windows as plain
// records, events and notifications recorded, work run at once on the
// calling thread, timers held until a test fires them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_session.hpp"
#include "platform/testing/fake_clock.hpp"
#include "platform/testing/fake_screen.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::capture::testing {

// The host's record of one window. The window calls of TestHost read and change these fields, so a
// test can prepare a state beforehand and inspect it afterwards.
struct FakeWindow {
    bool visible = false;
    platform::ScreenRect client;
    // Changed by tests alone: focus_window() writes a log entry and leaves this flag as it was.
    bool focused = false;
    // Added to the client area the window manager gives, to show misplacement.
    std::int32_t drift_x = 0;
};

// One emit() or emit_to() call, with the payload copied so that it can be checked after the caller
// has gone.
struct Emitted {
    std::string target;  // empty: every window
    std::string event;
    json::Value payload;
};

// Tests steer the host through its public fields and read the outcome from its lists. There are no
// locks, and posted or spawned work finishes before the call that posted it returns, so code under
// test meets its own callbacks nested inside that call. Timers are the exception: they wait for
// fire_timers().
class TestHost final : public CaptureHost {
  public:
    // Starts with a hidden "capture" window and a visible 800 x 600 "main" window. There is no
    // monitor until add_monitor() is called.
    TestHost() {
        windows["capture"] = {};
        windows["main"] = {true, {0, 0, 800, 600}};
        current.language = "en";
        std::filesystem::create_directories(temp / "data");
        std::filesystem::create_directories(temp / "out");
    }

    // Has to stay declared above data_path and output_path: members are initialised in declaration
    // order, and both paths are built from this one.
    platform::testing::ScopedTempDir temp;
    // The transparent comparator lets find() take a string_view without building a string first.
    std::map<std::string, FakeWindow, std::less<>> windows;
    std::vector<Emitted> events;
    std::vector<i18n::TextId> notifications;
    std::vector<std::string> window_log;  // "show capture", "hide main", ...
    // Each entry holds the delay it was asked for, not a deadline, so advancing fake_clock makes
    // none of them due.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::vector<std::chrono::milliseconds> sleeps;
    settings::Settings current;
    platform::testing::FakeScreen fake_screen;
    platform::testing::FakeWindowSystem fake_windows;
    // Every host starts at the same time, which keeps time-dependent results repeatable. Within
    // this class only sleep() moves the clock.
    platform::testing::FakeClock fake_clock{
        platform::SystemTime(std::chrono::seconds(1'700'000'000))};
    // Empty makes pointer_position() fail. The default point lies on a monitor added at 0, 0 if
    // that is more than 100 pixels wide and high.
    std::optional<platform::ScreenPoint> pointer = platform::ScreenPoint{100, 100};
    bool shift_down = false;
    bool tray_shown = true;
    std::vector<platform::MonitorInfo> monitor_infos;
    // Takes effect only for the window named by hide_error_label; hiding another window still
    // works.
    std::optional<std::string> hide_error;
    std::string hide_error_label = "capture";                     // the window whose hide fails
    // An entry for "main" also makes show_main_window() fail, since that goes through
    // show_window().
    std::map<std::string, std::string, std::less<>> show_errors;  // by label
    // Told of every window_log entry as it is made.
    std::function<void(const std::string& entry)> on_window_log;
    // The dialog's answer: a path, nothing (cancelled) or an error.
    std::expected<std::optional<std::filesystem::path>, std::string> dialog_answer =
        std::optional<std::filesystem::path>();
    std::vector<SaveDialog> dialogs;
    std::vector<image::Image> clipboard;
    std::vector<std::pair<std::string, std::string>> recorded;  // history_add calls
    // capture_follow_ups() appends here as well, so an index matches the one in `recorded` only as
    // long as no follow-ups have been asked for.
    std::vector<std::optional<SourceWindowName>> origins;       // their source windows
    std::vector<std::string> diagnostics;

    // One monitor of width x height at x, y, painted by (x + y) % 256.
    void add_monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                     bool primary = true) {
        // The monitor is entered twice, in the fake screen's list for grabbing and in
        // monitor_infos for the lookups by point and by primary flag. Both entries need the same
        // name and bounds, or a test would grab from a different place than the one it looked up.
        platform::Monitor m;
        // Ids count from 1 in the order of adding, so the first monitor is "OUT-1".
        m.id = static_cast<std::uint32_t>(fake_screen.monitor_list.size() + 1);
        m.name = "OUT-" + std::to_string(m.id);
        m.primary = primary;
        m.x = x;
        m.y = y;
        m.width = width;
        m.height = height;
        fake_screen.monitor_list.push_back(m);
        platform::MonitorInfo info;
        info.name = m.name;
        info.bounds = {x, y, width, height};
        // No part of the monitor is set aside for a taskbar or panel.
        info.work_area = info.bounds;
        info.primary = primary;
        monitor_infos.push_back(info);
        // Grows a bounding box around all monitors added so far. With 800 x 600 at 0, 0 and then
        // 1024 x 768 at -1024, 0, left becomes -1024, right 800 and bottom 768, which gives a
        // framebuffer of 1824 x 768.
        std::int32_t left = x, top = y, right = x + static_cast<std::int32_t>(width),
                     bottom = y + static_cast<std::int32_t>(height);
        for (const auto& other : fake_screen.monitor_list) {
            left = std::min(left, other.x);
            top = std::min(top, other.y);
            right = std::max(right, other.x + static_cast<std::int32_t>(other.width));
            bottom = std::max(bottom, other.y + static_cast<std::int32_t>(other.height));
        }
        // Set again on each call because a new monitor can move the left or top edge. The colour
        // depends on desktop coordinates alone, so a pixel keeps its value when the box grows.
        fake_screen.set_framebuffer(left, top, static_cast<std::uint32_t>(right - left),
                                    static_cast<std::uint32_t>(bottom - top),
                                    [](std::int32_t px, std::int32_t py) {
                                        // The mask keeps negative sums in range where % would give
                                        // a negative result: -1 becomes 255, and 200 + 100 becomes
                                        // 44.
                                        const auto v = static_cast<std::uint8_t>((px + py) & 0xff);
                                        return platform::testing::FakeScreen::Rgb{v, v, v};
                                    });
    }

    // Runs the timers whose delay is `delay`, in the order they were set.
    void fire_timers(std::chrono::milliseconds delay) {
        // The list is moved out first, so a task may call run_later() without disturbing this
        // loop. A timer set that way waits for the next fire_timers() call, even if its delay is
        // the same.
        auto pending = std::move(timers);
        // A moved-from vector has unspecified contents, so it is emptied explicitly before entries
        // are put back.
        timers.clear();
        for (auto& [when, task] : pending) {
            // The delay must match exactly; a shorter one is not treated as overdue but kept with
            // the rest.
            if (when == delay)
                task();
            else
                timers.emplace_back(when, std::move(task));
        }
    }

    // Returns copies in the order of emission, whatever their target, so the result stays valid
    // while more events are recorded.
    std::vector<Emitted> events_named(std::string_view name) const {
        std::vector<Emitted> out;
        for (const auto& e : events)
            if (e.event == name) out.push_back(e);
        return out;
    }

    // A hidden window exists too; only destroy_window() takes one away.
    bool window_exists(std::string_view label) override {
        return windows.find(label) != windows.end();
    }
    std::expected<bool, std::string> window_visible(std::string_view label) override {
        auto it = windows.find(label);
        // An unknown label is an error rather than "not visible", which lets tests tell a
        // destroyed window from a hidden one.
        if (it == windows.end()) return std::unexpected("no window " + std::string(label));
        return it->second.visible;
    }
    std::expected<void, std::string> show_window(std::string_view label) override {
        // A prepared failure returns before logging, so window_log has no entry for it and the
        // window keeps its state.
        if (auto failing = show_errors.find(label); failing != show_errors.end())
            return std::unexpected(failing->second);
        // Logged before the flag changes: an on_window_log hook still sees the old visibility.
        // Showing an unknown label is therefore logged as well, and then fails.
        log_window("show " + std::string(label));
        return set_visible(label, true);
    }
    std::expected<void, std::string> hide_window(std::string_view label) override {
        // As with showing, the prepared failure leaves neither a log entry nor a change.
        if (label == hide_error_label && hide_error) return std::unexpected(*hide_error);
        log_window("hide " + std::string(label));
        return set_visible(label, false);
    }
    // Succeeds for a label that is not there, and writes nothing to window_log.
    std::expected<void, std::string> destroy_window(std::string_view label) override {
        windows.erase(std::string(label));
        return {};
    }
    std::expected<bool, std::string> window_focused(std::string_view label) override {
        auto it = windows.find(label);
        if (it == windows.end()) return std::unexpected("no window " + std::string(label));
        return it->second.focused;
    }
    void focus_window(std::string_view label) override {
        log_window("focus " + std::string(label));
    }
    std::expected<platform::ScreenRect, std::string> client_rect(std::string_view label) override {
        auto it = windows.find(label);
        if (it == windows.end()) return std::unexpected("no window " + std::string(label));
        return it->second.client;
    }
    std::expected<void, std::string> set_window_position(std::string_view label, std::int32_t x,
                                                         std::int32_t y) override {
        auto it = windows.find(label);
        if (it == windows.end()) return std::unexpected("no window " + std::string(label));
        // The drift is added on every move: asked for x = 100 with drift_x = 8, the client area
        // lands at 108. Code that reads client_rect() back can notice the difference. The vertical
        // position is always exact.
        it->second.client.x = x + it->second.drift_x;
        it->second.client.y = y;
        return {};
    }
    std::expected<void, std::string> set_window_size(std::string_view label, std::uint32_t width,
                                                     std::uint32_t height) override {
        auto it = windows.find(label);
        if (it == windows.end()) return std::unexpected("no window " + std::string(label));
        it->second.client.width = width;
        it->second.client.height = height;
        return {};
    }
    std::expected<void, std::string> place_window_rect(std::string_view label,
                                                       const platform::ScreenRect& rect) override {
        auto it = windows.find(label);
        if (it == windows.end()) return std::unexpected("no window " + std::string(label));
        // Replaces only the client rectangle, so the drift in the same record survives and is
        // applied to the new x.
        it->second.client = rect;
        it->second.client.x += it->second.drift_x;
        return {};
    }
    std::expected<void, std::string> show_main_window() override { return show_window("main"); }
    bool tray_icon_shown() override { return tray_shown; }

    std::expected<platform::ScreenPoint, std::string> pointer_position() override {
        if (!pointer) return std::unexpected(std::string("no pointer"));
        return *pointer;
    }
    bool shift_held() override { return shift_down; }
    std::expected<std::optional<platform::MonitorInfo>, std::string> monitor_at(
        platform::ScreenPoint p) override {
        // The first match in order of adding wins. A point outside every monitor gives a
        // successful result holding nothing, which is distinct from an error.
        for (const auto& m : monitor_infos)
            if (m.bounds.contains(p)) return m;
        return std::optional<platform::MonitorInfo>();
    }
    std::expected<std::optional<platform::MonitorInfo>, std::string> primary_monitor() override {
        // add_monitor() marks monitors as primary by default, so with several marked ones the
        // first added is returned.
        for (const auto& m : monitor_infos)
            if (m.primary) return m;
        return std::optional<platform::MonitorInfo>();
    }
    std::optional<std::uint64_t> foreign_foreground_window() override { return foreground; }
    void restore_foreground(std::uint64_t window) override {
        // The hook runs before the window is recorded, so a test can examine the state at the
        // moment the foreground is handed back.
        if (restoring) restoring();
        restored_foreground.push_back(window);
    }
    std::function<void()> restoring;
    std::optional<std::uint64_t> foreground;
    std::vector<std::uint64_t> restored_foreground;

    std::expected<void, std::string> emit(std::string_view event,
                                          const json::Value& payload) override {
        // The empty target is what sets a broadcast apart from an emit_to() call.
        events.push_back({"", std::string(event), payload});
        return {};
    }
    std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                             const json::Value& payload) override {
        // The label is not looked up in `windows`, so an event sent to a destroyed window is
        // recorded too.
        events.push_back({std::string(label), std::string(event), payload});
        return {};
    }
    void notify(i18n::TextId text) override {
        // Follows the user setting: with notifications turned off nothing is recorded, so an empty
        // list can mean either that or no call.
        if (current.notifications) notifications.push_back(text);
    }
    std::string native_text(i18n::TextId text) override {
        // The language is read at each call, so a test may change it midway.
        return std::string(i18n::native_text(current.language, text));
    }

    bool on_main_thread() override { return true; }
    std::expected<void, std::string> post_to_main(std::function<void()> work) override {
        work();
        return {};
    }
    void spawn(std::function<void()> task) override { task(); }
    void spawn_blocking(std::function<void()> job) override {
        // Counted before the decision to drop, so blocking_jobs_started includes dropped jobs.
        // With drop_blocking_jobs_from = 1, job 0 runs, and job 1 and all later ones are discarded
        // without running.
        const std::size_t number = blocking_jobs_started++;
        if (drop_blocking_jobs || (drop_blocking_jobs_from && number >= *drop_blocking_jobs_from))
            return;
        job();
    }
    bool drop_blocking_jobs = false;  // as the pool does at shutdown
    // Set: the jobs from this one on (counted from 0) are dropped, as when
    // the pool shuts down in the middle of an operation.
    std::optional<std::size_t> drop_blocking_jobs_from;
    std::size_t blocking_jobs_started = 0;
    void run_later(std::chrono::milliseconds delay, std::function<void()> task) override {
        // Only stored, even for a zero delay; nothing runs until a test fires that exact delay.
        timers.emplace_back(delay, std::move(task));
    }
    void sleep(std::chrono::milliseconds delay) override {
        // No real time passes. The clock is advanced before on_sleep runs, so the hook sees the
        // time at the end of the sleep.
        sleeps.push_back(delay);
        fake_clock.advance(delay);
        if (on_sleep) on_sleep();
    }
    // What "happens elsewhere" while the caller sleeps.
    std::function<void()> on_sleep;

    // Returned by value, so a caller keeps the settings as they were when it asked, even if a test
    // changes `current` later.
    settings::Settings settings() override { return current; }
    // The fake screen unless a test points this at another one.
    platform::ScreenCapture* screen_in_use = &fake_screen;
    // Dereferenced without a check: screen_in_use must not be null, and a replacement screen must
    // live as long as the host may be asked for it.
    platform::ScreenCapture& screen() override { return *screen_in_use; }
    platform::WindowSystem& window_system() override { return fake_windows; }
    const platform::Clock& clock() override { return fake_clock; }
    // The constructor body creates this folder and the output folder. A path assigned later is not
    // created by the host.
    std::filesystem::path data_path = temp / "data";
    std::filesystem::path output_path = temp / "out";
    std::optional<std::string> output_error;
    std::expected<std::filesystem::path, std::string> data_folder() override { return data_path; }
    std::expected<std::filesystem::path, std::string> output_folder() override {
        // Fails the lookup only; the folder itself stays on disk.
        if (output_error) return std::unexpected(*output_error);
        return output_path;
    }
    std::expected<std::optional<std::filesystem::path>, std::string> save_dialog(
        const SaveDialog& dialog) override {
        // The request is recorded whatever the answer is, so cancelled and failed dialogs can be
        // checked too.
        dialogs.push_back(dialog);
        return dialog_answer;
    }
    std::expected<void, std::string> clipboard_set_image(const image::Image& image) override {
        // Images and text have separate errors, so a test can fail one kind of copy and let the
        // other through. A failed copy is not recorded.
        if (clipboard_image_error) return std::unexpected(*clipboard_image_error);
        clipboard.push_back(image);
        return {};
    }
    std::optional<std::string> clipboard_image_error;
    std::expected<void, std::string> clipboard_set_text(std::string_view text) override {
        if (clipboard_error) return std::unexpected(*clipboard_error);
        clipboard_text.emplace_back(text);
        return {};
    }
    std::vector<std::string> clipboard_text;
    std::optional<std::string> clipboard_error;
    std::expected<std::string, std::string> history_add(
        std::string kind, std::string location, const settings::EditableCapture* editable,
        const CaptureOrigin* origin = nullptr) override {
        // All three lists grow before the error check, so failed calls are recorded as well. Null
        // pointers are stored as empty optionals, which keeps recorded[i] and editables[i] about
        // the same call.
        recorded.emplace_back(std::move(kind), std::move(location));
        origins.push_back(origin ? origin->window : std::nullopt);
        editables.push_back(editable ? std::optional(*editable) : std::nullopt);
        if (history_error) return std::unexpected(*history_error);
        // The id is the number of calls so far, starting at "1". A failed call uses up its number:
        // if the first fails, the next returns "2".
        return std::to_string(recorded.size());
    }
    std::optional<std::string> history_error;  // set: history_add fails with it
    struct KeptThumbnail {
        std::string id;
        std::filesystem::path path;
        image::Image thumbnail;
    };
    std::vector<KeptThumbnail> kept_thumbnails;  // keep_document_thumbnail calls
    void keep_document_thumbnail(const std::string& id, const std::filesystem::path& path,
                                 const image::Image& thumbnail) override {
        // Copies the thumbnail, so the caller may change or free its image afterwards.
        kept_thumbnails.push_back({id, path, thumbnail});
    }
    // What recording_still() hands to a grab; empty hooks: nothing records.
    RecordingStill still;
    // The screen grabs made by the time each still was asked for.
    std::vector<int> grabs_before_still;
    RecordingStill recording_still() override {
        // Lets a test prove the order of steps: an entry of 0 means the still was requested before
        // the first grab. The count is taken from fake_screen, even if screen_in_use points
        // elsewhere.
        grabs_before_still.push_back(fake_screen.grab_calls);
        return still;
    }
    std::vector<std::optional<settings::EditableCapture>> editables;
    // A real history list for the paths that use one; null: history_add above.
    settings::History* history_list = nullptr;
    // What the results port hands out to present a result with.
    ResultPresenter presenter;
    settings::History* history() override { return history_list; }
    ResultPresenter result_presenter() override { return presenter; }
    // What a PDF's text layer is recognised with; empty: no recognition.
    pdf::OcrRecognizer recognizer;
    pdf::OcrRecognizer pdf_text_recognizer() override { return recognizer; }
    settings::CaptureFollowUps follow_ups;
    settings::CaptureFollowUps capture_follow_ups(const CaptureOrigin* origin = nullptr) override {
        // Notes the origin like history_add(), with an empty entry for both a null origin and an
        // origin without a window.
        origins.push_back(origin ? origin->window : std::nullopt);
        return follow_ups;
    }
    // The countdown slot: refused while `countdown_busy`; takes and
    // releases are counted.
    bool take_countdown_slot() override {
        // A refused take is not counted. A successful one does not set countdown_busy, so the slot
        // stays open to further takes until a test sets the flag. Comparing takes with releases
        // shows whether each was given back.
        if (countdown_busy) return false;
        ++countdown_takes;
        return true;
    }
    void release_countdown_slot() override { ++countdown_releases; }
    bool countdown_cancelled() override { return countdown_cancel; }
    // Set by tests, independently of the takes and releases counted here.
    bool countdown_running() override { return countdown_runs; }
    bool countdown_runs = false;
    bool capture_selection_open() override { return selection_open; }
    bool countdown_busy = false;
    bool countdown_cancel = false;
    bool selection_open = false;
    int countdown_takes = 0;
    int countdown_releases = 0;

    void diagnostic(std::string_view message) override { diagnostics.emplace_back(message); }
    std::vector<std::uint8_t> random_bytes(std::size_t count) override {
        std::vector<std::uint8_t> out(count);
        // Predictable bytes that carry on across calls: a first request for 3 gives 1, 2, 3 and a
        // following request for 2 gives 4, 5. After 255 the counter wraps to 0.
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(++random_seed);
        return out;
    }
    std::uint8_t random_seed = 0;

  private:
    void log_window(std::string entry) {
        // Stored before the hook is told, so the hook finds the entry already in window_log. The
        // reference it gets holds only until the log grows again.
        window_log.push_back(entry);
        if (on_window_log) on_window_log(window_log.back());
    }
    // Shared by showing and hiding, so both report an unknown label in the same way.
    std::expected<void, std::string> set_visible(std::string_view label, bool visible) {
        auto it = windows.find(label);
        if (it == windows.end()) return std::unexpected("no window " + std::string(label));
        it->second.visible = visible;
        return {};
    }
};

// A ready-made session of `action` over a width x height screenshot.
inline CaptureSession test_session(std::string id, CaptureAction action, std::uint32_t width = 4,
                                   std::uint32_t height = 3) {
    CaptureSession s;
    s.id = std::move(id);
    s.action = action;
    s.width = width;
    s.height = height;
    // The target covers the same area as the image, so one desktop pixel stands for one image
    // pixel.
    s.target = {0, 0, width, height};
    image::Image img;
    img.width = width;
    img.height = height;
    // Four bytes per pixel with no padding between rows: the default 4 x 3 gives a stride of 16
    // and 48 bytes in all. Widening before the multiplication avoids 32-bit overflow.
    img.stride = std::size_t{width} * 4;
    img.pixels.resize(img.stride * height);
    // Each byte is its own offset modulo 256, so a test can work out the expected value at any
    // position; a crop or a shift shows up at once.
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = static_cast<std::uint8_t>(i);
    s.image = std::make_shared<const image::Image>(std::move(img));
    return s;
}

// Installs `session` as the current one, waiting for its overlay.
inline void install(CaptureSystem& system, CaptureSession session) {
    // Both locks are held to the end, so code taking session_mutex cannot find the new session
    // without its pending time. The caller must hold neither mutex, and code that needs both has
    // to take them in this order to avoid a deadlock.
    std::lock_guard lock(system.state.session_mutex);
    system.state.session = std::move(session);
    std::lock_guard pending(system.state.pending_mutex);
    // Comes from the host's clock, so in tests the waiting time grows only when the fake clock is
    // advanced.
    system.state.pending_presentation = system.host.clock().monotonic_now();
}

}  // namespace quillex::capture::testing
