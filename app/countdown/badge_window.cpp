/*
 * Places, fills, shows and hides the small window that displays a running countdown.
 * show_badge_window is called once per tick: the first tick picks a monitor, works out the
 * position and reveals the window, while later ticks only send new text to the page. The functions
 * keep no countdown state of their own, so the caller says which tick is the first. Failures of
 * the web host come back as message strings.
 */
#include "app/countdown/badge_window.hpp"

#include <cmath>
#include <limits>

#include "app/runtime/window_event_names.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"

namespace quillex::countdown {
namespace {

constexpr std::uint32_t kBadgeWidth = 124;
constexpr std::uint32_t kBadgeHeight = 46;
constexpr i18n::TextId kMonitorNotFound = 202;

// Converting a double outside the int32 range is undefined behaviour, so the limits are tested
// before the cast. NaN becomes 0 and fractions are cut toward zero.
std::int32_t clamp_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::expected<platform::MonitorInfo, std::string> monitor_under_pointer(platform::WebHost& web) {
    if (auto pointer = web.cursor_position()) {
        // A failed pointer or monitor lookup is not reported here; it falls through to the primary
        // monitor, whose failure is the one the caller sees.
        if (auto under = web.monitor_at(*pointer); under && *under) return **under;
    }
    auto primary = web.primary_monitor();
    if (!primary) return std::unexpected(primary.error().message);
    if (!*primary) return std::unexpected(i18n::interface_text(kMonitorNotFound));
    return **primary;
}

const json::Record<BadgeContent>& json_record(json::For<BadgeContent>) {
    static const auto record = json::Record<BadgeContent>("BadgeContent")
                                   .field("remaining", &BadgeContent::remaining)
                                   .field("cancel", &BadgeContent::cancel);
    return record;
}

std::string write_badge_content(const BadgeContent& content) { return json::to_text(content); }

platform::WindowOptions badge_window_options() {
    platform::WindowOptions o;
    o.label = std::string(kBadgeLabel);
    o.url = std::string(kBadgePage);
    o.title = "quillex";
    o.inner_size = platform::ScreenSize{kBadgeWidth, kBadgeHeight};
    o.resizable = false;
    // Created hidden, so that show_badge_window can place and fill the window before it appears.
    o.visible = false;
    o.decorations = false;
    o.always_on_top = true;
    o.focused = false;
    o.focusable = false;
    o.skip_taskbar = true;
    o.transparent = false;
    return o;
}

platform::ScreenPoint badge_position(const platform::MonitorInfo& monitor,
                                     std::uint32_t outer_width) {
    const platform::ScreenRect& area = monitor.work_area;
    // The widths are unsigned, so a badge wider than the area would wrap on subtraction; spare is
    // 0 then and the badge starts at the area's left edge.
    const std::int64_t spare =
        area.width > outer_width ? std::int64_t{area.width} - std::int64_t{outer_width} : 0;
    // Summed in 64 bits so that a large origin cannot overflow before the clamp. Area x 1920,
    // width 2560 and badge 186 give spare 2374 and x = 1920 + 1187 = 3107.
    const std::int64_t x = std::int64_t{area.x} + spare / 2;
    const double offset = std::round(16.0 * monitor.scale_factor);  // halves away from zero
    const std::int32_t y = clamp_i32(double(area.y) + offset);
    return {clamp_i32(double(x)), std::isnan(offset) ? 0 : y};
}

std::expected<void, std::string> show_badge_window(platform::WebHost& web,
                                                   const BadgeContent& content, bool first) {
    if (!web.has_window(kBadgeLabel)) {
        if (auto made = web.create_window(badge_window_options()); !made)
            return std::unexpected(made.error().message);
    }
    if (first) {
        auto monitor = monitor_under_pointer(web);
        if (!monitor) return std::unexpected(monitor.error());
        const platform::ScreenRect& area = monitor->work_area;
        // Moved onto the target monitor before measuring, because the outer width in pixels can
        // depend on that monitor's scale.
        if (auto moved = web.set_position(kBadgeLabel, {area.x, area.y}); !moved)
            return std::unexpected(moved.error().message);
        auto bounds = web.bounds(kBadgeLabel);
        if (!bounds) return std::unexpected(bounds.error().message);
        // If this reads 0, the width is estimated from the scale: 124 at 1.5 gives 186.
        std::uint32_t outer_width = bounds->outer.width;
        // A window that was never mapped may not know its size yet.
        if (outer_width == 0)
            outer_width =
                static_cast<std::uint32_t>(std::lround(kBadgeWidth * monitor->scale_factor));
        if (auto moved = web.set_position(kBadgeLabel, badge_position(*monitor, outer_width));
            !moved)
            return std::unexpected(moved.error().message);
        if (auto titled = web.set_title(kBadgeLabel, content.cancel); !titled)
            return std::unexpected(titled.error().message);
    }
    // Sent before the window is shown, so a failed send on the first tick returns without
    // revealing the badge.
    if (auto sent = web.emit_to(kBadgeLabel, runtime::event::countdown_badge_tick,
                                write_badge_content(content));
        !sent)
        return std::unexpected(sent.error().message);
    if (first) {
        if (auto shown = web.show(kBadgeLabel); !shown)
            return std::unexpected(shown.error().message);
    }
    return {};
}

std::expected<void, std::string> hide_badge_window(platform::WebHost& web) {
    if (!web.has_window(kBadgeLabel)) return {};
    if (auto hidden = web.hide(kBadgeLabel); !hidden)
        return std::unexpected(hidden.error().message);
    return {};
}

}  // namespace quillex::countdown
