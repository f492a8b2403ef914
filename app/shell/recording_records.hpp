// Small records of the recording windows: the two texts of the countdown
// badge and the check of a pointer track's cursor images.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/input_tracks/track_files.hpp"

namespace quillex::shell {

struct CountdownBadgeContent {
    std::string remaining;
    std::string cancel;
};

// {"remaining":..,"cancel":..}, compact.
std::string write_countdown_badge_content(const CountdownBadgeContent& content);

// One cursor image of pointer.json.
using CursorShape = input_tracks::pointer_track::CursorShape;

// True when every image passes: a 64-digit hexadecimal id, the file name
// "cursor-<id>.png", a hot spot within 0..512 and a finite scale above 0.
// The reader refuses the track with "pointer.json: invalid cursor shapes"
// otherwise.
bool cursor_shapes_valid(std::span<const CursorShape> shapes);

}  // namespace quillex::shell
