// The command line's single frame of a video: the request's checks and the
// one FFmpeg run that seeks to the time and writes the frame as PNG, read
// back as pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "app/media_review/media_review_cli_gif.hpp"
#include "shared/image/image.hpp"

namespace quillex::media_review {

// The time and quality checks, which come before the source is looked up.
std::optional<CliFailure> cli_frame_check(double at, std::optional<std::uint8_t> quality);

// The frame at `at` seconds (input seeking), or the failure's text.
std::expected<image::Image, std::string> cli_frame_extract(const std::filesystem::path& ffmpeg,
                                                           const std::filesystem::path& video,
                                                           double at);

}  // namespace quillex::media_review
