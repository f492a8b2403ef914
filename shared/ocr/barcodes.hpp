// Barcodes and QR codes in an image, read with ZBar: each symbol's decoded
// text and the box around its corner points, in pixels of the image.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::ocr {

struct Barcode {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
};

// Symbols in reading order (top to bottom, then left to right). The error is
// the scanner's own text when it cannot run on the image.
std::expected<std::vector<Barcode>, std::string> read_barcodes(const image::Image& image);

}  // namespace quillex::ocr
