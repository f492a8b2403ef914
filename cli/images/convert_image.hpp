// Re-encoding an image from the app into the format asked for, done where
// the image codecs are linked.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/front/output.hpp"

namespace quillex::cli_front {

// An ImageConverter.
std::expected<std::string, std::string> convert_image_in_process(std::string_view bytes,
                                                                 ImageFormat to);

// quillex-cli-images run with convert_image_option and `format` ("png",
// "jpeg" or "webp"): the image on `in_fd`, the result on `out_fd`, the
// reason for a failure on `err_fd` and exit code 1.
int run_convert_image_mode(std::string_view format, int in_fd, int out_fd, int err_fd);

}  // namespace quillex::cli_front
