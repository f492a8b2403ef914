// The scroll driver's view of the real desktop: the window list of the
// window system, injected wheel clicks, and the accessibility tree.
#pragma once

#include <chrono>
#include <memory>

#include "app/scrolling/scroll_driver.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::scrolling {

class DesktopScrollInput final : public ScrollInput {
  public:
    explicit DesktopScrollInput(platform::WindowSystem& windows) : windows_(windows) {}
    std::optional<std::uint32_t> window_at(ScreenPoint point) override;
    bool window_exists(std::uint32_t window) override;
    std::uint32_t window_process(std::uint32_t window) override;
    std::uint32_t own_process() override { return windows_.own_process_id(); }
    bool turn_wheel(ScreenPoint point, int clicks) override;

  private:
    platform::WindowSystem& windows_;
};

// Calls to the accessibility tree give up after this long.
inline constexpr std::chrono::milliseconds accessibility_timeout{2000};

// The desktop's accessibility tree; null when no accessibility bus answers,
// and the driver then scrolls by wheel only.
std::unique_ptr<Accessibility> desktop_accessibility();

}  // namespace quillex::scrolling
