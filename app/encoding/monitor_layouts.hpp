// The monitors of the desktop, as the step capture finds the one under a
// click: each one's rectangle in desktop pixels and its scale factor.
#pragma once

#include <cstdint>
#include <vector>

#include "quillex/platform/screen.hpp"

namespace quillex::encoding {

struct MonitorLayout {
    // The factor by which the desktop enlarges texts and controls (1.0 at
    // 96 dpi).
    double scale_factor = 1.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const MonitorLayout&, const MonitorLayout&) = default;
};

// Every monitor whose rectangle and scale can be read, in the order the
// screen lists them; a monitor whose scale cannot be read is left out, and
// a screen whose monitors cannot be listed gives none.
std::vector<MonitorLayout> list_monitor_layouts(platform::ScreenCapture& screen);

}  // namespace quillex::encoding
