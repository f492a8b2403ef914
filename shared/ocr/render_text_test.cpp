#include "shared/ocr/testing/render_text.hpp"

#include <gtest/gtest.h>

namespace quillex::ocr::testing {
namespace {

TEST(RenderText, AWordWithoutInkOnTheImageHasNoBox) {
    // Beyond the right edge, above the top, and one word on the image.
    auto rendered = render_text(200, 60, {{"past", 500, 40}, {"over", 10, -100}, {"seen", 10, 40}});
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    ASSERT_EQ(rendered->words.size(), 1u);
    const InkBox& seen = rendered->words[0];
    EXPECT_EQ(seen.word, "seen");
    EXPECT_GE(seen.x, 10);
    EXPECT_GT(seen.width, 0);
    EXPECT_GT(seen.height, 0);
    EXPECT_LE(seen.x + seen.width, 200);
    EXPECT_LE(seen.y + seen.height, 40);
}

}  // namespace
}  // namespace quillex::ocr::testing
