/*
 * Turns image text and bytes from outside into checked images or byte buffers, and a pointer image
 * into a data URL. Data URLs go through prefix, payload length and base64 in that order, so a long
 * payload is refused at no decoding cost. Failures come back as values: an interface text or the
 * decoder's own message, or simply nothing where the caller needs no reason.
 */
#include "app/runtime/image_data.hpp"

#include <fmt/format.h>

#include <array>

namespace quillex::runtime {
std::optional<std::vector<std::uint8_t>> png_data_url_bytes(std::string_view text) {
    if (!text.starts_with(kPngDataUrlPrefix)) return std::nullopt;
    const std::string_view payload = text.substr(kPngDataUrlPrefix.size());
    if (payload.size() > kMaxSourceDataUrlPayload) return std::nullopt;
    auto bytes = base64_decode(payload);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::expected<image::Image, std::string> decode_png_data_url(std::string_view text) {
    if (!text.starts_with(kPngDataUrlPrefix))
        return std::unexpected(i18n::interface_text(kPngDataRequired));
    const std::string_view payload = text.substr(kPngDataUrlPrefix.size());
    if (payload.size() > kMaxDataUrlPayload)
        return std::unexpected(i18n::interface_text(kImageTooLarge));
    auto bytes = base64_decode(payload);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Only PNG is accepted here, whatever the bytes turn out to be, and the decoder applies its
    // own size limits.
    auto decoded = image::decode_image(*bytes, image::Format::Png, image::full_decode_limits);
    if (!decoded) return std::unexpected(std::move(decoded.error().message));
    return std::move(*decoded);
}

std::expected<EncodedImageSource, std::string> split_binary_export_body(
    std::span<const std::uint8_t> body, const ExportBodyMeta& meta) {
    // An empty flattened image is refused with the same text as one that is too large.
    if (meta.flattened_length == 0 || meta.flattened_length > kMaxExportImageBytes ||
        meta.source_length > kMaxExportImageBytes)
        return std::unexpected(i18n::interface_text(kImageTooLarge));
    if (body.size() < meta.flattened_length)
        return std::unexpected(i18n::interface_text(kInvalidImageData));
    const auto flattened = body.first(meta.flattened_length);
    std::span<const std::uint8_t> source;
    bool has_source = false;
    // The flag wins over the source length, which then only has to keep within the limit above.
    if (meta.source_same_as_flattened) {
        source = flattened;
        has_source = true;
    } else if (meta.source_length > 0) {
        // The earlier length check keeps this unsigned difference from wrapping round. Bytes after
        // the source are ignored.
        if (body.size() - meta.flattened_length < meta.source_length)
            return std::unexpected(i18n::interface_text(kInvalidImageData));
        source = body.subspan(meta.flattened_length, meta.source_length);
        has_source = true;
    }
    EncodedImageSource out;
    // Copied, so the result does not depend on the body's memory.
    out.flattened.assign(flattened.begin(), flattened.end());
    // The source is kept only beside annotations; otherwise it is not copied.
    if (meta.annotations && has_source) out.source.emplace(source.begin(), source.end());
    out.annotations = meta.annotations;
    return out;
}

std::optional<OverlayCursor> build_overlay_cursor(const image::Image& pointer,
                                                  const CursorPlacement& placement) {
    OverlayCursor record{std::nullopt,    placement.x,     placement.y,
                         placement.hot_x, placement.hot_y, 1.0};
    // Nothing to draw, yet the placement is still reported.
    if (pointer.width == 0 || pointer.height == 0) return record;
    auto png = image::encode_png(image::view_of(pointer), image::fast_png_options);
    if (!png) return std::nullopt;
    record.data_url = std::string(kPngDataUrlPrefix) + base64_encode(*png);
    return record;
}

}  // namespace quillex::runtime
