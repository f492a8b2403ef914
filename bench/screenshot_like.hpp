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

// A busy 1920 x 1080 desktop, as a user's screen looks to a compressor: a
// plasma-like wallpaper with fine noise, a patch of pure noise, and the
// window of screenshot_like() with its panels, buttons, text and photo set
// over it at two places.
inline image::Image busy_desktop() {
    const image::Image window = screenshot_like();
    image::Image s = window;
    Rng rng{0x1234567};
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x) {
            std::uint8_t* p = s.row(y) + std::size_t(x) * 4;
            // Integer "plasma": overlapping triangle waves, smooth over tens
            // of pixels.
            auto wave = [](std::uint32_t v, std::uint32_t period) {
                const std::uint32_t t = v % period;
                return int(t < period / 2 ? t : period - t) * 255 / int(period / 2);
            };
            const int noise = int(rng.next() % 7) - 3;
            const int a = wave(x + y / 2, 311), b = wave(y + x / 3, 197), c = wave(x + 2 * y, 433);
            p[0] = std::uint8_t(std::clamp((a + b) / 2 + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp((b + c) / 2 + noise, 0, 255));
            p[2] = std::uint8_t(std::clamp((a + c) / 2 + noise, 0, 255));
            p[3] = 255;
        }
    }
    for (std::uint32_t y = 700; y < 1000; ++y) {
        for (std::uint32_t x = 1500; x < 1860; ++x) {
            std::uint8_t* p = s.row(y) + std::size_t(x) * 4;
            const std::uint32_t r = rng.next();
            p[0] = std::uint8_t(r);
            p[1] = std::uint8_t(r >> 8);
            p[2] = std::uint8_t(r >> 16);
        }
    }
    // Two windows: the top-left 1200 x 640 of the window picture, and its
    // right part (the photo and its caption) lower down.
    auto place = [&](std::uint32_t sx, std::uint32_t sy, std::uint32_t w, std::uint32_t h,
                     std::uint32_t dx, std::uint32_t dy) {
        for (std::uint32_t y = 0; y < h; ++y)
            std::copy_n(window.row(sy + y) + std::size_t(sx) * 4, std::size_t(w) * 4,
                        s.row(dy + y) + std::size_t(dx) * 4);
    };
    place(0, 0, 1200, 640, 60, 40);
    place(1080, 100, 820, 900, 1000, 160);
    return s;
}

}  // namespace quillex::bench
