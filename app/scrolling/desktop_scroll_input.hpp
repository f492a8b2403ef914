// The wheel driver's view of the real desktop: the window list of the
// window system and injected wheel clicks.
#pragma once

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

}  // namespace quillex::scrolling
