/*
 * Exercises sections, sources, image strips and page layers against real files in temporary
 * directories. The section test follows one spool from its first source to a refused finish, so
 * its steps depend on their order. The tests of strips, file reads and layers place their inputs
 * right at the limits and one step beyond. Expected errors are compared by kind and by message, or
 * by the start of the message where the rest is the parser's or the system's own text.
 */
#include "app/document/document_sections.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/document/document_export.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::document {
namespace {

namespace fs = std::filesystem;
using Kind = DocumentError::Kind;

// Makes a one-value image with four bytes per pixel and no padding between rows. The cast makes
// the multiplication run in size_t; the largest image here, 32768 by 1954, takes 256,114,688
// bytes.
image::Image filled(std::uint32_t w, std::uint32_t h, std::uint8_t v = 90) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, v);
    return img;
}

TEST(DocumentSections, SourcesAreKeptOncePerSectionAndSectionsNeedPages) {
    platform::testing::ScopedTempDir dir;
    auto spool = create_document_spool(dir.path(), DocumentSource::browser, {});
    ASSERT_TRUE(spool) << spool.error().message;
    // Copied out now because the spool is moved from at the end, while the folder is still needed
    // to see that it is gone.
    const fs::path folder = spool->folder();

    // Refused sources leave no file behind.
    auto empty = spool_attach_source(*spool, "", SourceMime::pdf, false);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), (DocumentError{Kind::TooLarge, "A source has 1 byte to 256 MiB."}));
    EXPECT_FALSE(fs::exists(folder / "source-s000.pdf"));
    // The type rule is checked before anything is written, so the one byte of content plays no
    // part.
    auto vector_png = spool_attach_source(*spool, "x", SourceMime::png, true);
    ASSERT_FALSE(vector_png);
    EXPECT_EQ(vector_png.error().message, "A vectorPdf source must be application/pdf.");

    // The first attach began a section of its own.
    ASSERT_TRUE(spool_attach_source(*spool, "%PDF-1.7 bytes", SourceMime::pdf, true));
    // Still one section after three attempts: the refused empty source had already begun it, and
    // the later calls reused it.
    ASSERT_EQ(spool->manifest().sections.size(), 1u);
    EXPECT_EQ(spool->manifest().sections[0].source,
              (SectionSource{"source-s000.pdf", SourceMime::pdf, SourceRole::vectorPdf}));
    auto bytes = platform::read_file(folder / "source-s000.pdf");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "%PDF-1.7 bytes");
    // The message shows that the slot check answers here, ahead of the failure to create a file
    // whose name is taken.
    auto twice = spool_attach_source(*spool, "more", SourceMime::pdf, false);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "A section keeps at most one source.");

    // Section 0 has a source but no page, and a source alone does not fill a section.
    auto early = spool_begin_section(*spool, "B", std::nullopt);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message, "Every section needs at least one page.");
    // One page in section 0 is enough for the next section to begin.
    ASSERT_TRUE(spool_add_image_strips(*spool, filled(10, 10), 144.0));
    auto second = spool_begin_section(*spool, "B", "https://example.test/b");
    ASSERT_EQ(second, 1u);
    // The bytes are no complete PNG; attaching goes by the given type and the size, and does not
    // decode the content.
    ASSERT_TRUE(spool_attach_source(*spool, "\x89PNG", SourceMime::png, false));
    EXPECT_TRUE(fs::exists(folder / "source-s001.png"));
    // The last section holds no page yet.
    auto unfinished = spool_finish(std::move(*spool));
    // Finishing is where the missing page of the last section comes to light, and the refusal
    // takes the whole folder with it, sources included.
    ASSERT_FALSE(unfinished);
    EXPECT_FALSE(fs::exists(folder));
}

TEST(DocumentSections, ATallImageBecomesContinuingStripsOfAtMost64Megapixels) {
    platform::testing::ScopedTempDir dir;
    auto spool = create_document_spool(dir.path(), DocumentSource::image, {});
    ASSERT_TRUE(spool);
    // 32768 px wide: 1953 rows per strip, so 1954 rows make two pages.
    auto added = spool_add_image_strips(*spool, filled(32768, 1954, 255), std::nullopt);
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(*added, std::make_pair(0u, 2u));
    const auto& pages = spool->manifest().pages;
    ASSERT_EQ(pages.size(), 2u);
    // 32768 × 1953 is 63,995,904 pixels, just within 64,000,000; one more row would make
    // 64,028,672.
    EXPECT_EQ(pages[0].height, 1953u);
    EXPECT_FALSE(pages[0].continues);
    EXPECT_EQ(pages[1].height, 1u);
    EXPECT_TRUE(pages[1].continues);

    // A width of 0 is refused before any strip is worked out.
    auto none = spool_add_image_strips(*spool, filled(0, 5), std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "Pages must not be empty.");
}

TEST(ReadFileCapped, ReadsUpToTheLimitAndRefusesMoreFoldersAndLinks) {
    platform::testing::ScopedTempDir dir;
    const fs::path file = dir.path() / "f.json";
    // The stream is a temporary, closed at the end of the statement, so all 100 bytes are in the
    // file before it is read.
    std::ofstream(file) << std::string(100, 'a');
    auto exact = read_file_capped(file, 100);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 100u);
    // One byte less than the file holds, which shows that the limit itself is still allowed.
    auto over = read_file_capped(file, 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              (DocumentError{Kind::TooLarge, fmt::format("{} exceeds 99 bytes.", file.string())}));
    auto folder = read_file_capped(dir.path(), 100);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, Kind::NotFound);
    EXPECT_EQ(folder.error().message,
              fmt::format("{} is not a regular file.", dir.path().string()));
    // The link leads to a file that was just read without trouble, so only its being a link can
    // cause the refusal.
    fs::create_symlink(file, dir.path() / "link.json");
    auto link = read_file_capped(dir.path() / "link.json", 100);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().kind, Kind::NotFound);
    auto missing = read_file_capped(dir.path() / "none.json", 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::NotFound);
}

TEST(SplitImageRows, BoxesGoWholeToTheStripOfTheirCentreRebasedToItsTop) {
    pdf::PageLayer layer;
    // "off the image" starts at x 200 on a width of 100, and "below" starts at y 301 on a height
    // of 300; both are dropped and not clamped into a strip.
    layer.text = {
        {"top", 0, 10, 50, 20},     // centre 20: strip 0
        {"across", 0, 90, 50, 30},  // centre 105: strip 1, not cut
        {"off the image", 200, 10, 5, 5},
        {"zero width", 0, 250.555, 0, 1},  // x = 0 lies on the image
        {"below", 0, 301, 10, 10},
    };
    layer.links = {{"https://example.test/", 10, 199.5, 5, 1}};
    const auto parts = split_image_rows(layer, 100, 300, 100);
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_EQ(parts[0].text.size(), 1u);
    EXPECT_EQ(parts[0].text[0].text, "top");
    ASSERT_EQ(parts[1].text.size(), 1u);
    EXPECT_EQ(parts[1].text[0], (pdf::TextSpan{"across", 0, -10, 50, 30}));
    ASSERT_EQ(parts[2].text.size(), 1u);
    // 250.555 less the strip's top of 200 is 50.555, which rounds to 50.56 at two decimals.
    EXPECT_EQ(parts[2].text[0].y, 50.56);
    // Centre 200 is the first row of strip 2; the box reaches above it.
    EXPECT_TRUE(parts[1].links.empty());
    ASSERT_EQ(parts[2].links.size(), 1u);
    // 199.5 less 200: a rebased box may have a negative y, and its size is not trimmed.
    EXPECT_EQ(parts[2].links[0].y, -0.5);
    // Zero rows are treated as one, so 300 rows give 300 strips.
    EXPECT_EQ(split_image_rows(layer, 100, 300, 0).size(), 300u);
}

TEST(ParsePageLayer, FormsLimitsAndTheOrderOfItsChecks) {
    struct Case {
        std::string text;
        std::optional<Kind> kind;  // none: parses
        std::string message;       // a prefix
    };
    // A layer may be an object or an array with its fields in order. Missing fields, unknown
    // fields and text after the end are Malformed. The case with both a negative height and an ftp
    // link expects the box message, which fixes the order of the two checks. The scheme is matched
    // without regard to case, as HTTPS shows.
    const Case cases[] = {
        {R"({"text":[],"links":[]})", std::nullopt, ""},
        {R"( [[["a",1,2,3,4]],[]] )", std::nullopt, ""},
        {R"({"text":[]})", Kind::Malformed, "Layer: missing field `links`"},
        {R"({"text":[{"text":"a","x":0,"y":0,"w":1,"h":1,"masked":[]}],"links":[]})",
         Kind::Malformed, "Layer: unknown field `masked`"},
        {R"({"text":[],"links":[]} x)", Kind::Malformed, "Layer: "},
        {R"({"text":[{"text":"a","x":0,"y":0,"w":1,"h":-1}],"links":[{"uri":"ftp://x","x":0,"y":0,"w":1,"h":1}]})",
         Kind::Invalid, "Layer boxes must be finite with a non-negative size."},
        {R"({"text":[],"links":[{"uri":"ftp://x","x":0,"y":0,"w":1,"h":1}]})", Kind::Invalid,
         "Links must be absolute http, https or mailto URIs."},
        {R"({"text":[],"links":[{"uri":"HTTPS://x","x":0,"y":0,"w":1,"h":1}]})", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto layer = parse_page_layer(c.text);
        if (!c.kind) {
            EXPECT_TRUE(layer) << c.text << " -> " << layer.error().message;
            continue;
        }
        ASSERT_FALSE(layer) << c.text;
        EXPECT_EQ(layer.error().kind, *c.kind) << c.text;
        EXPECT_TRUE(layer.error().message.starts_with(c.message))
            << c.text << " -> " << layer.error().message;
    }
    std::string big = R"({"text":[],"links":[]})";
    // Trailing spaces keep the JSON valid, so one byte over the limit is the only reason to refuse
    // it.
    big.resize(16'777'217, ' ');
    EXPECT_EQ(parse_page_layer(big).error(),
              (DocumentError{Kind::TooLarge, "A layer is at most 16777216 bytes."}));
    // Cut back by one space to exactly the limit, the same text parses.
    big.resize(16'777'216);
    EXPECT_TRUE(parse_page_layer(big));
}

TEST(LoadPageLayer, ALayerFileIsReadUnderTheRulesItWasWrittenBy) {
    platform::testing::ScopedTempDir dir;
    const auto put = [&](const std::string& name, const std::string& bytes) {
        // Binary mode keeps the bytes on disk equal to the string, which matters for files sized
        // to the byte.
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    };
    std::string full = R"({"text":[{"text":"a","x":1,"y":2,"w":3,"h":4}],"links":[]})";
    full.resize(16'777'216, ' ');
    put("full.layer.json", full);
    put("over.layer.json", full + " ");
    put("short.layer.json", R"({"text":[]})");
    put("negative.layer.json", R"({"text":[{"text":"a","x":0,"y":0,"w":-1,"h":1}],"links":[]})");
    // Opening a FIFO to read normally waits until a writer appears. None does here, so a loader
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.layer.json").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::optional<Kind> kind;  // none: read
        std::string message;       // a prefix
    };
    // These messages contain the full path, which is known only once the temporary directory
    // exists.
    const std::string over = (dir.path() / "over.layer.json").string();
    const std::string fifo = (dir.path() / "fifo.layer.json").string();
    const Case cases[] = {
        {"full.layer.json", std::nullopt, ""},
        {"over.layer.json", Kind::TooLarge, over + " exceeds 16777216 bytes."},
        {"short.layer.json", Kind::Malformed, "Layer: missing field `links`"},
        {"negative.layer.json", Kind::Invalid,
         "Layer boxes must be finite with a non-negative size."},
        // Refused at once rather than waited on.
        {"fifo.layer.json", Kind::NotFound, fifo + " is not a regular file."},
        {"missing.layer.json", Kind::NotFound, ""},
    };
    // The missing file has an empty expected message, which any text starts with, so only its kind
    // is really compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = load_page_layer(dir.path(), c.name);
        if (!c.kind) {
            ASSERT_TRUE(layer) << layer.error().message;
            ASSERT_EQ(layer->text.size(), 1u);
            // Looking at the last number of the box shows that the content was read, and not just
            // accepted.
            EXPECT_EQ(layer->text[0].h, 4);
            continue;
        }
        ASSERT_FALSE(layer);
        EXPECT_EQ(layer.error().kind, *c.kind);
        EXPECT_TRUE(layer.error().message.starts_with(c.message)) << layer.error().message;
    }
}

}  // namespace
}  // namespace quillex::document
