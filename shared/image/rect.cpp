/*
 * Maps desktop areas onto an image's pixel grid, rescales image rectangles and checks them against
 * an image's size. A desktop area goes through desktop_to_image, whose signed 64-bit edges may lie
 * outside the image, and then clamp_edges, which cuts them to an unsigned rectangle. Sizes come
 * from subtracting edges that are already rounded, so areas that touch on the desktop still touch
 * in the image. The only state kept between calls is the two JSON records, each built on first
 * use.
 */
#include "shared/image/rect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/json/record.hpp"

namespace quillex::image {
namespace {

std::int64_t rounded_edge(double value) {
    // Has to come first: not-a-number fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    // 9.2e18 lies just under 2^63 (about 9.223e18), so a value that passes both checks fits the
    // cast. Infinities end here too.
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::uint32_t clamp_to(std::int64_t value, std::uint32_t max) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, max));
}

}  // namespace

ImageEdges desktop_to_image(double x, double y, double width, double height,
                            const DesktopMapping& mapping) {
    const double dx = x - mapping.origin_x;
    const double dy = y - mapping.origin_y;
    const double scale = mapping.scale;
    // The far edges are scaled from x + width, not built from a rounded width: x 0.4 and width 0.4
    // at scale 1 give edges 0 and 1.
    return {rounded_edge(dx * scale), rounded_edge(dy * scale), rounded_edge((dx + width) * scale),
            rounded_edge((dy + height) * scale)};
}

ImageRect clamp_edges(const ImageEdges& e, std::uint32_t max_x, std::uint32_t max_y) {
    const std::uint32_t left = clamp_to(e.left, max_x), right = clamp_to(e.right, max_x);
    const std::uint32_t top = clamp_to(e.top, max_y), bottom = clamp_to(e.bottom, max_y);
    // Subtracting the smaller edge keeps a crossed pair from wrapping: left 30 and right 10 give
    // 10 - 10 = 0.
    return {left, top, right - std::min(left, right), bottom - std::min(top, bottom)};
}

bool fits_image(const ImageRect& rect, std::uint32_t width, std::uint32_t height) {
    // The size is compared with the room left because x + width can wrap in 32 bits.
    const std::uint32_t room_x = rect.x > width ? 0 : width - rect.x;
    const std::uint32_t room_y = rect.y > height ? 0 : height - rect.y;
    return rect.width > 0 && rect.height > 0 && rect.width <= room_x && rect.height <= room_y;
}

std::optional<ImageRect> scale_optional_rect(const std::optional<ImageRect>& rect, double fx,
                                             double fy) {
    if (!rect) return std::nullopt;
    const auto edge = [](double value) {
        const double rounded = std::round(value);
        // Written as a negation so that not-a-number lands here along with zero and negatives,
        // before the cast.
        if (!(rounded > 0)) return std::uint32_t{0};
        if (rounded >= double(std::numeric_limits<std::uint32_t>::max()))
            return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(rounded);
    };
    const std::uint32_t right_in = rect->x + rect->width;
    const std::uint32_t bottom_in = rect->y + rect->height;
    const std::uint32_t left = edge(double(rect->x) * fx);
    const std::uint32_t top = edge(double(rect->y) * fy);
    const std::uint32_t right = edge(double(right_in) * fx);
    const std::uint32_t bottom = edge(double(bottom_in) * fy);
    return ImageRect{left, top, right - left, bottom - top};
}

std::string does_not_fit_message(std::uint32_t width, std::uint32_t height) {
    return fmt::format("Region must fit within the {} \u00D7 {} image.", width, height);
}

const json::Record<DesktopRect>& json_record(json::For<DesktopRect>) {
    static const auto record = json::Record<DesktopRect>("Rect")
                                   .field("x", &DesktopRect::x)
                                   .field("y", &DesktopRect::y)
                                   .field("width", &DesktopRect::width)
                                   .field("height", &DesktopRect::height);
    return record;
}

const json::Record<ImageRect>& json_record(json::For<ImageRect>) {
    static const auto record = json::Record<ImageRect>("Rect")
                                   .field("x", &ImageRect::x)
                                   .field("y", &ImageRect::y)
                                   .field("width", &ImageRect::width)
                                   .field("height", &ImageRect::height);
    return record;
}

}  // namespace quillex::image
