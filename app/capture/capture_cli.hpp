// The capture module's command-line handlers: the colour picks.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/capture/colour_picker.hpp"

namespace quillex::capture {

struct ColourPickRequest {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> at;
    bool cursor = false;
    std::optional<std::string> format;
    bool clipboard = false;
};
// The command line's `color_pick`: direct with `at` or `cursor`, else
// through the overlay while `request_folder` exists (at most 600 s).
std::expected<json::Value, CliFailure> cli_colour_pick(CaptureSystem& system,
                                                       const ColourPickRequest& request,
                                                       const std::filesystem::path& request_folder);
// The command line's `color_history`: {"colours": [...]}.
json::Value cli_colour_history(CaptureFolders& folders);

}  // namespace quillex::capture
