// Moving the content under a scrolling capture: a driver per auto-scroll
// run that sets the scroll position of the scrollable element under the
// capture's centre where the target exposes one through its accessibility
// tree, and otherwise scrolls the target window by injected wheel clicks,
// with the checks that keep a wheel click out of any window but the target.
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

// The vertical scroll position of an element, as the accessibility tree
// exposes it.
class ScrollPattern {
  public:
    virtual ~ScrollPattern() = default;
    virtual bool vertically_scrollable() = 0;
    // Negative when the element does not scroll vertically.
    virtual std::optional<double> vertical_percent() = 0;
    virtual std::optional<double> vertical_view_size() = 0;
    virtual bool set_vertical_percent(double percent) = 0;
};

class AccessibleElement {
  public:
    virtual ~AccessibleElement() = default;
    // The top of the tree, above every program's elements.
    virtual bool is_root() = 0;
    virtual std::optional<std::uint32_t> process_id() = 0;
    virtual std::unique_ptr<AccessibleElement> parent() = 0;
    // Null when the element has no scroll position.
    virtual std::unique_ptr<ScrollPattern> scroll_pattern() = 0;
    // Height of its bounding rectangle; none when unknown.
    virtual std::optional<double> height() = 0;
};

class Accessibility {
  public:
    virtual ~Accessibility() = default;
    // The element under the point in the program with process id `pid`.
    virtual std::unique_ptr<AccessibleElement> element_at(ScreenPoint point, std::uint32_t pid) = 0;
};

struct FoundPattern {
    std::unique_ptr<ScrollPattern> pattern;
    double element_height = 0;
};

// Most elements visited from the one under the point towards the root.
inline constexpr int max_pattern_search = 32;

// The first element, from the one under the point up through its parents,
// that belongs to `pid`, scrolls vertically and has a height.
std::optional<FoundPattern> find_scroll_pattern(Accessibility& tree, ScreenPoint point,
                                                std::uint32_t pid);

// The vertical percent to set for a move of `fraction` capture heights from
// `percent`, when `view_size` percent of the content is visible in an
// element `element_height` pixels high; between 0 and 100.
double pattern_scroll_target(double percent, double view_size, double fraction,
                             double capture_height, double element_height);

// A scroll bar's value as a scroll position: percent = (current − min) /
// (max − min) × 100, -1 when there is no range. The view size is the page
// over the whole content; toolkits count scroll bar values in pixels, so a
// value without a page size of its own takes the visible height (`page`).
double value_percent(double minimum, double maximum, double current);
double value_view_size(double minimum, double maximum, double page);
// The value that puts the bar at `percent`, exactly min or max at the ends.
double value_for_percent(double minimum, double maximum, double percent);

// The wheel delta, in 120ths of a notch (positive turns towards the top),
// for a move of `fraction` capture heights at `dpi`: 100 pixels a notch at
// 96 dpi, at most 30 notches a step, and never 0 for a move that is not 0.
std::int32_t wheel_delta(double fraction, double capture_height, double dpi);

// Rounded half away from zero and saturated to 32 bits; not-a-number is 0.
std::int32_t round_saturated(double v);

// Whole wheel clicks for a delta: at least one, up for a positive delta.
int wheel_clicks(std::int32_t delta);

// A driver that uses the target's scroll position when `tree` (may be null:
// no accessibility bus) finds one under the point, and the wheel otherwise
// or once the position is dropped. The driver keeps `tree`.
std::expected<std::unique_ptr<ScrollDriver>, DriverRefusal> create_scroll_driver(
    ScrollInput& input, std::unique_ptr<Accessibility> tree, ScreenPoint point,
    double capture_height);

// Lost when the window is gone or another window is under the point.
TargetCheck check_target_window(ScrollInput& input, std::uint32_t window, ScreenPoint point);

}  // namespace quillex::scrolling
