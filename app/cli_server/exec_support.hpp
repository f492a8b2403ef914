// Helpers the request handlers share.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "app/capture/capture_error.hpp"
#include "app/capture/capture_session.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/capture/window_list.hpp"
#include "app/cli_server/desktop_geometry.hpp"
#include "app/cli_server/executor.hpp"
#include "shared/image/image.hpp"

namespace quillex::cli_server {

// A capture error as a request error, its kind as the request's code.
CliError screen_error(capture::CaptureError error);
// A screen failure known only by its text: the permission refusal is
// `permission_denied`, every other text a failure.
CliError screen_error(std::string message);

// The desktop's monitors and their union; a refusal keeps its kind.
std::expected<capture::DesktopBounds, CliError> desktop_bounds(capture::CaptureGrab& grab);
// The capturable windows (details, include minimized), as the capture lists them.
std::expected<std::vector<capture::WindowRecord>, CliError> list_windows(
    capture::CaptureWindows& windows, bool with_details, bool include_minimized);

// A copy of the rectangle, which must lie inside the image.
image::Image crop_image(const image::Image& image, const Rect& rect);

}  // namespace quillex::cli_server
