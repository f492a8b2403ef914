// A finished capture uploaded to a loopback HTTPS server with a CA made for
// the run: the link, its copy, the history entry and the end of the session,
// from the upload_image path and from the overlay's export.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/capture/capture_session_test_host.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/upload_profiles/secret_store_testing.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "app/uploads/upload_engine.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/limits.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;
using namespace std::chrono_literals;

// The key the destination's header refers to and the store is asked for; the secret itself is kept
// under it in the store.
constexpr const char* kCredential = "11111111-1111-4111-8111-111111111111";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing file
// shows up as a failed comparison in the tests.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets up what an upload needs: a destination on the loopback server, its secret in a memory
// store, a small PNG, and a capture session "7" in a system whose host records what it is told.
// Tests change host.current to act as the user's settings.
class UploadDelivery : public ::testing::Test {
  protected:
    // One server serves the whole suite, so its folder gathers the requests and stored files of
    // the tests that ran before.
    static void SetUpTestSuite() {
        ASSERT_TRUE(server.start_https("quillex-delivery")) << "the test server did not start";
    }
    static void TearDownTestSuite() { server.stop(); }

    UploadDelivery() {
        destination.id = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
        destination.name = "Loopback";
        destination.endpoint = server.base() + "/upload";
        up::CustomHttp http;
        http.file_field = "image";
        // The value is left empty and the header marked secret; what is sent comes from the store
        // entry of kCredential, filled in below.
        http.headers = {{"Authorization", "", true, kCredential}};
        // Tells the upload where the link sits in the server's JSON answer: the url of the first
        // element of data.links.
        http.response = {up::ResponseMapping::Type::json, "$.data.links[0].url", "", ""};
        destination.kind = http;
        host.current.upload.destinations = {destination};
        store.entries[kCredential] = "Bearer delivery-secret";
        // Four by three pixels at four bytes each, 48 bytes in all.
        std::vector<std::uint8_t> rgba(4 * 3 * 4, 120);
        png = image::encode_rgba_png(rgba, 4, 3).value();
        capture::testing::install(
            system, capture::testing::test_session("7", capture::CaptureAction::region));
    }

    // Carries the PNG as a data URL, the form a capture is handed over in here. The id must be
    // that of the installed session, "7".
    CaptureDelivery delivery() {
        CaptureDelivery d;
        d.capture_id = "7";
        d.image = PngDataUrlImage{"data:image/png;base64," + image::base64_encode(png)};
        return d;
    }
    bool session_open() {
        std::lock_guard lock(system.state.session_mutex);
        return system.state.session.has_value();
    }
    // The last part of the link names the stored file: a link ending in "/f/abc" leads to
    // "stored-abc" in the server's folder.
    std::string stored_for(const std::string& link) {
        return read_file(server.folder / ("stored-" + link.substr(link.rfind('/') + 1)));
    }

    static inline uploads::testing::LoopbackServer server;
    up::UploadDestination destination;
    up::testing::MemorySecretStore store;
    uploads::UploadClients clients;
    std::vector<std::uint8_t> png;
    capture::testing::TestHost host;
    // Declared after host, which it is built on and must not outlive.
    capture::CaptureSystem system{host};
};

TEST_F(UploadDelivery, LinkIsCopiedRecordedAndTheSessionEndsAsTheSettingsSay) {
    struct Case {
        bool auto_copy;
        bool close_after;
        bool clipboard_works;
        bool copied;
        bool closed;
    };
    // Closing depends on the copy only where a copy was asked for. In the second case it was asked
    // for and failed, so the session stays; in the third it was not asked for, and the session
    // ends with nothing copied.
    const Case cases[] = {
        {true, true, true, true, true},
        {true, true, false, false, false},  // the link must not be lost with the capture
        {false, true, true, false, true},
        {true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.auto_copy << c.close_after << c.clipboard_works);
        // An earlier case may have ended the session, so each one starts with a new session "7".
        capture::testing::install(
            system, capture::testing::test_session("7", capture::CaptureAction::region));
        host.current.auto_copy_link = c.auto_copy;
        host.current.close_after_upload = c.close_after;
        host.clipboard_error =
            c.clipboard_works ? std::nullopt : std::optional<std::string>("held");
        // The checks below count this case's copies and entries, so those of the case before must
        // go first.
        host.clipboard_text.clear();
        host.recorded.clear();
        auto uploaded = capture_result_upload(
            system, delivery(), {destination.id, destination.endpoint}, store, clients);
        ASSERT_TRUE(uploaded) << uploaded.error();
        ASSERT_TRUE(uploaded->link.starts_with(server.base() + "/f/")) << uploaded->link;
        // The server must hold the PNG byte for byte: decoding the data URL and sending it may not
        // change the image.
        EXPECT_EQ(stored_for(uploaded->link), std::string(png.begin(), png.end()));
        EXPECT_EQ(uploaded->link_copied, c.copied);
        EXPECT_EQ(uploaded->close_capture, c.closed);
        EXPECT_EQ(session_open(), !c.closed);
        EXPECT_EQ(host.clipboard_text.size(), c.copied ? 1u : 0u);
        ASSERT_TRUE(platform::testing::wait_until([&] { return !host.recorded.empty(); }, 10s));
        EXPECT_EQ(host.recorded.front(), std::make_pair(std::string("upload"), uploaded->link));
    }
    const std::string request = read_file(server.folder / "request-1.json");
    // The header was configured with an empty value, so finding the secret in the request shows
    // that it was looked up in the store and sent.
    EXPECT_NE(request.find("Bearer delivery-secret"), std::string::npos) << request;
}

// The caller reads the history right after the answer, so the answer waits
// for the entry; a history job the pool drops fails the upload.
TEST_F(UploadDelivery, TheAnswerComesOnceTheHistoryEntryIsWritten) {
    struct Case {
        const char* why;
        bool from_editor;
        bool drop_history_job;
    };
    const Case cases[] = {
        {"capture", false, false},
        {"capture, history job dropped", false, true},
        {"editor", true, false},
        {"editor, history job dropped", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        capture::testing::install(
            system, capture::testing::test_session("7", capture::CaptureAction::region));
        host.recorded.clear();
        // The host drops jobs by their number since this count began. Starting again at zero makes
        // the send job 0 and the history's job 1, the first one dropped.
        host.blocking_jobs_started = 0;
        // The send is the first blocking job; what follows is the history's.
        host.drop_blocking_jobs_from =
            c.drop_history_job ? std::optional<std::size_t>(1) : std::nullopt;
        const UploadChoice choice{destination.id, destination.endpoint};
        // The editor's path takes the bare image and knows no capture id; the capture's path goes
        // through session "7". Both must hold back their answer in the same way.
        auto uploaded =
            c.from_editor
                ? upload_image_to_history(system, delivery().image, choice, store, clients)
                : capture_result_upload(system, delivery(), choice, store, clients);
        host.drop_blocking_jobs_from.reset();
        if (c.drop_history_job) {
            // The image has already reached the server here, yet the caller gets an error and no
            // link. The session stays open, so the capture is still there to try again.
            ASSERT_FALSE(uploaded);
            EXPECT_EQ(uploaded.error(), capture::kBlockingJobDropped);
            EXPECT_TRUE(host.recorded.empty());
            EXPECT_TRUE(session_open());
            continue;
        }
        ASSERT_TRUE(uploaded) << uploaded.error();
        // Checked at once, without the wait the first test has: the entry must be there by the
        // time the answer is.
        ASSERT_EQ(host.recorded.size(), 1u);
        EXPECT_EQ(host.recorded.front(), std::make_pair(std::string("upload"), uploaded->link));
    }
}

TEST_F(UploadDelivery, TheFormatSettingChoosesWhatIsSentAndTheRecordingsStill) {
    struct Case {
        std::string format;
        std::string extension;
        std::string signature;
    };
    // The first bytes show the real format of what was sent, whatever the extension claims. A
    // setting that matches no known name exactly, such as "JPEG" or "jpg", falls back to PNG.
    const Case cases[] = {
        {"jpeg", "jpg", "\xFF\xD8"}, {"webp", "webp", "RIFF"},
        {"png", "png", "\x89PNG"},   {"JPEG", "png", "\x89PNG"},  // compared exactly
        {"jpg", "png", "\x89PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<std::pair<std::string, std::string>> stills;
        capture::CaptureSession session =
            capture::testing::test_session("7", capture::CaptureAction::region);
        session.still.saved = [](const fs::path&) {};
        // Copies the bytes, since the span is just a view of them. The callback refers to this
        // round's stills, so it must have run before the round ends; the wait below sees to that.
        session.still.encoded = [&stills](std::span<const std::uint8_t> bytes,
                                          std::string_view extension) {
            stills.emplace_back(std::string(bytes.begin(), bytes.end()), std::string(extension));
        };
        capture::testing::install(system, std::move(session));
        host.current.format = c.format;
        host.recorded.clear();
        auto uploaded = capture_result_upload(
            system, delivery(), {destination.id, destination.endpoint}, store, clients);
        ASSERT_TRUE(uploaded) << uploaded.error();
        const std::string sent = stored_for(uploaded->link);
        EXPECT_TRUE(sent.starts_with(c.signature));
        ASSERT_TRUE(platform::testing::wait_until([&] { return !stills.empty(); }, 10s));
        // Compares bytes and extension together, so encoding the still a second time or in another
        // format would fail here.
        EXPECT_EQ(stills.front(), std::make_pair(sent, c.extension))
            << "the still is what was sent, in its format";
        ASSERT_FALSE(host.recorded.empty());
        EXPECT_EQ(host.recorded.front(), std::make_pair(std::string("upload"), uploaded->link));
    }
}

// An image no session holds (the editor's export) gets the card it asks
// for and becomes a still of the running recording, as a capture does.
TEST_F(UploadDelivery, AnImageWithoutASessionGetsItsCardAndTheRecordingsStill) {
    struct Staged {
        double anchor_x;
        std::string bytes;
        std::string extension;
        std::optional<std::string> entry;
    };
    std::vector<Staged> cards;
    // Answers with the request's own show flag, so the card appears because the follow-ups below
    // ask for it.
    host.presenter.announce = [](const capture::QuickAccessRequest& r) { return r.show; };
    host.presenter.stage = [&cards](const capture::QuickAccessRequest& r,
                                    std::span<const std::uint8_t> bytes, std::string_view extension,
                                    const std::optional<std::string>& entry) {
        cards.push_back(
            {r.anchor_x, std::string(bytes.begin(), bytes.end()), std::string(extension), entry});
    };
    std::vector<std::string> stills;
    UploadFollowUps follow_ups;
    // The card request is optional and has to exist before its fields can be set.
    follow_ups.quick_access.emplace();
    follow_ups.quick_access->anchor_x = 640;
    follow_ups.quick_access->show = true;
    follow_ups.still.encoded = [&stills](std::span<const std::uint8_t> bytes, std::string_view) {
        stills.emplace_back(bytes.begin(), bytes.end());
    };
    // what the editor had open: the entry keeps it, as a saved one does
    const std::vector<std::uint8_t> source{1, 2, 3};
    // Three arbitrary bytes do for the source: it is stored and compared as it is, not decoded.
    follow_ups.editable = settings::EditableCapture{source, json::Array{}};
    host.recorded.clear();
    host.editables.clear();
    // With copying off, no copy can fail, and the close setting alone decides what close_capture
    // says.
    host.current.close_after_upload = true;
    host.current.auto_copy_link = false;
    auto uploaded = upload_image_to_history(system, runtime::EncodedImageSource{png, {}, {}},
                                            {destination.id, destination.endpoint}, store, clients,
                                            std::move(follow_ups));
    ASSERT_TRUE(uploaded) << uploaded.error();
    EXPECT_TRUE(uploaded->close_capture) << "the settings let the caller's window close";
    // The fixture's session "7" is open during this upload but has nothing to do with it.
    // close_capture speaks to the caller about its own window, and the session must survive it.
    EXPECT_TRUE(session_open()) << "no session is the upload's to end";
    const std::string sent = stored_for(uploaded->link);
    // The card and the still may come after the answer, so both are waited for; the history entry
    // is not.
    ASSERT_TRUE(platform::testing::wait_until([&] { return !cards.empty(); }, 10s))
        << "the upload showed no card";
    EXPECT_EQ(cards.front().anchor_x, 640);
    EXPECT_EQ(cards.front().bytes, sent);
    EXPECT_EQ(cards.front().extension, "png");
    EXPECT_EQ(cards.front().entry, std::optional<std::string>("1")) << "the card knows its entry";
    ASSERT_TRUE(platform::testing::wait_until([&] { return !stills.empty(); }, 10s))
        << "the running recording got no still";
    EXPECT_EQ(stills, std::vector<std::string>{sent});
    EXPECT_EQ(host.recorded,
              (std::vector<std::pair<std::string, std::string>>{{"upload", uploaded->link}}));
    // The host keeps one element per history entry, empty when the entry has no editable copy, so
    // the size is checked before the content.
    ASSERT_EQ(host.editables.size(), 1u);
    ASSERT_TRUE(host.editables.front()) << "the uploaded entry lost the editable copy";
    EXPECT_EQ(host.editables.front()->png, source);

    // Without follow-ups: the entry alone; the settings keep the window open.
    cards.clear();
    host.recorded.clear();
    host.current.close_after_upload = false;
    auto plain = upload_image_to_history(system, runtime::EncodedImageSource{png, {}, {}},
                                         {destination.id, destination.endpoint}, store, clients);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_FALSE(plain->close_capture);
    // Once the entry is in, the empty list of cards below means that none was shown for it.
    ASSERT_TRUE(platform::testing::wait_until([&] { return !host.recorded.empty(); }, 10s));
    EXPECT_TRUE(cards.empty());
    // The editables were not cleared along with the cards and entries, so the second upload's
    // element is the last of two.
    ASSERT_EQ(host.editables.size(), 2u);
    EXPECT_FALSE(host.editables.back()) << "no editable copy was given";
    // Still the one from the first upload: without follow-ups the recording gets nothing new.
    EXPECT_EQ(stills.size(), 1u);
}

TEST_F(UploadDelivery, OverlayExportAnswersWithTheUploadReply) {
    // Puts the upload handler into system.upload_export, which is what the overlay's export calls;
    // the next line makes sure it is set before it is used.
    serve_overlay_uploads(system, clients);
    ASSERT_TRUE(system.upload_export);
    capture::ExportRequest request;
    request.meta.action = "upload";
    request.meta.capture_id = "7";
    request.meta.destination_id = destination.id;
    // The target the user confirmed goes along with the destination's id; here it equals the
    // endpoint in the settings.
    request.meta.confirmed_target = destination.endpoint;
    request.flattened = png;
    // The overlay path reads its secrets from the desktop's store, which
    // holds none for this destination: the refusal comes before any send.
    auto refused = system.upload_export(request);
    ASSERT_FALSE(refused);
    // Which of the two codes comes back depends on the desktop's secret store on the machine
    // running the test, so either is accepted.
    EXPECT_TRUE(refused.error() == "uploader:missingSecret" ||
                refused.error() == "uploader:credentialStore")
        << refused.error();
    // A refusal leaves the session as it was, so the same request can be sent again below.
    EXPECT_TRUE(session_open());

    // Without secrets the destination uploads, and the reply has its shape.
    std::get<up::CustomHttp>(host.current.upload.destinations[0].kind).headers.clear();
    // The same request now succeeds: the headers were removed from the host's settings, and the
    // handler reads those at the time of the call.
    auto answered = system.upload_export(request);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_TRUE(answered->link.starts_with(server.base() + "/f/")) << answered->link;
    // The test sets neither the copy nor the close setting, so this and the next two checks rest
    // on the test host's defaults.
    EXPECT_TRUE(answered->link_copied);
    EXPECT_TRUE(answered->close_capture);
    EXPECT_FALSE(session_open());
}

}  // namespace
}  // namespace quillex::shell
