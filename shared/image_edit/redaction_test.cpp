/*
 * Checks the redaction code on small images whose results can be worked out by hand, from the
 * averaging and blur helpers up to the scan-driven painting. Images come from canvas, which gives
 * opaque white when no colour is named, and are changed with put and read back with at. The
 * scanners are lambdas with fixed results, so no recognition runs and each test decides what was
 * found or unavailable.
 */
#include "shared/image_edit/redaction.hpp"

#include <gtest/gtest.h>

#include "shared/image_edit/test_images.hpp"

namespace quillex::image_edit {
namespace {

using testing::at;
using testing::canvas;
using testing::put;

TEST(Downsample, AveragesAreWeightedByAlpha) {
    image::Image image = canvas(2, 1, {0, 0, 0, 0});
    put(image, 0, 0, {255, 0, 0, 255});
    // Red is 255 x 255 / (2 x 255) = 127.5, rounded to 128, and alpha is 255 / 2, also rounded to
    // 128.
    const auto cells = downsample_premultiplied(image, {0, 0, 2, 1}, 1, 1);
    EXPECT_EQ(cells, (std::vector<std::uint8_t>{128, 0, 0, 128}));
    // Width 4 at scale 1 asks for 16-pixel cells, so both pixels share one. Dividing 128 by alpha
    // 128 brings back full red: the transparent neighbour lowers the alpha but does not darken the
    // colour.
    redact_region(image, {0, 0, 2, 1}, RedactionStyle::pixelate, 4, 1.0);
    EXPECT_EQ(at(image, 1, 0), (Colour{255, 0, 0, 128}));
    EXPECT_TRUE(downsample_premultiplied(image, {0, 0, 2, 1}, 0, 1).empty());
}

TEST(BoxBlurPass, AveragesOverTheWindowThatExists) {
    // One channel shown; the others are 0. Radius 1 over 0 0 0 90.
    const std::vector<std::uint8_t> line = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 0, 0, 0};
    // The filler 7 differs from the expected values, so a byte that was not written would show.
    std::vector<std::uint8_t> out(line.size(), 7);
    box_blur_pass(line.data(), out.data(), 4, 1, 4, 16, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 0);
    // The third pixel averages three neighbours, (0 + 0 + 90) / 3 = 30. The last has only two in
    // reach, (0 + 90) / 2 = 45.
    EXPECT_EQ(out[8], 30);
    EXPECT_EQ(out[12], 45);
    // Radius 0 copies; a column pass reads with the row length as its step.
    std::vector<std::uint8_t> copy(line.size(), 7);
    box_blur_pass(line.data(), copy.data(), 4, 1, 4, 16, 0);
    EXPECT_EQ(copy, line);
    std::vector<std::uint8_t> column(line.size(), 7);
    // The same 16 bytes read as a 2 x 2 image with 8-byte rows. The right column holds 0 and 90,
    // so its top pixel at byte 4 becomes 45, while the left column stays 0.
    box_blur_pass(line.data(), column.data(), 2, 2, 8, 4, 1);  // two columns of two pixels
    EXPECT_EQ(column[0], 0);
    EXPECT_EQ(column[4], 45);
}

TEST(RedactRegion, PixelateCellsGrowFromTwoHundredSixtyFourPixels) {
    // Every column its own colour: cell edges show in the result. Cells are 16
    // pixels below a shorter side of 264 and round(side / 16) from there on.
    struct Case {
        std::uint32_t side;
        std::uint32_t first_of_second_cell;
    };
    // At 263 the sixteenth is 16.44, rounded to 16, which makes 17 columns with the second
    // starting at floor(263 / 17) = 15. At 264 it is 16.5, rounded to 17, which makes 16 columns
    // with the second starting at floor(264 / 16) = 16.
    for (const Case& c : {Case{263, 15}, Case{264, 16}}) {
        image::Image image = canvas(c.side, c.side);
        for (std::uint32_t y = 0; y < c.side; ++y)
            for (std::uint32_t x = 0; x < c.side; ++x)
                put(image, x, y, {static_cast<std::uint8_t>(x % 256), 0, 0, 255});
        redact_region(image, {0, 0, c.side, c.side}, RedactionStyle::pixelate, 4, 1.0);
        // The last pixel of the first cell must match the corner and the next one must differ,
        // which fixes the edge to the exact pixel.
        EXPECT_EQ(at(image, c.first_of_second_cell - 1, 0), at(image, 0, 0)) << c.side;
        EXPECT_NE(at(image, c.first_of_second_cell, 0), at(image, 0, 0)) << c.side;
    }
    image::Image small = canvas(12, 12);
    // Blackens one row of ten inside the region below, so 10 of its 100 pixels are black.
    for (std::uint32_t x = 0; x < 10; ++x) put(small, x + 1, 1, {0, 0, 0, 255});
    redact_region(small, {1, 1, 10, 10}, RedactionStyle::pixelate, 4, 1.0);
    // One cell: (255 x 90 + 0 x 10) / 100 = 229.5, rounded.
    EXPECT_EQ(at(small, 10, 10), (Colour{230, 230, 230, 255}));
    // These two corners lie one pixel outside the region on either side and must keep their white.
    EXPECT_EQ(at(small, 0, 0), (Colour{255, 255, 255, 255}));
    EXPECT_EQ(at(small, 11, 11), (Colour{255, 255, 255, 255}));
}

TEST(RedactRegion, BlurKeepsFlatAndTransparentAreasAndSpreadsEdges) {
    image::Image flat = canvas(100, 100, {40, 80, 120, 255});
    // Shrinking, three blur rounds and stretching must add no rounding drift to a single colour.
    redact_region(flat, {0, 0, 100, 100}, RedactionStyle::blur, 4, 1.0);
    EXPECT_EQ(testing::count_not(flat, {40, 80, 120, 255}), 0u);

    image::Image clear = canvas(30, 30, {0, 0, 0, 0});
    redact_region(clear, {0, 0, 30, 30}, RedactionStyle::blur, 4, 1.0);
    // Runs on the blurred image, so both styles have to leave zero alpha and zero colour alone.
    redact_region(clear, {0, 0, 30, 30}, RedactionStyle::pixelate, 4, 1.0);
    EXPECT_EQ(testing::count_not(clear, {0, 0, 0, 0}), 0u);

    image::Image half = canvas(100, 100, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 50; x < 100; ++x) put(half, x, y, {255, 255, 255, 255});
    redact_region(half, {0, 0, 100, 100}, RedactionStyle::blur, 4, 1.0);
    const Colour middle = at(half, 50, 50);
    // The bounds are wide on purpose: the test asks for a mix of black and white at the edge, not
    // for an exact grey.
    EXPECT_GT(middle.r, 60);
    EXPECT_LT(middle.r, 200);
    // Brightness must still rise from the black side to the white side after blurring.
    EXPECT_LT(at(half, 0, 50).r, middle.r);
    EXPECT_GT(at(half, 99, 50).r, middle.r);
}

// The canvas starts with alpha 0, so the test also shows that alpha is raised to 255. Pixel 3,3
// lies just past the region and stays as it was.
TEST(RedactRegion, BlackOutMakesEveryPixelOpaqueBlack) {
    image::Image image = canvas(4, 4, {9, 9, 9, 0});
    redact_region(image, {1, 1, 2, 2}, RedactionStyle::black_out, 4, 1.0);
    EXPECT_EQ(at(image, 1, 1), (Colour{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 2, 2), (Colour{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 3, 3), (Colour{9, 9, 9, 0}));
}

TEST(RedactSensitiveData, CountsMatchesAndPaintsTheirBoxes) {
    image::Image image = canvas(20, 20);
    std::vector<SensitiveCategory> asked;
    int scans = 0;
    const SensitiveScanner scanner = [&](const image::Image&,
                                         std::span<const SensitiveCategory> c) {
        ++scans;
        // The categories are copied out because the span is only a view of the caller's list.
        asked.assign(c.begin(), c.end());
        text_scan::SensitiveScanResult scan;
        scan.ocr = OcrState::read;
        // Two email matches with three boxes tell matches from boxes. The literal match was not
        // asked for, and its 5 x 5 box sticks out of the 20 x 20 image.
        scan.proposals = {{SensitiveCategory::email, {{0, 0, 2, 2}, {5, 5, 1, 1}}},
                          {SensitiveCategory::email, {{10, 10, 1, 1}}},
                          {SensitiveCategory::literal, {{18, 18, 5, 5}}}};
        return scan;
    };
    // The outer value is a success and the optional inside it is empty; the scan count of 0 shows
    // the scanner was not called.
    EXPECT_EQ(redact_sensitive_data(false, {}, image, scanner).value(), std::nullopt);
    EXPECT_EQ(scans, 0);

    auto counts = redact_sensitive_data(true, {}, image, scanner);
    ASSERT_TRUE(counts.has_value() && counts->has_value());
    EXPECT_EQ(asked,
              (std::vector<SensitiveCategory>{SensitiveCategory::email, SensitiveCategory::phone,
                                              SensitiveCategory::card, SensitiveCategory::ip,
                                              SensitiveCategory::iban, SensitiveCategory::secret}));
    // Matches, not boxes; every asked category listed; one found unasked added.
    const std::map<SensitiveCategory, std::uint64_t> expected = {
        {SensitiveCategory::secret, 0}, {SensitiveCategory::email, 2},
        {SensitiveCategory::iban, 0},   {SensitiveCategory::ip, 0},
        {SensitiveCategory::card, 0},   {SensitiveCategory::phone, 0},
        {SensitiveCategory::literal, 1}};
    EXPECT_EQ((*counts)->counts, expected);
    EXPECT_EQ((*counts)->ocr, OcrState::read);
    // One point from each of the four boxes; 19,19 is in the part of the last box left after
    // cutting.
    for (auto [x, y] : {std::pair{1u, 1u}, {5u, 5u}, {10u, 10u}, {19u, 19u}})
        EXPECT_EQ(at(image, x, y), (Colour{0, 0, 0, 255})) << x << "," << y;
    // The first box covers 0 and 1 on each axis, so 2,2 is the nearest pixel outside its corner.
    EXPECT_EQ(at(image, 2, 2), (Colour{255, 255, 255, 255}));
}

TEST(RedactSensitiveData, RefusesWhenRecognitionOrFacesAreUnavailable) {
    image::Image image = canvas(4, 4);
    const SensitiveScanner no_text = [](const image::Image&, std::span<const SensitiveCategory>) {
        text_scan::SensitiveScanResult scan;
        scan.ocr = OcrState::unavailable;
        // A match is returned along with the unavailable state, and the call must still fail.
        scan.proposals = {{SensitiveCategory::email, {{0, 0, 4, 4}}}};
        return scan;
    };
    EXPECT_EQ(redact_sensitive_data(true, {}, image, no_text).error(),
              "Text recognition is unavailable.");
    const SensitiveScanner no_faces = [](const image::Image&, std::span<const SensitiveCategory>) {
        text_scan::SensitiveScanResult scan;
        scan.faces_available = false;
        scan.proposals = {{SensitiveCategory::face, {{0, 0, 4, 4}}}};
        return scan;
    };
    const SensitiveCategory faces[] = {SensitiveCategory::face};
    EXPECT_EQ(redact_sensitive_data(true, faces, image, no_faces).error(),
              "Face detection is unavailable.");
    const SensitiveCategory email[] = {SensitiveCategory::email};
    // The same scanner is accepted when faces are not asked for. This call also paints the
    // returned box, which covers the whole image.
    EXPECT_TRUE(redact_sensitive_data(true, email, image, no_faces).has_value());
    // A fresh canvas is needed because the call above blackened the other one; here the refusal
    // must leave every pixel white.
    image::Image untouched = canvas(4, 4);
    EXPECT_FALSE(redact_sensitive_data(true, faces, untouched, no_faces).has_value());
    EXPECT_EQ(testing::count_not(untouched, {255, 255, 255, 255}), 0u);
}

}  // namespace
}  // namespace quillex::image_edit
