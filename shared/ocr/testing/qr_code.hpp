// QR codes drawn by the `qrencode` program, for tests that read them back.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "shared/image/image.hpp"

namespace quillex::ocr::testing {

// `text` as a QR code of `module` pixels a module with a quiet zone of two
// modules, opaque black on white.
std::expected<image::Image, std::string> qr_code(const std::string& text, int module = 4);

// Copies `part` into `onto` with its top-left corner at (x, y); `part` lies
// within `onto`.
void paste(image::Image& onto, const image::Image& part, std::uint32_t x, std::uint32_t y);

}  // namespace quillex::ocr::testing
