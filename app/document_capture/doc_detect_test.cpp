/*
 * Checks title reading, the black-frame test and target detection without a real display. The
 * first two run tables of cases against the plain functions, with patterns from the real
 * catalogue. The detection tests fill a fake window system through Desktop and call
 * detect_document_target, so picking, identifying and title reading run together. Order counts
 * there: windows added earlier lie nearer the front.
 */
#include "app/document_capture/doc_detect.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/fake_screen.hpp"

namespace quillex::document_capture {
namespace {

// Finds the entry's place in `apps` and returns the patterns at the same place in `app_patterns`.
// An unknown id fails the test but still returns a lasting empty list, so the reference stays
// valid.
const std::vector<TitlePattern>& patterns_of(std::string_view id) {
    const DocAppCatalog& catalog = doc_app_catalog();
    for (std::size_t i = 0; i < catalog.apps.size(); ++i)
        if (catalog.apps[i].id == id) return catalog.app_patterns[i];
    ADD_FAILURE() << "no entry " << id;
    static const std::vector<TitlePattern> none;
    return none;
}

TEST(FileNameFromTitle, ReadsTheNameByTheEntrysPatternsThenBySeparators) {
    struct Case {
        const char* app;  // nullptr: unknown application (no patterns, browser flag set)
        bool browser;
        std::string title;
        std::optional<std::string> file;
        DocFileKind kind;
    };
    // Each row holds one rule: the two long names stand on either side of the 255-character limit,
    // "what?.pdf" has a refused character, and "noext." ends in its dot. The double space before
    // "— Okular" leaves one space on the piece, which trimming removes.
    const Case cases[] = {
        {"acrobat", false, "report.pdf - Adobe Acrobat Reader", "report.pdf", DocFileKind::pdf},
        {"chrome", true, "Weekly notes - Google Chrome", std::nullopt, DocFileKind::none},
        {"chrome", true, "scan.pdf - Google Chrome", "scan.pdf", DocFileKind::pdf},
        {"windows-photos", false, "photo.jpg (1920\u00D71080) - Photos", "photo.jpg",
         DocFileKind::image},
        {"word", false, "*notes.docx - Word", "notes.docx", DocFileKind::office},
        {"sumatrapdf", false, "C:\\docs\\b.pdf - SumatraPDF", "b.pdf", DocFileKind::pdf},
        {nullptr, true, "budget.xlsx \u00B7 Viewer", "budget.xlsx", DocFileKind::office},
        {nullptr, true, std::string(252, 'a') + ".pdf", std::nullopt, DocFileKind::none},
        {nullptr, true, std::string(251, 'a') + ".pdf", std::string(251, 'a') + ".pdf",
         DocFileKind::pdf},
        {nullptr, true, "what?.pdf", std::nullopt, DocFileKind::none},
        {"firefox", true, "paper.pdf \u2014 Mozilla Firefox", "paper.pdf", DocFileKind::pdf},
        {"okular", false, "thesis.pdf  \u2014 Okular", "thesis.pdf", DocFileKind::pdf},
        {"zathura", false, "/home/ann/docs/manual.pdf", "manual.pdf", DocFileKind::pdf},
        {"evince", false, "slides.PDF", "slides.PDF", DocFileKind::pdf},
        {nullptr, true, "\u201Cquote.epub\u201D - Reader", "quote.epub", DocFileKind::ebook},
        {nullptr, true, "noext. - x", std::nullopt, DocFileKind::none},
    };
    for (const Case& c : cases) {
        // Stays empty for a null `app`, so only the separator pieces are tried.
        std::span<const TitlePattern> patterns;
        if (c.app) patterns = patterns_of(c.app);
        auto found = file_name_from_title(c.title, patterns, c.browser);
        // Must be an ASSERT: going on with a found name where none was expected would read the
        // empty `c.file` below.
        ASSERT_EQ(found.has_value(), c.file.has_value()) << c.title;
        if (found) {
            EXPECT_EQ(found->first, *c.file) << c.title;
            EXPECT_EQ(found->second, c.kind) << c.title;
        }
    }
}

TEST(LooksBlackedOut, NearlyUniformBlackFramesOnly) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t grey;
        int white_pixels;
        bool expected;
    };
    // Of 10,000 pixels, two white ones still count as black and three do not; an even grey of 8
    // passes and 9 fails. The empty frame is false because there is nothing to judge.
    const Case cases[] = {
        {100, 100, 0, 0, true},  {100, 100, 0, 1, true}, {100, 100, 0, 2, true},
        {100, 100, 0, 3, false}, {100, 100, 8, 0, true}, {100, 100, 9, 0, false},
        {0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Fills all four bytes of a pixel, alpha included, with the grey value.
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(c.w) * c.h * 4, c.grey);
        // Only red, green and blue are raised to 255; alpha keeps the fill value.
        for (int i = 0; i < c.white_pixels; ++i)
            for (int k = 0; k < 3; ++k) rgba[static_cast<std::size_t>(i) * 4 + k] = 255;
        EXPECT_EQ(looks_blacked_out(c.w, c.h, rgba), c.expected) << c.grey << " " << c.white_pixels;
    }
}

// A window list with one window per process; pids and paths set per test.
struct Desktop {
    platform::testing::FakeWindowSystem windows;
    // Fills every table of the fake that detection reads. The window is square, and the class
    // doubles as the application name.
    void add(std::uint32_t id, std::uint32_t pid, std::string exe, std::string klass,
             std::string title, double size = 800) {
        platform::DesktopWindow w;
        w.id = id;
        w.pid = pid;
        w.role = platform::WindowRole::normal;
        w.frame = platform::WindowFrame{10, 20, size, size};
        windows.windows[id] = w;
        windows.stacking.push_back(id);
        windows.titles[id] = title;
        // An empty `exe` adds no entry, so that process has no known path.
        if (!exe.empty()) windows.process_paths[pid] = exe;
        windows.window_classes[id] = klass;
        windows.app_names[id] = klass;
    }
};

TEST(DetectDocumentTarget, RecognisesByExecutableThenByClassAndSkipsNonTargets) {
    Desktop d;
    // The first three windows each fail a different test: the program's own process, a side of 20
    // pixels, and a shell panel. That makes window 4 the first that qualifies, although 5 and 6
    // would too.
    d.add(1, d.windows.own_pid, "/usr/bin/quillex", "quillex", "Quillex");
    d.add(2, 300, "/usr/bin/tiny", "Tiny", "tiny", 20);
    d.add(3, 301, "/usr/bin/xfce4-panel", "Xfce4-panel", "panel");
    d.add(4, 302, "/usr/bin/evince", "Evince", "report.pdf");
    // The executable name "reader" leaves the recognition to the class "okular".
    d.add(5, 303, "/opt/renamed/reader", "okular", "thesis.pdf \u2014 Okular");
    d.add(6, 304, "/usr/lib/firefox-esr/firefox-esr", "firefox-esr",
          "Kindle Cloud Reader \u2014 Mozilla Firefox");

    auto picked = detect_document_target(d.windows, std::nullopt);
    ASSERT_TRUE(picked.has_value()) << picked.error().message;
    const DocTarget& t = picked->target;
    EXPECT_EQ(t.window, 4u);
    EXPECT_EQ(t.app_id, "evince");
    EXPECT_EQ(t.exe_name, "evince");
    EXPECT_EQ(t.app_class, AppClass::pdfViewer);
    EXPECT_TRUE(t.paginated);
    EXPECT_EQ(t.file_name, "report.pdf");
    EXPECT_EQ(t.file_kind, DocFileKind::pdf);
    EXPECT_EQ(t.affinity, CaptureAffinity::none);
    EXPECT_EQ(picked->bounds.width, 800);

    auto by_class = detect_document_target(d.windows, 5u);
    ASSERT_TRUE(by_class.has_value());
    EXPECT_EQ(by_class->target.app_id, "okular");
    EXPECT_EQ(by_class->target.display_name, "Okular");
    EXPECT_EQ(by_class->target.file_name, "thesis.pdf");

    // A plain X11 viewer names no process; its class still counts.
    d.add(7, 0, "", "MuPDF", "notes.pdf - 2/9 (96 dpi)");
    // With pid 0 the class comes from the direct lookup, and the affinity stays unknown.
    auto no_process = detect_document_target(d.windows, 7u);
    ASSERT_TRUE(no_process.has_value());
    EXPECT_EQ(no_process->target.app_id, "mupdf");
    EXPECT_EQ(no_process->target.file_name, "notes.pdf");
    EXPECT_EQ(no_process->target.affinity, CaptureAffinity::unknown);

    // Asked for by id, since window 4 would win otherwise. The title matches a web reader's
    // pattern, which sets the DRM fields on a browser.
    auto reader = detect_document_target(d.windows, 6u);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->target.family, BrowserFamily::firefox);
    EXPECT_EQ(reader->target.web_reader, "kindle-web");
    EXPECT_TRUE(reader->target.drm_reader);
    EXPECT_FALSE(reader->target.file_name.has_value());
    ASSERT_TRUE(reader->target.drm_reason.has_value());

    // A named window that is not listed (it closed): the frontmost is picked.
    auto gone = detect_document_target(d.windows, 99u);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->target.window, 4u);
}

TEST(DetectDocumentTarget, UnknownApplicationsAndNoTarget) {
    Desktop d;
    d.add(7, 400, "/usr/local/bin/sheetview.exe", "", "budget.xlsx \u00B7 Viewer");
    // A blank application name must not be shown, so the display name falls back to the executable
    // without ".exe".
    d.windows.app_names[7] = std::string("  ");
    auto found = detect_document_target(d.windows, std::nullopt);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->target.app_class, AppClass::generic);
    EXPECT_FALSE(found->target.app_id.has_value());
    EXPECT_EQ(found->target.display_name, "sheetview");
    EXPECT_EQ(found->target.file_name, "budget.xlsx");

    // Without process information the window is unknown with affinity Unknown.
    Desktop bare;
    // Neither process nor class is known, yet "notes.odt" is still read from the title by its
    // separator.
    bare.add(8, 0, "", "", "notes.odt - Writer");
    auto unknown = detect_document_target(bare.windows, std::nullopt);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->target.affinity, CaptureAffinity::unknown);
    EXPECT_EQ(unknown->target.file_kind, DocFileKind::office);

    Desktop none;
    none.add(1, none.windows.own_pid, "/usr/bin/quillex", "quillex", "Quillex");
    // One pixel under the smallest side of 32.
    none.add(2, 300, "/usr/bin/tiny", "Tiny", "tiny", 31);
    none.add(3, 301, "/usr/bin/plasmashell", "plasmashell", "Desktop");
    auto nothing = detect_document_target(none.windows, std::nullopt);
    ASSERT_FALSE(nothing.has_value());
    // The message stays empty for no_target; only a failed window list brings one.
    EXPECT_EQ(nothing.error(), (DetectError{DetectFailure::no_target, {}}));
}

}  // namespace
}  // namespace quillex::document_capture
