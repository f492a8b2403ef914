// Helpers the request handlers share.
#pragma once

#include <span>
#include <vector>

#include "app/capture/capture_error.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/cli_server/desktop_geometry.hpp"
#include "app/cli_server/executor.hpp"
#include "shared/image/image.hpp"

namespace quillex::cli_server {

// A capture error as a request error, its kind as the request's code.
CliError screen_error(capture::CaptureError error);

// A copy of the rectangle, which must lie inside the image.
image::Image crop_image(const image::Image& image, const Rect& rect);

}  // namespace quillex::cli_server
