// A browser job's output action in an app on the test's desktop.
#include <gtest/gtest.h>

#include "app/document/document_spool.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/shell/document_capture_link.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/image.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

class JobOutputDesktopTest : public testing::ShellTest {
  protected:
    // The GUI is set up once for the suite, before a test runs the main loop or touches the
    // clipboard.
    static void SetUpTestSuite() {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
    }
};

// The copy action of a browser job: the first page on the clipboard, a
// "copy" entry in the history, and the document folder gone after.
TEST_F(JobOutputDesktopTest, AJobsCopyActionPutsItsPageOnTheClipboard) {
    auto documents = document_review::documents_dir(review_app(*app_));
    ASSERT_TRUE(documents) << documents.error().message;
    auto spool = document::create_document_spool(*documents, document::DocumentSource::browser,
                                                 {"Page", std::nullopt, std::nullopt});
    ASSERT_TRUE(spool) << spool.error().message;
    image::Image page;
    page.width = 30;
    page.height = 20;
    // 30 pixels of 4 bytes make a row of 120 bytes, with no padding, so the buffer holds 120 * 20
    // = 2400 bytes.
    page.stride = 120;
    page.pixels.resize(120 * 20);
    // The fourth byte of each pixel is 255 and the others count up by 7, wrapping at 256: byte 37
    // is 259 - 256 = 3. A row starts 840 further on, which is 72 after wrapping, so neighbouring
    // rows differ and a shifted row would show in the comparison.
    for (std::size_t i = 0; i < page.pixels.size(); ++i)
        page.pixels[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 7);
    ASSERT_TRUE(document::spool_push_page(*spool, page, 96, std::nullopt, false));
    auto manifest = document::spool_finish(std::move(*spool));
    ASSERT_TRUE(manifest) << manifest.error().message;

    document_capture::ImportedJob job{*manifest, {}, {}};
    job.output.action = document_capture::OutputAction::copy;
    testing::run_with_main_loop([&] {
        document_capture::run_job_output(job_output_port(*app_), job);
        return true;
    });
    {
        // Nothing failed: no failed session was shown.
        document_review::ReviewState& state = review_app(*app_).review_state();
        // The port's `show_failed` would have added a session here. The copy action should open
        // none, so each one found is reported with its message.
        std::lock_guard hold(state.sessions_lock);
        for (const auto& [id, session] : state.sessions)
            ADD_FAILURE() << "failed: " << (session.error ? session.error->message : "");
    }
    EXPECT_FALSE(fs::exists(*documents / manifest->id));
    const auto history = app_->state().history.get_history();
    // Stops the test on a wrong count, because the next line reads the first entry.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].kind, "copy");
    // On X11 the clipboard's owner hands over its content on request. The owner here is this same
    // program, so its main loop has to run during the read.
    auto png = testing::run_with_main_loop([] { return platform::clipboard_read_png(); });
    ASSERT_TRUE(png);
    auto copied = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()),
        image::Format::Png);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->width, 30u);
    EXPECT_EQ(copied->height, 20u);
    // Equal vectors also have equal length, so the decoded rows must be 120 bytes as well.
    EXPECT_TRUE(copied->pixels == page.pixels);
}

}  // namespace
}  // namespace quillex::shell
