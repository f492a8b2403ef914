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
    std::uint8_t ink = 40;  // grey of the text: dark as UIs draw it, or light
};

// A flat rectangle under the text: a window, a panel or a bar.
struct Panel {
    int x = 0, y = 0, width = 0, height = 0;
    std::uint8_t grey = 255;
};

struct InkBox {
    std::string word;
    int x = 0, y = 0, width = 0, height = 0;
};

struct RenderedText {
    image::Image image;
    std::vector<InkBox> words;  // those with ink on the image, in the order drawn
};

// Text on an opaque background of `background` (grey level), over `panels`
// drawn first in their order.
std::expected<RenderedText, std::string> render_text(std::uint32_t width, std::uint32_t height,
                                                     const std::vector<TextItem>& items,
                                                     std::uint8_t background = 255,
                                                     const std::vector<Panel>& panels = {});

}  // namespace quillex::ocr::testing
