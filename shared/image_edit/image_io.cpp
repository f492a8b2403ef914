/*
 * Connects files and memory to the image codecs and reduces their errors to plain messages. The
 * file entry points read the bytes through read_input_file and pass them to the decoder that also
 * serves callers with bytes in memory. decode_input_image chooses between 8-bit and 16-bit samples
 * and records the layout to write back. The PNG encoders all start from cli_png_options, so their
 * output differs in layout and not in compression settings.
 */
#include "shared/image_edit/image_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"

namespace quillex::image_edit {

// Keeps only the pixels; decode_input_image is the one that also returns the layout.
std::expected<image::Image, std::string> decode_image_limited(std::span<const std::uint8_t> bytes) {
    auto decoded = image::decode_checked(bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error().message));
    return std::move(decoded->image);
}

namespace {

std::expected<std::string, std::string> read_input_file(const std::filesystem::path& path) {
    auto bytes = platform::read_file(path, max_image_input_bytes);
    if (!bytes) {
        const int code = bytes.error().code;
        // A directory, a file over the limit and a failure without a system error code share one
        // fixed message. Other failures name the path and the system's reason.
        if (code == EISDIR || code == EFBIG || code == 0)
            return std::unexpected(std::string(image::input_file_message));
        return std::unexpected(fmt::format("{}: {}", path.string(), bytes.error().text()));
    }
    return std::move(*bytes);
}

// A view and not a copy: the string has to stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The fast deflate level with a filter chosen per row.
constexpr image::PngOptions cli_png_options{1, image::PngFilter::Adaptive, false, true};

}  // namespace

std::expected<image::Image, std::string> check_image_input_file(const std::filesystem::path& path) {
    auto bytes = read_input_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return decode_image_limited(as_bytes(*bytes));
}

std::expected<InputImage, std::string> decode_input_image(std::span<const std::uint8_t> bytes,
                                                          bool deep) {
    // Only a PNG whose header reports 16 bits takes the deep path. If the header cannot be read,
    // control falls through to decode_checked, which then supplies the error.
    if (deep && image::detect_format(bytes) == image::Format::Png) {
        auto info = image::read_image_info(bytes, image::Format::Png);
        if (info && info->layout.bits == 16) {
            auto decoded = image::decode_checked_deep(bytes);
            if (!decoded) return std::unexpected(std::move(decoded.error().message));
            // The 8-bit image stays empty, so sizes must be taken from width() and height(), which
            // look at deep first.
            return InputImage{decoded->info.layout, {}, std::move(decoded->image)};
        }
    }
    auto decoded = image::decode_checked(bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error().message));
    // A 16-bit file held in 8 bits is written back as 8 bits.
    image::PixelLayout layout = decoded->info.layout;
    layout.bits = 8;
    return InputImage{layout, std::move(decoded->image), std::nullopt};
}

std::expected<InputImage, std::string> check_input_image_file(const std::filesystem::path& path,
                                                              bool deep) {
    auto bytes = read_input_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return decode_input_image(as_bytes(*bytes), deep);
}

// Quality matters only for JPEG and rgb_picture only for PNG; the other formats ignore them.
std::expected<std::vector<std::uint8_t>, std::string> cli_encode_image_bytes(
    const image::Image& image, ImageFormatChoice format, std::uint8_t quality, bool rgb_picture) {
    const image::ImageView view = image::view_of(image);
    image::Result<std::vector<std::uint8_t>> encoded;
    switch (format) {
        case ImageFormatChoice::png: {
            // A copy, because one option depends on the call while the shared constant serves the
            // other encoders.
            image::PngOptions options = cli_png_options;
            options.rgb_when_opaque = rgb_picture;
            encoded = image::encode_png(view, options);
            break;
        }
        case ImageFormatChoice::jpeg: {
            image::JpegOptions options;
            // Out-of-range values are pulled in and not refused: 0 becomes 1 and 255 becomes 100.
            options.quality = std::clamp<int>(quality, 1, 100);
            options.subsampling = image::ChromaSubsampling::Yuv444;
            options.jfif_minor_version = 2;
            encoded = image::encode_jpeg(view, options);
            break;
        }
        // Takes WebP and also any value outside the named formats, so encoded is assigned on each
        // path before it is checked.
        default:
            encoded = image::encode_webp(view, {true, 75.0f});
            break;
    }
    if (!encoded) return std::unexpected(std::move(encoded.error().message));
    return std::move(*encoded);
}

// Takes 8-bit pixels together with the layout to write, such as the one decode_input_image
// returned.
std::expected<std::vector<std::uint8_t>, std::string> cli_encode_png_in_layout(
    const image::Image& image, image::PixelLayout layout) {
    auto encoded = image::encode_png_layout(image::view_of(image), layout, cli_png_options);
    if (!encoded) return std::unexpected(std::move(encoded.error().message));
    return std::move(*encoded);
}

std::expected<std::vector<std::uint8_t>, std::string> cli_encode_png_deep(
    const image::DeepImage& image) {
    auto encoded = image::encode_png_deep(image, cli_png_options);
    if (!encoded) return std::unexpected(std::move(encoded.error().message));
    return std::move(*encoded);
}

}  // namespace quillex::image_edit
