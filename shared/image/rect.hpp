// The two rectangles of the system and the one mapping between them:
// `DesktopRect` in desktop pixels (physical X11 root coordinates; a monitor
// left of or above the primary has a negative origin) and `ImageRect` in an
// image's own pixels (0, 0 is its top-left corner). An image taken of the
// desktop from `origin` at `scale` image pixels per desktop pixel has its
// pixel (ix, iy) at desktop (origin.x + ix / scale, origin.y + iy / scale).
// Wire records and stored files keep their own field names; these are the
// in-memory forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Declared, not included: the record header is heavy and breaks when X11's
// macros come first; the files that read or write these records include it.
namespace quillex::json {
template <class T>
struct For;
template <class R>
class Record;
}  // namespace quillex::json

namespace quillex::image {

struct DesktopRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // One past the last column and row; 64 bits so the sum never wraps.
    std::int64_t right() const { return std::int64_t{x} + width; }
    std::int64_t bottom() const { return std::int64_t{y} + height; }
    friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

struct ImageRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

// Where an image of the desktop starts and how many image pixels one
// desktop pixel is.
struct DesktopMapping {
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    double scale = 1.0;
};

// The edges of a desktop area on the image's pixel grid: image x =
// (desktop x - origin x) x scale, rounded half away from zero and saturated
// to 64 bits (not-a-number gives 0); so for y. Not yet held to any image.
struct ImageEdges {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};
// Takes doubles because window frames and selections are fractional.
ImageEdges desktop_to_image(double x, double y, double width, double height,
                            const DesktopMapping& mapping);

// The edges held to 0..max_x and 0..max_y; a side whose edges cross is 0.
ImageRect clamp_edges(const ImageEdges& edges, std::uint32_t max_x = UINT32_MAX,
                      std::uint32_t max_y = UINT32_MAX);

// True when `rect` lies wholly inside a width x height image and is not
// empty; the differences saturate at 0.
bool fits_image(const ImageRect& rect, std::uint32_t width, std::uint32_t height);
// The refusal of a rectangle `fits_image` turns down, naming the image size:
// "Region must fit within the W × H image." (U+00D7 between single spaces).
std::string does_not_fit_message(std::uint32_t width, std::uint32_t height);

// The rectangle with its edges scaled by fx and fy: each edge rounded half
// away from zero and held to 0..2^32-1 (not-a-number gives 0); the far edges
// are the 32-bit sums x + width and y + height. None stays none.
std::optional<ImageRect> scale_optional_rect(const std::optional<ImageRect>& rect, double fx,
                                             double fy);

// The JSON form of both: {"x", "y", "width", "height"}, extra keys dropped.
const json::Record<DesktopRect>& json_record(json::For<DesktopRect>);
const json::Record<ImageRect>& json_record(json::For<ImageRect>);

}  // namespace quillex::image
