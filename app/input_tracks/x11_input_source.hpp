// The input source of a real desktop: the X server's raw buttons and keys
// and the pointer position.
#pragma once

#include <memory>
#include <string>

#include "app/input_tracks/input_recorder.hpp"

namespace quillex::input_tracks {

// `display_name` empty: $DISPLAY.
std::shared_ptr<InputSource> make_x11_input_source(std::string display_name = {});

}  // namespace quillex::input_tracks
