#include "shared/ocr/barcodes.hpp"

#include <gtest/gtest.h>

#include "shared/ocr/testing/qr_code.hpp"

namespace quillex::ocr {
namespace {

image::Image canvas(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
    image::Image image{width, height, std::size_t(width) * 4, {}};
    image.pixels.assign(image.stride * height, 255);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = alpha;
    return image;
}

TEST(Barcodes, FindsEachCodeWithItsBoxInReadingOrder) {
    auto drawn_first = testing::qr_code("https://example.com/a");
    auto drawn_second = testing::qr_code("zweiter Code ü");
    ASSERT_TRUE(drawn_first && drawn_second);
    const image::Image& first = *drawn_first;
    const image::Image& second = *drawn_second;
    // On a transparent canvas: the grey conversion must read it as white.
    image::Image page = canvas(400, 300, 0);
    testing::paste(page, second, 220, 20);
    testing::paste(page, first, 30, 150);

    auto codes = read_barcodes(page);
    ASSERT_TRUE(codes.has_value()) << codes.error();
    ASSERT_EQ(codes->size(), 2u);
    EXPECT_EQ((*codes)[0].text, "zweiter Code ü");
    EXPECT_EQ((*codes)[1].text, "https://example.com/a");
    // The box is the code without its 8-pixel quiet zone.
    const Barcode& b = (*codes)[1];
    EXPECT_NEAR(b.x, 30 + 8, 2);
    EXPECT_NEAR(b.y, 150 + 8, 2);
    EXPECT_NEAR(b.width, first.width - 16, 3);
    EXPECT_NEAR(b.height, first.height - 16, 3);
}

TEST(Barcodes, BytesThatAreNotUtf8AreLatin1) {
    auto drawn = testing::qr_code("caf\xe9 cr\xe8me");
    ASSERT_TRUE(drawn.has_value()) << drawn.error();
    auto codes = read_barcodes(*drawn);
    ASSERT_TRUE(codes.has_value()) << codes.error();
    ASSERT_EQ(codes->size(), 1u);
    EXPECT_EQ((*codes)[0].text, "caf\u00e9 cr\u00e8me");
}

TEST(Barcodes, ImagesWithoutCodesGiveNone) {
    for (const image::Image& image : {canvas(0, 0, 255), canvas(1, 1, 255), canvas(64, 48, 255)}) {
        auto codes = read_barcodes(image);
        ASSERT_TRUE(codes.has_value());
        EXPECT_TRUE(codes->empty());
    }
}

}  // namespace
}  // namespace quillex::ocr
