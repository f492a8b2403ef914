#include "shared/image_edit/image_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"

namespace quillex::image_edit {

std::expected<image::Image, std::string> decode_image_limited(std::span<const std::uint8_t> bytes) {
    auto decoded = image::decode_checked(bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error().message));
    return std::move(decoded->image);
}

std::expected<image::Image, std::string> check_image_input_file(const std::filesystem::path& path) {
    auto bytes = platform::read_file(path, max_image_input_bytes);
    if (!bytes) {
        const int code = bytes.error().code;
        if (code == EISDIR || code == EFBIG || code == 0)
            return std::unexpected(std::string(image::input_file_message));
        return std::unexpected(fmt::format("{}: {}", path.string(), bytes.error().text()));
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    return decode_image_limited({data, bytes->size()});
}

std::expected<std::vector<std::uint8_t>, std::string> cli_encode_image_bytes(
    const image::Image& image, ImageFormatChoice format, std::uint8_t quality, bool rgb_picture) {
    const image::ImageView view = image::view_of(image);
    image::Result<std::vector<std::uint8_t>> encoded;
    switch (format) {
        case ImageFormatChoice::png: {
            image::PngOptions options{1, image::PngFilter::Adaptive, false, true};
            options.rgb_when_opaque = rgb_picture;
            encoded = image::encode_png(view, options);
            break;
        }
        case ImageFormatChoice::jpeg: {
            image::JpegOptions options;
            options.quality = std::clamp<int>(quality, 1, 100);
            options.subsampling = image::ChromaSubsampling::Yuv444;
            options.jfif_minor_version = 2;
            encoded = image::encode_jpeg(view, options);
            break;
        }
        default:
            encoded = image::encode_webp(view, {true, 75.0f});
            break;
    }
    if (!encoded) return std::unexpected(std::move(encoded.error().message));
    return std::move(*encoded);
}

}  // namespace quillex::image_edit
