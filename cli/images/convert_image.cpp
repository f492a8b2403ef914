/*
 * Converts PNG, JPEG or WebP bytes to one of those formats in two layers. The inner one works on
 * memory and returns the new bytes or a message; the outer one resolves the format name, reads one
 * descriptor, calls the inner one and writes to another descriptor. A failure in the outer layer
 * becomes a line on the error descriptor and a return value of 1.
 */
#include "cli/images/convert_image.hpp"

#include <fmt/format.h>

#include <array>

#include "quillex/platform/files.hpp"
#include "shared/image/image.hpp"

namespace quillex::cli_front {

namespace {

// What the app sends is at most this large (the tool reads no more).
constexpr std::uint64_t max_source_image = 20'000'000;

}  // namespace

std::expected<std::string, std::string> convert_image_in_process(std::string_view bytes,
                                                                 ImageFormat to) {
    const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
    // The list limits decoding to these three formats, whatever else the image library can read.
    auto decoded = image::decode_checked(
        input, std::array{image::Format::Png, image::Format::Jpeg, image::Format::Webp});
    if (!decoded) return std::unexpected(decoded.error().message);
    const image::ImageView view = image::view_of(decoded->image);
    image::Result<std::vector<std::uint8_t>> encoded;
    switch (to) {
        case ImageFormat::png:
            encoded = image::encode_png(view);
            break;
        case ImageFormat::jpeg:
            encoded = image::encode_jpeg(view, {90});
            break;
        case ImageFormat::webp:
            encoded = image::encode_webp(view);
            break;
    }
    if (!encoded) return std::unexpected(encoded.error().message);
    return std::string(encoded->begin(), encoded->end());
}

int run_convert_image_mode(std::string_view format, int in_fd, int out_fd, int err_fd) {
    auto fail = [err_fd](std::string_view message) {
        (void)platform::write_all(err_fd, fmt::format("{}\n", message));
        return 1;
    };
    std::optional<ImageFormat> to;
    for (ImageFormat f : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp})
        if (image_format_value(f) == format) to = f;
    // Checked before reading, so an unknown name fails without consuming any input.
    if (!to) return fail(fmt::format("unknown image format: {}", format));
    auto bytes = platform::read_all(in_fd, max_source_image);
    if (!bytes) return fail(bytes.error().text());
    auto converted = convert_image_in_process(*bytes, *to);
    if (!converted) return fail(converted.error());
    // Output starts only after the whole conversion has succeeded, so a decode or encode failure
    // leaves out_fd untouched.
    if (auto written = platform::write_all(out_fd, *converted); !written)
        return fail(written.error().text());
    return 0;
}

}  // namespace quillex::cli_front
