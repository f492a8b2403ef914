// Moving the content under a scrolling capture: a driver per auto-scroll
// run that scrolls the target window by injected wheel clicks at the
// capture's centre, and the checks that keep a wheel click out of any
// window but the target.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace quillex::scrolling {

enum class StepResult : std::uint8_t { Done = 255, Failed = 0, Refused = 1 };
enum class TargetCheck : std::uint8_t { Ok = 0, Protected = 1, Lost = 2 };
enum class DriverRefusal : std::uint8_t { NoTarget, OwnWindow, Protected, Elevated };

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Vertical scroll position and view size, both in percent.
struct ScrollPosition {
    double percent = 0;
    double view_size = 0;
};

class ScrollDriver {
  public:
    virtual ~ScrollDriver() = default;
    virtual StepResult scroll_to_top() = 0;
    // Moves by `fraction` capture heights; positive goes towards the end.
    virtual StepResult scroll_by(double fraction) = 0;
    virtual std::optional<ScrollPosition> scroll_position() = 0;
    virtual TargetCheck check_target() = 0;
    // True when the driver had an accessibility scroll position to drop.
    virtual bool drop_scroll_pattern() = 0;
};

// What the wheel driver needs of the desktop.
class ScrollInput {
  public:
    virtual ~ScrollInput() = default;
    // The top-level window under the point, if any.
    virtual std::optional<std::uint32_t> window_at(ScreenPoint point) = 0;
    virtual bool window_exists(std::uint32_t window) = 0;
    // 0 when unknown.
    virtual std::uint32_t window_process(std::uint32_t window) = 0;
    virtual std::uint32_t own_process() = 0;
    // Moves the pointer to `point`, turns the wheel `clicks` times (up when
    // positive) and puts the pointer back. False when nothing was sent.
    virtual bool turn_wheel(ScreenPoint point, int clicks) = 0;
};

// The wheel delta, in 120ths of a notch (positive turns towards the top),
// for a move of `fraction` capture heights at `dpi`: 100 pixels a notch at
// 96 dpi, at most 30 notches a step, and never 0 for a move that is not 0.
std::int32_t wheel_delta(double fraction, double capture_height, double dpi);

// Rounded half away from zero and saturated to 32 bits; not-a-number is 0.
std::int32_t round_saturated(double v);

// Whole wheel clicks for a delta: at least one, up for a positive delta.
int wheel_clicks(std::int32_t delta);

std::expected<std::unique_ptr<ScrollDriver>, DriverRefusal> create_wheel_driver(
    ScrollInput& input, ScreenPoint point, double capture_height);

// Lost when the window is gone or another window is under the point.
TargetCheck check_target_window(ScrollInput& input, std::uint32_t window, ScreenPoint point);

}  // namespace quillex::scrolling
