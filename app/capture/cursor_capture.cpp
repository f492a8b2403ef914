#include "app/capture/cursor_capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

image::Image blank_image(std::uint32_t width, std::uint32_t height) {
    image::Image out;
    out.width = width;
    out.height = height;
    out.stride = std::size_t{width} * 4;
    out.pixels.assign(out.stride * height, 0);
    return out;
}

std::int64_t saturating_round(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);  // halves away from zero
    if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::uint32_t scaled_side(std::uint32_t side, double factor) {
    const double rounded = std::round(side * factor);
    if (!(rounded >= 1)) return 1;
    if (rounded >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

// The pixel of the unscaled pointer that scaled column or row `index` shows.
std::uint32_t source_index(std::uint32_t index, double factor, std::uint32_t side) {
    const double source = std::floor(index / factor);
    if (!(source < side - 1)) return side - 1;
    return static_cast<std::uint32_t>(source);
}

bool mask_is_set(const SystemCursor& cursor, std::uint32_t col, std::uint32_t row, double factor) {
    const std::uint32_t mc = source_index(col, factor, cursor.image.width);
    const std::uint32_t mr = source_index(row, factor, cursor.image.height);
    const std::size_t at = std::size_t{mr} * cursor.image.width + mc;
    return at < cursor.invert_mask.size() && cursor.invert_mask[at] != 0;
}

image::Image resize_nearest(const image::Image& source, std::uint32_t width, std::uint32_t height,
                            double factor) {
    image::Image out = blank_image(width, height);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* from = source.row(source_index(row, factor, source.height));
        std::uint8_t* to = out.row(row);
        for (std::uint32_t col = 0; col < width; ++col) {
            const std::uint8_t* p = from + std::size_t{source_index(col, factor, source.width)} * 4;
            std::copy(p, p + 4, to + std::size_t{col} * 4);
        }
    }
    return out;
}

// The source pixels and weights of one output pixel of a triangle filter.
struct Taps {
    std::uint32_t first = 0;
    std::vector<double> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t source_length, std::uint32_t target_length) {
    const double ratio = static_cast<double>(source_length) / target_length;
    const double support = std::max(1.0, ratio);
    std::vector<Taps> out(target_length);
    for (std::uint32_t o = 0; o < target_length; ++o) {
        const double centre = (o + 0.5) * ratio;
        const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
        const auto hi = std::min<std::int64_t>(
            source_length, static_cast<std::int64_t>(std::ceil(centre + support)));
        Taps& taps = out[o];
        taps.first = static_cast<std::uint32_t>(lo);
        double sum = 0;
        for (std::int64_t i = lo; i < hi; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / support));
            taps.weights.push_back(w);
            sum += w;
        }
        if (sum <= 0) {
            taps.first =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(centre), source_length - 1);
            taps.weights.assign(1, 1.0);
            sum = 1;
        }
        for (double& w : taps.weights) w /= sum;
    }
    return out;
}

// Linear resampling on premultiplied values, so that the colour of
// transparent pixels never bleeds into the edge of the pointer.
image::Image resize_triangle(const image::Image& source, std::uint32_t width,
                             std::uint32_t height) {
    const std::uint32_t sw = source.width;
    const std::uint32_t sh = source.height;
    std::vector<double> premultiplied(std::size_t{sw} * sh * 4);
    for (std::uint32_t row = 0; row < sh; ++row) {
        const std::uint8_t* p = source.row(row);
        for (std::uint32_t col = 0; col < sw; ++col) {
            const double a = p[4 * col + 3] / 255.0;
            double* d = premultiplied.data() + (std::size_t{row} * sw + col) * 4;
            for (int c = 0; c < 3; ++c) d[c] = p[4 * col + c] * a;
            d[3] = p[4 * col + 3];
        }
    }
    const auto across = triangle_taps(sw, width);
    std::vector<double> horizontal(std::size_t{width} * sh * 4, 0.0);
    for (std::uint32_t row = 0; row < sh; ++row) {
        for (std::uint32_t col = 0; col < width; ++col) {
            double* d = horizontal.data() + (std::size_t{row} * width + col) * 4;
            const Taps& taps = across[col];
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const double* s =
                    premultiplied.data() + (std::size_t{row} * sw + taps.first + k) * 4;
                for (int c = 0; c < 4; ++c) d[c] += s[c] * taps.weights[k];
            }
        }
    }
    const auto down = triangle_taps(sh, height);
    image::Image out = blank_image(width, height);
    for (std::uint32_t row = 0; row < height; ++row) {
        const Taps& taps = down[row];
        std::uint8_t* to = out.row(row);
        for (std::uint32_t col = 0; col < width; ++col) {
            double v[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const double* s =
                    horizontal.data() + (std::size_t{taps.first + k} * width + col) * 4;
                for (int c = 0; c < 4; ++c) v[c] += s[c] * taps.weights[k];
            }
            const double alpha = std::clamp(v[3], 0.0, 255.0);
            std::uint8_t* p = to + std::size_t{col} * 4;
            p[3] = static_cast<std::uint8_t>(std::lround(alpha));
            for (int c = 0; c < 3; ++c) {
                const double straight = alpha > 0 ? v[c] * 255.0 / alpha : 0.0;
                p[c] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0, 255.0)));
            }
        }
    }
    return out;
}

bool has_inverting_pixels(const SystemCursor& cursor) {
    return std::ranges::any_of(cursor.invert_mask, [](std::uint8_t m) { return m != 0; });
}

bool is_positive_finite(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

std::string cursor_error_message(const platform::ScreenError& error) {
    return i18n::interface_message(203,
                                   {{"{operation}", error.operation}, {"{error}", error.text}});
}

std::vector<std::uint8_t> render_icon_to_dib(const platform::PointerImage& pointer,
                                             std::uint8_t fill) {
    const std::size_t count = std::size_t{pointer.width} * pointer.height;
    std::vector<std::uint8_t> out(count * 4, fill);
    for (std::size_t i = 0; i < count && i < pointer.argb.size(); ++i) {
        const std::uint32_t argb = pointer.argb[i];
        const std::uint32_t a = argb >> 24;
        // Premultiplied "over": colour + background x (1 - alpha).
        const std::uint32_t under = ((255 - a) * fill + 127) / 255;
        const auto channel = [&](int shift) {
            return static_cast<std::uint8_t>(
                std::min<std::uint32_t>(255, ((argb >> shift) & 0xff) + under));
        };
        out[4 * i + 0] = channel(0);   // B
        out[4 * i + 1] = channel(8);   // G
        out[4 * i + 2] = channel(16);  // R
        out[4 * i + 3] = 0;
    }
    return out;
}

CursorPixels cursor_image_from_renders(std::span<const std::uint8_t> black,
                                       std::span<const std::uint8_t> white, std::uint32_t width,
                                       std::uint32_t height) {
    CursorPixels out;
    out.image = blank_image(width, height);
    const std::size_t count = std::size_t{width} * height;
    out.invert_mask.assign(count, 0);
    for (std::size_t i = 0; i < count && 4 * i + 3 < black.size() && 4 * i + 3 < white.size();
         ++i) {
        const std::uint8_t* b = black.data() + 4 * i;
        const std::uint8_t* w = white.data() + 4 * i;
        if (w[0] < b[0] || w[1] < b[1] || w[2] < b[2]) {
            out.invert_mask[i] = 1;
            continue;
        }
        const std::uint32_t a = 255 - (w[0] - b[0]);
        if (a == 0) continue;
        std::uint8_t* p = out.image.pixels.data() + 4 * i;
        // B, G, R in the drawing; R, G, B in the image.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(
                std::min<std::uint32_t>(255, (b[2 - c] * 255u + a / 2) / a));
        p[3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

std::expected<std::optional<SystemCursor>, std::string> capture_system_cursor(
    platform::ScreenCapture& screen) {
    auto pointer = screen.cursor();
    if (!pointer) return std::unexpected(cursor_error_message(pointer.error()));
    if (!pointer->has_value()) return std::optional<SystemCursor>();
    const platform::PointerImage& shape = **pointer;
    if (shape.width == 0 || shape.height == 0 || shape.width > platform::max_cursor_side ||
        shape.height > platform::max_cursor_side ||
        shape.argb.size() != std::size_t{shape.width} * shape.height) {
        return std::unexpected(i18n::interface_text(invalid_cursor_size_message));
    }
    const auto on_black = render_icon_to_dib(shape, 0);
    const auto on_white = render_icon_to_dib(shape, 255);
    CursorPixels pixels = cursor_image_from_renders(on_black, on_white, shape.width, shape.height);
    SystemCursor out;
    out.image = std::move(pixels.image);
    out.invert_mask = std::move(pixels.invert_mask);
    out.x = static_cast<double>(std::int64_t{shape.pointer_x} - shape.hot_x);
    out.y = static_cast<double>(std::int64_t{shape.pointer_y} - shape.hot_y);
    out.scale = 1.0;
    out.hot_x = shape.hot_x;
    out.hot_y = shape.hot_y;
    out.serial = shape.serial;
    return std::optional<SystemCursor>(std::move(out));
}

std::expected<std::optional<SystemCursor>, std::string> capture_system_cursor() {
    return capture_system_cursor(platform::system_screen());
}

std::optional<ScaledCursor> scale_cursor_for_capture(const SystemCursor& cursor, double origin_x,
                                                     double origin_y, double scale) {
    const double factor = scale / cursor.scale;
    if (!is_positive_finite(factor) || cursor.image.width == 0 || cursor.image.height == 0)
        return std::nullopt;
    const std::uint32_t width = scaled_side(cursor.image.width, factor);
    const std::uint32_t height = scaled_side(cursor.image.height, factor);
    // An absurd scale must not reserve an absurd sprite.
    if (image::image_size_limit_error(width, height)) return std::nullopt;

    ScaledCursor out;
    out.scale = factor;
    if (width == cursor.image.width && height == cursor.image.height) {
        out.image = cursor.image;
    } else if (factor < 1 && !has_inverting_pixels(cursor)) {
        out.image = resize_triangle(cursor.image, width, height);
    } else {
        out.image = resize_nearest(cursor.image, width, height, factor);
    }
    const double dx = (cursor.x - origin_x) * scale;
    const double dy = (cursor.y - origin_y) * scale;
    out.x = saturating_round(dx);
    out.y = saturating_round(dy);
    out.hot_x = cursor.hot_x * factor + (dx - static_cast<double>(out.x));
    out.hot_y = cursor.hot_y * factor + (dy - static_cast<double>(out.y));
    return out;
}

void composite_cursor(const SystemCursor& cursor, image::Image& target, double origin_x,
                      double origin_y, double scale) {
    auto scaled = scale_cursor_for_capture(cursor, origin_x, origin_y, scale);
    if (!scaled) return;
    const image::Image& sprite = scaled->image;
    for (std::uint32_t row = 0; row < sprite.height; ++row) {
        const std::int64_t ty = scaled->y + row;
        if (ty < 0 || ty >= target.height) continue;
        std::uint8_t* to_row = target.row(static_cast<std::uint32_t>(ty));
        const std::uint8_t* from_row = sprite.row(row);
        for (std::uint32_t col = 0; col < sprite.width; ++col) {
            const std::int64_t tx = scaled->x + col;
            if (tx < 0 || tx >= target.width) continue;
            std::uint8_t* t = to_row + static_cast<std::size_t>(tx) * 4;
            if (mask_is_set(cursor, col, row, scaled->scale)) {
                for (int c = 0; c < 3; ++c) t[c] = static_cast<std::uint8_t>(~t[c]);
                continue;
            }
            const std::uint8_t* s = from_row + std::size_t{col} * 4;
            const std::uint32_t sa = s[3];
            const std::uint32_t ws = sa * 255;
            const std::uint32_t wd = (255 - sa) * t[3];
            const std::uint32_t w = ws + wd;
            if (w == 0) {
                t[0] = t[1] = t[2] = 0;
            } else {
                for (int c = 0; c < 3; ++c)
                    t[c] = static_cast<std::uint8_t>((s[c] * ws + t[c] * wd + w / 2) / w);
            }
            t[3] = static_cast<std::uint8_t>((w + 127) / 255);
        }
    }
}

std::optional<CursorOverlay> capture_cursor_overlay(const SystemCursor& cursor,
                                                    const image::Image& screenshot, double origin_x,
                                                    double origin_y, double scale) {
    if (cursor.image.width == 0 || cursor.image.height == 0) {
        if (!is_positive_finite(scale) || !is_positive_finite(scale / cursor.scale))
            return std::nullopt;
        const double dx = (cursor.x - origin_x) * scale;
        const double dy = (cursor.y - origin_y) * scale;
        CursorOverlay out;
        out.x = saturating_round(dx);
        out.y = saturating_round(dy);
        out.hot_x = dx - static_cast<double>(out.x);
        out.hot_y = dy - static_cast<double>(out.y);
        out.scale = scale;
        return out;
    }
    auto scaled = scale_cursor_for_capture(cursor, origin_x, origin_y, scale);
    if (!scaled) return std::nullopt;
    CursorOverlay out;
    out.image = std::move(scaled->image);
    out.x = scaled->x;
    out.y = scaled->y;
    out.hot_x = scaled->hot_x;
    out.hot_y = scaled->hot_y;
    out.scale = scale;
    for (std::uint32_t row = 0; row < out.image.height; ++row) {
        std::uint8_t* sprite_row = out.image.row(row);
        for (std::uint32_t col = 0; col < out.image.width; ++col) {
            if (!mask_is_set(cursor, col, row, scaled->scale)) continue;
            out.inverted = true;
            std::uint8_t* p = sprite_row + std::size_t{col} * 4;
            const std::int64_t sx = out.x + col;
            const std::int64_t sy = out.y + row;
            if (sx >= 0 && sy >= 0 && sx < screenshot.width && sy < screenshot.height) {
                const std::uint8_t* below = screenshot.row(static_cast<std::uint32_t>(sy)) +
                                            static_cast<std::size_t>(sx) * 4;
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(~below[c]);
                p[3] = 255;
            } else {
                p[0] = p[1] = p[2] = p[3] = 0;
            }
        }
    }
    return out;
}

}  // namespace quillex::capture
