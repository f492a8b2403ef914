// The image editor's round trip in a real web view: the editor window
// fetches the pending request, reads its image once through the
// quillex-editor scheme, reports it opened and posts an export body that
// is saved to the image folder. An image file dropped on the main window
// takes the same way.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "app/document_review/review_sessions.hpp"
#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/window_events.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/image/image.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The editor page's part of the contract, as a script.
constexpr const char* kEditorPage = R"(<script>
const q = window.__QUILLEX__;
(async () => {
  try {
    const request = await q.invoke('pending_editor_image', {});
    const first = await fetch(q.convertFileSrc(request.id, 'quillex-editor'));
    const bytes = await first.arrayBuffer();
    const second = await fetch(q.convertFileSrc(request.id, 'quillex-editor'));
    const finished = await q.invoke('finish_editor_request', {id: request.id, outcome: 'opened'});
    const saved = await q.invoke('export_editor_image', new Uint8Array(bytes),
                                 {headers: {'quillex-editor-action': 'save'}});
    await q.invoke('test_report', {label: q.label, request, type: first.headers.get('content-type'),
                                   second: second.status, finished, saved});
  } catch (e) {
    await q.invoke('test_report', {err: String(e && e.message || e)});
  }
})();
</script>)";

class EditorRoundTrip : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::init_gui()); }

    void SetUp() override {
        AppEnvironment environment{
            [this]() -> std::expected<fs::path, std::string> { return data_.path(); },
            []() -> platform::IoResult<fs::path> { return fs::path("/opt/quillex/quillex"); },
        };
        app_ = std::make_unique<App>(std::move(environment), std::vector<std::string>{"quillex"});
        settings::Settings settings = app_->state().settings.snapshot();
        settings.save_directory = out_.path().string();
        app_->state().settings.replace(settings);
        app_->state().history.load_history();

        platform::WebHostOptions options;
        options.app_pages = [](platform::SchemeRequest, platform::SchemeResponder responder) {
            responder.respond({200, "text/html; charset=utf-8", {}, kEditorPage});
        };
        auto dispatch = make_bridge_handler(*app_);
        options.bridge = [this, dispatch](platform::BridgeCall call,
                                          platform::CallResponder responder) {
            if (call.command == "test_report") {
                report_ = call.body;
                responder.resolve_json("null");
                return;
            }
            dispatch(std::move(call), std::move(responder));
        };
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        ASSERT_TRUE((*web)->register_scheme("quillex-editor", editor_scheme_handler(*app_)));
        app_->set_web(std::move(*web));
    }
    void TearDown() override { app_->set_web(nullptr); }

    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit) {
        return testing::spin_main_loop_until(done, limit);
    }

    // The file the page's export saved holds `picture`'s pixels.
    static void expect_saved(const json::Value& report, const image::Image& picture) {
        const json::Value* saved = report.find("saved")->find("saved");
        ASSERT_NE(saved, nullptr) << json::write_compact(report);
        const fs::path file = saved->as_string();
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto decoded = image::decode_checked(bytes);
        ASSERT_TRUE(decoded) << file;
        ASSERT_EQ(decoded->image.width, picture.width);
        ASSERT_EQ(decoded->image.height, picture.height);
        for (std::uint32_t y = 0; y < picture.height; ++y)
            EXPECT_TRUE(std::equal(picture.row(y), picture.row(y) + picture.width * 4,
                                   decoded->image.row(y)))
                << y;
    }

    platform::testing::ScopedTempDir data_;
    platform::testing::ScopedTempDir out_;
    std::unique_ptr<App> app_;
    std::optional<std::string> report_;
};

TEST_F(EditorRoundTrip, ThePageGetsTheImageOnceAndItsExportIsSaved) {
    // 3 x 2 with a colour per pixel, so a saved file shows its own pixels.
    image::Image picture{3, 2, 12, {}};
    for (std::uint8_t i = 0; i < 6; ++i)
        for (std::uint8_t c :
             {std::uint8_t(40 * i), std::uint8_t(200 - 30 * i), std::uint8_t(7), std::uint8_t(255)})
            picture.pixels.push_back(c);
    const auto png = *image::encode_png(image::view_of(picture));

    std::optional<std::expected<bool, std::string>> opened;
    std::thread opener([&] {
        opened = open_app_image_editor(*app_, [&] {
            return std::expected<image_editor::LoadedEditorImage, image_editor::EditorImageError>(
                image_editor::LoadedEditorImage{png, "image/png", {json::Value("arrow")}});
        });
    });
    const bool answered =
        spin_until([&] { return report_.has_value() && opened.has_value(); }, 60s);
    opener.join();
    ASSERT_TRUE(answered) << report_.value_or("no report");
    ASSERT_TRUE(*opened) << opened->error();
    EXPECT_TRUE(**opened);

    const auto report = json::parse(*report_);
    ASSERT_TRUE(report) << *report_;
    ASSERT_EQ(report->find("err"), nullptr) << *report_;
    EXPECT_EQ(report->find("label")->as_string(), "image-editor");
    // The request id counts the editor's requests in this process, which
    // other tests of the program open too.
    const json::Value& request = *report->find("request");
    const std::string request_id = request.find("id")->as_string();
    EXPECT_FALSE(request_id.empty());
    EXPECT_EQ(json::write_compact(request),
              R"({"allowText":true,"annotations":["arrow"],"document":false,"id":")" + request_id +
                  R"("})");
    EXPECT_EQ(report->find("type")->as_string(), "image/png");
    EXPECT_EQ(report->find("second")->as_i64(), std::optional<std::int64_t>(404)) << "served once";
    EXPECT_TRUE(report->find("finished")->as_bool());

    const json::Value* saved = report->find("saved")->find("saved");
    ASSERT_NE(saved, nullptr) << *report_;
    const fs::path file = saved->as_string();
    EXPECT_EQ(file.parent_path(), out_.path());
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = image::decode_checked(bytes);
    ASSERT_TRUE(decoded) << file;
    ASSERT_EQ(decoded->image.width, 3u);
    ASSERT_EQ(decoded->image.height, 2u);
    for (std::uint32_t y = 0; y < 2; ++y)
        EXPECT_TRUE(std::equal(picture.row(y), picture.row(y) + 12, decoded->image.row(y))) << y;
}

TEST_F(EditorRoundTrip, AHistoryItemOpensItsSavedImageAndOthersAreRefused) {
    image::Image picture{
        2, 2, 8, {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}};
    const auto png = *image::encode_png(image::view_of(picture));
    auto saved_item = [&](const char* name, std::span<const std::uint8_t> bytes) {
        const fs::path file = out_.path() / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        auto id =
            app_->state().history.history_add_entry("save", file.string(), std::nullopt, nullptr);
        EXPECT_TRUE(id) << (id ? "" : id.error());
        return id.value_or("");
    };
    const std::string image_id = saved_item("shot.png", png);
    const std::string gif_id = saved_item("anim.gif", png);
    const std::string gone_id = saved_item("gone.png", png);
    fs::remove(out_.path() / "gone.png");
    const std::vector<std::string> tools{"arrow"};

    for (const std::string& id : {std::string("no-such-item"), gif_id, gone_id}) {
        const auto refused = open_gallery_in_editor(*app_, id, tools, std::nullopt);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error(), "Could not read the image file.") << id;
    }

    std::optional<std::expected<bool, std::string>> opened;
    std::thread opener(
        [&] { opened = open_gallery_in_editor(*app_, image_id, tools, std::nullopt); });
    const bool answered =
        spin_until([&] { return report_.has_value() && opened.has_value(); }, 60s);
    opener.join();
    ASSERT_TRUE(answered) << report_.value_or("no report");
    ASSERT_TRUE(*opened) << opened->error();
    EXPECT_TRUE(**opened);
    const auto report = json::parse(*report_);
    ASSERT_TRUE(report) << *report_;
    ASSERT_EQ(report->find("err"), nullptr) << *report_;
    EXPECT_EQ(json::write_compact(*report->find("request")->find("annotations")), "[]");
    EXPECT_EQ(report->find("type")->as_string(), "image/png");
    expect_saved(*report, picture);
}

// The drop as the web host hands it over once GTK has read the dragged
// text/uri-list (a drag from another X client is out of a test's reach).
TEST_F(EditorRoundTrip, AnImageDroppedOnTheMainWindowOpensInTheEditor) {
    image::Image picture{2, 1, 8, {200, 10, 30, 255, 5, 90, 160, 255}};
    const auto png = *image::encode_png(image::view_of(picture));
    const fs::path dropped = data_.path() / "dropped.png";
    std::ofstream(dropped, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

    platform::WindowEvent drop{
        "main", platform::WindowEventKind::file_drop, {dropped, data_.path()}};
    handle_window_event(*app_, drop);
    ASSERT_TRUE(spin_until([&] { return report_.has_value(); }, 60s)) << "the editor never opened";
    EXPECT_FALSE(drop.prevent_close);

    const auto report = json::parse(*report_);
    ASSERT_TRUE(report) << *report_;
    ASSERT_EQ(report->find("err"), nullptr) << *report_;
    EXPECT_EQ(report->find("label")->as_string(), "image-editor");
    EXPECT_EQ(report->find("type")->as_string(), "image/png");
    expect_saved(*report, picture);
}

TEST_F(EditorRoundTrip, APdfDroppedOnTheMainWindowOpensInTheDocumentReview) {
    const fs::path dropped = data_.path() / "Report.PDF";
    std::ofstream(dropped, std::ios::binary) << "%PDF-1.4\n";
    platform::WindowEvent drop{"main", platform::WindowEventKind::file_drop, {dropped}};
    handle_window_event(*app_, drop);
    const auto reviewed = [&] {
        document_review::ReviewState& state = review_app(*app_).review_state();
        std::lock_guard hold(state.sessions_lock);
        return std::any_of(state.sessions.begin(), state.sessions.end(), [](const auto& s) {
            return s.second.title == std::optional<std::string>("Report");
        });
    };
    ASSERT_TRUE(spin_until(
        [&] { return reviewed() && app_->web()->has_window(document_review::review_window_label); },
        60s))
        << "the dropped PDF did not reach the document review";
    EXPECT_FALSE(app_->web()->has_window("image-editor"));
}

}  // namespace
}  // namespace quillex::shell
