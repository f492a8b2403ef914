#include "app/scrolling/desktop_scroll_input.hpp"

#include "quillex/platform/wheel_input.hpp"

namespace quillex::scrolling {

std::optional<std::uint32_t> DesktopScrollInput::window_at(ScreenPoint point) {
    auto list = windows_.capturable_windows();
    if (!list) return std::nullopt;
    // Front to back: the first shown window whose frame holds the point.
    for (const auto& w : *list) {
        if (w.minimized || !w.frame || w.role != platform::WindowRole::normal) continue;
        const auto& f = *w.frame;
        if (point.x >= f.x && point.x < f.x + f.width && point.y >= f.y &&
            point.y < f.y + f.height) {
            return w.id;
        }
    }
    return std::nullopt;
}

bool DesktopScrollInput::window_exists(std::uint32_t window) {
    auto found = windows_.describe(window);
    return found && found->has_value() && !(*found)->minimized;
}

std::uint32_t DesktopScrollInput::window_process(std::uint32_t window) {
    auto found = windows_.describe(window);
    if (!found || !found->has_value()) return 0;
    return (*found)->pid;
}

bool DesktopScrollInput::turn_wheel(ScreenPoint point, int clicks) {
    return platform::turn_wheel_at(point.x, point.y, clicks).has_value();
}

}  // namespace quillex::scrolling
