/*
 * Checks the outline by reading real screen pixels: where the border lies, that the inside stays
 * as it was, and that hiding, showing and destroying take effect. Showing and destroying only send
 * requests, so the tests poll for their result; a hide must be visible in the very next read.
 */
#include <gtest/gtest.h>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "platform/testing/main_loop_spin.hpp"
#include "quillex/platform/outline_window.hpp"
#include "quillex/platform/screen.hpp"

namespace quillex::platform {
namespace {

using testing::spin_until;

// The colour of the pixel at (x, y) as 0xRRGGBB, or -1 when it cannot be read.
long pixel_at(std::int32_t x, std::int32_t y) {
    auto px = system_screen().grab(x, y, 1, 1);
    if (!px || px->rgba.size() < 4) return -1;
    return (long(px->rgba[0]) << 16) | (long(px->rgba[1]) << 8) | px->rgba[2];
}

TEST(OutlineWindow, DrawsOnlyAThreePixelBorderOutsideTheRectangle) {
    testing::require_gui();
    const ScreenRect inner{300, 200, 120, 80};
    // Read before the frame exists, to compare with the same pixel afterwards.
    const long before_inside = pixel_at(360, 240);
    ASSERT_GE(before_inside, 0);
    auto handle = create_outline_window(inner, 0x4BC476);
    ASSERT_TRUE(handle) << handle.error().message;
    struct Probe {
        std::int32_t x, y;
        bool border;
    };
    // The inside covers x 300 to 419 and y 200 to 279, so the border takes x 297 to 299 and 420 to
    // 422, and y 197 to 199 and 280 to 282. The probes sit on both sides of these edges; 296 and
    // 423 are the first columns outside.
    const Probe probes[] = {{297, 197, true},  {299, 240, true},  {420, 240, true},
                            {422, 282, true},  {360, 199, true},  {360, 282, true},
                            {300, 200, false}, {419, 279, false}, {296, 240, false},
                            {423, 240, false}};
    // The frame appears some time after the create call, so the other probes wait for its corner.
    ASSERT_TRUE(spin_until([&] { return pixel_at(297, 197) == 0x4BC476; }));
    for (const auto& p : probes) {
        const long got = pixel_at(p.x, p.y);
        if (p.border) {
            EXPECT_EQ(got, 0x4BC476) << p.x << "," << p.y;
        } else {
            EXPECT_NE(got, 0x4BC476) << p.x << "," << p.y;
        }
    }
    EXPECT_EQ(pixel_at(360, 240), before_inside);
    destroy_outline_window(*handle);
    EXPECT_TRUE(spin_until([&] { return pixel_at(297, 197) != 0x4BC476; }));
    destroy_outline_window(*handle);  // a second time does nothing
}

TEST(OutlineWindow, AGrabHideIsDoneWhenItReturnsAndTheShowBringsItBack) {
    testing::require_gui();
    auto handle = create_outline_window({500, 300, 60, 40}, 0x4BC476);
    ASSERT_TRUE(handle) << handle.error().message;
    // The corner of the frame, three pixels up and left of (500, 300).
    ASSERT_TRUE(spin_until([&] { return pixel_at(497, 297) == 0x4BC476; }));

    auto hidden = hide_outline_for_grab(*handle);
    ASSERT_TRUE(hidden) << hidden.error().message;
    EXPECT_TRUE(*hidden);
    // No waiting here: the hide has waited for the server.
    EXPECT_NE(pixel_at(497, 297), 0x4BC476);
    // The second hide finds the frame unmapped and must say so, or a caller would show a frame it
    // had not hidden.
    auto again = hide_outline_for_grab(*handle);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again) << "a hidden frame was not showing";

    ASSERT_TRUE(show_outline_window(*handle));
    EXPECT_TRUE(spin_until([&] { return pixel_at(497, 297) == 0x4BC476; }));
    destroy_outline_window(*handle);

    auto gone = hide_outline_for_grab(*handle);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone) << "a destroyed frame is not showing";
    EXPECT_TRUE(show_outline_window(*handle)) << "showing a destroyed frame is ignored";
    // Also shows that the ignored show call left no frame on the screen.
    EXPECT_TRUE(spin_until([&] { return pixel_at(497, 297) != 0x4BC476; }));
}

}  // namespace
}  // namespace quillex::platform
