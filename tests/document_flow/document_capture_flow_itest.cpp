// `quillex-cli document capture` against the real app: the frontmost window,
// a browser of the catalogue, gets the document chooser, and a second
// request replaces the first chooser window with its own.
#include <gtest/gtest.h>

#include <map>

#include "platform/testing/waiting.hpp"
#include "quillex/platform/windows.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_flow.hpp"

// Xlib's macros must come after the other headers.
#include "app/capture/screen_grab_itest_support.hpp"

namespace quillex::testing {
namespace {

using namespace std::chrono_literals;

// The windows titled as the chooser window is ("Capture document").
std::vector<std::uint32_t> chooser_windows() {
    std::vector<std::uint32_t> out;
    auto& windows = platform::system_windows();
    auto listed = windows.capturable_windows();
    if (!listed) return out;
    for (const platform::DesktopWindow& w : *listed) {
        auto title = windows.title(w.id);
        if (title && *title == "Capture document") out.push_back(w.id);
    }
    return out;
}

using DocumentCaptureFlow = CliFlow;

TEST_F(DocumentCaptureFlow, TheFrontmostWindowGetsTheDocumentChooser) {
    capture::itest::TestWindowProcess::Options options;
    options.title = "Notes - Mozilla Firefox";
    options.wm_class = "firefox";
    capture::itest::TestWindowProcess browser(options);
    ASSERT_TRUE(browser.id()) << "the test window did not appear";
    auto& windows = platform::system_windows();
    ASSERT_TRUE(windows.restore(*browser.id()));

    const json::Value first = answer({"document", "capture"});
    EXPECT_EQ(json::write_compact(first), R"({"started":true})");
    std::vector<std::uint32_t> shown;
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            shown = chooser_windows();
            return shown.size() == 1;
        },
        30s))
        << shown.size();
    const std::uint32_t replaced = shown.front();

    const json::Value second = answer({"document", "capture"});
    EXPECT_EQ(json::write_compact(second), R"({"started":true})");
    // One chooser window is left: the second request's.
    EXPECT_TRUE(platform::testing::wait_until(
        [&] {
            shown = chooser_windows();
            return shown.size() == 1 && shown.front() != replaced;
        },
        30s))
        << shown.size();
}

}  // namespace
}  // namespace quillex::testing
