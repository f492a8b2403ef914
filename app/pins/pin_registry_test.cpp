/*
 * Checks the pin registry and the two functions that make pin pictures, with in-memory data alone,
 * so no window or main thread takes part. Each registry test builds its own PinRegistry, whose ids
 * start at 1, which is why literal ids such as 3 and 9 can be expected. The registry tests use
 * pictures that have a size but no pixels, while the picture tests build small images whose bytes
 * show where each pixel came from.
 */
#include "app/pins/pin_registry.hpp"

#include <gtest/gtest.h>

namespace quillex::pins {
namespace {

// Leaves the pixel buffer empty, so an 8000 × 8000 pin doesn't allocate its 256,000,000 bytes.
std::shared_ptr<const PinImage> picture(std::uint32_t width, std::uint32_t height) {
    auto image = std::make_shared<PinImage>();
    image->width = width;
    image->height = height;  // the registry never reads the pixels
    return image;
}

TEST(PinRegistryTest, IssuesIdsThatAreNeverReused) {
    PinRegistry registry;
    EXPECT_EQ(registry.admit(picture(4, 4), std::nullopt), 1u);
    EXPECT_TRUE(registry.remove(1));
    // The first removal already took the pin, so the second finds nothing and returns false.
    EXPECT_FALSE(registry.remove(1));
    EXPECT_EQ(registry.admit(picture(4, 4), std::nullopt), 2u);
}

TEST(PinRegistryTest, RefusesANinthPinAndPixelsBeyondTheLimit) {
    PinRegistry registry;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(registry.admit(picture(1, 1), std::nullopt));
    EXPECT_FALSE(registry.admit(picture(1, 1), std::nullopt));
    ASSERT_TRUE(registry.remove(3));
    // The refused ninth pin used up no id: after 1 to 8 the next one issued is 9, and the freed 3
    // stays unused.
    EXPECT_EQ(registry.admit(picture(1, 1), std::nullopt), 9u);

    PinRegistry big;
    ASSERT_TRUE(big.admit(picture(8000, 4000), std::nullopt));
    ASSERT_TRUE(big.admit(picture(8000, 4000), std::nullopt));
    // Two pictures of 32,000,000 pixels fill the limit exactly, so even one more pixel, 64,000,001
    // in all, is refused although just two pins are open.
    EXPECT_FALSE(big.admit(picture(1, 1), std::nullopt));
    EXPECT_EQ(big.open_count(), 2u);

    PinRegistry exact;
    EXPECT_TRUE(exact.admit(picture(8000, 8000), std::nullopt));  // 64,000,000 exactly
}

TEST(PinRegistryTest, DropsADraftOverTheBudgetButKeepsThePin) {
    PinRegistry registry;
    PinDraft big;
    // One byte over the budget from the PNG alone; the annotations are left empty.
    big.picture.resize(kDraftBudget + 1);
    const auto id = registry.admit(picture(2, 2), big);
    ASSERT_TRUE(id);
    // Admission succeeds all the same, so a caller learns of the dropped draft from this null
    // handle.
    EXPECT_EQ(registry.find(*id)->draft, nullptr);

    PinDraft small;
    small.picture = {1, 2, 3};
    small.items = {json::Value("arrow")};
    const auto kept = registry.admit(picture(2, 2), small);
    ASSERT_NE(registry.find(*kept)->draft, nullptr);
    EXPECT_EQ(registry.find(*kept)->draft->items.size(), 1u);
}

TEST(PinRegistryTest, ListsPinsInIdOrderWithTheirKeysSorted) {
    PinRegistry registry;
    EXPECT_EQ(json::write_compact(registry.list()), R"({"pins":[]})");
    ASSERT_TRUE(registry.admit(picture(640, 480), std::nullopt));
    ASSERT_TRUE(registry.admit(picture(3, 2), std::nullopt));
    EXPECT_TRUE(registry.set_click_through(1));
    // An unknown id must leave the flags alone, which the list below confirms.
    EXPECT_FALSE(registry.set_click_through(7));
    EXPECT_TRUE(registry.any_click_through());
    EXPECT_EQ(json::write_compact(registry.list()),
              R"({"pins":[{"clickThrough":true,"height":480,"id":1,"width":640},)"
              R"({"clickThrough":false,"height":2,"id":2,"width":3}]})");
    // Returns just pin 1, the one that was flagged; remove_all then returns both pins.
    EXPECT_EQ(registry.clear_click_through(), std::vector<std::uint64_t>{1});
    EXPECT_FALSE(registry.any_click_through());
    EXPECT_EQ(registry.remove_all(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(registry.open_count(), 0u);
}

TEST(PinRegistryTest, ABusyPinRefusesASecondClaimUntilReleased) {
    PinRegistry registry;
    const auto id = *registry.admit(picture(2, 2), std::nullopt);
    EXPECT_TRUE(registry.claim(id));
    EXPECT_FALSE(registry.claim(id));
    // find ignores the busy flag; claim is the call that tests and sets it.
    EXPECT_TRUE(registry.find(id));  // copy still works meanwhile
    registry.release_busy(id);
    EXPECT_TRUE(registry.claim(id));
    EXPECT_FALSE(registry.claim(99));
}

TEST(PinImageFrom, PacksRowsWithGapsAndKeepsPackedOnes) {
    // 1 x 2 with 4 bytes of padding after each row.
    image::Image padded{1, 2, 8, {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0}};
    // The stride is 8 but a 1-pixel row needs 4 bytes, so the four zeros after each row must
    // vanish.
    const PinImage packed = pin_image_from(std::move(padded));
    EXPECT_EQ(packed.width, 1u);
    EXPECT_EQ(packed.height, 2u);
    EXPECT_EQ(packed.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Two pixels fill the 8-byte stride, so there is no gap and the bytes must come out unchanged.
    image::Image tight{2, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(pin_image_from(std::move(tight)).pixels,
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PinCaptureRegion, MustBeNonEmptyAndInsideTheScreenshot) {
    struct Case {
        image::ImageRect region;
        bool fits;
    } cases[] = {
        {{0, 0, 40, 30}, true},   // the whole screenshot
        {{39, 29, 1, 1}, true},   // the last pixel
        {{0, 0, 0, 30}, false},   // no width
        {{0, 0, 40, 0}, false},   // no height
        {{1, 0, 40, 30}, false},  // one pixel past the right edge
        {{0, 1, 40, 30}, false},  // one pixel past the bottom
        {{40, 0, 1, 1}, false},   // starts beyond the right edge
        {{0, 0, 0xFFFFFFFF, 1}, false},
    };
    // The edges are exact for a 40 × 30 picture: x 39 with width 1 ends at 40 and fits, x 1 with
    // width 40 ends at 41 and doesn't.
    for (const Case& c : cases)
        EXPECT_EQ(image::fits_image(c.region, 40, 30), c.fits)
            << c.region.x << "," << c.region.y << " " << c.region.width << "x" << c.region.height;
}

TEST(PinCaptureRegion, CutsAtTheEdgesAndCopiesTheRightPixels) {
    // 4 x 3 picture with gaps in its rows, every pixel naming its place.
    image::Image shot{4, 3, 4 * 4 + 8, std::vector<std::uint8_t>((4 * 4 + 8) * 3, 0)};
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            // Steps by the stride of 24, not the 16 bytes of pixels: pixel (2, 1) starts at 24 + 8
            // = 32. Gap bytes keep alpha 0, so a cut that read them would fail the alpha check
            // below.
            std::uint8_t* p = shot.pixels.data() + y * shot.stride + x * 4;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[3] = 255;
        }
    struct Case {
        image::ImageRect region;
        // The expected size of the cut: region {2, 1, 10, 10} keeps 4 - 2 = 2 columns and 3 - 1 =
        // 2 rows.
        std::uint32_t width, height;
    } cases[] = {
        {{1, 1, 2, 2}, 2, 2},
        {{2, 1, 10, 10}, 2, 2},  // cut at the right and bottom edges
        {{5, 0, 2, 2}, 0, 2},    // starts beyond the right edge
        {{0, 3, 2, 2}, 2, 0},    // starts at the bottom edge
    };
    for (const Case& c : cases) {
        const PinImage cut = cut_pin_region(shot, c.region);
        EXPECT_EQ(cut.width, c.width);
        EXPECT_EQ(cut.height, c.height);
        if (cut.width == 0 || cut.height == 0) {
            EXPECT_TRUE(cut.pixels.empty());
            continue;
        }
        // Asserted, not just expected, because the loops below index the buffer by this size.
        ASSERT_EQ(cut.pixels.size(), std::size_t{cut.width} * cut.height * 4);
        for (std::uint32_t y = 0; y < cut.height; ++y)
            for (std::uint32_t x = 0; x < cut.width; ++x) {
                const std::uint8_t* p = cut.pixels.data() + (y * cut.width + x) * 4;
                EXPECT_EQ(p[0], c.region.x + x);
                EXPECT_EQ(p[1], c.region.y + y);
                EXPECT_EQ(p[3], 255);
            }
    }
}

}  // namespace
}  // namespace quillex::pins
