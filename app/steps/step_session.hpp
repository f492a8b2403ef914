// A step capture session: while it runs, every primary or secondary click
// on the desktop becomes a step of a new guide. The pointer input thread
// queues the click, the thread quillex-step-capture grabs the monitor under
// it and the thread quillex-step-writer stores the shot. Queues are small
// and never waited on: a click or a shot that finds no room is dropped
// and counted as skipped. At most one session runs in the process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/steps/guide_store.hpp"
#include "quillex/platform/clock.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::steps {

struct StepStatus {
    bool active = false;
    std::optional<std::string> guide_id;
    bool paused = false;
    std::uint32_t saved = 0;
    std::uint32_t skipped = 0;
    bool excluded = false;
    friend bool operator==(const StepStatus&, const StepStatus&) = default;
};

const json::Record<StepStatus>& json_record(json::For<StepStatus>);

// The event's and the front-end command's text: keys in the record's order.
std::string step_status_json(const StepStatus& status);
// The command line's value (keys sorted when written).
json::Value step_status_to_value(const StepStatus& status);

// One monitor in physical desktop pixels.
struct StepMonitor {
    double scale = 1.0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A press as the pointer input delivers it.
struct StepPress {
    platform::MonotonicTime time{};
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t button = 0;  // 0 primary, 1 secondary, 2 middle
};

struct StepStartError {
    bool busy = false;  // the clicks are held by another feature
    std::string text;
};

// What a session needs of the app. The capture thread calls `monitors` and
// `capture`; the pointer input thread the callback given to
// `acquire_pointer`; every other call comes from the actions.
class StepCaptureHost {
  public:
    virtual ~StepCaptureHost() = default;
    virtual std::string native_text(int id) = 0;
    // A recording runs or a capture countdown is counting.
    virtual bool recording_or_countdown() = 0;
    virtual std::expected<std::filesystem::path, std::string> guides_dir() = 0;
    // Held while clicks are wanted; dropping it ends their delivery.
    virtual std::expected<std::shared_ptr<void>, StepStartError> acquire_pointer(
        std::function<void(const StepPress&)> callback) = 0;
    virtual std::vector<StepMonitor> monitors() = 0;
    // The monitor's whole rectangle, our own windows kept out.
    virtual std::expected<image::Image, std::string> capture(const StepMonitor& monitor) = 0;
    // Opens or shows the counter; whether it is kept out of captures.
    virtual std::expected<bool, std::string> open_hud() = 0;
    virtual void close_hud() = 0;
    virtual void emit_state(const StepStatus& status) = 0;
    virtual void guide_changed(const std::string& guide_id) = 0;
    // Main and guide windows step aside when a session starts.
    virtual void minimise_windows() = 0;
    // The session ended: the windows it minimised come back where nothing
    // else on the screen could bring them (no tray icon).
    virtual void restore_windows() = 0;
    virtual std::expected<void, std::string> show_guide_window(const std::string& guide_id,
                                                               bool limit_reached) = 0;
    // The session stored nothing: the main window, told so.
    virtual void show_main_empty() = 0;
    // Runs `work` later on another thread (the stop at the step limit).
    virtual void spawn(std::function<void()> work) = 0;
};

struct StepLimits {
    std::size_t click_queue = 2;
    std::size_t frame_queue = step_channel_capacity;
    std::uint32_t step_limit = 300;
    std::chrono::milliseconds min_interval{500};
    std::chrono::milliseconds stop_deadline{5000};
};

struct StepStopped {
    StepStatus status;
    std::optional<std::string> guide_id;  // when the guide stays
};

class StepCapture {
  public:
    explicit StepCapture(std::shared_ptr<StepCaptureHost> host, StepLimits limits = {},
                         GuideEnvironment env = {});
    ~StepCapture();
    StepCapture(const StepCapture&) = delete;
    StepCapture& operator=(const StepCapture&) = delete;

    std::expected<StepStatus, std::string> start();
    std::expected<StepStatus, std::string> pause();
    std::expected<StepStatus, std::string> resume();
    // With a guide id only that session is stopped.
    std::expected<StepStopped, std::string> stop(const std::optional<std::string>& guide_id,
                                                 bool limit_reached, bool open_window);
    StepStatus status() const;
    std::optional<std::string> capturing_guide_id() const;
    // At exit: a running session stops and keeps what it stored; no window
    // is touched.
    void shutdown();
    // A session runs, or one is starting or being finished: a recording
    // must not start now.
    bool busy() const;

    struct Session;

  private:
    std::shared_ptr<StepCaptureHost> host_;
    StepLimits limits_;
    GuideEnvironment env_;
    std::mutex action_lock_;  // start, pause, resume and stop never overlap
    mutable std::mutex slot_mutex_;
    std::shared_ptr<Session> session_;
    bool excluded_ = false;
    std::atomic<bool> transition_{false};
};

// Where the counter window goes on a monitor (physical pixels): centred,
// 20 logical pixels above the bottom edge, never above the top.
struct HudPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const HudPlace&, const HudPlace&) = default;
};
HudPlace step_hud_position(std::int32_t left, std::int32_t top, std::uint32_t width,
                           std::uint32_t height, double scale, std::uint32_t outer_width,
                           std::uint32_t outer_height);
inline constexpr std::string_view step_hud_label = "step-capture-hud";
inline constexpr std::string_view step_hud_page = "index.html?stepHud=1";
inline constexpr std::uint32_t step_hud_width = 430;
inline constexpr std::uint32_t step_hud_height = 58;

}  // namespace quillex::steps
