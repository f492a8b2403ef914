// A card's Upload to a loopback HTTPS server with a CA made for the run:
// the question asked first, nothing sent when it is declined, and the link's
// entry as editable as the card's own entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>

#include "app/capture/editable_captures.hpp"
#include "app/quick_access/actions.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
namespace qa = quick_access;

// Answers every question as the test says and keeps what was asked.
class AnsweringDialogs final : public NativeDialogs {
  public:
    bool answer = true;
    // Grows by one message per question. The tests read and clear it directly between uploads,
    // after the call that asked has returned.
    std::vector<std::string> asked;
    // Runs while the question is up, as the user may meanwhile.
    std::function<void()> while_asking;

    // Both pickers give back an empty choice, so nothing in these tests can depend on a picked
    // path.
    DialogResult<std::optional<fs::path>> choose_file(const platform::FileChoice&) override {
        return std::optional<fs::path>();
    }
    DialogResult<std::optional<fs::path>> choose_folder(std::string_view,
                                                        const fs::path&) override {
        return std::optional<fs::path>();
    }
    DialogResult<bool> ask(std::string_view, std::string_view message, std::string_view,
                           std::string_view) override {
        {
            // The lock covers only the append and ends with this block. The hook below therefore
            // runs unlocked, and a hook that led to another question would not deadlock on this
            // non-recursive mutex.
            std::lock_guard lock(mutex_);
            asked.emplace_back(message);
        }
        // Runs before the answer is returned, so whatever the hook changes is already in place
        // when the upload code learns of the user's choice.
        if (while_asking) while_asking();
        return answer;
    }

  private:
    std::mutex mutex_;
};

// One HTTPS server serves the whole suite, while the dialogs and upload settings are set up anew
// for each test in the constructor.
class QuickAccessCardUpload : public testing::ShellTest {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(server.start_https("quillex-card-upload")) << "the test server did not start";
    }
    static void TearDownTestSuite() { server.stop(); }

    QuickAccessCardUpload() {
        auto owned = std::make_unique<AnsweringDialogs>();
        // The raw pointer is taken before ownership moves to the app. It stays usable only while
        // the app keeps these dialogs, so a test must not install others and go on using it.
        dialogs_ = owned.get();
        app_->set_dialogs(std::move(owned));
        const auto destination =
            server.destination("0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b", "/upload");
        app_->state().settings.update([&](settings::Settings& s) {
            // The list holds exactly this destination and the default refers to it by id. Tests
            // may therefore change `destinations.front()` and know they hit the one the upload
            // uses. The language is fixed because the expected messages are compared in English.
            s.upload.destinations = {destination};
            s.upload.default_destination = destination.id;
            s.auto_copy_link = false;
            s.language = "en";
            s.editable.keep_editable_captures = true;
        });
        app_->state().history.load_history();
    }

    // Filters by kind, so the "save" entry a test adds for its card never counts as an upload. The
    // history's own order is kept.
    std::vector<settings::HistoryEntry> uploads() {
        std::vector<settings::HistoryEntry> out;
        for (const auto& e : app_->state().history.get_history())
            if (e.kind == "upload") out.push_back(e);
        return out;
    }

    // Shared by the tests of the suite, so a test must not assume which number its first request
    // gets; it reads the number from the link instead.
    static inline uploads::testing::LoopbackServer server;
    AnsweringDialogs* dialogs_ = nullptr;
};

TEST_F(QuickAccessCardUpload, TheLinksEntryKeepsTheEditableCaptureOfTheCardsEntry) {
    // Four pixels of 4 bytes make a 16-byte row, and three rows make the 48 bytes, all set to 120.
    image::Image pixels{4, 3, 16, std::vector<std::uint8_t>(48, 120)};
    const auto png = *image::encode_png(image::view_of(pixels));
    const fs::path file = folder_.write("shot.png", std::string(png.begin(), png.end()));
    // The arrow ends at (3,2), the last pixel of the 4 by 3 image, so it lies within the picture.
    const json::Value annotation =
        json::parse(
            R"({"tool":"arrow","points":[{"x":0,"y":0},{"x":3,"y":2}],"color":"#ff0000","width":2})")
            .value();
    const settings::EditableCapture editable{png, json::Array{annotation}};
    // Stands for the card's own entry: it carries the editable capture, and the returned id is
    // what a card would pass along with its file.
    auto saved =
        app_->state().history.history_add_entry("save", file.string(), std::nullopt, &editable);
    ASSERT_TRUE(saved) << saved.error();
    const auto services = quick_access_action_services(*app_);
    ASSERT_TRUE(services.upload);

    struct Case {
        const char* name;
        bool confirm;
        std::optional<std::string> history_id;
        bool sent;
        bool editable;
    };
    // Declining is a success holding false, not an error. The last two cases send the same file
    // and differ only in the history id, so that id alone decides whether the link's entry becomes
    // editable.
    const Case cases[] = {
        {"declined", false, *saved, false, false},
        {"with its entry", true, *saved, true, true},
        {"without an entry", true, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        dialogs_->answer = c.confirm;
        dialogs_->asked.clear();
        const auto before = uploads();
        auto uploaded = services.upload({qa::SavedFile{file}, c.history_id, true}, file);
        ASSERT_TRUE(uploaded) << c.name << ": " << uploaded.error().message;
        EXPECT_EQ(*uploaded, c.sent) << c.name << ": the card closes only after an upload";
        // Exactly one question per upload, also when it is declined.
        ASSERT_EQ(dialogs_->asked.size(), 1u) << c.name;
        EXPECT_EQ(dialogs_->asked.front(), "Upload this file to " + server.base() + "/upload?")
            << c.name;
        auto entries = uploads();
        // Over the three cases the count goes 0 to 0, 0 to 1, then 1 to 2.
        ASSERT_EQ(entries.size(), before.size() + (c.sent ? 1 : 0)) << c.name;
        if (!c.sent) continue;
        // Dropping the ids known before leaves only the new entry, wherever the history put it. In
        // the last case two entries shrink to one.
        std::erase_if(entries, [&](const settings::HistoryEntry& e) {
            return std::any_of(before.begin(), before.end(),
                               [&](const settings::HistoryEntry& b) { return b.id == e.id; });
        });
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_TRUE(entries.front().location.starts_with(server.base() + "/f/")) << c.name;
        const auto kept =
            load_editable_capture(*app_, entries.front().id, capture::editable_tool_catalog());
        EXPECT_EQ(kept.has_value(), c.editable) << c.name;
        if (kept) {
            EXPECT_EQ(kept->annotations.size(), 1u) << c.name;
        }
    }
}

// What a card names is checked before anything is sent: never a wait on a
// FIFO, never a link followed, never an empty upload.
TEST_F(QuickAccessCardUpload, FilesThatAreNoRegularFileSendNothing) {
    const fs::path fifo = folder_.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The target is a real file with content, so the link itself is the only reason left for the
    // refusal.
    const fs::path target = folder_.write("real.png", "\x89PNG");
    const fs::path link = folder_.path() / "link.png";
    fs::create_symlink(target, link);
    const fs::path folder = folder_.path() / "folder.png";
    fs::create_directories(folder);
    const auto services = quick_access_action_services(*app_);
    struct Case {
        const char* name;
        fs::path file;
        std::string message;
    };
    // The first five end in .png, so their type is accepted and the file itself must be what
    // fails. The 255-byte name (251 letters plus ".png") is never created. The last two fail on
    // their type: "/dev/zero" has no extension, and the other is an ordinary file with an invalid
    // byte in its extension.
    const Case cases[] = {
        {"a FIFO", fifo, "File is unavailable"},
        {"a link", link, "File is unavailable"},
        {"a folder", folder, "File is unavailable"},
        {"an empty file", folder_.write("empty.png", ""), "File is unavailable"},
        {"a name of 255 bytes", folder_.path() / (std::string(251, 'n') + ".png"),
         "File is unavailable"},
        {"a device", "/dev/zero", "This file type cannot be opened in Quillex."},
        {"an extension that is no UTF-8", folder_.write("shot.p\xffg", "\x89PNG"),
         "This file type cannot be opened in Quillex."},
    };
    for (const Case& c : cases) {
        // A FIFO opened for reading would block here for good.
        auto uploaded = services.upload({qa::SavedFile{c.file}, std::nullopt, true}, c.file);
        ASSERT_FALSE(uploaded) << c.name;
        EXPECT_EQ(uploaded.error().message, c.message) << c.name;
    }
    // Checked once after the loop, as an entry left by any of the cases would still be here.
    EXPECT_TRUE(uploads().empty());
}

// A card uploads every kind of result the app makes, each with its MIME
// type from the one media table (a PDF's besides), and refuses the rest
// with that table's own text: nothing is sent for them.
TEST_F(QuickAccessCardUpload, EachResultGoesWithItsMediaTypeAndOtherFilesAreRefused) {
    const auto services = quick_access_action_services(*app_);
    struct Case {
        const char* file;
        std::string type;  // empty: refused
    };
    // The upper-case extensions check that matching ignores case. "old.bmp" shows that being an
    // image is not enough to be accepted.
    const Case cases[] = {
        {"take.wav", "audio/wav"}, {"voice.M4A", "audio/mp4"},  {"REPORT.PDF", "application/pdf"},
        {"clip.mp4", "video/mp4"}, {"shot.webp", "image/webp"}, {"old.bmp", ""},
        {"notes.txt", ""},         {"no-extension", ""},
    };
    for (const Case& c : cases) {
        // Every file gets the same bytes, so the expected type can only come from the extension.
        const fs::path file = folder_.write(c.file, "RIFF....some bytes");
        dialogs_->answer = true;
        const std::size_t sent_before = uploads().size();
        auto uploaded = services.upload({qa::SavedFile{file}, std::nullopt, false}, file);
        if (c.type.empty()) {
            ASSERT_FALSE(uploaded) << c.file;
            EXPECT_EQ(uploaded.error().message, "This file type cannot be opened in Quillex.")
                << c.file;
            EXPECT_EQ(uploads().size(), sent_before) << c.file;
            continue;
        }
        ASSERT_TRUE(uploaded) << c.file << ": " << uploaded.error().message;
        ASSERT_TRUE(*uploaded) << c.file;
        const auto entries = uploads();
        ASSERT_FALSE(entries.empty()) << c.file;
        // The link names the stored request: .../f/N is request-N.json.
        const std::string& link = entries.front().location;
        const std::string number = link.substr(link.rfind('/') + 1);
        // Reads what the server stored, so the type is checked as it arrived rather than as the
        // app recorded it.
        auto request = platform::read_file(server.folder / ("request-" + number + ".json"));
        ASSERT_TRUE(request) << c.file;
        auto parsed = json::parse(*request);
        ASSERT_TRUE(parsed) << *request;
        EXPECT_EQ(parsed->find("fields")->find("@file-type")->as_string(), c.type) << c.file;
    }
}

// The destination is checked again once the question is answered: moved
// or removed while it was up, nothing is sent; renamed, the upload goes on.
TEST_F(QuickAccessCardUpload, DestinationChangedWhileAskingSendsNothing) {
    const fs::path file = folder_.write("shot.png", "\x89PNG data");
    const auto services = quick_access_action_services(*app_);
    struct Case {
        const char* name;
        std::function<void(upload_profiles::UploadDestination&)> change;  // none: removed
        std::string message;                                              // empty: sent
    };
    // "moved" keeps the id but changes the endpoint, while "renamed" keeps both, which is why only
    // the latter may still be sent.
    const Case cases[] = {
        {"moved",
         [&](upload_profiles::UploadDestination& d) { d.endpoint = server.base() + "/elsewhere"; },
         "uploader:destinationChanged"},
        {"removed", nullptr, "uploader:destinationMissing"},
        {"renamed", [](upload_profiles::UploadDestination& d) { d.name = "Another name"; }, ""},
    };
    for (const Case& c : cases) {
        // Each case starts from these settings. Without restoring them, "renamed" would call
        // `front()` on the list that "removed" had emptied.
        const settings::Settings before = app_->state().settings.snapshot();
        dialogs_->answer = true;
        // Captures the loop's `c` by reference, so it must not outlive this round; it is cleared
        // right after the upload.
        dialogs_->while_asking = [&] {
            app_->state().settings.update([&](settings::Settings& s) {
                if (c.change)
                    c.change(s.upload.destinations.front());
                else
                    s.upload.destinations.clear();
            });
        };
        const auto sent_before = uploads().size();
        auto uploaded = services.upload({qa::SavedFile{file}, std::nullopt, true}, file);
        dialogs_->while_asking = nullptr;
        // Restored before the assertions, since a failing ASSERT leaves the test at once and would
        // skip anything below it.
        app_->state().settings.replace(before);
        if (c.message.empty()) {
            ASSERT_TRUE(uploaded) << c.name << ": " << uploaded.error().message;
            EXPECT_EQ(uploads().size(), sent_before + 1) << c.name;
            continue;
        }
        ASSERT_FALSE(uploaded) << c.name;
        EXPECT_EQ(uploaded.error().message, c.message) << c.name;
        EXPECT_EQ(uploads().size(), sent_before) << c.name;
    }
}

}  // namespace
}  // namespace quillex::shell
