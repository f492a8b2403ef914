/*
 * Serialises the countdown badge's two texts through the countdown module and applies the pointer
 * track's per-image check to a whole list, stopping at the first failure.
 */
#include "app/shell/recording_records.hpp"

#include <algorithm>

#include "app/countdown/badge_window.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
std::string write_countdown_badge_content(const CountdownBadgeContent& content) {
    return countdown::write_badge_content({content.remaining, content.cancel});
}

bool cursor_shapes_valid(std::span<const CursorShape> shapes) {
    return std::ranges::all_of(shapes, input_tracks::pointer_track::cursor_shape_valid);
}

}  // namespace quillex::shell
