/*
 * Checks read_barcodes against images built in memory, so no picture files are needed. Most tests
 * start from a white canvas, paste generated QR codes at known places and compare the texts, boxes
 * and order that come back; one scans a generated code directly. The last test draws raw bars
 * instead and swaps the process's standard error for a temporary file during the scan. Results are
 * checked for success and size before they are indexed.
 */
#include "shared/ocr/barcodes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shared/ocr/testing/qr_code.hpp"

namespace quillex::ocr {
namespace {

// White RGBA pixels with no padding between rows. Every byte starts at 255, then each fourth byte
// from offset 3 is set to `alpha`. A 0 by 0 canvas has no pixels and skips the loop.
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
    // The code further right is pasted higher, at y 20 against 150, so the expected order shows
    // that top to bottom outranks left to right.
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

// The smallest codes a large screen shows are found wherever they lie.
TEST(Barcodes, FindsSmallCodesOnA4KScreen) {
    struct Case {
        int module;
        std::uint32_t x, y;
    };
    // The quiet zone is two modules wide, so the box starts that far inside the pasted image:
    // module 3 at x 3700 is expected near 3706.
    const Case cases[] = {{1, 3001, 1777}, {2, 17, 9}, {2, 2050, 1203}, {3, 3700, 2000}};
    for (const auto& c : cases) {
        auto drawn = testing::qr_code("https://example.com/4k", c.module);
        ASSERT_TRUE(drawn.has_value()) << drawn.error();
        image::Image screen = canvas(3840, 2160, 255);
        testing::paste(screen, *drawn, c.x, c.y);
        auto codes = read_barcodes(screen);
        ASSERT_TRUE(codes.has_value()) << codes.error();
        ASSERT_EQ(codes->size(), 1u) << "module " << c.module << " at " << c.x << "," << c.y;
        EXPECT_EQ((*codes)[0].text, "https://example.com/4k");
        EXPECT_NEAR((*codes)[0].x, c.x + 2 * c.module, 2) << c.module;
        EXPECT_NEAR((*codes)[0].y, c.y + 2 * c.module, 2) << c.module;
    }
}

TEST(Barcodes, BytesThatAreNotUtf8AreLatin1) {
    // A space follows E9 and an "m" follows E8, where UTF-8 would need continuation bytes, so the
    // text cannot pass as UTF-8.
    auto drawn = testing::qr_code("caf\xe9 cr\xe8me");
    ASSERT_TRUE(drawn.has_value()) << drawn.error();
    auto codes = read_barcodes(*drawn);
    ASSERT_TRUE(codes.has_value()) << codes.error();
    ASSERT_EQ(codes->size(), 1u);
    EXPECT_EQ((*codes)[0].text, "caf\u00e9 cr\u00e8me");
}

TEST(Barcodes, ImagesWithoutCodesGiveNone) {
    // An empty image must give an empty list too, not an error.
    for (const image::Image& image : {canvas(0, 0, 255), canvas(1, 1, 255), canvas(64, 48, 255)}) {
        auto codes = read_barcodes(image);
        ASSERT_TRUE(codes.has_value());
        EXPECT_TRUE(codes->empty());
    }
}

// Bars that make ZBar's DataBar decoder fail one of its internal checks,
// which it prints to stderr.
TEST(Barcodes, TheScannersOwnAssertionsStayOffStandardError) {
    // Run lengths in pixels, alternating white and black from white. They add up to 400, the
    // canvas width.
    constexpr int widths[] = {3, 1, 1, 1, 5, 2, 6, 1, 2, 8, 8, 1, 2, 2, 1, 4, 1, 8, 2, 5, 1,
                              5, 1, 4, 8, 2, 3, 2, 2, 1, 1, 2, 4, 3, 5, 4, 3, 6, 6, 2, 2, 4,
                              1, 1, 3, 4, 3, 4, 3, 1, 6, 4, 2, 1, 7, 6, 1, 2, 1, 1, 2, 1, 1,
                              1, 5, 4, 4, 1, 8, 2, 4, 8, 6, 4, 4, 3, 1, 1, 3, 2, 4, 1, 1, 1,
                              1, 5, 4, 3, 1, 3, 5, 6, 1, 1, 6, 3, 1, 7, 2, 6, 5, 1, 2, 2, 6,
                              4, 2, 1, 2, 2, 4, 1, 1, 7, 5, 2, 7, 5, 7, 9, 1, 2, 7, 1, 1};
    image::Image bars = canvas(400, 40, 255);
    std::uint32_t x = 0;
    std::uint8_t grey = 255;
    for (int width : widths) {
        for (int i = 0; i < width && x < bars.width; ++i, ++x)
            for (std::uint32_t y = 0; y < bars.height; ++y)
                std::fill_n(bars.row(y) + x * 4, 3, grey);
        grey = static_cast<std::uint8_t>(255 - grey);
    }

    // A writable array, because mkstemp replaces the X's in place. The unlinked file lives on
    // until its last descriptor is closed.
    char name[] = "/tmp/quillex-barcode-stderr-XXXXXX";
    const int captured = ::mkstemp(name);
    ASSERT_GE(captured, 0);
    ::unlink(name);
    // Flushed so that earlier buffered output does not land in the capture.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(captured, 2);
    auto codes = read_barcodes(bars);
    // The app's own diagnostics still get through, before and after.
    std::fputs("after the scan\n", stderr);
    // Must come before descriptor 2 is restored, or buffered text could miss the capture.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text(4096, '\0');
    // pread starts at offset 0 although the writes moved the shared file position; a failed read
    // (-1) becomes an empty text.
    text.resize(static_cast<std::size_t>(
        std::max<ssize_t>(0, ::pread(captured, text.data(), text.size(), 0))));
    ::close(captured);
    // Checked only now, since a failing ASSERT returns at once and would leave standard error
    // redirected.
    ASSERT_TRUE(codes.has_value()) << codes.error();
    EXPECT_EQ(text, "after the scan\n");
}

}  // namespace
}  // namespace quillex::ocr
