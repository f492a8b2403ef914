#include "shared/image_edit/resample.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "shared/image_edit/test_images.hpp"

namespace quillex::image_edit {
namespace {

using testing::at;

image::Image row_of(const std::vector<Colour>& colours) {
    image::Image image = testing::canvas(std::uint32_t(colours.size()), 1);
    for (std::uint32_t x = 0; x < colours.size(); ++x) testing::put(image, x, 0, colours[x]);
    return image;
}

// Each pixel of an area-averaged image is the rounded mean of the source
// pixels it covers: a hard edge that falls between two output pixels stays
// hard, where a filter that reaches past the covered pixels blurs it.
TEST(AreaResample, EachPixelIsTheMeanOfThePixelsItCovers) {
    const Colour black{0, 0, 0, 255}, white{255, 255, 255, 255};
    struct Case {
        const char* why;
        std::vector<Colour> source;
        std::vector<Colour> expected;
    };
    const Case cases[] = {
        {"halved, edge between the outputs", {black, black, white, white}, {black, white}},
        {"two into one, rounded half up", {black, white}, {{128, 128, 128, 255}}},
        {"three into two: one pixel, then two",
         {{10, 0, 0, 255}, {20, 0, 0, 255}, {40, 0, 0, 255}},
         {{10, 0, 0, 255}, {30, 0, 0, 255}}},
        {"alpha averaged on its own", {{255, 0, 0, 0}, {0, 0, 255, 255}}, {{128, 0, 128, 128}}},
        {"enlarged: each output covers one pixel", {black, white}, {black, black, white, white}},
    };
    for (const Case& c : cases) {
        const auto width = std::uint32_t(c.expected.size());
        auto out = resample(row_of(c.source), width, 1, ResampleFilter::area);
        ASSERT_TRUE(out) << c.why;
        ASSERT_EQ(out->width, width) << c.why;
        ASSERT_EQ(out->height, 1u) << c.why;
        for (std::uint32_t x = 0; x < width; ++x)
            EXPECT_EQ(at(*out, x, 0), c.expected[x]) << c.why << " at " << x;
    }
    // Rows are averaged the same way as columns: 2 x 2 blocks into one pixel.
    image::Image square = testing::canvas(4, 4, black);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 2; x < 4; ++x) testing::put(square, x, y, white);
    testing::put(square, 0, 0, white);
    auto halved = resample(square, 2, 2, ResampleFilter::area);
    ASSERT_TRUE(halved);
    EXPECT_EQ(at(*halved, 0, 0), (Colour{64, 64, 64, 255}));
    EXPECT_EQ(at(*halved, 1, 0), white);
    EXPECT_EQ(at(*halved, 0, 1), black);
    EXPECT_EQ(at(*halved, 1, 1), white);
}

// A 16-bit image resized with Lanczos3 follows its 8-bit twin (each sample
// v * 257) to within the twin's rounding (its passes keep fewer bits), keeps flat areas exact and
// treats every channel on its own, whatever their number.
TEST(DeepResample, FollowsTheEightBitFilterInSixteenBits) {
    std::uint32_t seed = 7;
    image::Image eight = testing::canvas(23, 17);
    for (auto& byte : eight.pixels) {
        seed = seed * 1103515245 + 12345;
        byte = std::uint8_t(seed >> 16);
    }
    image::DeepImage deep;
    deep.width = eight.width;
    deep.height = eight.height;
    deep.layout = {4, 16};
    deep.stride = std::size_t(deep.width) * 8;
    for (std::uint8_t byte : eight.pixels) deep.pixels.insert(deep.pixels.end(), 2, byte);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{7, 5}, {50, 9}, {23, 40}, {1, 1}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        auto small = resample(eight, w, h, ResampleFilter::lanczos3);
        auto wide = resample_deep(deep, w, h);
        ASSERT_TRUE(small && wide);
        ASSERT_EQ(wide->width, w);
        ASSERT_EQ(wide->height, h);
        ASSERT_EQ(wide->pixels.size(), std::size_t(w) * h * 8);
        for (std::size_t i = 0; i < small->pixels.size(); ++i) {
            const int value = wide->pixels[2 * i] << 8 | wide->pixels[2 * i + 1];
            EXPECT_NEAR(value / 257.0, small->pixels[i], 1.5) << "sample " << i;
        }
    }
    // One channel of 0x1234 and one of 0xffff stay so; a grey image gives the
    // first channel of the same picture in RGBA.
    image::DeepImage flat;
    flat.width = 9;
    flat.height = 4;
    flat.layout = {2, 16};
    flat.stride = 36;
    for (int i = 0; i < 36; ++i) flat.pixels.insert(flat.pixels.end(), {0x12, 0x34, 0xff, 0xff});
    auto flat_out = resample_deep(flat, 4, 11);
    ASSERT_TRUE(flat_out);
    for (std::size_t i = 0; i < flat_out->pixels.size(); i += 4)
        ASSERT_EQ((std::vector<std::uint8_t>(flat_out->pixels.begin() + i,
                                             flat_out->pixels.begin() + i + 4)),
                  (std::vector<std::uint8_t>{0x12, 0x34, 0xff, 0xff}));
    image::DeepImage grey;
    grey.width = deep.width;
    grey.height = deep.height;
    grey.layout = {1, 16};
    grey.stride = std::size_t(grey.width) * 2;
    for (std::size_t i = 0; i < deep.pixels.size(); i += 8)
        grey.pixels.insert(grey.pixels.end(), deep.pixels.begin() + i, deep.pixels.begin() + i + 2);
    auto grey_out = resample_deep(grey, 11, 6);
    auto rgba_out = resample_deep(deep, 11, 6);
    ASSERT_TRUE(grey_out && rgba_out);
    for (std::size_t p = 0; p < std::size_t(11) * 6; ++p) {
        EXPECT_EQ(grey_out->pixels[2 * p], rgba_out->pixels[8 * p]);
        EXPECT_EQ(grey_out->pixels[2 * p + 1], rgba_out->pixels[8 * p + 1]);
    }
}

}  // namespace
}  // namespace quillex::image_edit
