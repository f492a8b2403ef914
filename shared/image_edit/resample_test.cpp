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

}  // namespace
}  // namespace quillex::image_edit
