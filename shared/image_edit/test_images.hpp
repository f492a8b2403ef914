// Small images for the image-edit tests.
#pragma once

#include <cstdint>

#include "shared/image/image.hpp"
#include "shared/image_edit/shapes.hpp"

namespace quillex::image_edit::testing {

// Rows are packed without padding, so the stride is four bytes per pixel: a 10 x 1 canvas has a
// stride of 40 and 40 bytes in all. The default fill is opaque white, which lets a test find drawn
// pixels by counting those that differ from it.
inline image::Image canvas(std::uint32_t w, std::uint32_t h, Colour fill = {255, 255, 255, 255}) {
    image::Image image;
    image.width = w;
    image.height = h;
    image.stride = std::size_t(w) * 4;
    image.pixels.resize(image.stride * h);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = fill.r;
        image.pixels[i + 1] = fill.g;
        image.pixels[i + 2] = fill.b;
        image.pixels[i + 3] = fill.a;
    }
    return image;
}

// x has to be below image.width: the four bytes at offset 4 * x of the row are read directly.
inline Colour at(const image::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.row(y) + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline void put(image::Image& image, std::uint32_t x, std::uint32_t y, Colour c) {
    std::uint8_t* p = image.row(y) + std::size_t(x) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

inline std::size_t count_not(const image::Image& image, Colour background) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) n += at(image, x, y) != background;
    return n;
}

}  // namespace quillex::image_edit::testing
