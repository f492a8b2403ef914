// The image limits that every image path of the app shares, and the image
// inputs built on them: header checks of PNG bytes, content sniffing for the
// editor, image files named by users, and the fast PNG encoding of RGBA
// pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::image {

inline constexpr std::uint32_t max_image_side = 32'768;
inline constexpr std::uint64_t max_image_pixels = 64'000'000;
inline constexpr std::uint64_t max_input_bytes = 280'000'000;

inline constexpr std::string_view limit_message =
    "Images must fit within 32,768 pixels per side and 64 megapixels.";
inline constexpr std::string_view input_file_message =
    "The image input must be a regular PNG, JPEG, or WebP file under 280 MB.";

// The size rule: 1 <= width, height <= 32,768 and width x height <= 64,000,000.
// Gives the limit message when the size fails it.
std::optional<std::string> image_size_limit_error(std::uint32_t width, std::uint32_t height);

// An image handed to the checks: pixels already decoded, the text of a PNG
// data URL, or the bytes of a PNG file.
struct PngDataUrl {
    std::string text;
};
struct PngBytes {
    std::vector<std::uint8_t> bytes;
};
using ImagePayload = std::variant<Image, PngDataUrl, PngBytes>;

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Reads only the PNG header (format fixed to PNG) and applies the size rule.
// Bytes that are not PNG give the PNG decoder's text.
std::expected<PngSize, std::string> check_image_within_limits(std::span<const std::uint8_t> png);
// The header check, then a full decode as PNG under the decode limits.
std::expected<Image, std::string> decode_png_within_limits(std::span<const std::uint8_t> png);

enum class ImageSniffError { Invalid, TooLarge };
struct SniffedImage {
    std::vector<std::uint8_t> bytes;
    std::string mime;  // "image/png", "image/jpeg" or "image/webp"
};
// PNG, JPEG and WebP keep their bytes; BMP comes back as PNG bytes; every
// other format, and content that does not decode whole (decode_checked), is
// Invalid. More than 280,000,000 bytes, or a size outside the rule, is
// TooLarge.
std::expected<SniffedImage, ImageSniffError> sniff_image_mime(std::vector<std::uint8_t> bytes);

// Reads and decodes an image file given by path: a regular PNG, JPEG, WebP or
// BMP file of at most 280,000,000 bytes whose size passes the rule, turned
// upright by its EXIF orientation (decode_checked). The
// messages are the path and the system's text when it cannot be opened, the
// input-file message for a folder, a link, another non-regular file or a
// larger file, the limit message, or the codec's text.
std::expected<Image, std::string> read_image_input_file(const std::filesystem::path& path);

// Encodes tightly packed RGBA pixels with fast_png_options. A buffer whose
// length is not width x height x 4 fails with "Invalid buffer length: ...".
std::expected<std::vector<std::uint8_t>, std::string> encode_rgba_png(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

}  // namespace quillex::image
