/*
 * Checks the export helpers from pure naming and grouping rules up to real files in temporary
 * folders. The naming, grouping and joining tests build small manifests and images in memory with
 * noon, titled and solid. The run_image_export tests use a fixture that supplies the job, the
 * manifest and records of progress and history calls, and then compare the whole output folder, so
 * a leftover temporary file would fail them. The last test runs a real history in a temporary
 * folder.
 */
#include "app/document_review/export_files.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/document/document_spool.hpp"
#include "app/document_review/pdf_export_test_support.hpp"
#include "app/settings/history.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image_edit/image_io.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using document::PageEntry;

// A fixed time keeps the tests independent of the clock; the braces set the fields not named here
// to zero.
file_names::LocalDateTime noon() {
    file_names::LocalDateTime t{};
    t.year = 2026;
    t.month = 3;
    t.day = 4;
    t.hour = 12;
    return t;
}

// The single 640 by 480 page lets a selection of index 0 yield a known size.
DocumentManifest titled(std::optional<std::string> title, std::optional<std::string> url) {
    DocumentManifest m;
    m.title = std::move(title);
    m.url = std::move(url);
    PageEntry page;
    page.width = 640;
    page.height = 480;
    m.pages.push_back(page);
    return m;
}

TEST(ExportNames, TitleAndDomainEnterTheTemplateCleaned) {
    struct Case {
        std::optional<std::string> title, url;
        std::string extension, tmpl, expected;
    };
    // The cases cover one ending cut in any case, a title that is nothing but the ending,
    // characters dropped without a gap ("a/b:" gives "ab"), line breaks and spaces joined into
    // one, and direction marks removed while a no-break space becomes a plain one. Trailing dots
    // survive when a space follows them, because dots are trimmed first. Addresses other than http
    // and https leave the placeholder empty.
    const Case cases[] = {
        {"Invoice.PDF", {}, "pdf", "{title}", "Invoice"},
        {"Invoice.pdf.pdf", {}, "pdf", "{title}", "Invoice.pdf"},
        {".pdf", {}, "pdf", "{title}", "pdf"},
        {"a/b: c\n\n  d", {}, "pdf", "{title}", "ab c d"},
        {"..Dots and  spaces.. ", {}, "png", "{title}", "Dots and spaces.."},
        {"\u200eLeft\u202eRight\u00a0end", {}, "pdf", "{title}", "LeftRight end"},
        {{}, "https://www.ExAmple.COM/path?q=1", "pdf", "{domain}", "example.com"},
        {{}, "http://news.example.org/", "pdf", "{title}{domain}", "news.example.org"},
        {{}, "ftp://www.example.com/", "pdf", "[{domain}]", "[]"},
        {{}, "not a url", "pdf", "[{domain}]", "[]"},
        {{}, {}, "pdf", "{title} - {domain}", " - "},
        {"T", {}, "pdf", "{title}-{title}", "T-T"},
    };
    for (const Case& c : cases) {
        const auto context = export_name_context(c.tmpl, titled(c.title, c.url), c.extension,
                                                 std::vector<std::uint32_t>{0}, noon());
        EXPECT_EQ(context.name_template, c.expected) << c.title.value_or(c.url.value_or(""));
        // The size comes from the selected page and must not depend on the title, address or
        // extension.
        EXPECT_EQ(context.size, (std::pair<std::uint32_t, std::uint32_t>(640, 480)));
    }
    EXPECT_EQ(clean_name_part(std::string(300, 'x'), 120), std::string(120, 'x'));
    // With nothing selected there is no first page to take a size from, although the manifest has
    // one.
    EXPECT_FALSE(export_name_context("", titled({}, {}), "pdf", {}, noon()).size);
}

TEST(ExportNames, SeveralOutputsAreNumbered) {
    ExportNameContext context;
    context.name_template = "Scan";
    context.default_stem = "Quillex-20260304-120000-000000000";
    EXPECT_EQ(numbered_output_names(context, 1), (std::vector<std::string>{"Scan"}));
    EXPECT_EQ(numbered_output_names(context, 3),
              (std::vector<std::string>{"Scan-001", "Scan-002", "Scan-003"}));
    // Past 999 the number grows to four digits instead of being cut or starting again.
    EXPECT_EQ(numbered_output_names(context, 1234).back(), "Scan-1234");
    // Two spaces count as blank, so the numbered names are built on the default stem.
    context.name_template = "  ";
    EXPECT_EQ(numbered_output_names(context, 2)[1], "Quillex-20260304-120000-000000000-002");
}

TEST(ExportNames, WarningsAreNamedOnePerEntry) {
    using pdf::PdfWarning;
    // The counts 3, 1 and 7 must not repeat or reorder the names.
    EXPECT_EQ(export_warning_texts({{3, PdfWarning::ocrFailed},
                                    {1, PdfWarning::headerUnsupported},
                                    {7, PdfWarning::layerEntriesDropped}}),
              (std::vector<std::string>{"ocrFailed", "headerUnsupported", "layerEntriesDropped"}));
    EXPECT_TRUE(export_warning_texts({}).empty());
    // These strings leave the program as codes, so renaming one here means changing what callers
    // receive.
    const std::pair<PdfWarning, const char*> all[] = {
        {PdfWarning::headerUnsupported, "headerUnsupported"},
        {PdfWarning::footerUnsupported, "footerUnsupported"},
        {PdfWarning::watermarkUnsupported, "watermarkUnsupported"},
        {PdfWarning::ocrUnavailable, "ocrUnavailable"},
        {PdfWarning::ocrFailed, "ocrFailed"},
        {PdfWarning::layerEntriesDropped, "layerEntriesDropped"},
    };
    for (auto [kind, name] : all) EXPECT_EQ(export_warning_code(kind), name);
}

TEST(ImageExport, OnlyTheExactFormatNamesChooseJpegAndWebp) {
    // The match is exact: "JPEG" and "WebP" differ only in case, and "jpg" is the extension rather
    // than the setting, so each falls back to PNG, as an empty setting does.
    const std::pair<const char*, const char*> cases[] = {
        {"jpeg", "jpg"}, {"webp", "webp"}, {"png", "png"}, {"JPEG", "png"},
        {"jpg", "png"},  {"WebP", "png"},  {"", "png"},
    };
    for (auto [setting, extension] : cases)
        EXPECT_EQ(image_format_extension(image_export_format(setting)), extension) << setting;
}

TEST(ImageExport, LongImagesStartAnewBeforeTheLimits) {
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;  // width, height
        std::vector<std::size_t> group_sizes;
    };
    // Pairs of cases sit on both sides of each limit. Heights of 17,000 split and 16,383 join; two
    // pages of 4,000 by 8,000 hit 64,000,000 pixels exactly and join, while one more column makes
    // 64,016,000 and splits. A page of 20,000 rows is kept alone, and even a tiny page after it
    // starts a new image. In the last case 200 + 16,200 passes the row limit, and the new group
    // then counts from 16,200, leaving room for 100 more.
    const Case cases[] = {
        {{{1000, 10'000}, {1000, 7'000}}, {1, 1}},
        {{{1000, 8'000}, {1000, 8'383}}, {2}},
        {{{4000, 8'000}, {4000, 8'000}}, {2}},
        {{{4001, 8'000}, {4001, 8'000}}, {1, 1}},
        {{{1000, 20'000}}, {1}},
        {{{1000, 20'000}, {10, 10}}, {1, 1}},
        {{{10, 100}, {10, 100}, {10, 16'200}, {10, 100}}, {2, 2}},
    };
    for (const Case& c : cases) {
        DocumentManifest m;
        std::vector<std::uint32_t> selection;
        for (auto [w, h] : c.pages) {
            PageEntry page;
            page.width = w;
            page.height = h;
            // The index is taken before the page is added, so it names the page about to be
            // pushed.
            selection.push_back(std::uint32_t(m.pages.size()));
            m.pages.push_back(page);
        }
        std::vector<std::size_t> sizes;
        for (const auto& group : long_image_groups(m, selection)) sizes.push_back(group.size());
        EXPECT_EQ(sizes, c.group_sizes) << c.pages.size() << " pages";
    }
}

// Rows are packed without padding, so the stride is exactly four bytes per pixel.
image::Image solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        img.pixels.insert(img.pixels.end(), px.begin(), px.end());
    return img;
}

TEST(ImageExport, JoinedPagesAreCentredOnWhite) {
    // An opaque page sets the width of 201, a fully transparent one must leave the canvas white
    // although its colour bytes are black, and a half transparent one shows the blending.
    const image::Image pages[] = {solid(201, 2, {10, 20, 30, 255}), solid(100, 1, {0, 0, 0, 0}),
                                  solid(100, 1, {100, 0, 200, 128})};
    const image::Image joined = join_pages_vertically(pages);
    ASSERT_EQ(joined.width, 201u);
    ASSERT_EQ(joined.height, 4u);
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = joined.row(y) + x * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // The widest page starts at column 0, and opaque pixels are copied unchanged.
    EXPECT_EQ(px(0, 1), (std::array<int, 4>{10, 20, 30, 255}));
    EXPECT_EQ(px(50, 2), (std::array<int, 4>{255, 255, 255, 255}));
    // 101 pixels narrower: placed 50 from the left; alpha 128 blends over white.
    EXPECT_EQ(px(49, 3), (std::array<int, 4>{255, 255, 255, 255}));
    // At alpha 128 white contributes 127, and the colours 100, 0 and 200 add about 50.2, 0 and
    // 100.4, giving 177, 127 and 227. The result itself is opaque.
    EXPECT_EQ(px(50, 3), (std::array<int, 4>{177, 127, 227, 255}));
    // The page covers columns 50 to 149, so this is its last column and the next one is canvas
    // again.
    EXPECT_EQ(px(149, 3), (std::array<int, 4>{177, 127, 227, 255}));
    EXPECT_EQ(px(150, 3), (std::array<int, 4>{255, 255, 255, 255}));
    // No pages still give an image of one pixel, not an empty one.
    const image::Image none = join_pages_vertically({});
    EXPECT_EQ(none.width, 1u);
    EXPECT_EQ(none.height, 1u);
}

using ExportFixture = testing::ExportedDocument;

TEST(ImageExport, OneFilePerPageNumberedAndNeverOverAFile) {
    ExportFixture f(testing::Heights{{20, 30, 40}});
    ExportNameContext names;
    names.name_template = "Scan";
    names.default_stem = "stem";
    names.extension = "png";
    // This file takes the name the second page would get, which forces the export to find another.
    f.dir.write("out/Scan-002.jpg", "already here");
    const std::vector<std::uint32_t> all{0, 1, 2};
    auto outcome =
        run_image_export(f.job(), f.manifest, all, false, image::ImageFormat::jpeg, 90, names);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->warnings.empty());
    // The files end in .jpg although the context said "png", because the chosen format decides.
    // The taken name gets a further "-1", and the numbers of the other pages do not shift.
    EXPECT_EQ(f.files(f.out), (std::set<std::string>{"Scan-001.jpg", "Scan-002.jpg",
                                                     "Scan-002-1.jpg", "Scan-003.jpg"}));
    EXPECT_EQ(f.dir.read("out/Scan-002.jpg"), "already here");
    ASSERT_EQ(f.recorded.size(), 3u);
    // The history must get the name really used, not the one first asked for.
    EXPECT_EQ(f.recorded[1].first, f.out / "Scan-002-1.jpg");
    // Image exports pass no thumbnail to the record callback.
    EXPECT_FALSE(f.recorded[1].second);
    // Each value is the count of pages loaded before the call, so the total of 3 is not reported.
    EXPECT_EQ(f.progress, (std::vector<std::uint32_t>{0, 1, 2}));
    auto second = image_edit::check_image_input_file(f.out / "Scan-002-1.jpg");
    ASSERT_TRUE(second) << second.error();
    // Page two is 30 rows high, which shows that the renamed file holds the right page.
    EXPECT_EQ(second->height, 30u);
}

TEST(ImageExport, ALongImageStacksThePagesAndACancelKeepsTheFilesBefore) {
    ExportFixture f(testing::Heights{{20, 30}});
    ExportNameContext names;
    names.name_template = "Long";
    names.default_stem = "stem";
    // The selection is out of document order on purpose: pages are stacked as selected. Both fit
    // into one image, so the name gets no number.
    auto outcome = run_image_export(f.job(), f.manifest, std::vector<std::uint32_t>{1, 0}, true,
                                    image::ImageFormat::png, 90, names);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(f.files(f.out), (std::set<std::string>{"Long.png"}));
    auto joined = image_edit::check_image_input_file(f.out / "Long.png");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->height, 50u);
    // Row 0 belongs to the page of 30 rows, so row 30 is the first row of the other page.
    EXPECT_EQ(joined->row(0)[0], 120);  // the second page comes first
    EXPECT_EQ(joined->row(30)[0], 80);

    // Cancelled before the second file's first page: the first stays, no
    // temporary file stays, nothing enters the history.
    ExportFixture c(testing::Heights{{20, 30}});
    c.cancel_at = 1;
    auto cancelled = run_image_export(c.job(), c.manifest, std::vector<std::uint32_t>{0, 1}, false,
                                      image::ImageFormat::png, 90, names);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), (ReviewError{"cancelled", "cancelled"}));
    EXPECT_TRUE(cancelled.error().cancelled);
    // The name is numbered because two files were planned, even though only one was finished.
    EXPECT_EQ(c.files(c.out), (std::set<std::string>{"Long-001.png"}));
    // The first file exists but was not recorded, since recording starts only after all files are
    // done.
    EXPECT_TRUE(c.recorded.empty());
}

TEST(ImageExport, AMissingPageFailsWithItsDocumentErrorAndLeavesNoTemporaryFile) {
    ExportFixture f(testing::Heights{{20, 30}});
    // Index 1 is stored as p0002.png, so removing that file makes the only selected page fail to
    // load.
    fs::remove(f.manifest->folder / "p0002.png");
    ExportNameContext names;
    names.name_template = "X";
    auto outcome = run_image_export(f.job(), f.manifest, std::vector<std::uint32_t>{1}, false,
                                    image::ImageFormat::png, 90, names);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, "not_found");
    // The temporary file is created before the page is loaded, so an empty folder proves that it
    // was removed again.
    EXPECT_TRUE(f.files(f.out).empty());
}

TEST(ExportHistory, ASavedPdfGetsAThumbnailAndOtherFilesDoNot) {
    platform::testing::ScopedTempDir dir;
    std::vector<std::string> events;
    settings::HistoryServices services;
    // The history works in the same folder that the thumbnails are written to, and its events are
    // collected instead of reaching a window.
    services.data_folder = [&]() -> std::expected<fs::path, std::string> { return dir.path(); };
    services.emit = [&](std::string_view event, const json::Value&) -> settings::EmitResult {
        events.emplace_back(event);
        return {};
    };
    settings::History history(services);
    history.load_history();
    struct Case {
        const char* name;
        std::uint32_t width;
        std::optional<std::uint32_t> thumb_width;  // none: no thumbnail
    };
    // The extension is matched in any case and must be the last one, after a name: "x.pdf.bak" and
    // the bare ".pdf" get no thumbnail. The 240 pixel image is already at the limit and keeps its
    // size.
    const Case cases[] = {{"x.PDF", 480, 240},
                          {"y.pdf", 240, 240},
                          {"x.pdf.bak", 480, {}},
                          {".pdf", 480, {}},
                          {"z.png", 480, {}}};
    for (const Case& c : cases) {
        auto id = history_add_saved_document(history, dir.path(), dir.path() / c.name,
                                             solid(c.width, 100, {1, 2, 3, 255}));
        // An entry is made for each file, with or without a thumbnail.
        ASSERT_TRUE(id) << c.name;
        const auto thumb = document_thumbnail_path(dir.path(), *id);
        ASSERT_TRUE(thumb);
        if (!c.thumb_width) {
            EXPECT_FALSE(fs::exists(*thumb)) << c.name;
            continue;
        }
        auto image = image_edit::check_image_input_file(*thumb);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->width, *c.thumb_width) << c.name;
        // The sides shrink together: 480 by 100 becomes 240 by 50.
        EXPECT_EQ(image->height, 100u * *c.thumb_width / c.width) << c.name;
    }
    EXPECT_EQ(history.get_history().size(), 5u);
    // A path separator or dot is refused, and so is an id of 65 characters, one past the limit,
    // even though all of them are hexadecimal digits.
    EXPECT_FALSE(document_thumbnail_path(dir.path(), "../x"));
    EXPECT_FALSE(document_thumbnail_path(dir.path(), std::string(65, 'a')));
}

}  // namespace
}  // namespace quillex::document_review
