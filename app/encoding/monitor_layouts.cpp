/*
 * Joins two queries to the screen, the monitor list and then each monitor's scale, into one list;
 * a failed scale costs only its own monitor.
 */
#include "app/encoding/monitor_layouts.hpp"

namespace quillex::encoding {

std::vector<MonitorLayout> list_monitor_layouts(platform::ScreenCapture& screen) {
    std::vector<MonitorLayout> out;
    auto listed = screen.monitors();
    if (!listed) return out;
    out.reserve(listed->size());
    for (const platform::Monitor& m : *listed) {
        auto scale = screen.monitor_scale(m);
        if (!scale) continue;
        out.push_back({static_cast<double>(*scale), m.x, m.y, m.width, m.height});
    }
    return out;
}

}  // namespace quillex::encoding
