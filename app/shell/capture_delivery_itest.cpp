// copy_image and save_image against the real clipboard and a real folder.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/capture/capture_session_test_host.hpp"
#include "app/document_review/export_files.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "platform/testing/tool_output.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/image.hpp"
#include "shared/image/limits.hpp"
#include "shared/ocr/testing/render_text.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds a uniform picture by filling all four channels, alpha included, with 200. The cast makes
// the byte count multiply as size_t rather than as 32-bit numbers; 3 x 2 gives 24 bytes. A failed
// encoding throws from value(), so no broken URL reaches a command.
std::string png_data_url(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 200);
    return std::string(runtime::kPngDataUrlPrefix) +
           image::base64_encode(image::encode_rgba_png(rgba, width, height).value());
}

using testing::run_with_main_loop;

// The commands act only on the open session whose id the call carries, so a test opens a session
// and then sends the same id.
class DeliveryDesktopTest : public testing::ShellTest {
  protected:
    // Runs once for the suite, so the tests share one GUI start.
    static void SetUpTestSuite() {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
    }
    // Puts the session into the app's own capture system, which is the one the command bodies look
    // in.
    void open_session(std::string id) {
        capture::testing::install(
            app_capture_system(*app_),
            capture::testing::test_session(std::move(id), capture::CaptureAction::region));
    }
    // Reads under the session mutex, since a delivery changes the session as it ends it. Only a
    // bool leaves the lock.
    bool session_open() {
        capture::CaptureSystem& system = app_capture_system(*app_);
        std::lock_guard lock(system.state.session_mutex);
        return system.state.session.has_value();
    }
    Call copy_call(std::string id, std::string url) {
        return Call::with_arguments("copy_image",
                                    testing::object({{"captureId", json::Value(std::move(id))},
                                                     {"draft", testing::empty_draft()},
                                                     {"dataUrl", json::Value(std::move(url))}}),
                                    "capture");
    }
};

TEST_F(DeliveryDesktopTest, CopyPutsThePngOnTheClipboardAndARefusedOneLeavesItAlone) {
    open_session("11");
    // Ending the session needs the main thread, so the main loop has to turn while the command
    // body waits for its result.
    const Answer copied = run_with_main_loop([&] {
        return find_command("copy_image")->body(*app_, copy_call("11", png_data_url(3, 2)));
    });
    ASSERT_EQ(copied.kind, Answer::Kind::json) << copied.data;
    EXPECT_FALSE(session_open());
    auto png = platform::clipboard_read_png();
    ASSERT_TRUE(png) << png.error().message();
    // The span only views the bytes held by `png`, which must stay alive until the decoding is
    // done.
    auto decoded = image::decode_png_within_limits(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);

    // Not a PNG data URL: the session stays open and the clipboard keeps its image.
    open_session("12");
    // Session 12 is open, so the refusal can only come from the image and not from the session
    // check. The JPEG prefix is enough for it.
    const Answer refused = run_with_main_loop([&] {
        return find_command("copy_image")
            ->body(*app_, copy_call("12", "data:image/jpeg;base64,AAAA"));
    });
    ASSERT_EQ(refused.kind, Answer::Kind::error_text);
    EXPECT_EQ(refused.data, "PNG image data is required");
    EXPECT_TRUE(session_open());
    auto still = platform::clipboard_read_png();
    ASSERT_TRUE(still);
    // Compares the raw bytes with the first read, so even the same picture encoded anew would
    // count as a change.
    EXPECT_EQ(*still, *png);
}

TEST_F(DeliveryDesktopTest, SaveWritesOnePngIntoTheChosenFolder) {
    const fs::path out = folder_.path() / "pictures";
    fs::create_directories(out);
    // With the destination set to `folder` the save goes straight to this directory. With `ask` it
    // would open a dialog that nobody answers here.
    app_->state().settings.update([&](settings::Settings& s) {
        s.save_directory = out.string();
        s.image_destination = settings::ImageDestination::folder;
    });
    open_session("21");
    const Call call =
        Call::with_arguments("save_image",
                             testing::object({{"captureId", json::Value("21")},
                                              {"draft", testing::empty_draft()},
                                              {"dataUrl", json::Value(png_data_url(4, 3))}}),
                             "capture");
    const Answer saved =
        run_with_main_loop([&] { return find_command("save_image")->body(*app_, call); });
    ASSERT_EQ(saved.kind, Answer::Kind::json) << saved.data;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out)) files.push_back(entry.path());
    // The folder started empty, so a count of one also shows that no temporary file stayed beside
    // the PNG.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".png");
    EXPECT_NE(saved.data.find(files[0].filename().string()), std::string::npos) << saved.data;
    EXPECT_FALSE(session_open());
}

using platform::testing::run_tool;

TEST_F(DeliveryDesktopTest, SaveAsPdfLandsInTheFolderWithTextAndAHistoryEntry) {
    const fs::path out = folder_.path() / "pictures";
    fs::create_directories(out);
    // The name template has no changing part: a region capture becomes "shot-region". That makes
    // the path predictable and lets the second save below collide with the first. The text layer
    // comes from OCR, as the input is only pixels.
    app_->state().settings.update([&](settings::Settings& s) {
        s.save_directory = out.string();
        s.image_destination = settings::ImageDestination::folder;
        s.image_name_template = "shot-{type}";
        s.document.pdf.text_layer = pdf::PdfTextLayer::ocr;
    });
    auto drawn = ocr::testing::render_text(480, 120, {{"Quillex invoice ready", 16, 72, 40}});
    ASSERT_TRUE(drawn) << drawn.error();
    const std::string url =
        std::string(runtime::kPngDataUrlPrefix) +
        image::base64_encode(image::encode_rgba_png(drawn->image.pixels, 480, 120).value());
    // Each call sends the same picture, and only the capture id differs.
    auto call = [&](std::string id) {
        return Call::with_arguments("save_capture_pdf",
                                    testing::object({{"captureId", json::Value(std::move(id))},
                                                     {"draft", testing::empty_draft()},
                                                     {"dataUrl", json::Value(url)}}),
                                    "capture");
    };
    open_session("31");
    const Answer saved = run_with_main_loop(
        [&] { return find_command("save_capture_pdf")->body(*app_, call("31")); });
    ASSERT_EQ(saved.kind, Answer::Kind::json) << saved.data;
    const fs::path path = out / "shot-region.pdf";
    // Matches the whole answer, so a warning from the text recognition would fail here too.
    EXPECT_EQ(saved.data, R"({"path":")" + path.string() + R"(","warnings":[]})");
    EXPECT_FALSE(session_open());

    EXPECT_NE(
        run_tool("qpdf", {"--check", path.string()}).find("No syntax or stream encoding errors"),
        std::string::npos);
    std::string text = run_tool("pdftotext", {path.string(), "-"});
    // Recognised letters may come back in either case, so the text is lowered first. The cast
    // matters because tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(text.find("invoice"), std::string::npos) << text;
    // A capture of 480 x 120 pixels at 96 pixels an inch, without margins.
    std::string info;
    // pdfinfo pads its columns with spaces. Runs are squeezed to one, so "Pages:    1" becomes
    // "Pages: 1" and the searches below can match.
    for (char c : run_tool("pdfinfo", {path.string()}))
        if (!(c == ' ' && !info.empty() && info.back() == ' ')) info.push_back(c);
    EXPECT_NE(info.find("Pages: 1\n"), std::string::npos) << info;
    // A point is 1/72 inch: 480 / 96 * 72 = 360 and 120 / 96 * 72 = 90.
    EXPECT_NE(info.find("Page size: 360 x 90 pts"), std::string::npos) << info;

    std::optional<std::string> recorded;
    for (const auto& entry : app_->state().history.get_history())
        if (entry.kind == "save" && entry.location == path.string()) recorded = entry.id;
    // The id is dereferenced below to find the thumbnail, so the test must stop here without one.
    ASSERT_TRUE(recorded);
    // The entry's thumbnail, where the history shows a saved document's:
    // the capture fitted into 240 pixels.
    const auto data_folder = app_->data_folder();
    ASSERT_TRUE(data_folder) << data_folder.error();
    const auto thumbnail_path = document_review::document_thumbnail_path(*data_folder, *recorded);
    ASSERT_TRUE(thumbnail_path);
    std::ifstream thumbnail_file(*thumbnail_path, std::ios::binary);
    // A missing file gives an empty string, which then fails to decode and prints the path.
    const std::string thumbnail_bytes{std::istreambuf_iterator<char>(thumbnail_file), {}};
    auto thumbnail =
        image::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(thumbnail_bytes.data()),
                                      thumbnail_bytes.size()),
                            image::Format::Png);
    ASSERT_TRUE(thumbnail) << thumbnail_path->string();
    // The longer side sets the scale: 240 / 480 = 0.5, so the height of 120 becomes 60.
    EXPECT_EQ(thumbnail->width, 240u);
    EXPECT_EQ(thumbnail->height, 60u);

    // A second capture of the same name goes beside the first; a capture
    // that is no longer open writes nothing.
    const Answer stale = run_with_main_loop(
        [&] { return find_command("save_capture_pdf")->body(*app_, call("31")); });
    // The first save ended session 31, so its id no longer matches an open capture.
    ASSERT_EQ(stale.kind, Answer::Kind::error_text);
    EXPECT_EQ(stale.data, "No screen has been captured yet");
    open_session("32");
    const Answer again = run_with_main_loop(
        [&] { return find_command("save_capture_pdf")->body(*app_, call("32")); });
    ASSERT_EQ(again.kind, Answer::Kind::json) << again.data;
    // The name is taken, so a number goes before the extension and the first file is kept.
    EXPECT_NE(again.data.find("shot-region-1.pdf"), std::string::npos) << again.data;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) ++files;
    // One file for each successful save; the refused call in between added none.
    EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace quillex::shell
