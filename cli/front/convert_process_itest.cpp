// The tool converts images in quillex-cli-images, so that it never loads
// an image codec itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/front/output.hpp"
#include "shared/image/image.hpp"

namespace quillex::cli_front {
namespace {

constexpr const char* kImages = QUILLEX_PROGRAM_DIR "/quillex-cli-images";

// Noise, so that the file is about as large as its pixels.
std::string noise_png(std::uint32_t width, std::uint32_t height) {
    // Rows are packed without padding, four bytes a pixel, so the stride is width * 4.
    image::Image picture{width, height, width * 4, std::vector<std::uint8_t>(width * height * 4)};
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        // The unsigned multiplication wraps modulo 2^32, and the fixed start value gives the same
        // picture on each run. The top byte is used because the low bits of such a generator
        // repeat after short periods.
        state = state * 1664525u + 1013904223u;
        // Each fourth byte is alpha and stays 255, so the picture is opaque.
        picture.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(state >> 24);
    }
    auto png = image::encode_png(image::view_of(picture));
    EXPECT_TRUE(png.has_value());
    return std::string(png->begin(), png->end());
}

// The span borrows the string's bytes, so the string must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ConvertInProgram, ReencodesWhatTheProgramIsGiven) {
    // Large enough that the image does not fit one pipe buffer either way.
    const std::string png = noise_png(640, 400);
    // 65536 bytes is the usual capacity of a Linux pipe, so a larger input cannot be written in
    // one go before the program starts reading.
    ASSERT_GT(png.size(), 65536u);
    struct Case {
        ImageFormat to;
        image::Format expected;
    };
    for (const Case& c : {Case{ImageFormat::jpeg, image::Format::Jpeg},
                          Case{ImageFormat::webp, image::Format::Webp},
                          Case{ImageFormat::png, image::Format::Png}}) {
        SCOPED_TRACE(std::string(image_format_value(c.to)));
        auto converted = convert_image_in(kImages, png, c.to);
        ASSERT_TRUE(converted.has_value()) << converted.error();
        // The format is recognised from the returned bytes, so a converter that echoed its PNG
        // input would fail the JPEG and WebP cases.
        EXPECT_EQ(image::detect_format(bytes_of(*converted)), c.expected);
        auto decoded = image::decode_checked(bytes_of(*converted));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->image.width, 640u);
        EXPECT_EQ(decoded->image.height, 400u);
    }
}

TEST(ConvertInProgram, FailuresCarryTheReason) {
    auto garbage = convert_image_in(kImages, "not an image at all", ImageFormat::jpeg);
    ASSERT_FALSE(garbage.has_value());
    EXPECT_FALSE(garbage.error().empty());
    // The reason has to stay on one line.
    EXPECT_EQ(garbage.error().find('\n'), std::string::npos) << garbage.error();

    // The input is a valid 4 x 4 PNG, which leaves the program that cannot be started as the cause
    // of the error.
    auto missing =
        convert_image_in(QUILLEX_PROGRAM_DIR "/no-such-program", noise_png(4, 4), ImageFormat::png);
    EXPECT_FALSE(missing.has_value());
}

}  // namespace
}  // namespace quillex::cli_front
