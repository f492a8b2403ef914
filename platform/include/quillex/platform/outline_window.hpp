// A thin frame drawn on top of the desktop round an area: an
// override-redirect X window shaped to a 3-pixel border, painted in one
// colour, that takes no input (clicks pass through) and never the focus.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "quillex/platform/webview.hpp"

namespace quillex::platform {

class OutlineWindow {
  public:
    // `frame`: the outer rectangle; `border` pixels of it are drawn.
    static std::expected<std::unique_ptr<OutlineWindow>, std::string> open(
        const ScreenRect& frame, std::uint32_t border, std::uint32_t rgb,
        const std::string& display_name = {});
    ~OutlineWindow();
    OutlineWindow(const OutlineWindow&) = delete;
    OutlineWindow& operator=(const OutlineWindow&) = delete;

    const ScreenRect& frame() const { return frame_; }

    struct Impl;

  private:
    OutlineWindow(std::unique_ptr<Impl> impl, ScreenRect frame);
    std::unique_ptr<Impl> impl_;
    ScreenRect frame_;
};

}  // namespace quillex::platform
