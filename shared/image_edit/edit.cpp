/*
 * Runs an edit on an image held by value: crop, resize, then marks, each step working on the
 * picture the previous one left. Both run_edit overloads share crop_and_resize and differ in the
 * resampler they hand it; only the 8-bit one goes on to draw. Sizes are resolved after the crop,
 * so a missing side follows the cropped aspect ratio, and marks are placed on the resized picture.
 * The first failure returns its message, and the half-edited image is dropped.
 */
#include "shared/image_edit/edit.hpp"

#include <fmt/format.h>

#include "shared/image/limits.hpp"
#include "shared/image/rect.hpp"
#include "shared/image_edit/annotations.hpp"
#include "shared/image_edit/resample.hpp"
#include "shared/image_edit/text.hpp"

namespace quillex::image_edit {

namespace {

// Only these two kinds make run_edit load a font. Another kind that needs one has to be added
// here, or it would be drawn with a null font.
bool needs_font(const Mark& mark) {
    return std::holds_alternative<marks::Text>(mark) || std::holds_alternative<marks::Marker>(mark);
}

std::expected<Font, std::string> load_font(const std::optional<std::filesystem::path>& named,
                                           const FontAccess& fonts) {
    std::optional<std::filesystem::path> path = named;
    // A named file wins. The callback may be unset, and calling an empty std::function would
    // throw.
    if (!path && fonts.default_font) path = fonts.default_font();
    if (!path)
        return std::unexpected(std::string(
            "No annotation font available. Choose a TrueType or OpenType file with --font."));
    auto bytes = fonts.read_file(*path, max_font_bytes);
    // The reader's error is the bare reason, so the path is put in front here, as for a parse
    // failure below.
    if (!bytes) return std::unexpected(fmt::format("{}: {}", path->string(), bytes.error()));
    auto font = Font::parse(std::move(*bytes));
    if (!font) return std::unexpected(fmt::format("{}: {}", path->string(), font.error()));
    return font;
}

}  // namespace

std::expected<ResizeRequest, std::string> resolve_resize_size(std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::uint32_t requested_width,
                                                              std::uint32_t requested_height) {
    // 64 bits hold the product of two 32-bit sizes plus the rounding term, so an oversized request
    // reaches the range check instead of wrapping.
    std::uint64_t w = requested_width;
    std::uint64_t h = requested_height;
    // A side of 0 follows the aspect ratio, rounded to nearest by adding half the divisor, and is
    // at least 1. For 4000x3000 with width 1200 the height is (3000 * 1200 + 2000) / 4000 = 900;
    // for 1000x10 with width 1 it is 510 / 1000 = 0, raised to 1.
    if (w == 0 && h > 0)
        w = std::max<std::uint64_t>(1, (std::uint64_t(width) * h + height / 2) / height);
    if (h == 0 && w > 0 && requested_height == 0)
        h = std::max<std::uint64_t>(1, (std::uint64_t(height) * w + width / 2) / width);
    // This must precede the casts below, which would drop the high bits.
    if (w > UINT32_MAX || h > UINT32_MAX)
        return std::unexpected(std::string("number too large to fit in target type"));
    // With both sides requested as 0 neither rule above applies, and the 0x0 size is turned down
    // here.
    if (auto limit = image::image_size_limit_error(static_cast<std::uint32_t>(w),
                                                   static_cast<std::uint32_t>(h)))
        return std::unexpected(std::move(*limit));
    return ResizeRequest{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

namespace {

// The crop, then the resize, of either kind of image.
template <class Pixels, class Resize>
std::expected<void, std::string> crop_and_resize(Pixels& image, const EditRequest& request,
                                                 Resize resize) {
    if (request.crop) {
        const Rect& c = *request.crop;
        if (!image::fits_image({c.x, c.y, c.width, c.height}, image.width, image.height))
            return std::unexpected(region_message(image.width, image.height));
        // The whole image is its own crop; copying it would only cost time.
        if (c.width != image.width || c.height != image.height) {
            auto cropped = copy_region(image, c.x, c.y, c.width, c.height);
            if (!cropped) return std::unexpected(cropped.error());
            image = std::move(*cropped);
        }
    }
    if (request.resize) {
        auto size = resolve_resize_size(image.width, image.height, request.resize->width,
                                        request.resize->height);
        if (!size) return std::unexpected(size.error());
        if (size->width != image.width || size->height != image.height) {
            auto resized = resize(image, size->width, size->height);
            if (!resized) return std::unexpected(resized.error());
            image = std::move(*resized);
        }
    }
    return {};
}

}  // namespace

std::expected<image::DeepImage, std::string> run_edit(image::DeepImage image,
                                                      const EditRequest& request) {
    if (!request.marks.empty())
        return std::unexpected(std::string("Annotations are drawn on 8-bit images only."));
    if (auto done = crop_and_resize(image, request, resample_deep); !done)
        return std::unexpected(done.error());
    return image;
}

std::expected<image::Image, std::string> run_edit(image::Image image, const EditRequest& request,
                                                  const FontAccess& fonts) {
    if (auto done = crop_and_resize(image, request,
                                    [](const image::Image& from, std::uint32_t w, std::uint32_t h) {
                                        return resample(from, w, h, ResampleFilter::lanczos3);
                                    });
        !done)
        return std::unexpected(done.error());
    if (request.marks.empty()) return image;
    // Checked before the font is looked up, so an overlong list costs no font access.
    if (request.marks.size() > max_marks)
        return std::unexpected(std::string("An edit can contain up to 256 annotations."));
    std::optional<Font> font;
    if (std::any_of(request.marks.begin(), request.marks.end(), needs_font)) {
        auto loaded = load_font(request.font, fonts);
        if (!loaded) return std::unexpected(loaded.error());
        font = std::move(*loaded);
    }
    for (const Mark& mark : request.marks) {
        // The font pointer refers to the local optional, which outlives the loop; it is null when
        // no mark needs a font.
        if (auto drawn = render_edit_annotations(&image, image.width, image.height, mark,
                                                 font ? &*font : nullptr);
            !drawn)
            return std::unexpected(drawn.error());
    }
    return image;
}

}  // namespace quillex::image_edit
