// A saved recording's automatic upload to a loopback HTTPS server with a CA
// made for the run: sent only while the consent still matches, its link in
// the history and on the clipboard (unless the recording itself is there),
// and a refusal said on standard error.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/upload_link.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "app/uploads/upload_requests.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    // A failed read yields the text "<unreadable>" instead of an error, so callers compare plain
    // strings. 64 << 20 is 67,108,864, well above the 300,003 bytes of the test recording.
    return platform::read_file(path, 64 << 20).value_or("<unreadable>");
}

// One server serves the whole suite, while the app, the destination in its settings and the
// recording file are set up anew for each test.
class RecordingUpload : public testing::ShellTest {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(server.start_https("quillex-recording-upload"))
            << "the test server did not start";
    }
    static void TearDownTestSuite() { server.stop(); }

    RecordingUpload() {
        // GoogleTest runs SetUpTestSuite before it constructs the first fixture, so the server is
        // already started when it is asked for a destination.
        destination = server.destination("0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b", "/upload");
        // The upload call receives just an id and a fingerprint, so the destination itself has to
        // be in the settings.
        app_->state().settings.update(
            [&](settings::Settings& s) { s.upload.destinations = {destination}; });
        app_->state().history.load_history();
        // The distinct ending makes a copy that lost its tail differ from the original.
        recording = folder_.write("take.mp4", std::string(300000, 'v') + "end");
    }

    // The locations of the history's upload entries.
    std::vector<std::string> uploads() {
        std::vector<std::string> out;
        for (const auto& e : app_->state().history.get_history())
            if (e.kind == "upload") out.push_back(e.location);
        return out;
    }

    // Static so that the suite's static set-up and tear-down can reach it.
    static inline uploads::testing::LoopbackServer server;
    up::UploadDestination destination;
    fs::path recording;
};

TEST_F(RecordingUpload, ConsentedRecordingIsSentAndItsLinkRecorded) {
    // The fingerprint is taken from the unchanged destination, so the consent matches. The final
    // false says the recording is not on the clipboard.
    start_recording_auto_upload(
        *app_, recording, {destination.id, uploads::destination_fingerprint(destination)}, false);
    ASSERT_TRUE(platform::testing::wait_until([&] { return !uploads().empty(); }, 60s))
        << "no upload reached the history";
    const std::string link = uploads().front();
    ASSERT_TRUE(link.starts_with(server.base() + "/f/")) << link;
    // The last path segment of the link names the stored file: a link ending in "/f/abc" is looked
    // up as "stored-abc" in the server's folder.
    EXPECT_EQ(read_file(server.folder / ("stored-" + link.substr(link.rfind('/') + 1))),
              read_file(recording));
}

// With autoCopyLink the link goes to the clipboard, unless the recording
// itself was put there: the link must not take its place.
TEST_F(RecordingUpload, TheLinkIsCopiedUnlessTheRecordingWentToTheClipboard) {
    auto ready = platform::init_gui();
    ASSERT_TRUE(ready) << ready.error().message;
    app_->state().settings.update([](settings::Settings& s) { s.auto_copy_link = true; });
    for (const bool to_clipboard : {false, true}) {
        SCOPED_TRACE(to_clipboard ? "recording on the clipboard" : "recording in a folder");
        // A known text replaces what the previous round left, so an old link cannot pass for a new
        // one. It is also the value the second round expects to find untouched.
        ASSERT_TRUE(platform::clipboard_write_text("before the upload"));
        // The history carries over between the rounds, so the second one starts with the first
        // one's link already listed.
        const std::vector<std::string> earlier = uploads();
        start_recording_auto_upload(*app_, recording,
                                    {destination.id, uploads::destination_fingerprint(destination)},
                                    to_clipboard);
        // This wait turns the main loop, so work queued there can run in the meantime.
        ASSERT_TRUE(
            testing::spin_main_loop_until([&] { return uploads().size() > earlier.size(); }, 60s))
            << "no upload reached the history";
        // The new link is found by difference from the earlier list, which does not depend on the
        // order of the history.
        std::string link;
        for (const std::string& each : uploads())
            if (std::find(earlier.begin(), earlier.end(), each) == earlier.end()) link = each;
        ASSERT_FALSE(link.empty());
        // Read once, without waiting: the link has to be on the clipboard by the time its history
        // entry is seen.
        auto pasted = platform::clipboard_read_text();
        ASSERT_TRUE(pasted) << pasted.error().message();
        EXPECT_EQ(*pasted, to_clipboard ? std::string("before the upload") : link);
    }
}

TEST_F(RecordingUpload, ConsentMustStillMatchTheDestination) {
    // The changed copies supply only the consent; the list searched holds the original. A new name
    // leaves the fingerprint valid, a new endpoint does not.
    up::UploadDestination renamed = destination;
    renamed.name = "Another name";
    up::UploadDestination moved = destination;
    moved.endpoint = server.base() + "/elsewhere";
    struct Case {
        const char* what;
        std::string id;
        std::string consent;
        std::string error;  // empty: allowed
    };
    // The last case has a matching fingerprint but an id that is not in the list, so it reports a
    // missing destination rather than a changed one.
    const Case cases[] = {
        {"same", destination.id, uploads::destination_fingerprint(destination), ""},
        {"renamed since", destination.id, uploads::destination_fingerprint(renamed), ""},
        {"moved since", destination.id, uploads::destination_fingerprint(moved),
         "uploader:destinationChanged"},
        {"removed", "5d6f1a2b-3c4d-4e5f-9a0b-1c2d3e4f5a6b",
         uploads::destination_fingerprint(destination), "uploader:destinationMissing"},
    };
    for (const Case& c : cases) {
        auto found = consented_destination({destination}, c.id, c.consent);
        if (c.error.empty()) {
            ASSERT_TRUE(found) << c.what << ": " << found.error();
            EXPECT_EQ(found->id, destination.id) << c.what;
        } else {
            ASSERT_FALSE(found) << c.what;
            EXPECT_EQ(found.error(), c.error) << c.what;
        }
    }

    ::testing::internal::CaptureStderr();
    // The refusal must be printed before this call returns, because the captured text is fetched
    // straight afterwards.
    start_recording_auto_upload(*app_, recording,
                                {destination.id, uploads::destination_fingerprint(moved)}, false);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Recording upload failed: uploader:destinationChanged"), std::string::npos)
        << said;
}

}  // namespace
}  // namespace quillex::shell
