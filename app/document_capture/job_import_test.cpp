/*
 * Exercises the import of a browser document job in the order the importer works: reading the
 * manifest, checking its rules, planning sections from the files, then filling a document. The
 * small builders at the top make a job that passes the checks, and the table cases bend it in one
 * place, so a failing case points at one rule. Reading needs only a manifest in a temporary folder
 * and checking needs no files at all, while planning and importing run against a real job folder
 * with a separate documents folder beside it. Errors are compared by kind, by message or by both,
 * so a change of wording or of rule order in the importer shows up here.
 */
#include "app/document_capture/job_import.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/image.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using document::DocumentError;
using Kind = DocumentError::Kind;

// Fills tightly packed rows of four bytes per pixel, with the fourth byte held at 255. The others
// step by 7 and wrap at 256: with seed 3 the first bytes are 3, 10, 17, 255, 31. Images of the
// same size with different seeds therefore differ in every pixel.
image::Image pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.resize(img.stride * h);
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = (i % 4 == 3) ? 255 : std::uint8_t(i * 7 + seed);
    return img;
}

std::string png_bytes(const image::Image& img) {
    auto png = image::encode_png(image::view_of(img));
    return std::string(png->begin(), png->end());
}

// The default open mode truncates, so a test can write manifest.json again and again without
// remains of a longer earlier text. Binary mode keeps the byte count equal to the one put into the
// manifest, and the temporary stream closes at the end of the statement, before anything reads the
// file.
void write(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// One tile covers the whole 100 x 100 document. With dpr 2 and zoom 1 its image is expected at 200
// x 200 px. The index goes into the file name as well, because file names must be unique across a
// job.
JobSection tile_section(std::uint32_t index) {
    JobSection s;
    s.index = index;
    s.dpr = 2;
    s.zoom = 1;
    s.viewport = {100, 100};
    s.doc = {100, 100};
    s.tiles.push_back(TileEntry{fmt::format("t{}.png", index), 0, 0, 100, 100, {}});
    return s;
}

// The baseline for the rule cases; it must pass every rule itself, or each case would report the
// baseline's fault instead of its own. It only names t0.png and writes no file.
JobManifest valid_job() {
    JobManifest job;
    job.version = 1;
    job.id = "0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
    job.created_at = "2026-12-28T04:00:00Z";
    job.sections.push_back(tile_section(0));
    return job;
}

TEST(ReadJobManifest, VersionFirstThenShapeWithTheirKinds) {
    platform::testing::ScopedTempDir dir;
    struct Case {
        std::string text;
        Kind kind;
        std::string message;  // a prefix
    };
    // Serialized from the valid job, so the case that swaps the closing brace for one more field
    // is wrong in that field alone.
    const std::string body = json::to_text(valid_job());
    // Only a non-negative integer counts as a version: 1.0, "1" and -1 are all refused. The
    // version 2 case also has a number for its sections, yet must answer with the version, which
    // proves that the shape is looked at later.
    const Case cases[] = {
        {"[1]", Kind::BadVersion, "Job manifest has no numeric version."},
        {R"({"version": 1.0})", Kind::BadVersion, "Job manifest has no numeric version."},
        {R"({"version": "1"})", Kind::BadVersion, "Job manifest has no numeric version."},
        {R"({"version": -1})", Kind::BadVersion, "Job manifest has no numeric version."},
        {R"({"version": 2, "sections": 7})", Kind::BadVersion,
         "Job manifest version 2 is not supported."},
        {"{\"version\": 1,", Kind::Malformed, "Job manifest: "},
        {body.substr(0, body.size() - 1) + R"(,"extra":1})", Kind::Malformed,
         "Job manifest: unknown field `extra`"},
        {R"({"version": 1, "id": "x"})", Kind::Malformed, "Job manifest: missing field"},
    };
    for (const Case& c : cases) {
        write(dir.path() / "manifest.json", c.text);
        auto read = read_job_manifest(dir.path());
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().kind, c.kind) << c.text;
        // Only the start is compared, since the rest of a parse error is the parser's own text.
        EXPECT_TRUE(read.error().message.starts_with(c.message))
            << c.text << " -> " << read.error().message;
    }
    write(dir.path() / "manifest.json", body);
    auto read = read_job_manifest(dir.path());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->sections.at(0).tiles.at(0).file, "t0.png");
    // One byte above 4 MiB (4 x 1024 x 1024 = 4194304). Blanks alone are not valid JSON either, so
    // the TooLarge answer shows that the cap comes before parsing.
    write(dir.path() / "manifest.json", std::string(4'194'305, ' '));
    auto big = read_job_manifest(dir.path());
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, Kind::TooLarge);
}

TEST(CheckDocumentJob, RulesInTheirOrderWithTheirMessages) {
    struct Case {
        const char* what;
        std::function<void(JobManifest&)> change;
        std::string message;  // empty: passes
    };
    // Returns a change that rebuilds the sections from 0 to n - 1. The count is captured by value
    // because the inner function outlives this call. Indexes and file names come out right, so
    // only the number of sections can break a rule.
    const auto with_sections = [](std::size_t n) {
        return [n](JobManifest& j) {
            j.sections.clear();
            for (std::size_t i = 0; i < n; ++i)
                j.sections.push_back(tile_section(std::uint32_t(i)));
        };
    };
    // Limits are mostly tested in pairs, the last value that passes and one just beyond it, so a
    // comparison changed from "at most" to "less than" fails here.
    const Case cases[] = {
        {"valid", [](JobManifest&) {}, ""},
        {"upper-case id", [](JobManifest& j) { j.id = "0F8E2C4A-1B3D-4E5F-8A9B-0C1D2E3F4A5B"; },
         "Job id must be a lowercase hyphenated uuid."},
        {"id without hyphens", [](JobManifest& j) { j.id = "0f8e2c4a1b3d4e5f8a9b0c1d2e3f4a5b"; },
         "Job id must be a lowercase hyphenated uuid."},
        {"200 sections", with_sections(200), ""},
        {"201 sections", with_sections(201), "A job has 1 to 200 sections."},
        {"no section", with_sections(0), "A job has 1 to 200 sections."},
        {"2001 tiles",
         [](JobManifest& j) {
             // The copies also share one file name, and the index set next is wrong too. The tile
             // count must still be the answer, which pins its place before the index and
             // uniqueness rules.
             j.sections[0].tiles.resize(2001, j.sections[0].tiles[0]);
             j.sections[0].index = 5;
         },
         "A job has at most 2000 tiles."},
        {"indexes 0, 2", [](JobManifest& j) { j.sections.push_back(tile_section(2)); },
         "Section indexes must count up from 0."},
        {"title of 8192 bytes",
         [](JobManifest& j) { j.sections[0].title = std::string(8192, 't'); }, ""},
        {"title of 8193 bytes",
         [](JobManifest& j) { j.sections[0].title = std::string(8193, 't'); },
         "title must be at most 8192 bytes."},
        {"dpr 16", [](JobManifest& j) { j.sections[0].dpr = 16; }, ""},
        {"dpr 0", [](JobManifest& j) { j.sections[0].dpr = 0; }, "dpr must be in (0, 16]."},
        {"zoom 0.1", [](JobManifest& j) { j.sections[0].zoom = 0.1; }, ""},
        {"zoom 10.5", [](JobManifest& j) { j.sections[0].zoom = 10.5; },
         "zoom must be in [0.1, 10]."},
        {"doc h 32766000", [](JobManifest& j) { j.sections[0].doc.h = 32766000; }, ""},
        {"doc h above", [](JobManifest& j) { j.sections[0].doc.h = 32766000.5; },
         "doc size is out of range."},
        {"viewport w 0", [](JobManifest& j) { j.sections[0].viewport.w = 0; },
         "viewport size is out of range."},
        {"tiles and source",
         [](JobManifest& j) {
             // The section keeps its tile, so it now has both kinds of content.
             j.sections[0].source = SourceEntry{"s.pdf", {}, {}, 10, std::string(64, 'a')};
         },
         "A section has either tiles or a source."},
        {"neither", [](JobManifest& j) { j.sections[0].tiles.clear(); },
         "A section has either tiles or a source."},
        // The file reference rule comes first and already refuses capitals.
        {"capital PNG", [](JobManifest& j) { j.sections[0].tiles[0].file = "t0.PNG"; },
         "File reference 't0.PNG' must use lowercase letters, digits, '.', '_' and '-'."},
        {"jpeg", [](JobManifest& j) { j.sections[0].tiles[0].file = "t0.jpeg"; },
         "Tile files must be .png or .jpg."},
        {"same file twice",
         [](JobManifest& j) { j.sections[0].tiles.push_back(j.sections[0].tiles[0]); },
         "Job files must be unique."},
        {"layer named like a tile", [](JobManifest& j) { j.sections[0].layer = "t0.png"; },
         "Only tile sections carry a unique layer file."},
        {"1024 masks",
         [](JobManifest& j) {
             // Masks of zero width are accepted, so this case is about the count alone.
             j.sections[0].tiles[0].masked.resize(1024, CssRect{0, 0, 0, 1});
         },
         ""},
        {"1025 masks", [](JobManifest& j) { j.sections[0].tiles[0].masked.resize(1025); },
         "A tile has at most 1024 masked rectangles."},
        {"mask outside",
         [](JobManifest& j) {
             // The mask starts at 50 and is 52 wide, so it ends at 102, past the right edge of the
             // 100 wide tile.
             j.sections[0].tiles[0].masked = {CssRect{50, 0, 52, 1}};
         },
         "masked must lie inside its bounds."},
        {"clip size",
         [](JobManifest& j) {
             j.sections[0].viewport_clip = CssRect{0, 0, 50, 50};
         },
         "With viewportClip, a tile has the clip's size."},
        {"vectorPdf png",
         [](JobManifest& j) {
             // The tile has to go first, or the rule that a section has either tiles or a source
             // would answer instead.
             j.sections[0].tiles.clear();
             j.sections[0].source =
                 SourceEntry{"s.png", document::SourceMime::png, document::SourceRole::vectorPdf,
                             10, std::string(64, 'a')};
         },
         "A vectorPdf source must be application/pdf."},
        {"source too big",
         [](JobManifest& j) {
             j.sections[0].tiles.clear();
             // One byte above 256 MiB. The size is only declared, as this check never opens a
             // file.
             j.sections[0].source = SourceEntry{"s.pdf", {}, {}, 268'435'457, std::string(64, 'a')};
         },
         "A source has 1 to 268435456 bytes."},
    };
    for (const Case& c : cases) {
        // A fresh job for each case, so no change carries over into the next one.
        JobManifest job = valid_job();
        c.change(job);
        auto checked = check_document_job(job);
        EXPECT_EQ(checked ? std::string() : checked.error().message, c.message) << c.what;
    }
}

// A job folder written as the bridge writes it: the files, then the manifest.
struct JobFolder {
    // Must stay the first member: the two paths below are built from it, and members are
    // initialized in the order they are declared.
    platform::testing::ScopedTempDir dir;
    fs::path job = dir.path() / "job";
    fs::path documents = dir.path() / "documents";
    JobManifest manifest = valid_job();
    JobFolder() {
        fs::create_directories(job);
        fs::create_directories(documents);
        // Drops the baseline's section but keeps its version, id and time, so the add functions
        // start counting at index 0.
        manifest.sections.clear();
    }
    // Size and digest are taken from the same bytes that are written, so the entry matches its
    // file until a test changes one of them on purpose. The index is the number of sections so
    // far, which keeps the indexes counting up from 0.
    void add_source(const std::string& name, std::string_view bytes, document::SourceMime mime) {
        write(job / name, bytes);
        JobSection s;
        s.index = std::uint32_t(manifest.sections.size());
        s.title = "Section " + std::to_string(s.index);
        s.dpr = 1;
        s.zoom = 1;
        s.viewport = {100, 100};
        s.doc = {100, 100};
        s.source = SourceEntry{name, mime, document::SourceRole::original, bytes.size(),
                               sha256_hex(bytes)};
        manifest.sections.push_back(std::move(s));
    }
    // The image's pixel size and the tile's CSS size are given separately, so a test can make them
    // disagree. The tile stays at the origin with dpr 2.
    void add_tile_section(const image::Image& tile, CssSize doc, CssSize tile_css) {
        JobSection s = tile_section(std::uint32_t(manifest.sections.size()));
        s.doc = doc;
        s.tiles[0].w = tile_css.w;
        s.tiles[0].h = tile_css.h;
        write(job / s.tiles[0].file, png_bytes(tile));
        manifest.sections.push_back(std::move(s));
    }
    // Call it after the last change to the manifest, since the import reads the file and not this
    // object. Tests that only plan pass the object directly and need no commit.
    void commit() { write(job / "manifest.json", json::to_text(manifest)); }
};

TEST(PlanDocumentJob, TileScalesPageCountsAndSourceSizes) {
    struct Case {
        const char* what;
        std::uint32_t img_w, img_h;
        CssSize tile, doc;
        std::optional<CssRect> crop;
        std::string message;
        std::uint32_t pages = 0;
        std::uint32_t width = 0;
    };
    // A 100 x 100 tile at dpr 2 should be 200 x 200 px: a height of 203 is still taken, 204 is
    // not. A document of 1000 x 10000 becomes 2000 x 20000 px and needs two pages, while 8000 high
    // gives 16000 rows and fits one. The crop 0.2 wide is under half a pixel even at scale 2, so
    // it rounds to 0.
    const Case cases[] = {
        {"3 px of tolerance", 200, 203, {100, 100}, {100, 100}, {}, "", 1, 200},
        {"4 px is too many",
         200,
         204,
         {100, 100},
         {100, 100},
         {},
         "Tile t0.png is 200 x 204 px, which does not match its CSS size."},
        {"tall section in two pages", 200, 200, {100, 100}, {1000, 10000}, {}, "", 2, 2000},
        {"8000 high in one", 200, 200, {100, 100}, {1000, 8000}, {}, "", 1, 2000},
        {"crop rounds to nothing",
         100,
         100,
         {100, 100},
         {100, 100},
         CssRect{0, 0, 0.2, 10},
         "docCrop leaves nothing of the section."},
    };
    for (const Case& c : cases) {
        JobFolder f;
        f.add_tile_section(pattern(c.img_w, c.img_h, 1), c.doc, c.tile);
        f.manifest.sections[0].doc_crop = c.crop;
        // The rules must pass first, so that a refusal below can only come from planning.
        ASSERT_TRUE(check_document_job(f.manifest)) << c.what;
        auto plan = plan_document_job(f.job, f.manifest);
        if (!c.message.empty()) {
            ASSERT_FALSE(plan) << c.what;
            EXPECT_EQ(plan.error().message, c.message) << c.what;
            continue;
        }
        ASSERT_TRUE(plan) << c.what << ": " << plan.error().message;
        EXPECT_EQ(plan->sections[0].page_count, c.pages) << c.what;
        EXPECT_EQ(plan->sections[0].page_width, c.width) << c.what;
    }

    JobFolder sized;
    sized.add_source("s.png", png_bytes(pattern(4, 4, 2)), document::SourceMime::png);
    // The digest still fits the file and only the declared size is off by one. Planning already
    // refuses this, with the same kind as a wrong digest.
    sized.manifest.sections[0].source->bytes += 1;
    auto checksum = plan_document_job(sized.job, sized.manifest);
    ASSERT_FALSE(checksum);
    EXPECT_EQ(checksum.error().kind, Kind::Checksum);

    JobFolder bmp;
    // Size and digest are right for these four bytes, which leaves the image type as the only
    // reason to refuse.
    bmp.add_source("s.bmp", "BM..", document::SourceMime::bmp);
    auto unsupported = plan_document_job(bmp.job, bmp.manifest);
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error(),
              (DocumentError{Kind::Unsupported, "bmp images cannot be imported in this build."}));
}

// Counts direct children only, which is enough to notice a leftover document folder or an added
// file.
std::size_t entries(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ImportDocumentJob, ImageSourcesBecomePagesEqualToTheSourcesPixelForPixel) {
    JobFolder f;
    // Past the first few, sources are decoded into the pixel memory of those
    // already stored, larger, smaller or as large: none may show through.
    const std::vector<image::Image> sources = {
        pattern(64, 48, 3), pattern(30, 90, 9), pattern(100, 100, 4), pattern(8, 8, 5),
        pattern(64, 48, 6), pattern(30, 90, 7), pattern(100, 100, 8)};
    // Names run from a.png to g.png. The last three sources repeat the sizes of the first three
    // with other seeds, so pixels left over from an earlier image would not compare equal.
    for (std::size_t i = 0; i < sources.size(); ++i)
        f.add_source(std::string(1, char('a' + i)) + ".png", png_bytes(sources[i]),
                     document::SourceMime::png);
    f.manifest.output.action = OutputAction::copy;
    f.commit();

    // The PDF renderer is left empty, which works because every source here is a PNG.
    auto imported = import_document_job(f.job, f.documents, {"firefox", {}});
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->output.action, OutputAction::copy);
    const document::DocumentManifest& doc = imported->document;
    EXPECT_EQ(doc.source, document::DocumentSource::browser);
    EXPECT_EQ(doc.title, "Section 0");
    EXPECT_EQ(doc.app, "firefox");
    ASSERT_EQ(doc.pages.size(), sources.size());
    ASSERT_EQ(doc.sections.size(), sources.size());
    // Each image source makes one page, so the second section starts at page 1, counted from 0.
    EXPECT_EQ(doc.sections[1].first_page, 1u);
    ASSERT_TRUE(doc.sections[1].source);
    // The stored copy is named after its section and not after the job's b.png.
    EXPECT_EQ(doc.sections[1].source->file, "source-s001.png");
    const fs::path folder = f.documents / doc.id;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto bytes = platform::read_file(folder / doc.pages[i].file);
        ASSERT_TRUE(bytes);
        auto page = image::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
            image::Format::Png);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->width, sources[i].width);
        // Page i is held against source i, so this checks the page order as well as the pixels.
        EXPECT_EQ(page->pixels, sources[i].pixels) << "page " << i;
    }
}

TEST(ImportDocumentJob, FailuresLeaveNoDocumentAndTheJobFolderAsItWas) {
    {
        // The digest is checked after the document was begun: it goes again.
        JobFolder f;
        f.add_source("a.png", png_bytes(pattern(8, 8, 1)), document::SourceMime::png);
        // The declared size stays right, so the job gets through planning and fails only when the
        // content is hashed.
        f.manifest.sections[0].source->sha256 = std::string(64, '0');
        f.commit();
        // Counted after the commit, so the manifest is included and any file the import adds or
        // removes shows as a difference.
        const std::size_t before = entries(f.job);
        auto imported = import_document_job(f.job, f.documents, {});
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(),
                  (DocumentError{Kind::Checksum, "a.png does not match its SHA-256."}));
        // The documents folder began empty, so zero entries means the begun document was removed
        // whole, folder included.
        EXPECT_EQ(entries(f.documents), 0u);
        EXPECT_EQ(entries(f.job), before);
    }
    {
        // The second source is read ahead while the first is stored; its
        // fault is still reported in its turn and the document goes.
        JobFolder f;
        f.add_source("a.png", png_bytes(pattern(8, 8, 1)), document::SourceMime::png);
        f.add_source("b.png", png_bytes(pattern(8, 8, 2)), document::SourceMime::png);
        f.add_source("c.png", png_bytes(pattern(8, 8, 3)), document::SourceMime::png);
        // Only the middle source is wrong. The error must name b.png although a good file stands
        // before it and another after it.
        f.manifest.sections[1].source->sha256 = std::string(64, '0');
        f.commit();
        auto imported = import_document_job(f.job, f.documents, {});
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(),
                  (DocumentError{Kind::Checksum, "b.png does not match its SHA-256."}));
        EXPECT_EQ(entries(f.documents), 0u);
    }
}

}  // namespace
}  // namespace quillex::document_capture
