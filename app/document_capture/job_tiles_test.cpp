// Web-page jobs as the bridge writes them, imported and compared with the
// tiles pixel for pixel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/document_capture/job_import.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/bridge_job_testing.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using document::DocumentError;
using Kind = DocumentError::Kind;
using namespace testing;

// The source pattern is also generated whole, so the check compares the imported pages with what
// the bridge was given, not with a second decoding of the job.
TEST(ImportTileJob, BridgeWrittenTilesBecomePagesEqualToTheTilesPixelForPixel) {
    BridgeJob f;
    // Three tiles of 200 x 8200 make 24,600 rows: two strips of at most
    // 16,383 rows, stored through the slice writer.
    f.section(1, {200, 8200}, {200, 24600});
    // The third argument is the row the pattern starts at, so tile i, begun at row i * 8200,
    // continues the pattern exactly where tile i - 1 ended.
    image::Image whole = rows_pattern(200, 24600, 0);
    for (std::uint32_t i = 0; i < 3; ++i)
        f.tile(rows_pattern(200, 8200, i * 8200), 0, i * 8200.0, 200, 8200);
    // The span is placed in section coordinates, and has to be pushed before the flush. Its top of
    // 16,390 becomes y = 16,390 - 16,383 = 7 on the second strip.
    f.writer.pending_layer().text.push_back({"second strip", 10, 16390, 50, 10});
    ASSERT_TRUE(f.writer.flush_section_layer());
    // One page at device pixel ratio 2, stored directly.
    f.section(2, {50, 40}, {50, 40});
    // 100 x 80 pixels cover a 50 x 40 section, which gives the ratio of 2 and so the 2 * 96 = 192
    // DPI expected below.
    const image::Image small = rows_pattern(100, 80, 7);
    f.tile(small, 0, 0, 50, 40);
    f.commit();
    // Counted after the commit, so that the same count at the end shows the import neither added
    // entries to the job folder nor removed any.
    const std::size_t job_entries = entries(f.job);

    auto imported = import_document_job(f.job, f.documents, {"firefox", {}});
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_TRUE(imported->warnings.empty());
    const document::DocumentManifest& doc = imported->document;
    EXPECT_EQ(doc.title, "Page 0");
    ASSERT_EQ(doc.sections.size(), 2u);
    // Page indexes run through the whole document: the strips of the first section are pages 0 and
    // 1.
    EXPECT_EQ(doc.sections[1].first_page, 2u);
    ASSERT_EQ(doc.pages.size(), 3u);
    const fs::path folder = f.documents / doc.id;

    struct Expect {
        std::uint32_t first_row, rows;
        bool continues;
        double dpi;
    };
    // The second strip holds the remaining 8,217 rows and is marked as continuing the page before
    // it.
    const Expect expect[] = {{0, 16383, false, 96}, {16383, 24600 - 16383, true, 96}};
    for (std::size_t i = 0; i < 2; ++i) {
        const document::PageEntry& entry = doc.pages[i];
        EXPECT_EQ(entry.continues, expect[i].continues) << i;
        EXPECT_EQ(entry.dpi, expect[i].dpi) << i;
        const image::Image page = read_page(folder / entry.file);
        ASSERT_EQ(page.width, 200u);
        ASSERT_EQ(page.height, expect[i].rows) << i;
        // Pixels are compared as one run of bytes, so the start is the strip's first row times the
        // row length of the whole image.
        const auto from = whole.pixels.begin() + std::ptrdiff_t(expect[i].first_row * whole.stride);
        EXPECT_TRUE(std::equal(page.pixels.begin(), page.pixels.end(), from)) << "page " << i;
    }
    // The span's centre (16,395) lies on the second strip, 12 rows down.
    ASSERT_FALSE(doc.pages[0].layer);
    // An assertion, because the path is dereferenced on the next line.
    ASSERT_TRUE(doc.pages[1].layer);
    auto layer_text = platform::read_file(folder / *doc.pages[1].layer);
    ASSERT_TRUE(layer_text);
    EXPECT_NE(layer_text->find(R"({"text":"second strip","x":10,"y":7,"w":50,"h":10})"),
              std::string::npos)
        << *layer_text;

    EXPECT_FALSE(doc.pages[2].continues);
    EXPECT_EQ(doc.pages[2].dpi, 192);
    EXPECT_EQ(read_page(folder / doc.pages[2].file).pixels, small.pixels);
    EXPECT_EQ(entries(f.job), job_entries);
}

TEST(ImportTileJob, ABrokenLayerOrTileLeavesNoDocument) {
    struct Case {
        const char* what;
        // Runs after the tiles are written and before the commit, so the job is complete except
        // for this one change.
        std::function<void(BridgeJob&)> spoil;
        Kind kind;
        std::string message;  // a prefix
    };
    const Case cases[] = {
        {"layer with a foreign key",
         [](BridgeJob& f) {
             // The pending layer offers only its own typed fields, so a layer with an unknown key
             // is written as raw JSON and the section is pointed at it.
             const std::string_view text = R"({"text":[],"links":[],"masked":[]})";
             ASSERT_TRUE(f.writer.write_job_file(
                 "s000/layer.json",
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
             f.writer.sections().back().layer = "s000/layer.json";
         },
         Kind::Malformed, "Layer: unknown field `masked`"},
        {"layer link that is not http",
         [](BridgeJob& f) {
             f.writer.pending_layer().links.push_back({"ftp://x", 0, 0, 1, 1});
         },
         Kind::Invalid, "Links must be absolute http, https or mailto URIs."},
    };
    for (const Case& c : cases) {
        // Each case gets a job of its own, so the empty documents folder checked at the end can't
        // be affected by the case before.
        BridgeJob f;
        f.section(1, {40, 30}, {40, 60});
        f.tile(rows_pattern(40, 30, 0), 0, 0, 40, 30);
        f.tile(rows_pattern(40, 30, 30), 0, 30, 40, 30);
        c.spoil(f);
        f.commit();
        auto imported = import_document_job(f.job, f.documents, {});
        ASSERT_FALSE(imported) << c.what;
        EXPECT_EQ(imported.error().kind, c.kind) << c.what;
        EXPECT_TRUE(imported.error().message.starts_with(c.message))
            << c.what << " -> " << imported.error().message;
        EXPECT_EQ(entries(f.documents), 0u) << c.what;
    }
}

}  // namespace
}  // namespace quillex::document_capture
