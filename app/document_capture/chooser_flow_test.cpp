#include "app/document_capture/chooser_flow.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;

DocTarget app_target(AppClass app_class, std::uint32_t window) {
    DocTarget t;
    t.display_name = "App";
    t.title = "Doc - App";
    t.exe_name = "app";
    t.app_class = app_class;
    t.window = window;
    return t;
}

struct FakeShell {
    platform::testing::ScopedTempDir dir;
    std::vector<std::string> log;
    std::optional<DetectedTarget> target;
    std::string detect_error = "NO_TARGET";
    TargetVisibility visibility = TargetVisibility::visible;

    ChooserPort port() {
        ChooserPort p;
        p.routes.texts = {"failed", "nothing", "Image", "protected", "drm", "companion", "black"};
        p.routes.emit_refused = [this](std::string_view r) {
            log.push_back("refused " + std::string(r));
        };
        p.routes.notify = [this](const std::string& t) { log.push_back("notify " + t); };
        p.routes.affinity = [](std::uint32_t) { return CaptureAffinity::none; };
        p.routes.visibility = [this](std::uint32_t, double, double) { return visibility; };
        p.routes.monitors = [] {
            return std::expected<std::vector<MonitorRect>, std::string>(
                std::vector<MonitorRect>{{0, 0, 1920, 1080}});
        };
        p.routes.grab =
            [this](const image::DesktopRect& r) -> std::expected<image::Image, std::string> {
            log.push_back(fmt::format("grab {}x{}", r.width, r.height));
            image::Image img;
            img.width = r.width;
            img.height = r.height;
            img.stride = std::size_t(r.width) * 4;
            img.pixels.assign(img.stride * r.height, 128);
            return img;
        };
        p.routes.open_editor = [this](image::Image) -> std::expected<void, std::string> {
            log.push_back("editor");
            return {};
        };
        p.routes.pick_file = [this](const FileFilter& f, std::optional<std::string> s)
            -> std::expected<std::optional<fs::path>, std::string> {
            log.push_back(fmt::format("dialog {} {}", f.name, s.value_or("-")));
            return std::optional<fs::path>();
        };
        p.routes.review_open_file = [](const fs::path&) {
            return std::expected<std::string, std::string>("session");
        };
        p.hide_main_window = [this] { log.push_back("hide main"); };
        p.detect =
            [this](std::optional<std::uint32_t>) -> std::expected<DetectedTarget, std::string> {
            if (!target) return std::unexpected(detect_error);
            return *target;
        };
        p.data_folder = [this] { return std::expected<fs::path, std::string>(dir.path()); };
        p.monitors = [] {
            return std::expected<std::vector<MonitorArea>, std::string>(
                std::vector<MonitorArea>{{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}});
        };
        p.show_window =
            [this](std::optional<image::DesktopRect> at) -> std::expected<void, std::string> {
            log.push_back(at ? fmt::format("chooser at {},{}", at->x, at->y) : "chooser centred");
            return {};
        };
        p.destroy_window = [this] { log.push_back("destroy chooser"); };
        p.start_scrolling = [this](const PendingChooser& c,
                                   bool automatic) -> std::expected<void, std::string> {
            log.push_back(fmt::format("scroll {} {}", c.target_window, automatic));
            return {};
        };
        p.start_page_watch = [this](const PendingChooser& c) -> std::expected<void, std::string> {
            log.push_back(fmt::format("watch {}", c.target_window));
            return {};
        };
        p.open_link = [this](std::string_view url) -> std::expected<void, std::string> {
            log.push_back("link " + std::string(url));
            return {};
        };
        return p;
    }
};

TEST(OpenDocumentChooser, ImmediateRoutesShowNoChooser) {
    struct Case {
        const char* what;
        DocTarget target;
        RouteOutcome outcome;
        std::vector<std::string> log;
    };
    DocTarget kindle = app_target(AppClass::ebookReader, 5);
    kindle.drm_reader = true;
    DocTarget acrobat = app_target(AppClass::pdfViewer, 6);
    acrobat.file_name = "report.pdf";
    acrobat.file_kind = DocFileKind::pdf;
    DocTarget excluded = app_target(AppClass::office, 7);
    excluded.affinity = CaptureAffinity::excluded_from_capture;
    const Case cases[] = {
        {"DRM reader",
         kindle,
         RouteOutcome::started,
         {"hide main", "grab 400x300", "notify drm", "editor"}},
        {"PDF viewer", acrobat, RouteOutcome::started, {"hide main", "dialog PDF report.pdf"}},
        {"protected",
         excluded,
         RouteOutcome::refused,
         {"hide main", "refused excludedFromCapture", "notify protected"}},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        shell.target = DetectedTarget{c.target, {10, 10, 400, 300}};
        ChooserState state;
        EXPECT_EQ(open_document_chooser(state, shell.port(), std::nullopt), c.outcome) << c.what;
        EXPECT_EQ(shell.log, c.log) << c.what;
        EXPECT_FALSE(state.view()) << c.what;
    }
    FakeShell none;
    ChooserState state;
    EXPECT_EQ(open_document_chooser(state, none.port(), std::nullopt).error(), "nothing");
    none.detect_error = "window list failed";
    EXPECT_EQ(open_document_chooser(state, none.port(), 3).error(), "window list failed");
}

TEST(OpenDocumentChooser, TheLastRequestWinsAndItsRouteRunsOnceFromTheChooserWindow) {
    FakeShell shell;
    ChooserState state;
    const ChooserPort port = shell.port();
    shell.target = DetectedTarget{app_target(AppClass::office, 11), {100, 100, 800, 600}};
    ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
    shell.target = DetectedTarget{app_target(AppClass::ebookReader, 12), {100, 100, 800, 600}};
    ASSERT_EQ(open_document_chooser(state, port, 12), RouteOutcome::started);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"hide main", "chooser at 290,148", "hide main",
                                                   "chooser at 290,148"}));
    auto view = document_chooser_state(state, "document-chooser");
    ASSERT_TRUE(view && *view);
    EXPECT_EQ((*view)->app_class, AppClass::ebookReader);
    EXPECT_EQ(document_chooser_state(state, "main").error(),
              "Only the document chooser window can do this.");

    shell.log.clear();
    EXPECT_EQ(document_chooser_select(state, port, "main", WatchPagesRoute{}).error(),
              "Only the document chooser window can do this.");
    EXPECT_TRUE(state.view()) << "a refused caller leaves the chooser";
    EXPECT_TRUE(document_chooser_select(state, port, "document-chooser", WatchPagesRoute{}));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"destroy chooser", "watch 12"}));
    EXPECT_EQ(document_chooser_select(state, port, "document-chooser", WatchPagesRoute{}).error(),
              "failed");

    EXPECT_TRUE(document_chooser_open_companion_link(port, "document-chooser"));
    EXPECT_EQ(shell.log.back(), "link " + std::string(companion_page_url));
    EXPECT_TRUE(companion_page_url.starts_with("https://"));
    EXPECT_TRUE(companion_page_url.ends_with("/companion"));

    ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
    EXPECT_TRUE(document_chooser_cancel(state, port, "document-chooser"));
    EXPECT_FALSE(state.view());
}

TEST(OpenDocumentChooser, ATargetThatClosedWhileTheChooserWasOpenIsReportedAndNothingGrabbed) {
    FakeShell shell;
    ChooserState state;
    const ChooserPort port = shell.port();
    shell.target = DetectedTarget{app_target(AppClass::generic, 21), {0, 0, 300, 200}};
    ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
    shell.visibility = TargetVisibility::unavailable;
    shell.log.clear();
    EXPECT_TRUE(document_chooser_select(state, port, "document-chooser",
                                        VisibleOnlyRoute{VisibleOnlyReason::fallback}));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"destroy chooser", "notify failed"}));
    EXPECT_FALSE(state.view());
}

TEST(DocumentCaptureAnswer, OutcomesForTheCommandLine) {
    EXPECT_EQ(json::write_compact(*document_capture_answer(RouteOutcome::started, "failed")),
              R"({"started":true})");
    EXPECT_EQ(document_capture_answer(RouteOutcome::refused, "failed").error(),
              (cli_ipc::CliError{"Target window is protected from capture.",
                                 cli_ipc::CliErrorCode::restricted}));
    EXPECT_EQ(document_capture_answer(RouteOutcome::unavailable, "failed").error(),
              (cli_ipc::CliError{"failed", cli_ipc::CliErrorCode::failure}));
    EXPECT_EQ(document_capture_answer(std::unexpected(std::string("nothing")), "failed").error(),
              (cli_ipc::CliError{"nothing", cli_ipc::CliErrorCode::failure}));

    // Through the request handler: the tool asks for no window.
    FakeShell shell;
    ChooserState state;
    std::vector<std::optional<std::uint32_t>> asked;
    ChooserPort port = shell.port();
    port.detect =
        [&](std::optional<std::uint32_t> window) -> std::expected<DetectedTarget, std::string> {
        asked.push_back(window);
        return DetectedTarget{app_target(AppClass::office, 9), {0, 0, 300, 200}};
    };
    const auto handler = document_capture_handler(state, port);
    auto request = cli_ipc::decode_cli_request(R"({"command":"document_capture"})");
    ASSERT_TRUE(request);
    auto answer = handler(*request, {});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(json::write_compact(*answer), R"({"started":true})");
    EXPECT_EQ(asked, std::vector<std::optional<std::uint32_t>>{std::nullopt});
    EXPECT_TRUE(state.view());
}

}  // namespace
}  // namespace quillex::document_capture
