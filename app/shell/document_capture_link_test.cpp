#include "app/shell/document_capture_link.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/document_review/review_sessions.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::object;
using testing::ShellTest;

// The title of the session the review shows now.
std::optional<std::string> shown_title(App& app) {
    document_review::ReviewState& state = review_app(app).review_state();
    std::lock_guard hold(state.sessions_lock);
    if (!state.current_review_id) return std::nullopt;
    auto it = state.sessions.find(*state.current_review_id);
    if (it == state.sessions.end()) return std::nullopt;
    return it->second.title.value_or("");
}

// The open commands end in the review's file open: this app has no window
// to show it, so the answer is the window's failure, and the session that
// was opened for the file carries its name.
TEST_F(ShellTest, DocumentOpenCommandsOpenTheirFileForReview) {
    auto saved =
        app_->state().history.history_add_entry("save", "/srv/out/Quarterly.pdf", {}, nullptr);
    ASSERT_TRUE(saved) << saved.error();
    auto copied = app_->state().history.history_add_entry("copy", "/srv/out/Copy.pdf", {}, nullptr);
    ASSERT_TRUE(copied) << copied.error();
    struct Case {
        std::string command;
        json::Value arguments;
        std::string message;  // of the error object
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"open_document_path", object({{"path", json::Value("notes/a.pdf")}}), "Choose a file.",
         std::nullopt},
        {"open_document_history", object({{"id", json::Value("nope")}}),
         "This file is no longer in history.", std::nullopt},
        {"open_document_history", object({{"id", json::Value(*copied)}}),
         "This file is no longer in history.", std::nullopt},
        {"open_document_history", object({{"id", json::Value(*saved)}}), std::string(kNotAvailable),
         "Quarterly"},
        {"open_document_path", object({{"path", json::Value("/srv/in/Notes.pdf")}}),
         std::string(kNotAvailable), "Notes"},
    };
    for (const Case& c : cases) {
        auto answer = testing::run_with_main_loop([&] { return call(c.command, c.arguments); });
        ASSERT_TRUE(answer) << c.command;
        ASSERT_EQ(answer->kind, Answer::Kind::error_json) << c.command << " " << answer->data;
        auto error = json::parse(answer->data);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->find("message")->as_string(), c.message) << c.command;
        if (c.title) {
            EXPECT_EQ(shown_title(*app_), c.title) << c.command;
        }
    }
    EXPECT_EQ(shown_title(*app_), "Notes");
}

// Once the history is loaded, the sweep removes a document folder whose
// manifest is two days old and a thumbnail no entry names; a fresh
// document and the thumbnail of a saved entry stay.
TEST_F(ShellTest, LoadingTheHistorySweepsStaleDocumentsAndThumbnails) {
    const fs::path documents = folder_.path() / "documents";
    const fs::path thumbnails = folder_.path() / "document-thumbnails";
    const std::string stale(32, 'a'), fresh(32, 'b');
    for (const std::string& id : {stale, fresh}) {
        fs::create_directories(documents / id);
        std::ofstream(documents / id / "manifest.json") << "{}";
    }
    fs::last_write_time(documents / stale / "manifest.json",
                        fs::file_time_type::clock::now() - 48h);
    fs::create_directories(thumbnails);
    const std::string kept = R"([{"id":"kept1","createdAt":"2026-12-27T10:00:00Z",)"
                             R"("kind":"save","location":"/srv/out/a.pdf"}])";
    std::ofstream(folder_.path() / "history.json") << kept;
    for (const char* name : {"kept1.png", "orphan.png"}) std::ofstream(thumbnails / name) << "png";

    app_->state().history.load_history();
    ASSERT_TRUE(app_->state().history.get_history().size() == 1u);
    EXPECT_TRUE(platform::testing::wait_until(
        [&] { return !fs::exists(documents / stale) && !fs::exists(thumbnails / "orphan.png"); },
        30s));
    EXPECT_TRUE(fs::exists(documents / fresh / "manifest.json"));
    EXPECT_TRUE(fs::exists(thumbnails / "kept1.png"));
}

// The test program is no installed app with a bridge beside it: the status
// is available and names no managed registration.
TEST_F(ShellTest, BrowserIntegrationStatusAnswersTheStatusOfTheAppsDataFolder) {
    auto answer = call("browser_integration_status");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, Answer::Kind::json) << answer->data;
    auto status = json::parse(answer->data);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->find("available")->as_bool(), true);
    EXPECT_EQ(status->find("managed")->as_bool(), false);
    EXPECT_EQ(status->find("storeIdsPending")->as_bool(), true);
    EXPECT_TRUE(status->find("registered")->is_array());
    EXPECT_TRUE(status->find("seen")->is_array());
}

}  // namespace
}  // namespace quillex::shell
