// Fakes for the tests of the tray menu, shortcuts and launcher links: entry
// point actions that record what they were asked, and a notifier that keeps
// what it showed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/tray_menu_actions.hpp"

namespace quillex::shell::testing {

// A log many threads write to, and a wait for it to reach a size.
class CallLog {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // True once at least `count` entries are in.
    bool wait_for(std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> entries_;
};

inline std::string describe(const CaptureRequest& r) {
    std::string out = r.action;
    if (r.shift) out += " shift";
    if (r.delay) out += " delay";
    if (r.from_launcher) out += " launcher";
    if (r.foreground) out += r.foreground->other_process ? " foreground-other" : " foreground-own";
    return out;
}

// Every action logs its name; `failure` (when set) is what they answer.
struct FakeActions {
    CallLog calls;
    std::optional<std::string> failure;
    std::optional<capture::MarkerError> marker_failure;
    EntryPointActions actions;

    FakeActions() {
        actions = EntryPointActions::this_build();
        auto logged = [this](const char* name) {
            return [this, name](App&) -> ActionOutcome {
                calls.add(name);
                if (failure) return std::unexpected(*failure);
                return {};
            };
        };
        actions.start_capture = [this](App&, const CaptureRequest& r) -> ActionOutcome {
            calls.add("start " + describe(r));
            if (failure) return std::unexpected(*failure);
            return {};
        };
        actions.dispatch_capture = [this](App&, const CaptureRequest& r) -> ActionOutcome {
            calls.add("dispatch " + describe(r));
            if (failure) return std::unexpected(*failure);
            return {};
        };
        actions.toggle_quick_recording = logged("toggle");
        actions.stop_active_recording = logged("stop");
        actions.pause_or_resume_recording = logged("pause");
        actions.open_clipboard_in_editor = logged("annotate");
        actions.restore_last_capture = logged("restore");
        actions.pin_clipboard = logged("pin-clipboard");
        actions.close_all_pins = logged("close-pins");
        actions.restore_pin_interaction = logged("pins-interactive");
        actions.add_recording_marker = [this](App&) -> std::expected<void, capture::MarkerError> {
            calls.add("marker");
            if (marker_failure) return std::unexpected(*marker_failure);
            return {};
        };
    }
};

struct FakeNotifier {
    CallLog shown;
    Notifier notifier() {
        return [this](std::string_view title, std::string_view body) {
            shown.add(std::string(title) + ": " + std::string(body));
        };
    }
};

// Waits until the app's task pools have run everything queued, so that a
// task that should not have run would have shown by then. A task may queue
// blocking work and the other way round, so both must be idle together.
inline void settle(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    bool idle = false;
    while (!idle && left().count() > 0) {
        idle = app.tasks().wait_idle(left()) && app.blocking().wait_idle(left()) &&
               app.tasks().wait_idle(std::chrono::milliseconds(0));
    }
    ASSERT_TRUE(idle) << "the app's tasks did not finish within 10 s";
}

}  // namespace quillex::shell::testing
