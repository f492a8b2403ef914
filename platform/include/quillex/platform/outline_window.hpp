// A thin coloured frame drawn round a screen rectangle: a 3-pixel border
// just outside it that clicks fall through and that never covers the
// rectangle itself, so grabs of the rectangle do not see it. Create and
// destroy on the main thread; the grab hide and show may be called from any
// thread.
#pragma once

#include <cstdint>

#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::platform {

inline constexpr std::int32_t outline_thickness = 3;

// Shows the frame round `inner` in the colour 0xRRGGBB without taking the
// focus; the answer is the frame's handle.
GuiResult<std::uint64_t> create_outline_window(ScreenRect inner, std::uint32_t rgb);
// Destroys it; an unknown handle is ignored.
void destroy_outline_window(std::uint64_t handle);

// Takes the frame off the screen for a grab of a larger area and returns
// once the X server has unmapped it; the answer is whether it was showing
// (an unknown handle was not).
GuiResult<bool> hide_outline_for_grab(std::uint64_t handle);
// Shows a frame that a grab hid; an unknown handle is ignored.
GuiResult<void> show_outline_window(std::uint64_t handle);

}  // namespace quillex::platform
