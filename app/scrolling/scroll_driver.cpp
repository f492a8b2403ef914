#include "app/scrolling/scroll_driver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillex::scrolling {

namespace {

// X11 has no accessibility scroll position here and no per-window capture
// protection: the wheel is the only way, and the wheel goes to the window
// under the pointer, whichever has the focus.
class WheelDriver final : public ScrollDriver {
  public:
    WheelDriver(ScrollInput& input, std::uint32_t window, ScreenPoint point, double height)
        : input_(input), window_(window), point_(point), capture_height_(height) {}

    StepResult scroll_to_top() override { return inject(2400); }
    StepResult scroll_by(double fraction) override {
        return inject(wheel_delta(fraction, capture_height_, 96.0));
    }
    std::optional<ScrollPosition> scroll_position() override { return std::nullopt; }
    TargetCheck check_target() override { return check_target_window(input_, window_, point_); }
    bool drop_scroll_pattern() override { return false; }

  private:
    StepResult inject(std::int32_t delta) {
        if (check_target() != TargetCheck::Ok) return StepResult::Refused;
        return input_.turn_wheel(point_, wheel_clicks(delta)) ? StepResult::Done
                                                              : StepResult::Refused;
    }

    ScrollInput& input_;
    std::uint32_t window_;
    ScreenPoint point_;
    double capture_height_;
};

}  // namespace

std::int32_t round_saturated(double v) {
    if (std::isnan(v)) return 0;
    v = std::round(v);  // halves away from zero
    if (v >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);
}

std::int32_t wheel_delta(double fraction, double capture_height, double dpi) {
    const double pixels = fraction * capture_height;
    if (dpi == 0) dpi = 96;
    const double notches = std::clamp(pixels / (dpi * 100.0 / 96.0), -30.0, 30.0);
    std::int32_t delta = round_saturated(notches * -120.0);
    if (pixels != 0 && delta == 0) delta = pixels > 0 ? -1 : 1;
    return delta;
}

int wheel_clicks(std::int32_t delta) {
    const int clicks = std::max(1, int(std::lround(std::abs(double(delta)) / 120.0)));
    return delta > 0 ? clicks : -clicks;
}

TargetCheck check_target_window(ScrollInput& input, std::uint32_t window, ScreenPoint point) {
    if (!input.window_exists(window)) return TargetCheck::Lost;
    auto under = input.window_at(point);
    if (!under || *under != window) return TargetCheck::Lost;
    return TargetCheck::Ok;
}

std::expected<std::unique_ptr<ScrollDriver>, DriverRefusal> create_wheel_driver(
    ScrollInput& input, ScreenPoint point, double capture_height) {
    auto window = input.window_at(point);
    if (!window) return std::unexpected(DriverRefusal::NoTarget);
    const std::uint32_t pid = input.window_process(*window);
    if (pid == 0) return std::unexpected(DriverRefusal::NoTarget);
    if (pid == input.own_process()) return std::unexpected(DriverRefusal::OwnWindow);
    return std::make_unique<WheelDriver>(input, *window, point, capture_height);
}

}  // namespace quillex::scrolling
