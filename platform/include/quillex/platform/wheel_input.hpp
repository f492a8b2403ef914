// Injected mouse-wheel input (XTest on X11), for scrolling a window that
// is being captured.
#pragma once

#include <cstdint>
#include <expected>

#include "quillex/platform/screen.hpp"

namespace quillex::platform {

// Moves the pointer to (x, y) in desktop coordinates, turns the wheel
// |clicks| times (towards the top when positive, buttons 4 and 5), and puts
// the pointer back where it was.
std::expected<void, ScreenError> turn_wheel_at(std::int32_t x, std::int32_t y, int clicks);

}  // namespace quillex::platform
