// Capture images between the front end and the back end: the PNG data URL
// the front end sends, the image parts of a binary capture-export body, and
// the pointer image the capture overlay shows. Every size limit is checked
// before the payload is copied or decoded.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/i18n/i18n.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

namespace quillex::runtime {

inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";
inline constexpr std::size_t kMaxDataUrlPayload = 90'000'000;
inline constexpr std::uint64_t kMaxExportImageBytes = 280'000'000;
// The base64 length of kMaxExportImageBytes: the most an editable source
// sent as a data URL may hold.
inline constexpr std::size_t kMaxSourceDataUrlPayload = 373'333'336;

inline constexpr i18n::TextId kPngDataRequired = 227;
inline constexpr i18n::TextId kImageTooLarge = 207;
inline constexpr i18n::TextId kInvalidImageData = 206;

using image::base64_decode;
using image::base64_encode;

std::expected<image::Image, std::string> decode_png_data_url(std::string_view text);
// The bytes of a PNG data URL's payload; nothing for another kind of text
// or a payload longer than kMaxSourceDataUrlPayload.
std::optional<std::vector<std::uint8_t>> png_data_url_bytes(std::string_view text);

// The lengths and flags of the export meta that the split reads.
struct ExportBodyMeta {
    std::uint64_t flattened_length = 0;
    std::uint64_t source_length = 0;
    bool source_same_as_flattened = false;
    std::optional<std::vector<json::Value>> annotations;
};

// The encoded-bytes form of a capture image source.
struct EncodedImageSource {
    std::vector<std::uint8_t> flattened;
    std::optional<std::vector<std::uint8_t>> source;
    std::optional<std::vector<json::Value>> annotations;
};

std::expected<EncodedImageSource, std::string> split_binary_export_body(
    std::span<const std::uint8_t> body, const ExportBodyMeta& meta);

// Where the pointer sits over the overlay's screenshot.
struct CursorPlacement {
    std::int64_t x = 0;
    std::int64_t y = 0;
    double hot_x = 0;
    double hot_y = 0;
};

// The overlay payload's `cursor` record.
struct OverlayCursor {
    std::optional<std::string> data_url;
    std::int64_t x = 0;
    std::int64_t y = 0;
    double hot_x = 0;
    double hot_y = 0;
    double scale = 1.0;
};

// No record when the pointer image cannot be encoded; a record without
// `data_url` for an empty image.
std::optional<OverlayCursor> build_overlay_cursor(const image::Image& pointer,
                                                  const CursorPlacement& placement);

}  // namespace quillex::runtime
