// The camera bubble: a small always-on-top web-view window in a corner of
// the recorded area whose page shows the live camera. It is mapped while
// the recording runs, so the screen recording shows it; screenshot grabs
// step it aside like our other windows. It opens before FFmpeg starts: a
// camera that cannot be opened fails the start with its code; a camera
// lost later closes the bubble, tells the user and leaves the recording.
//
// Two records, each behind its own lock, which are never held together:
// the slot (generation, open, lost reported) and the state of the window
// (its place, page configuration and the opener's ready channel).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/camera/camera_devices.hpp"
#include "app/encoding/recording_options.hpp"
#include "shared/json/record.hpp"

namespace quillex::camera {

inline constexpr std::string_view kBubbleLabel = "camera-bubble";
inline constexpr std::string_view kBubblePage = "camera.html";

struct BubbleRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const BubbleRect&, const BubbleRect&) = default;
};

// x into [bounds x, max(bounds x, bounds right - width)], y likewise; the
// size is kept.
BubbleRect clamp_rect_into(BubbleRect rect, const BubbleRect& bounds);
// Moves by (dx, dy) when both are finite, then clamps.
BubbleRect clamp_rect_offset(BubbleRect rect, double dx, double dy, const BubbleRect& bounds);

// The window's rectangle in physical pixels: its size from the shape and
// size class at `scale`, kept within half the area unless the floor is
// larger, placed in the chosen corner of the bounds (the area within the
// work area of its monitor, when that still holds the bubble) and clamped
// into the area.
BubbleRect bubble_rect(const encoding::CameraBubbleSettings& settings, const BubbleRect& area,
                       double scale, std::optional<BubbleRect> work_area);

// What the bubble needs of the desktop; the app gives its web host, tests
// a fake. Window calls may come from any thread.
class BubbleDesktop {
  public:
    virtual ~BubbleDesktop() = default;
    // The work area of the monitor at a desktop point, if one is there.
    virtual std::optional<BubbleRect> work_area_at(double x, double y) = 0;
    // Builds the hidden bubble window at (x, y) with that size; its web
    // view grants camera requests and denies every other permission.
    virtual std::expected<void, std::string> create_window(std::int32_t x, std::int32_t y,
                                                           std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::string_view title) = 0;
    virtual bool window_exists() = 0;
    virtual void destroy_window() = 0;
    // Maps it without taking the focus.
    virtual std::expected<void, std::string> show_window() = 0;
    virtual std::expected<void, std::string> move_window(std::int32_t x, std::int32_t y) = 0;
    virtual std::expected<std::pair<double, double>, std::string> pointer() = 0;
    // Native text 106 as a desktop notice.
    virtual void notify_camera_stopped() = 0;
    // "recording-camera-lost" to every window with the code as payload.
    virtual void emit_camera_lost(std::string_view code) = 0;
    // Runs `job` on a worker, not waiting for it.
    virtual void run_detached(std::function<void()> job) = 0;
    // Whether a recording session is still there (running, paused or
    // starting); none when its state cannot be read.
    virtual std::optional<bool> recording_session() = 0;
};

struct BubbleTimings {
    std::chrono::milliseconds ready_limit{10'000};
    std::chrono::milliseconds watch_every{400};
    // After mapping, for the window manager and the server to put it up.
    std::chrono::milliseconds settle{100};
};

// One page configuration: {"device","shape","mirror","label"}.
struct BubbleConfig {
    std::optional<std::string> device;
    encoding::CameraShape shape = encoding::CameraShape::circle;
    bool mirror = true;
    std::string label;
};
const json::Record<BubbleConfig>& json_record(json::For<BubbleConfig>);
// {"device":..,"shape":..,"mirror":..,"label":..}, compact.
std::string write_bubble_config(const BubbleConfig& config);

class CameraBubble {
  public:
    explicit CameraBubble(BubbleDesktop& desktop, BubbleTimings timings = {});
    ~CameraBubble();
    CameraBubble(const CameraBubble&) = delete;
    CameraBubble& operator=(const CameraBubble&) = delete;

    // Blocking. Opens the bubble for a video recording of `area` (desktop
    // pixels) when the settings switch it on; nothing when it is up or not
    // wanted, else the failure's code. `label` is the bubble's title and
    // accessible name in the UI language.
    std::expected<void, std::string> open(const encoding::CameraBubbleSettings& settings,
                                          bool video, const BubbleRect& area, double scale,
                                          std::string label);
    // Closes the bubble of `generation`, or whatever is left without state;
    // a waiting opener ends with the failed code.
    void close(std::uint64_t generation);
    // Closes the bubble when an opening is still marked open.
    void close_pending();
    // The recording changed: the watchdog looks at it at once.
    void recording_changed();

    // The page's commands.
    std::optional<BubbleConfig> config() const;
    void ready();
    void failed(std::string_view kind);
    std::expected<void, std::string> drag(std::string_view phase);

    // For the owner and tests: the current rectangle, if a bubble is there.
    std::optional<BubbleRect> rect() const;
    bool is_open() const;

  private:
    struct Channel;
    struct State;
    void lost(CameraFailure failure, std::uint64_t generation);
    void watch(std::uint64_t generation);
    void stop_watchdog();

    BubbleDesktop& desktop_;
    const BubbleTimings timings_;

    mutable std::mutex slot_mutex_;
    std::uint64_t generation_ = 0;
    bool open_ = false;
    bool lost_reported_ = false;

    mutable std::mutex state_mutex_;
    std::unique_ptr<State> state_;

    // The watchdog of the latest opening; a new opening or the end ends it.
    std::mutex watch_mutex_;
    std::condition_variable watch_wake_;
    bool watch_poke_ = false;
    bool watch_stop_ = false;
    std::thread watchdog_;
};

}  // namespace quillex::camera
