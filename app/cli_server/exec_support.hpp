// Helpers the request handlers share.
#pragma once

#include <span>
#include <vector>

#include "app/capture/screen_grab.hpp"
#include "app/cli_server/desktop_geometry.hpp"
#include "app/cli_server/executor.hpp"
#include "shared/image/image.hpp"

namespace quillex::cli_server {

// A screen or window-list error as a request error: the capture module's
// permission text keeps its own code, anything else is a plain failure.
CliError screen_error(std::string message);

// A copy of the rectangle, which must lie inside the image.
image::Image crop_image(const image::Image& image, const Rect& rect);

}  // namespace quillex::cli_server
