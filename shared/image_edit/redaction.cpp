/*
 * Hides parts of an RGBA image by changing its pixels in place. redact_sensitive_data runs the
 * scan, refuses before painting if recognition is unavailable, then cuts each found box to the
 * image and sends it through redact_region. Pixelate and blur both start from
 * downsample_premultiplied, which shrinks the region to alpha-weighted cells; blur then smooths
 * those cells with box_blur_pass before stretching them back. Both divide the alpha out again when
 * they write. The painting functions do no bounds check, so a region must already lie inside the
 * image.
 */
#include "shared/image_edit/redaction.hpp"

#include <algorithm>
#include <cmath>

#include "shared/i18n/i18n.hpp"

namespace quillex::image_edit {

namespace {

constexpr i18n::TextId text_recognition_unavailable = 46;
constexpr i18n::TextId face_detection_unavailable = 47;

// Halves round away from zero, so 229.5 becomes 230; results outside a byte are cut to 0 or 255
// instead of wrapping in the cast.
std::uint8_t round_byte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

std::uint8_t* pixel_at(image::Image& image, std::uint32_t x, std::uint32_t y) {
    return image.row(y) + std::size_t(x) * 4;
}

// Cell i of n over a side of `size` pixels starts at floor(i x size / n).
std::uint32_t cell_edge(std::uint32_t i, std::uint32_t size, std::uint32_t n) {
    // The product is taken in 64 bits because i times size can pass 32 bits. A cell ends where the
    // next one starts, so cells cover the side without gaps or overlap: 263 pixels in 17 cells put
    // edge 1 at 15 and edge 17 at 263.
    return static_cast<std::uint32_t>(std::uint64_t(i) * size / n);
}

// Turns an averaged cell back into a plain colour by dividing by its alpha: {128, 0, 0, 128} gives
// red 128 x 255 / 128 = 255. A fully transparent cell has no colour to recover and becomes all
// zeros, which also avoids dividing by 0.
void unpremultiply(const std::uint8_t* cell, std::uint8_t* out) {
    const std::uint8_t alpha = cell[3];
    for (int c = 0; c < 3; ++c)
        out[c] = alpha == 0 ? 0 : round_byte(double(cell[c]) * 255.0 / alpha);
    out[3] = alpha;
}

void pixelate(image::Image& image, const Rect& r, std::uint8_t width, double scale) {
    const double shorter = std::min(r.width, r.height);
    // The largest of four sizes wins, so a thin region or a small width still gets coarse cells.
    // For a shorter side of 264, width 4 and scale 1 the candidates are 2, 17 (16.5 rounded), 12
    // and 16, giving 17.
    const double cell = std::max(
        {2.0, std::round(shorter * 0.0625), 12.0 * scale, std::round(4.0 * width * scale)});
    // The count is rounded up, so real cells come out no larger than the target: 264 / 17 gives 16
    // columns of 16 or 17 pixels. As the target is at least 2, there are never more columns than
    // pixels, and no cell of a non-empty region is empty.
    const auto columns =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(r.width / cell)));
    const auto rows =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(r.height / cell)));
    // All averages are taken before the first pixel is written, so painted cells cannot feed into
    // later ones.
    const std::vector<std::uint8_t> cells = downsample_premultiplied(image, r, columns, rows);
    for (std::uint32_t j = 0; j < rows; ++j) {
        for (std::uint32_t i = 0; i < columns; ++i) {
            std::uint8_t colour[4];
            unpremultiply(&cells[(std::size_t(j) * columns + i) * 4], colour);
            // These are the same edges that downsample_premultiplied used, so a block is painted
            // exactly over the pixels it was averaged from.
            for (std::uint32_t y = cell_edge(j, r.height, rows);
                 y < cell_edge(j + 1, r.height, rows); ++y)
                for (std::uint32_t x = cell_edge(i, r.width, columns);
                     x < cell_edge(i + 1, r.width, columns); ++x)
                    std::copy_n(colour, 4, pixel_at(image, r.x + x, r.y + y));
        }
    }
}

void blur(image::Image& image, const Rect& r, std::uint8_t width, double scale) {
    const double shorter = std::min(r.width, r.height);
    // Blur reach in image pixels, again the largest candidate. A 100 x 100 region with width 4 and
    // scale 1 compares 8, 17, 48 and 17, giving 48.
    const auto strength = static_cast<std::uint64_t>(
        std::max({8.0, std::round(shorter / 6.0), std::round(12.0 * width * scale),
                  std::round(width * shorter / 24.0)}));
    // Rounding up keeps the radius, counted in cells, at 8 or less whatever the strength, which
    // bounds the blur's work. Strength 48 gives factor 6, 17 columns for 100 pixels and radius 8.
    const std::uint64_t factor = (strength + 7) / 8;
    const auto columns =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (r.width + factor - 1) / factor));
    const auto rows =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (r.height + factor - 1) / factor));
    const auto radius = static_cast<std::uint32_t>(std::round(double(strength) / double(factor)));

    std::vector<std::uint8_t> cells = downsample_premultiplied(image, r, columns, rows);
    std::vector<std::uint8_t> scratch(cells.size(), 0);
    const std::size_t row_bytes = std::size_t(columns) * 4;
    // Three box blurs in a row come close to a Gaussian. Each round goes along the rows into
    // scratch and down the columns back into cells, so the result ends up in cells.
    for (int round = 0; round < 3; ++round) {
        box_blur_pass(cells.data(), scratch.data(), columns, rows, 4, row_bytes, radius);
        box_blur_pass(scratch.data(), cells.data(), rows, columns, row_bytes, 4, radius);
    }

    // Maps the centre of an output pixel to the two nearest cells and the fraction between them.
    // With 17 cells over 100 pixels, pixel 50 lands at 50.5 x 17 / 100 - 0.5 = 8.085: cells 8 and
    // 9, fraction 0.085. The clamp stops the border pixels from reaching outside the cells.
    auto source_axis = [](std::uint32_t out, std::uint32_t size, std::uint32_t cells_n) {
        const double coordinate =
            std::clamp((out + 0.5) * cells_n / size - 0.5, 0.0, double(cells_n - 1));
        const auto i0 = static_cast<std::uint32_t>(std::floor(coordinate));
        return std::tuple{i0, std::min(i0 + 1, cells_n - 1), coordinate - i0};
    };
    for (std::uint32_t y = 0; y < r.height; ++y) {
        const auto [j0, j1, fy] = source_axis(y, r.height, rows);
        for (std::uint32_t x = 0; x < r.width; ++x) {
            const auto [i0, i1, fx] = source_axis(x, r.width, columns);
            double value[4];
            // Interpolation runs on the premultiplied values; mixing plain colours would let
            // transparent cells tint their neighbours.
            for (int c = 0; c < 4; ++c) {
                auto at = [&](std::uint32_t i, std::uint32_t j) {
                    return double(cells[(std::size_t(j) * columns + i) * 4 + std::size_t(c)]);
                };
                const double top = at(i0, j0) + (at(i1, j0) - at(i0, j0)) * fx;
                const double bottom = at(i0, j1) + (at(i1, j1) - at(i0, j1)) * fx;
                value[c] = top + (bottom - top) * fy;
            }
            std::uint8_t* p = pixel_at(image, r.x + x, r.y + y);
            // The colours are divided by the rounded alpha, so the quotient can pass 255: colour
            // and alpha of 1.4 give 1.4 x 255 / 1 = 357, which round_byte cuts.
            const std::uint8_t alpha = round_byte(value[3]);
            for (int c = 0; c < 3; ++c)
                p[c] = alpha == 0 ? 0 : round_byte(value[c] * 255.0 / alpha);
            p[3] = alpha;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> downsample_premultiplied(const image::Image& image, const Rect& region,
                                                   std::uint32_t columns, std::uint32_t rows) {
    if (columns == 0 || rows == 0) return {};
    std::vector<std::uint8_t> cells(std::size_t(columns) * rows * 4);
    for (std::uint32_t j = 0; j < rows; ++j) {
        const std::uint32_t y0 = cell_edge(j, region.height, rows);
        const std::uint32_t y1 = cell_edge(j + 1, region.height, rows);
        for (std::uint32_t i = 0; i < columns; ++i) {
            const std::uint32_t x0 = cell_edge(i, region.width, columns);
            const std::uint32_t x1 = cell_edge(i + 1, region.width, columns);
            // One pixel adds up to 255 x 255 = 65025, so 32-bit sums would overflow at about
            // 66,000 pixels in a cell.
            std::uint64_t sums[4] = {0, 0, 0, 0};
            for (std::uint32_t y = y0; y < y1; ++y) {
                const std::uint8_t* p = image.row(region.y + y) + std::size_t(region.x + x0) * 4;
                for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
                    for (int c = 0; c < 3; ++c) sums[c] += std::uint64_t(p[c]) * p[3];
                    sums[3] += p[3];
                }
            }
            const std::uint64_t n = std::uint64_t(x1 - x0) * (y1 - y0);
            std::uint8_t* out = &cells[(std::size_t(j) * columns + i) * 4];
            // With more cells than pixels some cells are empty, such as cells 0 and 2 of four over
            // two pixels. They keep their zeros and the division by 0 is skipped.
            if (n == 0) continue;
            // Adding half the divisor rounds to nearest. One opaque red and one transparent pixel
            // give (65025 + 255) / 510 = 128.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((sums[c] + 255 * n / 2) / (255 * n));
            out[3] = static_cast<std::uint8_t>((sums[3] + n / 2) / n);
        }
    }
    return cells;
}

// Keeps running sums and moves the window one pixel at a time, so the cost does not grow with the
// radius. Source and destination must not overlap: a pixel is read again when it leaves the
// window, after its own output was written.
void box_blur_pass(const std::uint8_t* source, std::uint8_t* destination, std::size_t length,
                   std::size_t lines, std::size_t step, std::size_t line_step,
                   std::uint32_t radius) {
    if (length == 0) return;
    for (std::size_t line = 0; line < lines; ++line) {
        const std::uint8_t* in = source + line * line_step;
        std::uint8_t* out = destination + line * line_step;
        std::uint64_t sums[4] = {0, 0, 0, 0};
        std::uint64_t count = 0;
        auto add = [&](std::size_t i, bool in_window) {
            for (int c = 0; c < 4; ++c) {
                if (in_window)
                    sums[c] += in[i * step + std::size_t(c)];
                else
                    sums[c] -= in[i * step + std::size_t(c)];
            }
            count = in_window ? count + 1 : count - 1;
        };
        // The window of pixel 0 holds pixels 0 to radius, or the whole line if that is shorter.
        const std::size_t first = std::min<std::size_t>(std::size_t(radius) + 1, length);
        for (std::size_t i = 0; i < first; ++i) add(i, true);
        for (std::size_t m = 0; m < length; ++m) {
            // The window is moved only after the output is written, so it still contains pixel m
            // and count is at least 1.
            for (int c = 0; c < 4; ++c)
                out[m * step + std::size_t(c)] =
                    static_cast<std::uint8_t>((sums[c] + count / 2) / count);
            if (m >= radius) add(m - radius, false);
            if (m + radius + 1 < length) add(m + radius + 1, true);
        }
    }
}

void redact_region(image::Image& image, const Rect& region, RedactionStyle style,
                   std::uint8_t width, double scale) {
    switch (style) {
        case RedactionStyle::pixelate:
            pixelate(image, region, width, scale);
            return;
        case RedactionStyle::blur:
            blur(image, region, width, scale);
            return;
        case RedactionStyle::black_out:
            for (std::uint32_t y = 0; y < region.height; ++y)
                for (std::uint32_t x = 0; x < region.width; ++x) {
                    std::uint8_t* p = pixel_at(image, region.x + x, region.y + y);
                    p[0] = p[1] = p[2] = 0;
                    // Alpha is set as well, so pixels that were transparent turn solid too.
                    p[3] = 255;
                }
            return;
    }
}

std::expected<std::optional<RedactionCounts>, std::string> redact_sensitive_data(
    bool requested, std::span<const SensitiveCategory> categories, image::Image& image,
    const SensitiveScanner& scan) {
    // This is a success holding an empty optional, not an error, and the scan is not run.
    if (!requested) return std::nullopt;
    static constexpr SensitiveCategory text_categories[] = {
        SensitiveCategory::email, SensitiveCategory::phone, SensitiveCategory::card,
        SensitiveCategory::ip,    SensitiveCategory::iban,  SensitiveCategory::secret};
    const std::span<const SensitiveCategory> wanted =
        categories.empty() ? std::span<const SensitiveCategory>(text_categories) : categories;
    const text_scan::SensitiveScanResult found = scan(image, wanted);
    if (found.ocr == OcrState::unavailable)
        return std::unexpected(std::string(i18n::localized_label(text_recognition_unavailable)));
    const bool faces_wanted =
        std::find(wanted.begin(), wanted.end(), SensitiveCategory::face) != wanted.end();
    // A scan that does not say whether faces were available counts as unavailable.
    if (faces_wanted && !found.faces_available.value_or(false))
        return std::unexpected(std::string(i18n::localized_label(face_detection_unavailable)));

    RedactionCounts result;
    result.ocr = found.ocr;
    // Asked categories without a match are still reported, with 0.
    for (const SensitiveCategory category : wanted) result.counts.emplace(category, 0);
    for (const text_scan::SensitiveProposal& proposal : found.proposals) {
        // Counts matches, not boxes, and adds an entry if the scan returns a category that was not
        // asked for.
        ++result.counts[proposal.category];
        for (const text_scan::Rect& box : proposal.boxes) {
            // The scan keeps boxes inside the image; one that is not is cut to it.
            if (box.x >= image.width || box.y >= image.height) continue;
            // The check above keeps these unsigned subtractions from wrapping. A 5 x 5 box at
            // 18,18 in a 20 x 20 image is cut to 2 x 2.
            const Rect cut{box.x, box.y, std::min(box.width, image.width - box.x),
                           std::min(box.height, image.height - box.y)};
            if (cut.width == 0 || cut.height == 0) continue;
            // Blacking out ignores width and scale, hence the zeros.
            redact_region(image, cut, RedactionStyle::black_out, 0, 0.0);
        }
    }
    return result;
}

}  // namespace quillex::image_edit
