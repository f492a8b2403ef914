// The preview plan: the canvas geometry and, 30 times a second, the zoom
// camera's viewport and the cursor, so that the studio window can show the
// export's motion over the plain video without rendering it.
#pragma once

#include <cstdint>
#include <vector>

#include "app/studio/compose.hpp"

namespace quillex::studio {

inline constexpr std::uint64_t kPreviewMaxFrames = 432'001;

// Frames of a plan covering `covered` seconds: floor(min(U, 1e6) x 30) + 1,
// at most kPreviewMaxFrames; 1 when U is not a positive finite number.
std::uint64_t preview_frame_count(double covered);

// The little-endian plan: 88 header bytes, 16 camera bytes per frame and,
// when the input has a cursor layer, 12 cursor bytes per frame.
std::vector<std::uint8_t> studio_preview_plan(const ComposeInput& in, double covered);

}  // namespace quillex::studio
