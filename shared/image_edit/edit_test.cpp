/*
 * Exercises the edit pipeline through its public functions: size resolution, crop bounds,
 * resampling, font access and the order of marks. CountingFonts stands between run_edit and the
 * file system and counts lookups and reads, so the tests can show when no font is touched.
 * run_error reduces a run to one string, "ok" or the message, which lets success and failure be
 * compared alike. Requests are written as aggregates in the order crop, resize, marks, font.
 */
#include "shared/image_edit/edit.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shared/image_edit/test_images.hpp"
#include "shared/image_edit/text.hpp"

namespace quillex::image_edit {
namespace {

using namespace marks;
using testing::at;
using testing::canvas;

// Font access that counts its use. The callbacks capture this, so the object must outlive each
// FontAccess it hands out. The font starts as the system's default, which may be absent; tests
// replace or reset it to steer the lookup.
struct CountingFonts {
    int lookups = 0;
    int reads = 0;
    std::optional<std::filesystem::path> font = default_sans_serif_font();
    FontAccess access() {
        return {[this] {
                    ++lookups;
                    return font;
                },
                [this](const std::filesystem::path& path,
                       std::uint64_t limit) -> std::expected<std::string, std::string> {
                    ++reads;
                    // Pins the byte limit run_edit passes, written out so that a change of
                    // max_font_bytes is noticed.
                    EXPECT_EQ(limit, 32'000'000u);
                    std::ifstream in(path, std::ios::binary);
                    if (!in) return std::unexpected(std::string("No such file or directory"));
                    return std::string(std::istreambuf_iterator<char>(in), {});
                }};
    }
};

// Returns "ok" or the error message; the edited image itself is discarded.
std::string run_error(image::Image image, const EditRequest& request, CountingFonts& fonts) {
    auto result = run_edit(std::move(image), request, fonts.access());
    return result ? "ok" : result.error();
}

TEST(ResolveResizeSize, AspectRatioRoundingAndLimits) {
    struct Case {
        std::uint32_t w, h, rw, rh;
        std::string expected;
    };
    const std::string limit = "Images must fit within 32,768 pixels per side and 64 megapixels.";
    // The first row has 1200 * 3000 / 4000 = 900. In the second, 3 * 1 / 2 = 1.5 rounds up to 2;
    // in the third, 0.01 is raised to 1. The limit rows exceed the side length, then the area
    // (10000 * 6401 = 64,010,000 pixels), then have no size at all. In the last, the derived width
    // of 8,000,000,000 does not fit in 32 bits.
    const Case cases[] = {
        {4000, 3000, 1200, 0, "1200x900"},
        {3, 2, 0, 1, "2x1"},
        {1000, 10, 1, 0, "1x1"},
        {10, 20, 7, 9, "7x9"},
        {100, 100, 40000, 0, limit},
        {100, 100, 10000, 6401, limit},
        {100, 100, 0, 0, limit},
        {4'000'000'000u, 1, 0, 2, "number too large to fit in target type"},
    };
    for (const Case& c : cases) {
        auto size = resolve_resize_size(c.w, c.h, c.rw, c.rh);
        EXPECT_EQ(size ? fmt::format("{}x{}", size->width, size->height) : size.error(), c.expected)
            << c.w << "x" << c.h << " to " << c.rw << "x" << c.rh;
    }
}

// The failing regions reach one column too far (5 + 36 = 41), start just past the right edge, and
// have no width.
TEST(RunEdit, CropMustFitTheUncroppedImage) {
    CountingFonts fonts;
    const std::string region = "Region must fit within the 40 \u00D7 30 image.";
    EXPECT_EQ(run_error(canvas(40, 30), {Rect{0, 0, 40, 30}, {}, {}, {}}, fonts), "ok");
    EXPECT_EQ(run_error(canvas(40, 30), {Rect{5, 0, 36, 30}, {}, {}, {}}, fonts), region);
    EXPECT_EQ(run_error(canvas(40, 30), {Rect{40, 0, 1, 1}, {}, {}, {}}, fonts), region);
    EXPECT_EQ(run_error(canvas(40, 30), {Rect{0, 0, 0, 1}, {}, {}, {}}, fonts), region);

    // The crop touches the right and bottom edges exactly (2 + 2 = 4, 1 + 3 = 4), and the pixel
    // put at its corner must arrive at 0,0. Passing source as an lvalue copies it, so it can be
    // edited again and compared below.
    image::Image source = canvas(4, 4);
    testing::put(source, 2, 1, {1, 2, 3, 4});
    auto cropped = run_edit(source, {Rect{2, 1, 2, 3}, {}, {}, {}}, fonts.access());
    ASSERT_TRUE(cropped.has_value());
    EXPECT_EQ(cropped->width, 2u);
    EXPECT_EQ(cropped->height, 3u);
    EXPECT_EQ(at(*cropped, 0, 0), (Colour{1, 2, 3, 4}));
    // Without marks or a resize the image comes back as it was.
    auto same = run_edit(source, {}, fonts.access());
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->pixels, source.pixels);
}

TEST(RunEdit, ResizesWithLanczos) {
    CountingFonts fonts;
    // Black on the left half and white on the right. Doubling the width moves the edge from
    // between columns 3 and 4 to between 7 and 8, and the height becomes (2 * 16 + 4) / 8 = 4.
    image::Image stripes = canvas(8, 2, {0, 0, 0, 255});
    for (std::uint32_t x = 4; x < 8; ++x) {
        testing::put(stripes, x, 0, {255, 255, 255, 255});
        testing::put(stripes, x, 1, {255, 255, 255, 255});
    }
    auto resized = run_edit(stripes, {{}, ResizeRequest{16, 0}, {}, {}}, fonts.access());
    ASSERT_TRUE(resized.has_value());
    EXPECT_EQ(resized->width, 16u);
    EXPECT_EQ(resized->height, 4u);
    EXPECT_EQ(at(*resized, 0, 0), (Colour{0, 0, 0, 255}));
    EXPECT_EQ(at(*resized, 15, 3), (Colour{255, 255, 255, 255}));
    // Lanczos rings beside an edge: darker than black is cut to 0 and the
    // step's two sides stay apart.
    EXPECT_LT(at(*resized, 7, 0).r, at(*resized, 8, 0).r);

    // A tall image made wide (the columns go first) keeps a flat colour flat.
    auto turned = run_edit(canvas(3, 300, {10, 200, 30, 255}), {{}, ResizeRequest{300, 3}, {}, {}},
                           fonts.access());
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->width, 300u);
    EXPECT_EQ(turned->height, 3u);
    EXPECT_EQ(testing::count_not(*turned, {10, 200, 30, 255}), 0u);
}

// Covers three stages at which the font may come up: a list refused for its length, a list without
// glyphs, and text with no usable font.
TEST(RunEdit, FontIsLookedUpOnlyForTextAndMarkers) {
    const std::vector<Mark> too_many(257, Rectangle{{0, 0, 2, 2}, {}});
    CountingFonts fonts;
    // The text mark would call for a font, so zero lookups shows that the count is checked first.
    std::vector<Mark> with_text = too_many;
    with_text.push_back(Text{{0, 0}, "a", std::nullopt, std::nullopt});
    EXPECT_EQ(run_error(canvas(10, 10), {{}, {}, with_text, {}}, fonts),
              "An edit can contain up to 256 annotations.");
    EXPECT_EQ(fonts.lookups + fonts.reads, 0);

    const std::vector<Mark> allowed(256, Rectangle{{0, 0, 2, 2}, {}});
    // From here a lookup finds nothing, so the rectangles pass only if no font is asked for.
    fonts.font.reset();
    EXPECT_EQ(run_error(canvas(10, 10), {{}, {}, allowed, {}}, fonts), "ok");
    EXPECT_EQ(fonts.lookups + fonts.reads, 0);

    const std::vector<Mark> text = {Text{{0, 0}, "a", std::nullopt, std::nullopt}};
    EXPECT_EQ(run_error(canvas(10, 10), {{}, {}, text, {}}, fonts),
              "No annotation font available. Choose a TrueType or OpenType file with --font.");
    EXPECT_EQ(
        run_error(canvas(10, 10), {{}, {}, text, std::filesystem::path("/no/such.ttf")}, fonts),
        "/no/such.ttf: No such file or directory");
    // The single read is of the named file; the request without a path ended at the lookup.
    EXPECT_EQ(fonts.reads, 1);
}

TEST(RunEdit, UnusableFontBytesNameThePath) {
    CountingFonts fonts;
    // This path opens but yields no bytes, so the read succeeds and the failure comes from parsing
    // the font.
    fonts.font = "/dev/null";
    const std::vector<Mark> marker = {Marker{{1, 1}, 1, std::nullopt, {}}};
    const std::string message = run_error(canvas(10, 10), {{}, {}, marker, {}}, fonts);
    // A match at position 0 means the message starts with the path. The prefix is 11 characters
    // long, so a longer message also gives a reason.
    EXPECT_EQ(message.rfind("/dev/null: ", 0), 0u) << message;
    EXPECT_GT(message.size(), 11u);
}

TEST(RunEdit, MarksDrawInOrderAndTheFirstFailureEndsTheEdit) {
    CountingFonts fonts;
    // This test draws real text, so it needs a default font on the machine.
    ASSERT_TRUE(fonts.font.has_value());
    Style red;
    red.color = "#FF0000";
    red.fill = Fill::filled;
    // The filled rectangle covers the whole canvas; were the text drawn last, some of its pixels
    // would differ from red.
    const std::vector<Mark> covered = {Text{{0, 0}, "W", std::nullopt, 40},
                                       Rectangle{{0, 0, 40, 40}, red}};
    auto image = run_edit(canvas(40, 40, {0, 0, 0, 255}), {{}, {}, covered, {}}, fonts.access());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(testing::count_not(*image, {255, 0, 0, 255}), 0u);  // the text lies under the fill

    // Two rectangles fit, and the third is 41 pixels wide on a canvas of 40.
    const std::vector<Mark> third_fails = {Rectangle{{0, 0, 4, 4}, {}}, Rectangle{{0, 0, 4, 4}, {}},
                                           Rectangle{{0, 0, 41, 4}, {}},
                                           Rectangle{{0, 0, 0, 4}, {}}};
    EXPECT_EQ(run_error(canvas(40, 40), {{}, {}, third_fails, {}}, fonts),
              "Region must fit within the 40 \u00D7 40 image.");
}

}  // namespace
}  // namespace quillex::image_edit
