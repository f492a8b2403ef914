#include <gtest/gtest.h>

#include <algorithm>

#include "app/capture/cursor_capture.hpp"
#include "app/capture/desktop_snapshot.hpp"
#include "app/capture/screen_grab_itest_support.hpp"

namespace quillex::capture {
namespace {

using itest::Rgb;
using itest::TestWindowProcess;

// An 8 x 8 core cursor over the test window: its left half red, its right
// half blue, its last row transparent, the hot spot at 3, 2.
class KnownPointer {
  public:
    KnownPointer(std::uint32_t window, int x, int y) : display_(XOpenDisplay(nullptr)) {
        const unsigned char source[8] = {0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f};
        const unsigned char mask[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
        Window root = DefaultRootWindow(display_);
        Pixmap src =
            XCreateBitmapFromData(display_, root, reinterpret_cast<const char*>(source), 8, 8);
        Pixmap msk =
            XCreateBitmapFromData(display_, root, reinterpret_cast<const char*>(mask), 8, 8);
        XColor red{};
        red.red = 0xffff;
        XColor blue{};
        blue.blue = 0xffff;
        cursor_ = XCreatePixmapCursor(display_, src, msk, &red, &blue, 3, 2);
        XFreePixmap(display_, src);
        XFreePixmap(display_, msk);
        XDefineCursor(display_, window, cursor_);
        XWarpPointer(display_, 0, window, 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }
    ~KnownPointer() {
        XFreeCursor(display_, cursor_);
        XCloseDisplay(display_);
    }
    static Rgb colour_at(int col, int row) {
        if (row == 7) return {};  // transparent: not drawn
        return col < 4 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    }

  private:
    Display* display_;
    Cursor cursor_ = 0;
};

TEST(CursorOnX, ReadsThePointerWithItsHotSpotAndCompositesItOnlyWhenAsked) {
    QUILLEX_REQUIRE_DISPLAY();
    TestWindowProcess window({});
    ASSERT_TRUE(window.id());
    const auto [cx, cy] = itest::client_origin(*window.id());
    KnownPointer pointer(*window.id(), 100, 60);

    std::optional<SystemCursor> cursor;
    ASSERT_TRUE(itest::wait_until([&] {
        auto read = capture_system_cursor();
        if (!read || !*read || (*read)->image.width != 8) return false;
        cursor = std::move(**read);
        return true;
    })) << "the pointer did not take the test cursor";
    EXPECT_EQ(cursor->image.height, 8u);
    EXPECT_EQ(cursor->hot_x, 3.0);
    EXPECT_EQ(cursor->hot_y, 2.0);
    EXPECT_EQ(cursor->x, cx + 100 - 3);
    EXPECT_EQ(cursor->y, cy + 60 - 2);
    EXPECT_EQ(itest::pixel(cursor->image, 0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(itest::alpha(cursor->image, 0, 0), 255);
    EXPECT_EQ(itest::pixel(cursor->image, 7, 6), (Rgb{0, 0, 255}));
    EXPECT_EQ(itest::alpha(cursor->image, 3, 7), 0);

    auto with = capture_desktop_snapshot(true);
    ASSERT_TRUE(with) << with.error();
    auto without = capture_desktop_snapshot(false);
    ASSERT_TRUE(without) << without.error();
    // The sprite's top-left lands at the pointer minus the hot spot; the
    // pointer's transparent row shows the window below.
    const auto left = static_cast<std::uint32_t>(cx + 100 - 3 - with->layout.origin_x);
    const auto top = static_cast<std::uint32_t>(cy + 60 - 2 - with->layout.origin_y);
    EXPECT_TRUE(itest::matches(with->image, left, top, 8, 7, KnownPointer::colour_at, 0, 0));
    EXPECT_TRUE(itest::matches(with->image, left, top + 7, 8, 1, itest::window_pattern, 97, 65));
    EXPECT_TRUE(itest::matches(without->image, left, top, 8, 8, itest::window_pattern, 97, 58));
    // Nothing else differs between the two around the pointer. The rest of
    // the screen is left out: other tests' windows may come and go on this
    // display between the two grabs.
    std::size_t differing = 0;
    for (std::uint32_t y = top - 20; y < top + 28; ++y) {
        for (std::uint32_t x = left - 20; x < left + 28; ++x) {
            const std::uint8_t* a = with->image.row(y) + std::size_t{x} * 4;
            const std::uint8_t* b = without->image.row(y) + std::size_t{x} * 4;
            differing += static_cast<std::size_t>(std::mismatch(a, a + 4, b).first != a + 4);
        }
    }
    EXPECT_LE(differing, 8u * 7);
}

}  // namespace
}  // namespace quillex::capture
