/*
 * Picks the window under a screen point and scrolls it, either by setting an accessibility scroll
 * position or by turning the wheel. create_scroll_driver refuses unsuitable targets first, then
 * searches the tree, and hands what it found to a TargetDriver. With a pattern, a move is turned
 * into a percent by pattern_scroll_target; without one it goes through wheel_delta, a fresh check
 * of the target and wheel_clicks to the input. Dropping the pattern switches a driver to the wheel
 * for good. The value_ functions are pure conversions between scroll bar values and percents.
 */
#include "app/scrolling/scroll_driver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillex::scrolling {

namespace {

// Pattern mode sets the scroll position of the element found under the
// point; wheel mode sends wheel clicks, which X11 delivers to the window
// under the pointer whichever has the focus. X11 has no per-window capture
// protection, so nothing here answers Protected.
class TargetDriver final : public ScrollDriver {
  public:
    TargetDriver(ScrollInput& input, std::uint32_t window, ScreenPoint point, double height,
                 std::unique_ptr<Accessibility> tree, std::optional<FoundPattern> found)
        : input_(input),
          window_(window),
          point_(point),
          capture_height_(height),
          tree_(std::move(tree)) {
        // Without a pattern the element height stays 0, which is harmless because the wheel route
        // does not read it.
        if (found) {
            pattern_ = std::move(found->pattern);
            element_height_ = found->element_height;
        }
    }

    StepResult scroll_to_top() override {
        if (pattern_)
            return pattern_->set_vertical_percent(0) ? StepResult::Done : StepResult::Failed;
        // 2400 is 20 notches of 120, turned upwards. Done means that the clicks were sent, not
        // that the top was reached.
        return inject(2400);
    }

    StepResult scroll_by(double fraction) override {
        if (!pattern_) return inject(wheel_delta(fraction, capture_height_, 96.0));
        const auto percent = pattern_->vertical_percent();
        const auto view = pattern_->vertical_view_size();
        // A missing reading or a negative percent ends the step before anything is set; the driver
        // does not change over to the wheel by itself.
        if (!percent || !view || *percent < 0) return StepResult::Failed;
        const double target =
            pattern_scroll_target(*percent, *view, fraction, capture_height_, element_height_);
        return pattern_->set_vertical_percent(target) ? StepResult::Done : StepResult::Failed;
    }

    std::optional<ScrollPosition> scroll_position() override {
        if (!pattern_) return std::nullopt;
        const auto percent = pattern_->vertical_percent();
        const auto view = pattern_->vertical_view_size();
        if (!percent || !view || *percent < 0) return std::nullopt;
        return ScrollPosition{*percent, *view};
    }

    TargetCheck check_target() override { return check_target_window(input_, window_, point_); }

    bool drop_scroll_pattern() override {
        const bool had = pattern_ != nullptr;
        pattern_.reset();
        return had;
    }

  private:
    StepResult inject(std::int32_t delta) {
        // Checked right before the clicks, since they go to whatever window lies under the point
        // at that moment. Refused covers both a failed check and an input that sent nothing.
        if (check_target() != TargetCheck::Ok) return StepResult::Refused;
        return input_.turn_wheel(point_, wheel_clicks(delta)) ? StepResult::Done
                                                              : StepResult::Refused;
    }

    // Held by reference, so the input must outlive the driver.
    ScrollInput& input_;
    std::uint32_t window_;
    ScreenPoint point_;
    double capture_height_;
    // The pattern talks through the tree, so it goes first.
    std::unique_ptr<Accessibility> tree_;
    std::unique_ptr<ScrollPattern> pattern_;
    double element_height_ = 0;
};

}  // namespace

std::int32_t round_saturated(double v) {
    // Not-a-number fails both comparisons below and would reach the cast, which is undefined for
    // it, as it is for values beyond 32 bits.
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
    // At 192 dpi a notch is 200 pixels: a quarter of 800 is one notch, giving -120. Four captures
    // at 96 dpi are 32 notches, cut to 30, giving -3600.
    const double notches = std::clamp(pixels / (dpi * 100.0 / 96.0), -30.0, 30.0);
    std::int32_t delta = round_saturated(notches * -120.0);
    // A move of 0.08 pixels rounds to 0 and becomes -1, so that its direction survives.
    if (pixels != 0 && delta == 0) delta = pixels > 0 ? -1 : 1;
    return delta;
}

int wheel_clicks(std::int32_t delta) {
    // Widened to double before abs, because the smallest 32-bit value has no positive counterpart.
    // -179 rounds to one click and -180 to two.
    const int clicks = std::max(1, int(std::lround(std::abs(double(delta)) / 120.0)));
    return delta > 0 ? clicks : -clicks;
}

TargetCheck check_target_window(ScrollInput& input, std::uint32_t window, ScreenPoint point) {
    if (!input.window_exists(window)) return TargetCheck::Lost;
    auto under = input.window_at(point);
    if (!under || *under != window) return TargetCheck::Lost;
    return TargetCheck::Ok;
}

std::optional<FoundPattern> find_scroll_pattern(Accessibility& tree, ScreenPoint point,
                                                std::uint32_t pid) {
    auto element = tree.element_at(point, pid);
    for (int visited = 0; element && visited < max_pattern_search; ++visited) {
        // The root and elements of another or unknown process stop the climb, while an element
        // that merely lacks a usable pattern or height is passed over.
        if (element->is_root()) return std::nullopt;
        const auto owner = element->process_id();
        if (!owner || *owner != pid) return std::nullopt;
        if (auto pattern = element->scroll_pattern(); pattern && pattern->vertically_scrollable()) {
            if (const auto height = element->height(); height && *height > 0)
                return FoundPattern{std::move(pattern), *height};
        }
        element = element->parent();
    }
    return std::nullopt;
}

double pattern_scroll_target(double percent, double view_size, double fraction,
                             double capture_height, double element_height) {
    // Written as a negated test so that not-a-number also leaves the percent alone. A view size of
    // 100 would make the divisor below zero.
    if (!(view_size > 0 && view_size < 100 && element_height > 0)) return percent;
    // The divisor is the hidden length in pixels. With 25 % visible in 800 pixels it is 3 * 800 =
    // 2400, so a move of 400 pixels adds 16.67 percent.
    const double moved =
        fraction * capture_height * 100.0 / ((100.0 / view_size - 1.0) * element_height);
    return std::clamp(percent + moved, 0.0, 100.0);
}

double value_percent(double minimum, double maximum, double current) {
    // -1 is the negative percent by which a ScrollPattern says that it does not scroll vertically.
    if (!(maximum > minimum)) return -1;
    return std::clamp((current - minimum) / (maximum - minimum) * 100.0, 0.0, 100.0);
}

double value_view_size(double minimum, double maximum, double page) {
    const double range = maximum - minimum;
    if (!(range > 0) || !(page > 0)) return 100;
    // A range of 1200 with a page of 300 makes 1500 of content, of which 20 % is visible.
    return page / (range + page) * 100.0;
}

double value_for_percent(double minimum, double maximum, double percent) {
    if (!(percent > 0)) return minimum;
    if (percent >= 100) return maximum;
    return minimum + (maximum - minimum) * percent / 100.0;
}

std::expected<std::unique_ptr<ScrollDriver>, DriverRefusal> create_scroll_driver(
    ScrollInput& input, std::unique_ptr<Accessibility> tree, ScreenPoint point,
    double capture_height) {
    auto window = input.window_at(point);
    if (!window) return std::unexpected(DriverRefusal::NoTarget);
    const std::uint32_t pid = input.window_process(*window);
    if (pid == 0) return std::unexpected(DriverRefusal::NoTarget);
    if (pid == input.own_process()) return std::unexpected(DriverRefusal::OwnWindow);
    std::optional<FoundPattern> found;
    // Runs after the refusals, so the tree is not asked about our own window. The search borrows
    // the tree; ownership passes to the driver below.
    if (tree) found = find_scroll_pattern(*tree, point, pid);
    return std::make_unique<TargetDriver>(input, *window, point, capture_height, std::move(tree),
                                          std::move(found));
}

}  // namespace quillex::scrolling
