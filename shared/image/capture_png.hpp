// The PNG settings of command-line screenshots, shared by the request that
// writes them and the benchmark that measures their floor.
#pragma once

#include "shared/image/image.hpp"

namespace quillex::image {

// The Sub filter, RGB for an opaque grab and the encoder's own deflate:
// several times as fast as zlib level 1 on a busy desktop for a file about
// its size (bench/png_quick_bench.cpp).
inline constexpr PngOptions capture_png_options{1, PngFilter::Sub, false, true, true, false, true};

}  // namespace quillex::image
