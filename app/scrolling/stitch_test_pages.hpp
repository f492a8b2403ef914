// Synthetic pages for the stitching tests and the benchmark: a tall image
// whose rows all differ, frames that show a window of it under an optional
// fixed header and footer, and the image a perfect stitch of such frames is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::scrolling::testing_pages {

inline image::Image blank(std::uint32_t width, std::uint32_t height) {
    image::Image img;
    img.width = width;
    img.height = height;
    img.stride = std::size_t(width) * 4;
    img.pixels.assign(img.stride * height, 0);
    return img;
}

inline image::Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    image::Image img = blank(width, height);
    std::fill(img.pixels.begin(), img.pixels.end(), value);
    return img;
}

// Content row `y`: red and green carry the row number, blue varies across.
inline void paint_row(std::uint8_t* row, std::uint32_t width, std::uint32_t y, std::uint8_t tag) {
    for (std::uint32_t x = 0; x < width; ++x) {
        row[x * 4 + 0] = std::uint8_t(y);
        row[x * 4 + 1] = std::uint8_t((y >> 8) | tag);
        row[x * 4 + 2] = std::uint8_t(x * 7 + y);
        row[x * 4 + 3] = 255;
    }
}

class Page {
  public:
    Page(std::uint32_t width, std::uint32_t rows) : width_(width), source_(rows) {
        for (std::uint32_t y = 0; y < rows; ++y) source_[y] = y;
    }
    // Row y shows the content of row y % period.
    static Page periodic(std::uint32_t width, std::uint32_t rows, std::uint32_t period) {
        Page p(width, rows);
        for (std::uint32_t y = 0; y < rows; ++y) p.source_[y] = y % period;
        return p;
    }
    // Every content row appears twice in a row.
    static Page paired(std::uint32_t width, std::uint32_t rows) {
        Page p(width, rows);
        for (std::uint32_t y = 0; y < rows; ++y) p.source_[y] = y / 2;
        return p;
    }

    // What the screen shows with the view at `top`: `header` fixed rows,
    // then content, then `footer` fixed rows; `height` rows in all.
    image::Image frame(std::uint32_t top, std::uint32_t height, std::uint32_t header = 0,
                       std::uint32_t footer = 0) const {
        return expected(top, height - header - footer, header, footer);
    }
    // The header, `rows` content rows from `top`, the footer.
    image::Image expected(std::uint32_t top, std::uint32_t rows, std::uint32_t header = 0,
                          std::uint32_t footer = 0) const {
        image::Image img = blank(width_, header + rows + footer);
        for (std::uint32_t i = 0; i < header; ++i) paint_row(img.row(i), width_, i, 0x80);
        for (std::uint32_t i = 0; i < rows; ++i) {
            paint_row(img.row(header + i), width_, source_[top + i], 0);
        }
        for (std::uint32_t i = 0; i < footer; ++i) {
            paint_row(img.row(header + rows + i), width_, i, 0x40);
        }
        return img;
    }

  private:
    std::uint32_t width_;
    std::vector<std::uint32_t> source_;
};

inline image::Image stack(const std::vector<image::Image>& parts) {
    std::uint32_t height = 0;
    for (const auto& p : parts) height += p.height;
    image::Image out = blank(parts.empty() ? 0 : parts.front().width, height);
    std::uint32_t y = 0;
    for (const auto& p : parts) {
        for (std::uint32_t i = 0; i < p.height; ++i, ++y) {
            std::memcpy(out.row(y), p.row(i), out.stride);
        }
    }
    return out;
}

}  // namespace quillex::scrolling::testing_pages
