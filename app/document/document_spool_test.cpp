/*
 * Runs the spool through its public functions in real temporary folders and checks what is left on
 * disk as well as what is returned. Refusals are judged by the error message, by a folder entry
 * count that must not change and by the name of the next page stored, which shows whether a number
 * was used up. The thumbnail test recomputes each average with plain loops and compares it with
 * the result of the vectorised code.
 */
#include "app/document/document_spool.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document {
namespace {

namespace fs = std::filesystem;
using Kind = DocumentError::Kind;

// Sets all four channels, alpha included, to v, with no padding between rows. A width of 0 gives
// an empty pixel buffer.
image::Image filled(std::uint32_t w, std::uint32_t h, std::uint8_t v = 90) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, v);
    return img;
}

// Counts direct children only. A stored page without a layer adds two, its image and its
// thumbnail.
std::size_t entries(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DocumentSpool, PagesBecomeFilesAndTheFinishedManifestListsThem) {
    platform::testing::ScopedTempDir dir;
    auto spool = create_document_spool(dir.path(), DocumentSource::pages, {"Doc", {}, "viewer"});
    ASSERT_TRUE(spool) << spool.error().message;
    // Copied because the spool is moved into spool_finish below while the folder is still needed.
    const fs::path folder = spool->folder();
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[0-9a-f]{32}")));
    // The first manifest exists at once, with no pages.
    auto first = load_document_manifest(dir.path(), folder.filename().string());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->pages.empty());
    EXPECT_TRUE(std::regex_match(first->created_at,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

    ASSERT_EQ(spool_push_page(*spool, filled(1000, 3000), std::nullopt, std::nullopt, false), 0u);
    // Continues a page 3000 rows tall with one of 20 rows: only the width has to match.
    ASSERT_EQ(spool_push_page(*spool, filled(1000, 20), std::nullopt, std::nullopt, true), 1u);
    auto manifest = spool_finish(std::move(*spool));
    ASSERT_TRUE(manifest) << manifest.error().message;
    ASSERT_EQ(manifest->pages.size(), 2u);
    EXPECT_EQ(manifest->pages[0].file, "p0001.png");
    EXPECT_EQ(manifest->pages[1].file, "p0002.png");
    EXPECT_TRUE(manifest->pages[1].continues);
    EXPECT_EQ(manifest->sections.size(), 1u);
    EXPECT_EQ(manifest->source, DocumentSource::pages);
    EXPECT_EQ(manifest->title, std::optional<std::string>("Doc"));
    // Reading the manifest back shows that the returned value and the file on disk agree.
    auto again = load_document_manifest(dir.path(), folder.filename().string());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *manifest);
    // Two images, two thumbnails, the manifest; a 1000 x 3000 page has an
    // 80 x 240 thumbnail.
    EXPECT_EQ(entries(folder), 5u);
    auto thumb = platform::read_file(folder / "p0001.thumb.png");
    ASSERT_TRUE(thumb);
    auto info = image::read_image_info(
        std::span(reinterpret_cast<const std::uint8_t*>(thumb->data()), thumb->size()),
        image::Format::Png);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 80u);
    EXPECT_EQ(info->height, 240u);
}

TEST(DocumentSpool, RefusedPagesWriteNothing) {
    platform::testing::ScopedTempDir dir;
    auto spool = create_document_spool(dir.path(), DocumentSource::scroll, {});
    ASSERT_TRUE(spool);
    struct Case {
        std::string name;
        image::Image image;
        std::optional<double> dpi;
        bool continues;
        std::string message;
        std::optional<pdf::PageLayer> layer = std::nullopt;
    };
    const std::string size = "A page is at most 16383 px tall, 32768 px wide and 64000000 pixels.";
    const std::string slice =
        "A continuing slice must follow a page of the same section and width.";
    // One spool takes every case, so a refusal must also leave it usable for the next. The sizes
    // sit close to the limits: 16384 rows is one too many, and 32768 x 1954 is 64,028,672 pixels
    // at the greatest width allowed. The first case fails because there is no page to continue
    // yet.
    const std::vector<Case> cases = {
        {"continues the first page", filled(10, 10), std::nullopt, true, slice},
        {"empty", filled(0, 10), std::nullopt, false, "Pages must not be empty."},
        {"too tall", filled(100, 16384), std::nullopt, false, size},
        {"too many pixels", filled(32768, 1954), std::nullopt, false, size},
        {"dpi above 2400", filled(10, 10), 2400.0001, false,
         "Page DPI must be positive and at most 2400."},
        {"dpi not a number", filled(10, 10), std::nan(""), false,
         "Page DPI must be positive and at most 2400."},
        // The layer's own rules name what is wrong with it; the box is told
        // before the link.
        {"layer box of negative width", filled(10, 10), std::nullopt, false,
         "Layer boxes must be finite with a non-negative size.",
         pdf::PageLayer{{{"word", 1, 1, -0.5, 2}}, {{"ftp://example.test/", 0, 0, 1, 1}}}},
        {"layer link of another scheme", filled(10, 10), std::nullopt, false,
         "Links must be absolute http, https or mailto URIs.",
         pdf::PageLayer{{}, {{"ftp://example.test/", 0, 0, 1, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pushed = spool_push_page(*spool, c.image, c.dpi, c.layer, c.continues);
        ASSERT_FALSE(pushed);
        EXPECT_EQ(pushed.error().message, c.message);
    }
    // The one entry is the manifest written when the spool was created.
    EXPECT_EQ(entries(spool->folder()), 1u);
    // 2400 itself is accepted, the counterpart to the refused 2400.0001. This page also gives the
    // next two pushes something to continue.
    ASSERT_TRUE(spool_push_page(*spool, filled(10, 10), 2400.0, std::nullopt, false));
    auto other_width = spool_push_page(*spool, filled(11, 10), std::nullopt, std::nullopt, true);
    ASSERT_FALSE(other_width);
    EXPECT_EQ(other_width.error().message, slice);
    // Numbers stay in push order: a refused page takes none.
    ASSERT_TRUE(spool_push_page(*spool, filled(10, 10), std::nullopt, std::nullopt, true));
    EXPECT_EQ(spool->manifest().pages.back().file, "p0002.png");
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page encoded ahead is stored as spool_push_page stores it, and its
// encoding errors count where its files are written: after the push's own
// checks, with nothing left behind.
TEST(DocumentSpool, APageEncodedAheadIsStoredAsAPushedOne) {
    platform::testing::ScopedTempDir dir;
    image::Image page = filled(700, 300);
    // The values repeat every 251 bytes while a row has 2800, so neighbouring rows differ. At 700
    // pixels wide the page is also large enough for its thumbnail to be scaled and not just
    // copied.
    for (std::size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = std::uint8_t(i * 7 % 251);
    auto pushed = create_document_spool(dir.path(), DocumentSource::pages, {});
    auto ahead = create_document_spool(dir.path(), DocumentSource::pages, {});
    ASSERT_TRUE(pushed && ahead);
    ASSERT_TRUE(spool_push_page(*pushed, page, 144.0, std::nullopt, false));
    ASSERT_TRUE(spool_push_encoded_page(*ahead, encode_page(page), 144.0, std::nullopt, false));
    for (const char* name : {"p0001.png", "p0001.thumb.png"}) {
        SCOPED_TRACE(name);
        const std::string bytes = file_bytes(pushed->folder() / name);
        // file_bytes gives an empty string for a file that cannot be opened, so without this check
        // two missing files would compare as equal.
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(file_bytes(ahead->folder() / name), bytes);
    }
    EXPECT_EQ(ahead->total_bytes(), pushed->total_bytes());
    EXPECT_EQ(ahead->manifest().pages.at(0).dpi, 144.0);
    EXPECT_EQ(ahead->manifest().pages.at(0).width, 700u);

    const DocumentError bad{Kind::Malformed, "encoder broke"};
    struct Case {
        std::string name;
        bool image_fails, thumbnail_fails;
        std::optional<double> dpi;
        std::string message;
    };
    // The thumbnail case fails after the image file exists, so it tests the removal of files
    // already written. In the last case both encodings are broken too, yet the dpi message must
    // win because check_push runs before any file is written.
    for (const Case& c : std::vector<Case>{
             {"image", true, false, std::nullopt, "encoder broke"},
             {"thumbnail, after the image was written", false, true, std::nullopt, "encoder broke"},
             {"a refused dpi comes first", true, true, 0.0,
              "Page DPI must be positive and at most 2400."},
         }) {
        SCOPED_TRACE(c.name);
        EncodedPage encoded = encode_page(page);
        if (c.image_fails) encoded.image = std::unexpected(bad);
        if (c.thumbnail_fails) encoded.thumbnail = std::unexpected(bad);
        const std::size_t files = entries(ahead->folder());
        auto refused = spool_push_encoded_page(*ahead, encoded, c.dpi, std::nullopt, false);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.message);
        EXPECT_EQ(entries(ahead->folder()), files);
        EXPECT_EQ(ahead->manifest().pages.size(), 1u);
    }
    // A refused page takes no number.
    ASSERT_TRUE(
        spool_push_encoded_page(*ahead, encode_page(page), std::nullopt, std::nullopt, true));
    EXPECT_EQ(ahead->manifest().pages.back().file, "p0002.png");
}

TEST(DocumentSpool, TheDocumentAndPageLimits) {
    platform::testing::ScopedTempDir dir;
    auto spool = create_document_spool(dir.path(), DocumentSource::pages, {});
    ASSERT_TRUE(spool);
    // Pages of one pixel keep the loop quick while each still goes through encoding and writing.
    for (std::uint32_t i = 0; i < max_pages; ++i)
        ASSERT_TRUE(spool_push_page(*spool, filled(1, 1), std::nullopt, std::nullopt, false)) << i;
    const std::size_t files = entries(spool->folder());
    auto refused = spool_push_page(*spool, filled(1, 1), std::nullopt, std::nullopt, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::TooLarge);
    EXPECT_EQ(refused.error().message, "A document holds at most 2000 pages.");
    EXPECT_EQ(entries(spool->folder()), files);
}

TEST(DocumentSpool, AnUnfinishedSpoolTakesItsFolderWithIt) {
    platform::testing::ScopedTempDir dir;
    fs::path folder;
    {
        auto spool = create_document_spool(dir.path(), DocumentSource::pages, {});
        ASSERT_TRUE(spool);
        // The path is copied out because the spool is destroyed at the end of this block, which is
        // the event under test.
        folder = spool->folder();
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(spool_push_page(*spool, filled(20, 20, std::uint8_t(i)), std::nullopt,
                                        std::nullopt, false));
    }
    EXPECT_FALSE(fs::exists(folder));

    // An id that is already taken leaves that folder alone.
    const std::string taken = "00000000000000000000000000000001";
    dir.write(taken + "/keep.txt", "mine");
    // The lambda refers to taken, so it must be uninstalled before that string goes out of scope.
    set_document_id_source([&] { return taken; });
    auto clash = create_document_spool(dir.path(), DocumentSource::pages, {});
    // Restores random ids before the assertion, since a failing ASSERT returns at once and would
    // leave the fixed id in place for later tests.
    set_document_id_source({});
    ASSERT_FALSE(clash);
    EXPECT_EQ(dir.read(taken + "/keep.txt"), "mine");
}

TEST(DocumentSpool, ThumbnailsAndPageNumbers) {
    struct Size {
        std::uint32_t w, h, tw, th;
    };
    // Covers a plain reduction, an image small enough to be returned unchanged, one just a pixel
    // over the limit, and a strip whose height would round to 0.
    for (const Size& s : {Size{1000, 3000, 80, 240}, Size{200, 100, 200, 100}, Size{241, 1, 240, 1},
                          Size{5000, 10, 240, 1}}) {
        const image::Image t = thumbnail_fit_240(filled(s.w, s.h));
        EXPECT_EQ(t.width, s.tw) << s.w << "x" << s.h;
        EXPECT_EQ(t.height, s.th) << s.w << "x" << s.h;
    }
    // Each target pixel averages its block: a 480 x 2 stripe pattern of
    // black and white columns becomes grey.
    image::Image stripes = filled(480, 2, 0);
    for (std::uint32_t x = 0; x < 480; x += 2)
        for (std::uint32_t y = 0; y < 2; ++y) std::fill_n(stripes.row(y) + x * 4, 4, 255);
    // The height of 2 becomes 1, so each block is 2 x 2 pixels with two of them white: (2 * 255 +
    // 2) / 4 = 128.
    const image::Image grey = thumbnail_fit_240(stripes);
    EXPECT_EQ(grey.pixels[0], 128);

    // Every target pixel is the rounded mean of its block, channel by
    // channel, on sizes whose rows end in every position of a vector and
    // whose blocks differ in size; the pixels vary so no channel is flat.
    for (const Size& s : {Size{1920, 1080, 240, 135}, Size{1001, 333, 240, 80},
                          Size{333, 1001, 80, 240}, Size{245, 7, 240, 7}, Size{4099, 3, 240, 1}}) {
        image::Image src = filled(s.w, s.h);
        std::uint32_t state = 12345;
        // A generator with a fixed start gives the same pixels on every run, so a failure can be
        // repeated. The unsigned product wraps by definition, and the high bits are used because
        // the low bits of such a generator repeat quickly.
        for (std::uint8_t& b : src.pixels) {
            state = state * 1103515245u + 12345u;
            b = std::uint8_t(state >> 23);
        }
        const image::Image t = thumbnail_fit_240(src);
        ASSERT_EQ(t.width, s.tw);
        ASSERT_EQ(t.height, s.th);
        // Mismatches are counted and reported once for each size; the first size alone compares
        // 240 * 135 * 4 = 129,600 values.
        int wrong = 0;
        for (std::uint32_t ty = 0; ty < t.height; ++ty) {
            const std::uint32_t y0 = std::uint64_t(ty) * s.h / t.height;
            // No minimum of one row is needed here, because none of these sizes is smaller than
            // its thumbnail in either direction.
            const std::uint32_t y1 = std::uint64_t(ty + 1) * s.h / t.height;
            for (std::uint32_t tx = 0; tx < t.width; ++tx) {
                const std::uint32_t x0 = std::uint64_t(tx) * s.w / t.width;
                const std::uint32_t x1 = std::uint64_t(tx + 1) * s.w / t.width;
                for (int c = 0; c < 4; ++c) {
                    std::uint64_t sum = 0;
                    for (std::uint32_t y = y0; y < y1; ++y)
                        for (std::uint32_t x = x0; x < x1; ++x) sum += src.row(y)[x * 4 + c];
                    const std::uint64_t n = std::uint64_t(y1 - y0) * (x1 - x0);
                    wrong += t.row(ty)[tx * 4 + c] != (sum + n / 2) / n;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << s.w << "x" << s.h;
    }

    struct Name {
        std::string text;
        std::optional<std::uint32_t> number;
    };
    // The pair around 4294967295 marks the largest number that fits 32 bits. A plus sign is
    // skipped while a minus is refused, the p must be lower case, and both a digit and a dot are
    // required.
    for (const Name& n : std::vector<Name>{{"p0007.png", 7},
                                           {"p+7.png", 7},
                                           {"p4294967295.png", 4294967295u},
                                           {"p4294967296.png", std::nullopt},
                                           {"p-7.png", std::nullopt},
                                           {"p.png", std::nullopt},
                                           {"P7.png", std::nullopt},
                                           {"p7", std::nullopt}})
        EXPECT_EQ(parse_page_file_number(n.text), n.number) << n.text;
    // The padding to four digits is a minimum, so a longer number is not cut.
    EXPECT_EQ(page_file_name(10000), "p10000.png");
}

}  // namespace
}  // namespace quillex::document
