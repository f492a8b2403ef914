// Draws text with the system's sans-serif font into an RGBA image, so tests
// can read known words back and know where their ink lies.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::ocr::testing {

struct TextItem {
    std::string text;  // words separated by single spaces
    int x = 0;         // left edge of the pen
    int baseline = 0;
    int pixel_size = 24;
};

struct InkBox {
    std::string word;
    int x = 0, y = 0, width = 0, height = 0;
};

struct RenderedText {
    image::Image image;
    std::vector<InkBox> words;  // in the order drawn
};

// Dark grey text on an opaque background of `background` (grey level).
std::expected<RenderedText, std::string> render_text(std::uint32_t width, std::uint32_t height,
                                                     const std::vector<TextItem>& items,
                                                     std::uint8_t background = 255);

}  // namespace quillex::ocr::testing
