#include "app/pins/pin_registry.hpp"

#include <gtest/gtest.h>

namespace quillex::pins {
namespace {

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
    EXPECT_FALSE(registry.remove(1));
    EXPECT_EQ(registry.admit(picture(4, 4), std::nullopt), 2u);
}

TEST(PinRegistryTest, RefusesANinthPinAndPixelsBeyondTheLimit) {
    PinRegistry registry;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(registry.admit(picture(1, 1), std::nullopt));
    EXPECT_FALSE(registry.admit(picture(1, 1), std::nullopt));
    ASSERT_TRUE(registry.remove(3));
    EXPECT_EQ(registry.admit(picture(1, 1), std::nullopt), 9u);

    PinRegistry big;
    ASSERT_TRUE(big.admit(picture(8000, 4000), std::nullopt));
    ASSERT_TRUE(big.admit(picture(8000, 4000), std::nullopt));
    EXPECT_FALSE(big.admit(picture(1, 1), std::nullopt));
    EXPECT_EQ(big.open_count(), 2u);

    PinRegistry exact;
    EXPECT_TRUE(exact.admit(picture(8000, 8000), std::nullopt));  // 64,000,000 exactly
}

TEST(PinRegistryTest, DropsADraftOverTheBudgetButKeepsThePin) {
    PinRegistry registry;
    PinDraft big;
    big.picture.resize(kDraftBudget + 1);
    const auto id = registry.admit(picture(2, 2), big);
    ASSERT_TRUE(id);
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
    EXPECT_FALSE(registry.set_click_through(7));
    EXPECT_TRUE(registry.any_click_through());
    EXPECT_EQ(json::write_compact(registry.list()),
              R"({"pins":[{"clickThrough":true,"height":480,"id":1,"width":640},)"
              R"({"clickThrough":false,"height":2,"id":2,"width":3}]})");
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
    EXPECT_TRUE(registry.find(id));  // copy still works meanwhile
    registry.release_busy(id);
    EXPECT_TRUE(registry.claim(id));
    EXPECT_FALSE(registry.claim(99));
}

TEST(PinImageFrom, PacksRowsWithGapsAndKeepsPackedOnes) {
    // 1 x 2 with 4 bytes of padding after each row.
    image::Image padded{1, 2, 8, {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0}};
    const PinImage packed = pin_image_from(std::move(padded));
    EXPECT_EQ(packed.width, 1u);
    EXPECT_EQ(packed.height, 2u);
    EXPECT_EQ(packed.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    image::Image tight{2, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(pin_image_from(std::move(tight)).pixels,
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace quillex::pins
