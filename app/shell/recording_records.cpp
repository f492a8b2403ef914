#include "app/shell/recording_records.hpp"

#include <cmath>

#include "app/countdown/badge_window.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

bool hex_id(std::string_view id) {
    if (id.size() != 64) return false;
    for (const char c : id) {
        const bool digit =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

bool within_hot_spot(double v) { return v >= 0 && v <= 512; }

}  // namespace

std::string write_microphone_list(std::span<const MicrophoneDevice> devices) {
    json::Writer w;
    w.begin_array();
    for (const MicrophoneDevice& d : devices)
        w.begin_object().field("id", d.id).field("name", d.name).end_object();
    w.end_array();
    return w.take();
}

std::string write_countdown_badge_content(const CountdownBadgeContent& content) {
    return countdown::write_badge_content({content.remaining, content.cancel});
}

bool cursor_shapes_valid(std::span<const CursorShape> shapes) {
    for (const CursorShape& s : shapes) {
        if (!hex_id(s.id)) return false;
        if (s.png != "cursor-" + s.id + ".png") return false;
        if (!within_hot_spot(s.hot_x) || !within_hot_spot(s.hot_y)) return false;
        if (!std::isfinite(s.scale) || !(s.scale > 0)) return false;
    }
    return true;
}

}  // namespace quillex::shell
