// A thin coloured frame drawn round a screen rectangle: a 3-pixel border
// just outside it that clicks fall through and that never covers the
// rectangle itself, so grabs of the rectangle do not see it. Main thread
// only.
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

}  // namespace quillex::platform
