// The image decoders (PNG, JPEG, WebP, GIF, BMP, and any other format that
// gets a decoder), picked by content as every caller does.
// - the header reader and the decoder agree on the size;
// - the decoded pixels survive our lossless encoders (PNG, lossless WebP)
//   and a second decoding unchanged;
// - an EXIF turn and its inverse give the same pixels back;
// - a PNG written back in its own layout (8 bits, or 16 kept) decodes to the
//   same pixels, and its 16 bits agree with the 8-bit decoding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "shared/image/codec_detail.hpp"
#include "shared/image/image.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;
using namespace quillex::image;

namespace {

// Small limits keep each input quick; the limit checks themselves still run.
constexpr DecodeLimits kLimits{2048, 2048, 64u << 20};

bool same_pixels(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (std::uint32_t y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), std::size_t{a.width} * 4) != 0) return false;
    return true;
}

void check_shape(const Image& image) {
    QUILLEX_FUZZ_CHECK(image.width > 0 && image.height > 0);
    QUILLEX_FUZZ_CHECK(image.stride >= std::size_t{image.width} * 4);
    QUILLEX_FUZZ_CHECK(image.pixels.size() >=
                       (image.height - 1) * image.stride + std::size_t{image.width} * 4);
}

void check_lossless(const Image& image, Format format,
                    Result<std::vector<std::uint8_t>> (*encode)(const Image&)) {
    auto encoded = encode(image);
    QUILLEX_FUZZ_CHECK(encoded.has_value(), encoded.error().message);
    auto decoded = decode_image(*encoded, format, kLimits);
    QUILLEX_FUZZ_CHECK(decoded.has_value(), decoded.error().message);
    QUILLEX_FUZZ_CHECK(same_pixels(*decoded, image), format_name(format));
}

int inverse_orientation(int orientation) {
    if (orientation == 6) return 8;
    if (orientation == 8) return 6;
    return orientation;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto format = detect_format(bytes.first(std::min<std::size_t>(size, 16)));
    if (!format || !has_decoder(*format)) return 0;
    auto info = read_image_info(bytes, *format, kLimits);
    // JPEG data passed on as it is is checked without its pixels: that check
    // takes every JPEG the checked decode reads, with the same header.
    if (*format == Format::Jpeg && info) {
        constexpr Format jpeg[] = {Format::Jpeg};
        const auto checked = decode_checked(bytes, jpeg);
        const auto verified = verify_jpeg(bytes);
        if (checked) {
            QUILLEX_FUZZ_CHECK(verified.has_value(), verified.error().message);
            QUILLEX_FUZZ_CHECK(verified->width == checked->info.width &&
                               verified->height == checked->info.height &&
                               verified->orientation == checked->info.orientation);
        }
    }
    auto image = decode_image(bytes, *format, kLimits);
    if (!image) return 0;
    check_shape(*image);
    if (info) {
        QUILLEX_FUZZ_CHECK(info->format == *format);
        QUILLEX_FUZZ_CHECK(info->width == image->width && info->height == image->height,
                           format_name(*format));
    }

    check_lossless(*image, Format::Png,
                   [](const Image& i) { return encode_png(view_of(i), fast_png_options); });
    if (std::uint64_t{image->width} * image->height <= 65536)
        check_lossless(*image, Format::Webp, [](const Image& i) {
            return encode_webp(view_of(i), WebpOptions{true, 0.0f});
        });

    if (*format == Format::Png && info && info->layout.bits == 8) {
        auto written = encode_png_layout(view_of(*image), info->layout, fast_png_options);
        QUILLEX_FUZZ_CHECK(written.has_value(), written.error().message);
        auto again = decode_image(*written, Format::Png, kLimits);
        QUILLEX_FUZZ_CHECK(again.has_value(), again.error().message);
        QUILLEX_FUZZ_CHECK(same_pixels(*again, *image), "own layout");
    }
    if (*format == Format::Png && info && info->layout.bits == 16) {
        auto deep = detail::png_decode_deep(bytes, kLimits);
        QUILLEX_FUZZ_CHECK(deep.has_value(), deep.error().message);
        const DeepImage& d = deep->image;
        QUILLEX_FUZZ_CHECK(d.width == image->width && d.height == image->height);
        const std::size_t channels = d.layout.channels;
        for (std::uint32_t y = 0; y < d.height; ++y)
            for (std::uint32_t x = 0; x < d.width; ++x)
                for (std::size_t c = 0; c < channels; ++c) {
                    const std::uint8_t* sample = d.row(y) + (x * channels + c) * 2;
                    const unsigned wide = unsigned(sample[0]) << 8 | sample[1];
                    // grey in red, grey's alpha in alpha
                    const std::size_t to = channels <= 2 && c == 1 ? 3 : c;
                    const unsigned narrow = image->row(y)[std::size_t(x) * 4 + to];
                    QUILLEX_FUZZ_CHECK((wide * 255 + 32767) / 65535 == narrow, "16 to 8 bits");
                }
        auto written = encode_png_deep(d, fast_png_options);
        QUILLEX_FUZZ_CHECK(written.has_value(), written.error().message);
        auto again = detail::png_decode_deep(*written, kLimits);
        QUILLEX_FUZZ_CHECK(again.has_value(), again.error().message);
        QUILLEX_FUZZ_CHECK(again->image.pixels == d.pixels, "16 bits written back");
    }

    const int orientation = 1 + data[size - 1] % 8;
    auto turned = apply_orientation(*image, orientation);
    QUILLEX_FUZZ_CHECK(turned.has_value(), turned.error().message);
    auto back = apply_orientation(std::move(*turned), inverse_orientation(orientation));
    QUILLEX_FUZZ_CHECK(back.has_value(), back.error().message);
    QUILLEX_FUZZ_CHECK(same_pixels(*back, *image), std::to_string(orientation));
    return 0;
}
