// A thin frame drawn on top of the desktop round an area: an
// override-redirect X window shaped to a 3-pixel border, painted in one
// colour, that takes no input (clicks pass through) and never the focus.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "quillex/platform/main_loop.hpp"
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
    // Off the screen for a grab (returns once the server has unmapped it);
    // whether it was showing. And back on top where it was.
    bool hide_for_grab();
    void show_again();

    struct Impl;

  private:
    OutlineWindow(std::unique_ptr<Impl> impl, ScreenRect frame);
    std::unique_ptr<Impl> impl_;
    ScreenRect frame_;
};

// The same frame held by handle, for main-thread callers: `outline_thickness`
// pixels just outside `inner`, so grabs of `inner` never see it.
inline constexpr std::int32_t outline_thickness = 3;
GuiResult<std::uint64_t> create_outline_window(ScreenRect inner, std::uint32_t rgb);
// Destroys it; an unknown handle is ignored.
void destroy_outline_window(std::uint64_t handle);
// Takes the frame off the screen for a grab of a larger area and returns
// once the X server has unmapped it; the answer is whether it was showing
// (an unknown handle was not). Main thread only, as the two above.
GuiResult<bool> hide_outline_for_grab(std::uint64_t handle);
// Shows a frame that a grab hid; an unknown handle is ignored.
GuiResult<void> show_outline_window(std::uint64_t handle);

}  // namespace quillex::platform
