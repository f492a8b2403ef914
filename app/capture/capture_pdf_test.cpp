/*
 * Exercises PDF saving through a TestHost whose settings, dialog answer, recognizer and errors
 * each test arranges, while real files are written to a temporary folder. Most checks compare the
 * complete folder listing, so a leftover temporary file fails them as surely as a wrong name. The
 * fixture installs an open capture with id "5"; write() enters below the capture check, and
 * request() feeds the full task that may close that capture. Table-driven tests reuse one host, so
 * their loops reset whatever state the previous case left.
 */
#include "app/capture/capture_pdf.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/capture/capture_save.hpp"
#include "app/capture/capture_session_test_host.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;
using testing::install;
using testing::test_session;
using testing::TestHost;

// Gapless rows with every byte at 120. Scaling a uniform image leaves it uniform, which lets the
// thumbnail test compare pixels exactly by building another image of the expected size.
image::Image pixels_of(std::uint32_t width, std::uint32_t height) {
    image::Image out;
    out.width = width;
    out.height = height;
    out.stride = std::size_t{width} * 4;
    out.pixels.assign(out.stride * height, 120);
    return out;
}

// Sorted because directory iteration has no fixed order. Hidden names are listed too, so an
// abandoned temporary file shows up.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// host is declared before system, which refers to it and therefore must be constructed later and
// destroyed earlier.
class CapturePdfTest : public ::testing::Test {
  protected:
    TestHost host;
    CaptureSystem system{host};
    fs::path out() { return host.temp / "out"; }
    // With this template and the kind "region", the plain name is "cap-region.pdf"; the later
    // expectations build on it.
    void SetUp() override {
        host.current.image_name_template = "cap-{type}";
        host.current.image_destination = settings::ImageDestination::folder;
        install(system, test_session("5", CaptureAction::region));
    }
    // Calls the writer directly, without a quick access card or an origin, so no open capture is
    // needed or closed.
    std::expected<std::optional<CapturePdfResult>, std::string> write(bool ask = false,
                                                                      bool text_allowed = true) {
        return write_capture_pdf(host, CapturePdfInput{pixels_of(8, 6), "region", std::nullopt,
                                                       "capture", ask, text_allowed});
    }
    // The id "5" matches the installed session and any other id is stale. The decoder always
    // succeeds, and tests replace it to make decoding fail.
    CapturePdfRequest request(std::string id, std::optional<SaveTarget> target = std::nullopt) {
        return CapturePdfRequest{
            std::move(id),
            Draft{},
            [] { return std::expected<image::Image, std::string>(pixels_of(8, 6)); },
            target,
            std::nullopt,
            std::nullopt};
    }
};

TEST_F(CapturePdfTest, FolderDestinationWritesUnderTheTemplateNameAndRecordsIt) {
    // Title and domain vanish from the name while type, width and height are filled in, which
    // gives "cap-region-8x6".
    host.current.image_name_template = "{title}cap-{domain}{type}-{width}x{height}";
    auto saved = write();
    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_TRUE(saved->has_value());
    const fs::path path = out() / "cap-region-8x6.pdf";
    EXPECT_EQ((*saved)->path, path.string());
    EXPECT_TRUE((*saved)->warnings.empty());
    EXPECT_TRUE(read_all(path).starts_with("%PDF-"));
    // Exactly one name in the folder also proves that the temporary file did not stay beside the
    // PDF.
    EXPECT_EQ(names_in(out()), std::vector<std::string>{"cap-region-8x6.pdf"});
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_EQ(host.recorded,
              (std::vector<std::pair<std::string, std::string>>{{"save", path.string()}}));
    EXPECT_EQ(json::to_text(*saved), R"({"path":")" + path.string() + R"(","warnings":[]})");
}

// The longer side is brought down to 240 and the other follows: 1000 x 300 scales by 0.24 to 240 x
// 72. An image of 8 x 6 already fits and is not enlarged. The last case breaks the history and
// expects the save to succeed all the same.
TEST_F(CapturePdfTest, TheHistoryEntryKeepsTheCapturesThumbnail) {
    struct Case {
        std::uint32_t w, h, tw, th;
        bool history_fails;
    };
    for (const Case& c : {Case{1000, 300, 240, 72, false}, Case{300, 1000, 72, 240, false},
                          Case{8, 6, 8, 6, false}, Case{1000, 300, 0, 0, true}}) {
        // Thumbnails of the previous case would otherwise spoil the count of one below.
        host.kept_thumbnails.clear();
        host.history_error =
            c.history_fails ? std::optional<std::string>("history down") : std::nullopt;
        host.current.image_name_template = fmt::format("thumb-{}x{}", c.w, c.h);
        auto saved = write_capture_pdf(host, CapturePdfInput{pixels_of(c.w, c.h), "region",
                                                             std::nullopt, "capture", false, true});
        ASSERT_TRUE(saved.has_value() && saved->has_value()) << c.w << "x" << c.h;
        if (c.history_fails) {
            // No entry, so nothing to keep a thumbnail for.
            EXPECT_TRUE(host.kept_thumbnails.empty());
            continue;
        }
        ASSERT_EQ(host.kept_thumbnails.size(), 1u) << c.w << "x" << c.h;
        const auto& kept = host.kept_thumbnails[0];
        // Records are not cleared between cases, so the expected id grows with them: "1" for the
        // first save, "2" for the second.
        EXPECT_EQ(kept.id, std::to_string(host.recorded.size()));
        EXPECT_EQ(kept.path.string(), (*saved)->path);
        EXPECT_EQ(kept.thumbnail.width, c.tw);
        EXPECT_EQ(kept.thumbnail.height, c.th);
        EXPECT_EQ(kept.thumbnail.pixels, pixels_of(c.tw, c.th).pixels);
    }
}

// The taken name moves the new PDF on to "cap-region-1.pdf", and the old content must remain.
// Replacing is reserved for a file picked in the dialog.
TEST_F(CapturePdfTest, AnExistingFileIsNeverReplaced) {
    std::ofstream(out() / "cap-region.pdf") << "keep";
    auto saved = write();
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ((*saved)->path, (out() / "cap-region-1.pdf").string());
    EXPECT_EQ(read_all(out() / "cap-region.pdf"), "keep");
}

// Each case sets a destination and a dialog answer, then compares the folder afterwards. It covers
// typed names, a kept proposal, existing files, a link and a cancel.
TEST_F(CapturePdfTest, TheDialogNamesTheFile) {
    struct Case {
        const char* label;
        std::optional<fs::path> answer;  // relative to the out folder; none: cancelled
        settings::ImageDestination destination;
        bool ask;
        std::vector<std::string> files;  // in out() afterwards
        bool exists = false;             // the chosen file is there beforehand, holding "old"
    };
    // A new name ends in lower-case ".pdf" whatever was typed, so "typed" gives "typed.pdf" and
    // "x.PDF" gives "x.pdf". An existing "OLD.PDF" keeps its spelling because that very file is
    // replaced.
    const Case cases[] = {
        {"folder setting, asked anyway",
         "mine.pdf",
         settings::ImageDestination::folder,
         true,
         {"mine.pdf"}},
        {"ask setting", "typed", settings::ImageDestination::ask, false, {"typed.pdf"}},
        {"clipboard setting asks too",
         "x.PDF",
         settings::ImageDestination::clipboard,
         false,
         {"x.pdf"}},
        {"proposal kept",
         "cap-region.pdf",
         settings::ImageDestination::ask,
         false,
         {"cap-region.pdf"}},
        {"proposal without extension",
         "cap-region",
         settings::ImageDestination::ask,
         false,
         {"cap-region.pdf"}},
        {"existing pdf chosen: replaced",
         "old.pdf",
         settings::ImageDestination::ask,
         false,
         {"old.pdf"},
         true},
        {"existing pdf in upper case: replaced",
         "OLD.PDF",
         settings::ImageDestination::ask,
         false,
         {"OLD.PDF"},
         true},
        {"link to a pdf: kept",
         "link.pdf",
         settings::ImageDestination::ask,
         false,
         {"link-1.pdf", "link.pdf", "old.pdf"},
         true},
        {"cancelled", std::nullopt, settings::ImageDestination::ask, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An emptied folder keeps files of earlier cases from causing numbered names.
        fs::remove_all(out());
        fs::create_directories(out());
        if (c.exists) {
            // The link needs a real target. Its own name is taken and it is no plain file, so the
            // save is expected at "link-1.pdf" with link and target both untouched.
            if (*c.answer == "link.pdf") {
                std::ofstream(out() / "old.pdf") << "old";
                fs::create_symlink(out() / "old.pdf", out() / "link.pdf");
            } else {
                std::ofstream(out() / *c.answer) << "old";
            }
        }
        // Read before the save because the counter runs on across cases; only the difference means
        // anything.
        const std::uint64_t counter = *file_names::read_file_counter(*host.data_folder());
        host.dialogs.clear();
        host.current.image_destination = c.destination;
        // An empty optional stands for a cancelled dialog, not for a failing one.
        host.dialog_answer = c.answer ? std::optional(out() / *c.answer) : std::nullopt;
        auto saved = write(c.ask);
        ASSERT_TRUE(saved.has_value()) << saved.error();
        ASSERT_EQ(host.dialogs.size(), 1u);
        EXPECT_EQ(host.dialogs[0].proposed_name, "cap-region.pdf");
        EXPECT_EQ(host.dialogs[0].filter_name, "PDF");
        EXPECT_EQ(host.dialogs[0].extension, "pdf");
        EXPECT_EQ(saved->has_value(), c.answer.has_value());
        EXPECT_EQ(names_in(out()), c.files);
        if (c.exists) {
            // An existing PDF chosen in the dialog is replaced; a link is not
            // a PDF file to replace, and what it points at stays.
            const bool replaced = *c.answer != "link.pdf";
            // Compares two truths: the file still reads "old" exactly when it was not replaced.
            // For the link, the file looked at is its target.
            EXPECT_EQ(read_all(out() / (replaced ? *c.answer : fs::path("old.pdf"))) == "old",
                      !replaced);
            if (replaced) {
                EXPECT_EQ((*saved)->path, (out() / *c.answer).string());
            }
        }
        // A completed save moves the counter by exactly one, whether the name was typed, proposed
        // or that of a replaced file.
        if (c.answer) {
            EXPECT_EQ(*file_names::read_file_counter(*host.data_folder()), counter + 1);
        }
    }
}

// The presenter hands out callbacks that write to a log, so the test sees both that they ran and
// in which order: sound first, then card.
TEST_F(CapturePdfTest, ASavedCaptureGetsItsSoundAndCardButTheEditorsDoesNot) {
    std::vector<std::string> log;
    ResultPresenter presenter;
    presenter.saved = [&log](const QuickAccessRequest&) {
        settings::CaptureFollowUps follow_ups;
        follow_ups.play_capture_sound = [&log](const fs::path& saved) {
            log.push_back("sound " + saved.filename().string());
            return true;
        };
        follow_ups.present_quick_access = [&log](const fs::path& saved,
                                                 const std::optional<std::string>& entry) {
            log.push_back("card " + saved.filename().string() + " " + entry.value_or("-"));
        };
        return follow_ups;
    };
    host.presenter = std::move(presenter);
    for (const bool from_capture : {true, false}) {
        SCOPED_TRACE(from_capture ? "capture" : "editor");
        log.clear();
        // Starting from no records makes the new history entry number 1, the id expected at the
        // end of the card's log line.
        host.recorded.clear();
        std::optional<CaptureQuickAccess> access;
        // An empty access is what marks a save from the editor, and it must leave the log empty
        // although the presenter is installed.
        if (from_capture) access = CaptureQuickAccess{};
        auto saved = write_capture_pdf(
            host, CapturePdfInput{pixels_of(8, 6), from_capture ? "region" : "edit",
                                  std::move(access), "capture", false, true});
        ASSERT_TRUE(saved.has_value() && saved->has_value());
        const std::string name = fs::path((*saved)->path).filename().string();
        if (from_capture) {
            EXPECT_EQ(log, (std::vector<std::string>{"sound " + name, "card " + name + " 1"}));
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

// Breaks the save at different stages: options, output folder, temporary file, counter, chosen
// path and dialog. After each one neither folder may hold a file and the history must be empty.
TEST_F(CapturePdfTest, FailuresLeaveNoFileBehind) {
    const fs::path blocked = host.temp / "blocked";
    // Mode 0555 forbids creating files but still allows listing, which the check at the end of
    // each turn relies on.
    fs::create_directories(blocked);
    ::chmod(blocked.c_str(), 0555);
    // Permission bits do not stop root; /proc refuses new files to everyone.
    const fs::path unwritable = ::geteuid() == 0 ? fs::path("/proc/self") : blocked;
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string error_start;
    };
    // The lambdas run inside the loop after the reset, so each one breaks a single thing on an
    // otherwise working host. For the counter, the data folder's path points at a regular file,
    // under which nothing can be created.
    const Case cases[] = {
        {"options out of range", [&] { host.current.document.pdf.margin_mm = -1; },
         "PDF options are out of range."},
        {"output folder missing", [&] { host.output_error = "no such folder"; }, "no such folder"},
        {"folder refuses writes", [&] { host.output_path = unwritable; }, ""},
        {"counter cannot be kept",
         [&] {
             host.data_path = host.temp / "data-file";
             std::ofstream(host.data_path) << "x";
         },
         ""},
        {"relative chosen path",
         [&] {
             host.current.image_destination = settings::ImageDestination::ask;
             host.dialog_answer = std::optional(fs::path("mine.pdf"));
         },
         std::string(kNeedsParentFolder)},
        {"dialog fails",
         [&] {
             host.current.image_destination = settings::ImageDestination::ask;
             host.dialog_answer = std::unexpected(std::string("channel closed"));
         },
         "channel closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestHost fresh;  // each case starts from the same host
        // The fresh host supplies default settings only. Paths, the output error and the records
        // belong to the shared host and are reset one by one below.
        host.current = fresh.current;
        host.current.image_name_template = "cap-{type}";
        host.current.image_destination = settings::ImageDestination::folder;
        host.output_error.reset();
        host.output_path = out();
        host.data_path = host.temp / "data";
        host.recorded.clear();
        c.arrange();
        auto saved = write();
        ASSERT_FALSE(saved.has_value());
        EXPECT_TRUE(saved.error().starts_with(c.error_start)) << saved.error();
        EXPECT_FALSE(saved.error().empty());
        // Checked after every failure, including those that strike once the temporary file exists.
        EXPECT_TRUE(names_in(out()).empty());
        EXPECT_TRUE(names_in(blocked).empty());
        EXPECT_TRUE(host.recorded.empty());
    }
    ::chmod(blocked.c_str(), 0755);
}

TEST_F(CapturePdfTest, TextLayerFollowsTheOptionsAndTheCaller) {
    struct Case {
        pdf::PdfTextLayer layer;
        bool with_recognizer;
        bool text_allowed;
        std::vector<std::string> warnings;
        int recognitions;
    };
    // Asking for OCR without a recognizer still saves, with a warning. When the caller forbids
    // text, the recognizer is not called and no warning appears, since the layer is switched off
    // before writing.
    const Case cases[] = {
        {pdf::PdfTextLayer::ocr, true, true, {}, 1},
        {pdf::PdfTextLayer::ocr, false, true, {"ocrFailed"}, 0},
        {pdf::PdfTextLayer::ocr, true, false, {}, 0},
        {pdf::PdfTextLayer::auto_layer, true, true, {}, 0},
    };
    for (const auto& c : cases) {
        int recognitions = 0;
        host.current.document.pdf.text_layer = c.layer;
        // The recognizer refers to a counter that lives for one turn, so the old one must be
        // dropped before the next write.
        host.recognizer = {};
        if (c.with_recognizer)
            host.recognizer = [&recognitions](const image::Image& image)
                -> std::expected<std::vector<pdf::OcrLine>, std::string> {
                ++recognitions;
                EXPECT_EQ(image.width, 8u);
                return std::vector<pdf::OcrLine>{{"hello", 0, 0, 8, 6}};
            };
        auto saved = write(false, c.text_allowed);
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ((*saved)->warnings, c.warnings);
        EXPECT_EQ(recognitions, c.recognitions);
    }
}

// The steps share one session and one folder, so their order matters: a stale id, a failed decode,
// a save with a warning and a cancel must each leave capture "5" open for the next step. The clean
// save comes last because it closes the capture.
TEST_F(CapturePdfTest, TaskChecksTheCaptureAndClosesItOnlyAfterACleanSave) {
    auto stale = save_capture_pdf_task(system, request("4"));
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error(), i18n::interface_text(kNoCaptureYet));
    EXPECT_TRUE(names_in(out()).empty());

    CapturePdfRequest undecodable = request("5");
    undecodable.decode = [] {
        return std::expected<image::Image, std::string>(
            std::unexpected("PNG image data is required"));
    };
    auto bad = save_capture_pdf_task(system, std::move(undecodable));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "PNG image data is required");
    EXPECT_TRUE(system.state.session.has_value());

    // A warning keeps the capture open so that its window can show it.
    host.current.document.pdf.text_layer = pdf::PdfTextLayer::ocr;
    // No recognizer is installed, so the OCR layer yields a warning. The PDF is written
    // nevertheless and takes the name "cap-region.pdf".
    auto warned = save_capture_pdf_task(system, request("5"));
    ASSERT_TRUE(warned.has_value()) << warned.error();
    EXPECT_EQ((*warned)->warnings, std::vector<std::string>{"ocrFailed"});
    EXPECT_TRUE(system.state.session.has_value());

    // The target "ask" shows the dialog although the setting says folder;
    // cancelling keeps the capture.
    host.current.document.pdf.text_layer = pdf::PdfTextLayer::none;
    // An answer that holds no path: the dialog worked and the user cancelled.
    host.dialog_answer = std::optional<fs::path>();
    auto cancelled = save_capture_pdf_task(system, request("5", SaveTarget::ask));
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
    EXPECT_FALSE(cancelled->has_value());
    EXPECT_EQ(host.dialogs.size(), 1u);
    EXPECT_TRUE(system.state.session.has_value());

    auto clean = save_capture_pdf_task(system, request("5"));
    ASSERT_TRUE(clean.has_value()) << clean.error();
    // The number 1 comes from the earlier save with a warning, whose file still holds the plain
    // name.
    EXPECT_EQ((*clean)->path, (out() / "cap-region-1.pdf").string());
    EXPECT_FALSE(system.state.session.has_value());
}

TEST(ExportWarningTexts, OneNamePerEntryInOrder) {
    using W = pdf::PdfWarning;
    // The paired numbers are deliberately not ascending, starting with 2 before 1, so a result
    // sorted by them would not match.
    const std::vector<std::pair<std::uint32_t, W>> warnings = {
        {2, W::ocrFailed},         {1, W::headerUnsupported},
        {1, W::footerUnsupported}, {1, W::watermarkUnsupported},
        {1, W::ocrUnavailable},    {3, W::layerEntriesDropped}};
    EXPECT_EQ(export_warning_texts(warnings),
              (std::vector<std::string>{"ocrFailed", "headerUnsupported", "footerUnsupported",
                                        "watermarkUnsupported", "ocrUnavailable",
                                        "layerEntriesDropped"}));
    EXPECT_TRUE(export_warning_texts({}).empty());
}

}  // namespace
}  // namespace quillex::capture
