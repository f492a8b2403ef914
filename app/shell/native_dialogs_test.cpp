// The commands behind native dialogs, driven through stand-in dialogs with
// fixed answers: what they ask, and what each answer makes of the files.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>

#include "app/document_review/review_state.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/scripted_dialogs_fixture.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/upload_profiles/destination_file.hpp"
#include "app/upload_profiles/destination_testing.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using testing::object;

// The message text matters: commands that set no failure code of their own pass it through, and
// tests below expect "channel closed" word for word.
const DialogError kLost{DialogError::Kind::lost, "channel closed"};
const DialogError kNoWindow{DialogError::Kind::no_window, "Main window is unavailable."};

using testing::ScriptedDialogs;

// Puts scripted dialogs into the test app. A test sets `path_answer` or `ask_answer`, runs a
// command through `call`, then reads what was asked from the recorded `files`, `folders` and
// `questions`. The records grow over the whole test, so counts and indexes are cumulative.
class DialogCommandsTest : public testing::ShellTest {
  protected:
    DialogCommandsTest() {
        auto owned = std::make_unique<ScriptedDialogs>();
        // Taken before the move, since `owned` is null afterwards.
        dialogs_ = owned.get();
        app_->set_dialogs(std::move(owned));
    }

    // Goes through the app's own writer and back through the parser, so the commands get a profile
    // in the layout the app itself produces.
    json::Value profile_value() {
        json::Writer w;
        upload_profiles::write_upload_destination(w, upload_profiles::testing::http_destination());
        return *json::parse(w.take());
    }

    // Borrowed: the app owns the object, so this holds only while the app keeps these dialogs.
    ScriptedDialogs* dialogs_;
};

// Checks that cancelling is a plain "false", while a lost dialog, a missing window and a failed
// write share one error code.
TEST_F(DialogCommandsTest, ExportAsksForAJsonFileAndWritesOnlyWhenOneIsChosen) {
    const fs::path target = folder_.path() / "saved.json";
    struct Case {
        const char* what;
        DialogResult<std::optional<fs::path>> answer;
        std::string expected;
        bool written;
    };
    // "chosen" has to stay last. The file it writes remains on disk, and the earlier rounds expect
    // `target` not to exist. The "unwritable" path fails because its parent folder "missing" is
    // never made.
    const Case cases[] = {
        {"cancelled", std::optional<fs::path>(), "false", false},
        {"lost", std::unexpected(kLost), "uploader:fileWrite", false},
        {"no window", std::unexpected(kNoWindow), "uploader:fileWrite", false},
        {"unwritable", std::optional<fs::path>(folder_.path() / "missing" / "x.json"),
         "uploader:fileWrite", false},
        {"chosen", std::optional<fs::path>(target), "true", true},
    };
    for (const Case& c : cases) {
        dialogs_->path_answer = c.answer;
        auto answer = call("export_upload_destination", object({{"profile", profile_value()}}));
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->data, c.expected) << c.what;
        EXPECT_EQ(fs::exists(target), c.written) << c.what;
    }
    // One recorded choice for each case, so the failing answers came from the dialog step or
    // later, not from a refusal beforehand.
    ASSERT_EQ(dialogs_->files.size(), 5u);
    const platform::FileChoice& asked = dialogs_->files.front();
    EXPECT_EQ(asked.mode, platform::FileChoice::Mode::save);
    EXPECT_EQ(asked.title, "");
    EXPECT_EQ(asked.proposed_name, "quillex-destination.json");
    EXPECT_EQ(asked.filter_name, "Quillex JSON");
    EXPECT_EQ(asked.extensions, (std::vector<std::string>{"json"}));

    // What was written imports again as the same destination under a new id.
    dialogs_->path_answer = std::optional<fs::path>(target);
    // Reads back the file that the last export case left at `target`, so this part depends on that
    // case having succeeded.
    auto imported = call("import_upload_destination");
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->kind, Answer::Kind::json) << imported->data;
    auto read = json::parse(imported->data);
    ASSERT_TRUE(read);
    const json::Value* profile = read->find("profile");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->find("endpoint")->as_string(), "https://upload.example.com/api");
    // The id must differ, so that importing a file exported from the same app can't collide with
    // the destination it came from.
    EXPECT_NE(profile->find("id")->as_string(), upload_profiles::testing::kDestinationId);
    EXPECT_EQ(json::write_compact(*read->find("secrets")), R"({"headers":{},"s3":null})");
    // The answer's own layout: the profile first, then its secrets.
    EXPECT_TRUE(imported->data.starts_with(R"({"profile":{"id":)")) << imported->data;
    EXPECT_TRUE(imported->data.ends_with(R"(},"secrets":{"headers":{},"s3":null}})"))
        << imported->data;
}

// An empty object stands for the invalid profile. The empty `files` record proves the order:
// validation comes first, and the user isn't asked for a path that would then go unused.
TEST_F(DialogCommandsTest, ExportRefusesAnInvalidProfileBeforeAnyDialog) {
    auto answer = call("export_upload_destination", object({{"profile", object({})}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Answer::Kind::error_text);
    EXPECT_TRUE(dialogs_->files.empty());
}

TEST_F(DialogCommandsTest, ImportPicksTheReaderByExtensionAndLimitsTheSize) {
    std::string destination =
        upload_profiles::write_destination_file(upload_profiles::testing::http_destination())
            .value();
    // Spaces after a JSON value are allowed, so padding changes the size but not the meaning. The
    // result is exactly 262144 bytes, the largest size accepted; one more space makes 262145 and
    // is refused. The destination text must be shorter than the limit, as the unsigned subtraction
    // would otherwise wrap round.
    const std::string padded = destination + std::string(262144 - destination.size(), ' ');
    struct Case {
        const char* name;
        std::string content;
        std::string error;  // empty: imported
    };
    // The first three hold the same destination and must import: an upper-case extension, a
    // leading UTF-8 byte order mark and a file at the size limit. "plain.txt" has that valid
    // content too, so only its extension can be the reason for the refusal. "broken.sxcu" has an
    // accepted extension but cut-off JSON.
    const Case cases[] = {
        {"upper.JSON", destination, ""},
        {"bom.json", "\xEF\xBB\xBF" + destination, ""},
        {"limit.json", padded, ""},
        {"over.json", padded + " ", "uploader:fileTooLarge"},
        {"plain.txt", destination, "uploader:invalidFile"},
        {"broken.sxcu", "{", "uploader:invalidFile"},
    };
    for (const Case& c : cases) {
        dialogs_->path_answer = std::optional<fs::path>(folder_.write(c.name, c.content));
        auto answer = call("import_upload_destination");
        ASSERT_TRUE(answer) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(answer->kind, Answer::Kind::json) << c.name << ": " << answer->data;
            EXPECT_NE(answer->data.find("\"profile\":{"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.name;
            // Only the start is compared, which leaves room for details after the error code.
            EXPECT_TRUE(answer->data.starts_with(c.error)) << c.name << ": " << answer->data;
        }
    }
    const platform::FileChoice& asked = dialogs_->files.front();
    EXPECT_EQ(asked.mode, platform::FileChoice::Mode::open);
    EXPECT_EQ(asked.filter_name, "Quillex / ShareX");
    EXPECT_EQ(asked.extensions, (std::vector<std::string>{"json", "sxcu"}));

    // Here no content is ever read. Cancelling gives "null", not an error; both dialog failures
    // and a chosen file that doesn't exist ("gone.json" is never written) give the same read
    // error, distinct from the size and format errors above.
    const std::pair<DialogResult<std::optional<fs::path>>, std::string> others[] = {
        {std::optional<fs::path>(), "null"},
        {std::unexpected(kNoWindow), "uploader:fileRead"},
        {std::unexpected(kLost), "uploader:fileRead"},
        {std::optional<fs::path>(folder_.path() / "gone.json"), "uploader:fileRead"},
    };
    for (const auto& [answer, expected] : others) {
        dialogs_->path_answer = answer;
        auto got = call("import_upload_destination");
        ASSERT_TRUE(got);
        EXPECT_EQ(got->data, expected);
    }
}

// Follows consent through four stages: unknown destination, declined, confirmed, lost. The unknown
// one must be refused without a question, since there would be no target to name in it.
TEST_F(DialogCommandsTest, RecordingUploadConsentNamesTheTargetAndRecordsTheFingerprint) {
    auto missing = call("confirm_recording_upload", object({{"destination", "nope"}}));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->data, "uploader:destinationMissing");
    EXPECT_TRUE(dialogs_->questions.empty());

    // Added only now, so that the first call above ran without this destination in the settings.
    app_->state().settings.update([](settings::Settings& s) {
        s.upload.destinations.push_back(upload_profiles::testing::http_destination());
    });
    const std::string id = upload_profiles::testing::kDestinationId;
    dialogs_->ask_answer = false;
    auto declined = call("confirm_recording_upload", object({{"destination", id}}));
    ASSERT_TRUE(declined);
    // Declining is a normal answer of "null" and carries no consent text.
    EXPECT_EQ(declined->data, "null");
    ASSERT_EQ(dialogs_->questions.size(), 1u);
    EXPECT_EQ(
        dialogs_->questions[0],
        (std::vector<std::string>{"quillex", "Upload this file to https://upload.example.com/api?",
                                  "Upload", "Cancel"}));

    dialogs_->ask_answer = true;
    auto confirmed = call("confirm_recording_upload", object({{"destination", id}}));
    ASSERT_TRUE(confirmed);
    // In these raw strings `\n` is a backslash and an n, which is how JSON writes a line break.
    // The consent text is thus the kind "http", the id and the endpoint on lines of their own,
    // followed by empty lines. It changes when the endpoint does, which ties the consent to this
    // target.
    EXPECT_EQ(confirmed->data, std::string(R"({"destination":")") + id + R"(","consent":"http\n)" +
                                   id + R"(\nhttps://upload.example.com/api\n\n\n"})");

    dialogs_->ask_answer = std::unexpected(kLost);
    auto lost = call("confirm_recording_upload", object({{"destination", id}}));
    ASSERT_TRUE(lost);
    // A lost answer must be an error, so that it is taken neither for a refusal by the user nor
    // for consent.
    EXPECT_EQ(lost->kind, Answer::Kind::error_text);
}

// The windows' questions go to the app's own dialog, not the web view's:
// titled "quillex", with the window's button and "Cancel" in the UI language.
TEST_F(DialogCommandsTest, AWindowsQuestionIsAskedInTheAppsOwnDialog) {
    const auto question = [](std::string message, std::string confirm) {
        return object({{"message", std::move(message)}, {"confirm", std::move(confirm)}});
    };
    // Four refused inputs: an empty message, an empty button text, a message of 4001 characters
    // and an object with no "confirm" at all. The test fixes that 4001 is too long, not where the
    // limit lies.
    for (const auto& refused :
         {question("", "Delete guide"), question("Delete?", ""),
          question(std::string(4'001, 'x'), "Delete"), object({{"message", "Delete?"}})}) {
        auto answer = call("confirm_question", refused);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << answer->data;
    }
    // Checked after all four calls: none of them may have reached the user.
    EXPECT_TRUE(dialogs_->questions.empty());

    const std::string text = "Delete this guide and all its screenshots?";
    // Both answers are run, so a command that returned a constant would fail one of the rounds.
    for (const bool yes : {false, true}) {
        dialogs_->ask_answer = yes;
        auto answer = call("confirm_question", question(text, "Delete guide"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->data, yes ? "true" : "false");
    }
    EXPECT_EQ(dialogs_->questions.back(),
              (std::vector<std::string>{"quillex", text, "Delete guide", "Cancel"}));

    // The window supplies the message and the confirming text, while the app adds the cancel
    // label. Changing the setting between two calls shows that the label follows the current
    // language.
    app_->state().settings.update([](settings::Settings& s) { s.language = "tr"; });
    dialogs_->ask_answer = false;
    ASSERT_TRUE(call("confirm_question", question("Rehber silinsin mi?", "Rehberi sil")));
    // The outer `back()` is the latest question, the inner one its last text, the cancel label.
    EXPECT_EQ(dialogs_->questions.back().back(), "İptal");

    dialogs_->ask_answer = std::unexpected(kLost);
    auto lost = call("confirm_question", question(text, "Delete guide"));
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->kind, Answer::Kind::error_text);
}

// "gone" is never created inside the test folder, so the command has to start somewhere else. The
// test checks only that the missing path isn't handed to the dialog, not which folder replaces it.
TEST_F(DialogCommandsTest, FolderPickerStartsInTheOutputFolderWhenTheGivenOneIsGone) {
    const fs::path chosen = folder_.path();
    dialogs_->path_answer = std::optional<fs::path>(chosen);
    auto picked = call("pick_output_directory",
                       object({{"media", "image"}, {"current", (chosen / "gone").string()}}));
    ASSERT_TRUE(picked);
    // The path is pasted into the expected JSON unescaped, so this comparison needs a test folder
    // whose path has no quotes or backslashes.
    EXPECT_EQ(picked->data, R"({"path":")" + chosen.string() + R"(","bookmark":""})");
    ASSERT_EQ(dialogs_->folders.size(), 1u);
    EXPECT_EQ(dialogs_->folders[0].first, "Choose output folder");
    EXPECT_NE(dialogs_->folders[0].second, chosen / "gone");

    dialogs_->path_answer = std::optional<fs::path>();
    auto cancelled =
        call("pick_output_directory", object({{"media", "image"}, {"current", chosen.string()}}));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->data, "null");
    // The counterpart: an existing folder is passed on unchanged as the starting point, even
    // though the user then cancels.
    EXPECT_EQ(dialogs_->folders[1].second, chosen);
}

// Adds one video and one picture entry to the history, so that tests can tell a wrong kind of
// entry from an unknown id. Only the entries are made here; no media file is written at either
// path.
class SharePageCommandsTest : public DialogCommandsTest {
  protected:
    SharePageCommandsTest() {
        app_->state().history.load_history();
        recording_id_ = app_->state()
                            .history
                            .history_add_entry("save", (folder_.path() / "take.mp4").string(),
                                               std::nullopt, nullptr)
                            .value();
        picture_id_ = app_->state()
                          .history
                          .history_add_entry("save", (folder_.path() / "shot.png").string(),
                                             std::nullopt, nullptr)
                          .value();
    }

    // The id is fixed and only the bucket name varies, so `bucket("other")` is the same
    // destination after an edit, not a second one.
    static upload_profiles::UploadDestination bucket(std::string name = "shots") {
        upload_profiles::UploadDestination d;
        d.id = "5d6f1a2b-3c4d-4e5f-9a0b-1c2d3e4f5a6b";
        d.name = "Bucket";
        d.endpoint = "https://s3.example.com";
        // The values are given by position, so their order must follow the members of `S3`.
        d.kind = upload_profiles::S3{
            "us-east-1", std::move(name), "AKID", "pages/{date}", "https://cdn.example.com/{key}",
            std::nullopt};
        return d;
    }

    // Replaces the whole list; an empty one removes every destination.
    void set_destinations(std::vector<upload_profiles::UploadDestination> list) {
        app_->state().settings.update(
            [&](settings::Settings& s) { s.upload.destinations = std::move(list); });
    }

    std::string recording_id_;
    std::string picture_id_;
};

TEST_F(SharePageCommandsTest, ExportNeedsASavedRecordingAndAFolder) {
    // An unknown id and a picture get the same refusal, and the empty `folders` record below shows
    // that it comes before the folder dialog.
    for (const std::string& id : {std::string("nobody"), picture_id_}) {
        auto refused = call("export_share_page", object({{"id", id}}));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->data, "review_export_failed") << id;
    }
    EXPECT_TRUE(dialogs_->folders.empty());

    dialogs_->path_answer = std::optional<fs::path>();
    auto cancelled = call("export_share_page", object({{"id", recording_id_}}));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->data, "null");
    ASSERT_EQ(dialogs_->folders.size(), 1u);
    EXPECT_EQ(dialogs_->folders[0].first, "Choose output folder");

    dialogs_->path_answer = std::unexpected(kLost);
    auto lost = call("export_share_page", object({{"id", recording_id_}}));
    ASSERT_TRUE(lost);
    // Unlike the refusals above, the dialog's own message comes through here, because the folder
    // chooser is awaited without a failure text.
    EXPECT_EQ(lost->data, "channel closed");
}

// The settings can change while the user is still deciding, so the command has to look up the
// destination again after a yes. The cases cover both sides: refusals before the question, and a
// destination edited or removed while it is open.
TEST_F(SharePageCommandsTest, UploadAsksFirstAndChecksTheDestinationAgainAfterwards) {
    set_destinations({upload_profiles::testing::http_destination(), bucket()});
    const std::string s3_id = bucket().id;
    struct Case {
        const char* what;
        std::string destination;
        std::function<void()> while_asking;
        std::string expected;
        // The record isn't cleared between rounds, so the expected values run 0, 0, 1, 2, 3: the
        // first two cases ask nothing and the others add one each. Moving a case means renumbering
        // those after it.
        std::size_t questions;  // asked so far
    };
    const Case cases[] = {
        {"unknown", "nobody", {}, "uploader:destinationMissing", 0},
        {"not S3", upload_profiles::testing::kDestinationId, {}, "uploader:invalidDestination", 0},
        {"declined", s3_id, {}, "null", 1},
        {"bucket edited", s3_id, [&] { set_destinations({bucket("other")}); },
         "uploader:destinationChanged", 2},
        {"removed", s3_id, [&] { set_destinations({}); }, "uploader:destinationMissing", 3},
    };
    for (const Case& c : cases) {
        // Restores both destinations, as the callback of an earlier round may have replaced or
        // emptied the list.
        set_destinations({upload_profiles::testing::http_destination(), bucket()});
        // An empty `std::function` compares equal to null, so cases without a callback answer no
        // and those with one answer yes. Only a yes leads on to the second check of the
        // destination.
        dialogs_->ask_answer = c.while_asking != nullptr;
        dialogs_->while_asking = c.while_asking;
        auto answer = call("upload_share_page",
                           object({{"id", recording_id_}, {"destinationId", c.destination}}));
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->data, c.expected) << c.what;
        EXPECT_EQ(dialogs_->questions.size(), c.questions) << c.what;
    }
    EXPECT_EQ(dialogs_->questions[0],
              (std::vector<std::string>{
                  "quillex",
                  "Upload the video, linked stills and chapters to https://s3.example.com/shots? "
                  "Anyone with the link may be able to open the page.",
                  "Upload page", "Cancel"}));
}

// The document dialog offers the review's file kinds; a chosen file is
// opened for review (this app has no window to show it in, so the answer is
// the window's failure and the session carries the file's name).
TEST_F(DialogCommandsTest, OpenDocumentDialogOpensTheChosenFileForReview) {
    struct Case {
        const char* what;
        DialogResult<std::optional<fs::path>> answer;
        Answer::Kind kind;
        std::string data;
        std::optional<std::string> title;
    };
    // "chosen" comes last because its session stays in the state, and the rounds before it expect
    // none. Its answer is an error, yet the session must exist: the file was opened before the
    // window failed. The title "Scan" is the file name without folder and extension.
    const Case cases[] = {
        {"cancelled", std::optional<fs::path>(), Answer::Kind::json, "null", std::nullopt},
        {"lost", std::unexpected(kLost), Answer::Kind::error_json,
         R"({"code":"failure","message":"channel closed"})", std::nullopt},
        {"chosen", std::optional<fs::path>("/srv/in/Scan.png"), Answer::Kind::error_json,
         R"({"code":"failure","message":"not available in this build"})", "Scan"},
    };
    for (const Case& c : cases) {
        dialogs_->path_answer = c.answer;
        auto answer = testing::run_with_main_loop([&] { return call("open_document_dialog"); });
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->kind, c.kind) << c.what;
        EXPECT_EQ(answer->data, c.data) << c.what;
        document_review::ReviewState& state = review_app(*app_).review_state();
        // Held only to the end of the round, so it is released before the next call works with the
        // sessions.
        std::lock_guard hold(state.sessions_lock);
        EXPECT_EQ(state.sessions.size(), c.title ? 1u : 0u) << c.what;
        // The second condition keeps `begin()` from being dereferenced on an empty map, as a
        // failed `EXPECT_EQ` above doesn't stop the test.
        if (c.title && !state.sessions.empty()) {
            EXPECT_EQ(state.sessions.begin()->second.title, c.title) << c.what;
        }
    }
    ASSERT_EQ(dialogs_->files.size(), 3u);
    EXPECT_EQ(dialogs_->files[0].mode, platform::FileChoice::Mode::open);
    EXPECT_EQ(dialogs_->files[0].filter_name, "PDF");
    EXPECT_EQ(dialogs_->files[0].extensions,
              (std::vector<std::string>{"pdf", "png", "jpg", "jpeg", "webp", "bmp"}));
    // Titled by what it does, in the app's language, so a task list tells it
    // from the app's other windows.
    EXPECT_EQ(dialogs_->files[0].title, "Open document");
    app_->state().settings.update([](settings::Settings& s) { s.language = "de-DE"; });
    // Cancelled this time: only the title of the fourth dialog matters, and no further document
    // gets opened.
    dialogs_->path_answer = std::optional<fs::path>();
    ASSERT_TRUE(testing::run_with_main_loop([&] { return call("open_document_dialog"); }));
    ASSERT_EQ(dialogs_->files.size(), 4u);
    EXPECT_EQ(dialogs_->files[3].title, "Dokument öffnen");
}

}  // namespace
}  // namespace quillex::shell
