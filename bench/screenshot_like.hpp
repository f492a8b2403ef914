// A screenshot-like picture for the image benchmarks: a window with a title
// bar, a sidebar, buttons, lines of anti-aliased "text" and a photo-like
// area, as a compressor sees a real desktop.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "shared/image/image.hpp"

namespace quillex::bench {

namespace image = quillex::image;

struct Rng {
    std::uint32_t state = 0x2545f491;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

inline void fill(image::Image& img, int x0, int y0, int w, int h, std::uint32_t rgb) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            std::uint8_t* p = img.row(std::uint32_t(y)) + std::size_t(x) * 4;
            p[0] = std::uint8_t(rgb >> 16);
            p[1] = std::uint8_t(rgb >> 8);
            p[2] = std::uint8_t(rgb);
            p[3] = 255;
        }
    }
}

// Lines of 7 x 12 "glyphs" drawn from a fixed set of 64 shapes with grey
// anti-aliased edges, as rendered UI text looks to a compressor.
inline void text_block(image::Image& img, Rng& rng, int x0, int y0, int w, int lines,
                       std::uint32_t ink) {
    static const auto glyphs = [] {
        std::array<std::array<std::uint8_t, 7 * 12>, 64> set{};
        Rng shapes{0x9e3779b9};
        for (auto& g : set) {
            for (int y = 2; y < 11; ++y) {
                for (int x = 1; x < 6; ++x) {
                    const std::uint32_t r = shapes.next() % 8;
                    g[std::size_t(y * 7 + x)] = r < 3 ? 255 : r == 3 ? 120 : 0;
                }
            }
        }
        return set;
    }();
    for (int line = 0; line < lines; ++line) {
        const int y = y0 + line * 18;
        int x = x0;
        while (x + 7 < x0 + w) {
            if (rng.next() % 6 == 0) {  // a space between words
                x += 5;
                continue;
            }
            const auto& g = glyphs[rng.next() % glyphs.size()];
            for (int gy = 0; gy < 12; ++gy) {
                for (int gx = 0; gx < 7; ++gx) {
                    const int cover = g[std::size_t(gy * 7 + gx)];
                    if (!cover) continue;
                    std::uint8_t* p = img.row(std::uint32_t(y + gy)) + std::size_t(x + gx) * 4;
                    for (int c = 0; c < 3; ++c) {
                        const int fg = int(ink >> (16 - 8 * c)) & 0xff;
                        p[c] = std::uint8_t((fg * cover + p[c] * (255 - cover)) / 255);
                    }
                }
            }
            x += 7;
        }
    }
}

// A photo-like region: smooth colour gradients with sensor-like noise.
inline void photo(image::Image& img, Rng& rng, int x0, int y0, int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(std::uint32_t(y0 + y)) + std::size_t(x0 + x) * 4;
            const int noise = int(rng.next() % 17) - 8;
            p[0] = std::uint8_t(std::clamp(60 + x * 150 / w + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp(90 + y * 120 / h + noise, 0, 255));
            p[2] = std::uint8_t(std::clamp(200 - (x + y) * 120 / (w + h) + noise, 0, 255));
            p[3] = 255;
        }
    }
}

// The 1920 x 1080 desktop, repeated to fill `width_tiles` x `height_tiles`.
inline image::Image screenshot_like(std::uint32_t width_tiles = 1, std::uint32_t height_tiles = 1) {
    constexpr std::uint32_t width = 1920;
    constexpr std::uint32_t height = 1080;
    image::Image s;
    s.width = width;
    s.height = height;
    s.stride = std::size_t(width) * 4;
    s.pixels.resize(s.stride * height);
    Rng rng;
    fill(s, 0, 0, width, height, 0xf3f3f3);        // window background
    fill(s, 0, 0, width, 40, 0x2b2d31);            // title bar
    fill(s, 0, 40, 300, height - 40, 0xe6e8eb);    // sidebar
    fill(s, 0, height - 28, width, 28, 0xdcdcdc);  // status bar
    for (int i = 0; i < 8; ++i) {
        fill(s, 360 + i * 130, 60, 116, 32, 0x3b82f6);  // buttons
        fill(s, 362 + i * 130, 62, 112, 28, 0x4f8ff7);
    }
    text_block(s, rng, 20, 10, 600, 1, 0xffffff);
    text_block(s, rng, 16, 60, 260, 50, 0x303030);
    text_block(s, rng, 340, 120, 700, 48, 0x1a1a1a);
    photo(s, rng, 1100, 120, 760, 520);
    text_block(s, rng, 1100, 680, 760, 18, 0x444444);
    if (width_tiles == 1 && height_tiles == 1) return s;
    image::Image big;
    big.width = width * width_tiles;
    big.height = height * height_tiles;
    big.stride = std::size_t(big.width) * 4;
    big.pixels.resize(big.stride * big.height);
    for (std::uint32_t y = 0; y < big.height; ++y)
        for (std::uint32_t t = 0; t < width_tiles; ++t)
            std::copy_n(s.row(y % height), s.stride, big.row(y) + t * s.stride);
    return big;
}

}  // namespace quillex::bench
