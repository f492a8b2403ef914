#include "app/capture/capture_actions.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/capture/capture_recovery.hpp"
#include "app/capture/capture_session_test_host.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

using testing::install;
using testing::test_session;
using testing::TestHost;

std::string png_text(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 90);
    auto png = image::encode_rgba_png(rgba, width, height).value();
    return {png.begin(), png.end()};
}

std::string message(std::string_view action, std::string_view id, std::string_view image,
                    std::string_view extra = "") {
    std::string header =
        R"({"action":")" + std::string(action) + R"(","captureId":")" + std::string(id) +
        R"(","draft":{"selection":[0,0,2,2],"annotations":["a"],"cursorOn":false},"flattenedLength":)" +
        std::to_string(image.size()) + std::string(extra) + "}";
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out + header + std::string(image);
}

class CaptureActionsTest : public ::testing::Test {
  protected:
    TestHost host;
    CaptureSystem system{host};
    std::string png = png_text(2, 2);
    void SetUp() override { install(system, test_session("5", CaptureAction::region)); }

    std::expected<json::Value, std::string> run(std::string_view body,
                                                std::string_view caller = "capture") {
        return perform_capture_export(system, caller, body, false);
    }
};

TEST_F(CaptureActionsTest, RefusalsComeInTheirOrderAndChangeNothing) {
    struct Case {
        std::string caller;
        std::string body;
        std::string_view error;
    };
    const Case cases[] = {
        {"main", message("copy", "5", png), kCaptureWindowNotReady},
        {"capture", message("Copy", "5", png), kUnsupportedExport},
        {"capture", message("pin", "5", png), kInvalidSelection},
        {"capture", message("upload", "5", png, R"(,"destinationId":"d1")"), kUploadTargetMissing},
        {"capture", message("pin", "5", png, R"(,"region":[0,0,1,1])"), kNotAvailable},
        {"capture", message("upload", "5", png, R"(,"destinationId":"d1","confirmedTarget":"d1")"),
         kNotAvailable},
        {"capture", message("savePdf", "6", png), kNoCaptureYet},
        {"capture", message("copy", "4", png), kNoCaptureYet},
        {"capture", message("save", "6", png), kNoCaptureYet},
        {"capture", message("copy", "5", png).substr(0, 30), kInvalidBinary},
    };
    for (const auto& c : cases) {
        auto result = run(c.body, c.caller);
        ASSERT_FALSE(result.has_value()) << c.body;
        EXPECT_EQ(result.error(), c.error) << c.body;
    }
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(host.clipboard.empty());
    EXPECT_TRUE(host.recorded.empty());
    EXPECT_EQ(perform_capture_export(system, "capture", "{}", true).error(), kInvalidImageData);
}

TEST_F(CaptureActionsTest, CopyPutsTheImageOnTheClipboardAndEndsTheSession) {
    auto result = run(message("copy", "5", png));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(json::write_compact(*result), R"("copied")");
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0].width, 2u);
    EXPECT_FALSE(system.state.session.has_value());
    // The draft went with the session into the recovery store.
    ASSERT_TRUE(system.state.recovery.has_value());
    EXPECT_EQ(system.state.recovery->session.draft->annotations,
              std::vector<json::Value>{json::Value("a")});
    // A second export of the same capture finds it gone.
    EXPECT_EQ(run(message("copy", "5", png)).error(), kNoCaptureYet);
}

TEST_F(CaptureActionsTest, CopyAndSaveNameTheWindowTheSelectionShows) {
    // The message's selection is [0,0,2,2].
    for (const char* action : {"copy", "save", "savePdf"}) {
        CaptureSession session = test_session("7", CaptureAction::region);
        session.window_sources = {{{0, 0, 2, 2}, "Terminal", "~/src - Terminal"}};
        install(system, std::move(session));
        host.origins.clear();
        auto result = run(message(action, "7", png));
        ASSERT_TRUE(result.has_value()) << action << ": " << result.error();
        ASSERT_EQ(host.origins.size(), 1u) << action;
        EXPECT_EQ(host.origins[0], (SourceWindowName{"Terminal", "~/src - Terminal"})) << action;
    }
    // Without a window there, nothing is named.
    install(system, test_session("8", CaptureAction::region));
    host.origins.clear();
    ASSERT_TRUE(run(message("copy", "8", png)).has_value());
    ASSERT_EQ(host.origins.size(), 1u);
    EXPECT_FALSE(host.origins[0].has_value());
}

TEST_F(CaptureActionsTest, CopyOfAnUndecodableImageKeepsTheSession) {
    auto result = run(message("copy", "5", "not a png"));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(host.clipboard.empty());
}

TEST_F(CaptureActionsTest, SaveWritesTheFileAddsHistoryAndEndsTheSession) {
    host.current.image_name_template = "cap-{type}";
    auto result = run(message("save", "5", png));
    ASSERT_TRUE(result.has_value()) << result.error();
    const std::string path = (host.temp / "out" / "cap-region.png").string();
    EXPECT_EQ(json::write_compact(*result),
              json::write_compact(json::Value(json::Object{{"saved", json::Value(path)}})));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(host.recorded, (std::vector<std::pair<std::string, std::string>>{{"save", path}}));
    EXPECT_FALSE(system.state.session.has_value());
}

TEST_F(CaptureActionsTest, SavePdfAnswersThePdfAndEndsTheSession) {
    host.current.image_name_template = "cap-{type}";
    auto result = run(message("savePdf", "5", png));
    ASSERT_TRUE(result.has_value()) << result.error();
    const std::string path = (host.temp / "out" / "cap-region.pdf").string();
    EXPECT_EQ(json::write_compact(*result),
              R"({"savedPdf":{"path":")" + path + R"(","warnings":[]}})");
    EXPECT_EQ(host.recorded, (std::vector<std::pair<std::string, std::string>>{{"save", path}}));
    EXPECT_FALSE(system.state.session.has_value());
    // An image that is not a PNG keeps the capture open.
    install(system, test_session("6", CaptureAction::region));
    auto refused = run(message("savePdf", "6", "not a png"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(system.state.session.has_value());
}

TEST_F(CaptureActionsTest, EditableDataGoesWithTheHistoryEntry) {
    auto result = run(
        message("copy", "5", png + "SRC", R"(,"annotations":[{"tool":"pen"}],"sourceLength":3)"));
    ASSERT_FALSE(result.has_value());  // the three source bytes it promises never come
    result = run(message("copy", "5", png,
                         R"(,"annotations":[{"tool":"pen"}],"sourceSameAsFlattened":true)"));
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(host.recorded.size(), 1u);
    EXPECT_EQ(host.recorded[0].first, "copy");
    ASSERT_TRUE(host.editables[0].has_value());
    EXPECT_EQ(host.editables[0]->image, std::vector<std::uint8_t>(png.begin(), png.end()));
    EXPECT_EQ(json::write_compact(host.editables[0]->annotations), R"([{"tool":"pen"}])");
}

TEST_F(CaptureActionsTest, CancelledSaveAnswersNullAndKeepsTheCaptureOpen) {
    auto result = run(message("save", "5", png, R"(,"target":"ask")"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(json::write_compact(*result), R"({"saved":null})");
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(host.recorded.empty());
}

TEST_F(CaptureActionsTest, SaveThatCannotCloseTheOverlayStillReportsTheFile) {
    host.hide_error = "hide refused";
    auto result = run(message("save", "5", png));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_NE(json::write_compact(*result), R"({"saved":null})");
    auto errors = host.events_named("capture-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload, json::Value("hide refused"));
    EXPECT_EQ(host.diagnostics.size(), 1u);
}

TEST_F(CaptureActionsTest, SelectionOnlySessionsHaveNoScreenshotToExport) {
    CaptureSession s = test_session("8", CaptureAction::region);
    s.selection_only = true;
    install(system, s);
    EXPECT_EQ(run(message("copy", "8", png)).error(), kNoCaptureYet);
}

TEST_F(CaptureActionsTest, QuickAccessAnchorsOnTheNearestMonitor) {
    CaptureSession s = test_session("9", CaptureAction::region, 300, 100);
    s.monitors = {{0, 0, 100, 100}, {200, 0, 100, 100}};
    s.map_origin_x = -100;
    install(system, s);
    struct Case {
        std::optional<std::vector<double>> center;
        double x;
    };
    const Case cases[] = {
        {std::nullopt, -50},                     // the middle lies as near to both: the first wins
        {std::vector<double>{260, 50}, 150},     // inside the second monitor
        {std::vector<double>{5000, -900}, 150},  // far away, nearest is the second
        {std::vector<double>{std::nan(""), 1}, -50},
    };
    for (const auto& c : cases) {
        auto access = quick_access_request_for_capture(system, "9", c.center, std::nullopt);
        ASSERT_TRUE(access.has_value());
        EXPECT_EQ(access->request.anchor_x, c.x);
        EXPECT_EQ(access->request.anchor_y, 50);
    }
}

TEST_F(CaptureActionsTest, AutomaticOnlyForTheAutomaticActions) {
    struct Case {
        const char* action;
        std::optional<bool> automatic;
        bool expected;
        const char* type;
    };
    const Case cases[] = {{"region", true, false, "region"},
                          {"repeatArea", true, false, "region"},
                          {"activeWindow", true, true, "fullscreen"},
                          {"fullscreenSave", std::nullopt, false, "fullscreen"},
                          {"fullscreenSave", true, true, "fullscreen"}};
    for (const auto& c : cases) {
        install(system, test_session("10", capture_action_from_name(c.action).value()));
        auto access = quick_access_request_for_capture(system, "10", std::nullopt, c.automatic);
        ASSERT_TRUE(access.has_value());
        EXPECT_EQ(access->request.automatic, c.expected) << c.action;
        EXPECT_EQ(access->capture_type, c.type) << c.action;
        // The default "automatic" show setting follows the flag.
        EXPECT_EQ(access->request.show, c.expected) << c.action;
    }
}

}  // namespace
}  // namespace quillex::capture
