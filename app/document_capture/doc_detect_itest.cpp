#include <gtest/gtest.h>

// Before the X11 headers of the test window, whose Status macro would hide
// the JSON reader's type.
#include "app/document_capture/doc_detect.hpp"
// clang-format off
#include "app/capture/screen_grab_itest_support.hpp"
// clang-format on
#include "quillex/platform/windows.hpp"

namespace quillex::document_capture {
namespace {

using capture::itest::TestWindowProcess;

// The test window's executable is this test program, which the catalogue
// does not know, so the viewer is recognised by its X11 window class alone.
TEST(DocumentDetectionOnX, AWindowOfAViewersClassIsThatViewerWithTheFileFromItsTitle) {
    QUILLEX_REQUIRE_DISPLAY();
    TestWindowProcess::Options options;
    options.title = "manual.pdf \u2014 Okular";
    options.wm_class = "okular";
    options.width = 400;
    options.height = 300;
    TestWindowProcess window(options);
    ASSERT_TRUE(window.id()) << "the test window did not appear";

    auto named = detect_document_target(platform::system_windows(), *window.id());
    ASSERT_TRUE(named.has_value()) << named.error().message;
    EXPECT_EQ(named->target.window, *window.id());
    EXPECT_EQ(named->target.app_id, "okular");
    EXPECT_EQ(named->target.app_class, AppClass::pdfViewer);
    EXPECT_TRUE(named->target.paginated);
    EXPECT_EQ(named->target.file_name, "manual.pdf");
    EXPECT_EQ(named->target.exe_name, "quillex_document_capture_itests");
    EXPECT_EQ(named->target.affinity, CaptureAffinity::none);
    EXPECT_GE(named->bounds.width, 400);

    // Unnamed, the newest window is the frontmost target.
    auto front = detect_document_target(platform::system_windows(), std::nullopt);
    ASSERT_TRUE(front.has_value()) << front.error().message;
    EXPECT_EQ(front->target.window, *window.id());
}

}  // namespace
}  // namespace quillex::document_capture
