// A web-page job written by the bridge's own job writer and handed to the
// real app the way quillex-bridge hands it over: the app answers with the
// new document's id, its pages hold the tiles' pixels, and the review
// window opens for it.
#include <gtest/gtest.h>

#include "app/document/document_manifest.hpp"
#include "bridge/hand_off.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/environment.hpp"
#include "shared/image/image.hpp"
#include "tests/flow_support/bridge_job_testing.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Xlib's macros clash with the project's names: its headers come last.
#include "tests/desktop_flow/running_app.hpp"

namespace quillex::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using document_capture::testing::BridgeJob;
using document_capture::testing::read_page;
using document_capture::testing::rows_pattern;

class DocumentJobFlow : public cli_testing::CliAppTest {};

TEST_F(DocumentJobFlow, ABridgeJobBecomesADocumentShownForReview) {
    const fs::path root = dir.path();
    fs::create_directories(data_folder());
    BridgeJob job(data_folder());
    // Two tiles of a page 120 css px wide and 200 high at device pixel ratio 1.
    job.section(1, {120, 100}, {120, 200});
    job.tile(rows_pattern(120, 100, 0), 0, 0, 120, 100);
    job.tile(rows_pattern(120, 100, 100), 0, 100, 120, 100);
    job.commit();
    ASSERT_TRUE(job.committed);

    // The bridge looks for the app in the same folders the app uses.
    bridge::HandOffOptions options;
    options.environment = platform::fixed_environment({{"XDG_DATA_HOME", (root / "data").string()},
                                                       {"XDG_RUNTIME_DIR", (root / "run").string()},
                                                       {"HOME", (root / "home").string()}});
    auto handed = bridge::hand_off_job(std::move(*job.committed), data_folder(),
                                       fs::path(QUILLEX_PROGRAM_DIR "/quillex"), 120s, options);
    ASSERT_TRUE(handed) << handed.error().message;

    // The answer was {"documentId", "state": "accepted"}; its id names the document.
    auto manifest = document::load_document_manifest(data_folder() / "documents", *handed);
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->title, "Page 0");
    ASSERT_EQ(manifest->pages.size(), 1u);
    const image::Image page =
        read_page(data_folder() / "documents" / *handed / manifest->pages[0].file);
    const image::Image whole = rows_pattern(120, 200, 0);
    ASSERT_EQ(page.width, 120u);
    ASSERT_EQ(page.height, 200u);
    EXPECT_TRUE(page.pixels == whole.pixels);

    // The review route opens the review window (1120×780) for the document.
    const auto pid = app_pid();
    ASSERT_TRUE(pid);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(platform::testing::wait_until(
        [&] {
            for (const Rect& shown : shown_windows_of(display, *pid))
                if (shown.width == 1120 && shown.height == 780) return true;
            return false;
        },
        60s))
        << shown_windows_of(display, *pid).size() << " windows shown";
    XCloseDisplay(display);
}

}  // namespace
}  // namespace quillex::testing
