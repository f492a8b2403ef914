/*
 * Checks what each way of delivering a capture leaves behind: the answer, the session, the
 * clipboard, the files and the history. Most tests call the delivery functions on a capture system
 * over a test host, which keeps lists of what it was asked to do; the command tests at the end go
 * through a test app instead. The host runs blocking jobs at once, so history work that a copy or
 * save does not wait for is still done when the call returns. Copy, save and upload need the open
 * session with id "7", while a store works without touching it.
 */
#include "app/shell/capture_delivery.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/capture/capture_session_test_host.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/upload_profiles/secret_store_testing.hpp"
#include "app/uploads/upload_engine.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "shared/image/limits.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using capture::testing::install;
using capture::testing::test_session;

// Fills each byte with the same value, so equal sizes give equal PNG bytes and a test can compare
// a stored image with a fresh call. An image of 32,769 x 1 needs only 131,076 bytes before
// encoding, which keeps the over-limit cases cheap.
std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 90);
    return image::encode_rgba_png(rgba, width, height).value();
}

std::string png_data_url(std::uint32_t width, std::uint32_t height) {
    return std::string(runtime::kPngDataUrlPrefix) + image::base64_encode(png_bytes(width, height));
}

// Each test starts with a region session "7" already open and with its own host, system and
// history, so nothing carries over from one test to the next.
class CaptureDeliveryTest : public ::testing::Test {
  protected:
    // The members are declared further down but are all built before this body runs, so the system
    // is ready to take the session.
    CaptureDeliveryTest() { install(system, test_session("7", capture::CaptureAction::region)); }

    // The default id matches the open session; another one, such as "6", stands for a capture that
    // is closed. The save target stays absent, so the settings choose it. The editable copy is
    // always 2 x 2, which tells it apart from a delivered image of another size.
    CaptureDelivery delivery(CaptureImageSource image, std::string id = "7") {
        CaptureDelivery d;
        d.capture_id = std::move(id);
        d.image = std::move(image);
        d.draft = capture::Draft{capture::Rect{0, 0, 2, 2}, {json::Value("arrow")}, false};
        d.editable = settings::EditableCapture{png_bytes(2, 2), json::Array{}};
        return d;
    }
    // Takes the same mutex that guards the session in the capture system, and returns a plain bool
    // so that nothing refers to the session after the unlock.
    bool session_open() {
        std::lock_guard lock(system.state.session_mutex);
        return system.state.session.has_value();
    }
    // The directory order is unspecified, so an index into the result is meaningful only when
    // there is a single file.
    std::vector<fs::path> saved_files() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(host.temp / "out"))
            out.push_back(entry.path());
        return out;
    }

    // A history list of its own in the host's data folder, for the jobs
    // that add to it directly.
    settings::History& use_history_list() {
        // Without this list the host notes entries in `host.recorded`. With it they go into a real
        // history, where ids, follow-ups and whole entries can be checked.
        settings::HistoryServices services;
        // The service keeps a pointer to the fixture. `history_` is declared after `host` and so
        // is destroyed before it, which keeps the folder path valid for as long as the list may
        // ask for it.
        services.data_folder = [this] {
            return std::expected<fs::path, std::string>(host.temp / "data");
        };
        history_ = std::make_unique<settings::History>(std::move(services));
        // The list is loaded before the host gets it, and the tests that use it first check that
        // the loading worked.
        history_->load_history();
        host.history_list = history_.get();
        return *history_;
    }

    // The order of these two matters: the system is built over the host, so the host must be
    // constructed first and destroyed last.
    capture::testing::TestHost host;
    capture::CaptureSystem system{host};
    std::unique_ptr<settings::History> history_;
    platform::testing::DiagnosticCapture diagnostics;
};

TEST_F(CaptureDeliveryTest, CopyRefusalsLeaveClipboardSessionAndHistoryAlone) {
    struct Case {
        const char* why;
        CaptureDelivery input;
        std::string error;
    };
    // Only the width breaks a rule: it is one pixel over 32,768, while the 32,769 pixels in total
    // are far below 64 megapixels. Stride and buffer agree with the width (32,769 * 4 = 131,076
    // bytes), so the refusal cannot come from a malformed image.
    image::Image too_wide;
    too_wide.width = 32'769;
    too_wide.height = 1;
    too_wide.stride = std::size_t{too_wide.width} * 4;
    too_wide.pixels.resize(too_wide.stride);
    Case cases[] = {
        {"closed session", delivery(PngDataUrlImage{png_data_url(2, 2)}, "6"),
         "No screen has been captured yet"},
        {"encoded bytes 32,769 wide",
         delivery(runtime::EncodedImageSource{png_bytes(32'769, 1), std::nullopt, std::nullopt}),
         "Images must fit within 32,768 pixels per side and 64 megapixels."},
        {"pixels 32,769 wide", delivery(too_wide),
         "Images must fit within 32,768 pixels per side and 64 megapixels."},
        {"not a PNG data URL", delivery(PngDataUrlImage{"data:image/jpeg;base64,AAAA"}),
         "PNG image data is required"},
    };
    // The cases share one session. If a refusal ended it, the next case would answer "No screen
    // has been captured yet" instead of its own error.
    for (Case& c : cases) {
        auto copied = capture_result_copy(system, std::move(c.input));
        ASSERT_FALSE(copied) << c.why;
        EXPECT_EQ(copied.error(), c.error) << c.why;
    }
    // Checked once after the loop, which covers all the cases, since none of them may add
    // anything.
    EXPECT_TRUE(session_open());
    EXPECT_TRUE(host.clipboard.empty());
    EXPECT_TRUE(host.recorded.empty());
}

TEST_F(CaptureDeliveryTest, CopyPutsTheImageOnTheClipboardThenEndsTheSessionAndRecordsIt) {
    auto copied = capture_result_copy(system, delivery(PngDataUrlImage{png_data_url(3, 2)}));
    ASSERT_TRUE(copied) << copied.error();
    ASSERT_EQ(host.clipboard.size(), 1u);
    // 3 x 2 is the size of the delivered image. The editable copy is 2 x 2, so a mix-up of the two
    // would show here.
    EXPECT_EQ(host.clipboard[0].width, 3u);
    EXPECT_EQ(host.clipboard[0].height, 2u);
    EXPECT_FALSE(session_open());
    ASSERT_EQ(host.recorded.size(), 1u);
    // A copy writes no file, so its entry has no location.
    EXPECT_EQ(host.recorded[0], (std::pair<std::string, std::string>{"copy", ""}));
    // The editable copy goes along with the entry, and its bytes must be those handed in, not the
    // picture that went on the clipboard.
    ASSERT_TRUE(host.editables[0]);
    EXPECT_EQ(host.editables[0]->png, png_bytes(2, 2));
}

// The library learns which window the selection showed, as it does for
// the overlay's own export of the same capture.
TEST_F(CaptureDeliveryTest, CopyAndSaveNameTheWindowTheSelectionShows) {
    // A successful delivery ends the session, so each round installs a new one under the same id.
    for (const char* action : {"copy", "save"}) {
        capture::CaptureSession session = test_session("7", capture::CaptureAction::region);
        // The window's rectangle is the same as the draft's selection, 0, 0, 2, 2, so the
        // selection shows this window and no other.
        session.window_sources = {{{0, 0, 2, 2}, "Terminal", "~/src - Terminal"}};
        install(system, std::move(session));
        // The host adds to this list on each delivery; clearing it lets both rounds expect exactly
        // one name.
        host.origins.clear();
        auto d = delivery(PngDataUrlImage{png_data_url(2, 2)});
        // The two calls return different types, so only their success is kept. For a save that is
        // also true when nothing was written, which is why the count of origins below matters.
        const bool done = std::string_view(action) == "copy"
                              ? capture_result_copy(system, std::move(d)).has_value()
                              : capture_result_save(system, std::move(d)).has_value();
        ASSERT_TRUE(done) << action;
        ASSERT_EQ(host.origins.size(), 1u) << action;
        EXPECT_EQ(host.origins[0], (capture::SourceWindowName{"Terminal", "~/src - Terminal"}))
            << action;
    }
}

TEST_F(CaptureDeliveryTest, ASaveThatWritesNothingKeepsTheCaptureOpen) {
    host.current.image_destination = settings::ImageDestination::ask;
    host.dialog_answer = std::optional<fs::path>();  // the user cancels
    auto saved = capture_result_save(
        system, delivery(runtime::EncodedImageSource{png_bytes(2, 2), std::nullopt, std::nullopt}));
    ASSERT_TRUE(saved) << saved.error();
    // A cancelled dialog is a success without a path: the outer result holds a value and the inner
    // optional is empty.
    EXPECT_FALSE(*saved);
    // One dialog shows that the empty answer came from the cancelling and not from a save that
    // never asked.
    EXPECT_EQ(host.dialogs.size(), 1u);
    EXPECT_TRUE(session_open());
    EXPECT_TRUE(host.recorded.empty());
    EXPECT_TRUE(saved_files().empty());
}

TEST_F(CaptureDeliveryTest, SaveWritesTheFileEndsTheSessionAndRecordsThePath) {
    auto saved = capture_result_save(system, delivery(PngDataUrlImage{png_data_url(2, 2)}));
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    ASSERT_EQ(saved_files().size(), 1u);
    // The first star opens the expected and the second the optional path inside it; both were
    // checked above.
    EXPECT_EQ(fs::path(**saved), saved_files()[0]);
    EXPECT_FALSE(session_open());
    ASSERT_EQ(host.recorded.size(), 1u);
    // The entry's location is the same text the caller got, so the history and the answer name one
    // file.
    EXPECT_EQ(host.recorded[0], (std::pair<std::string, std::string>{"save", **saved}));

    // A second save of the same, now closed, capture is refused.
    auto again = capture_result_save(system, delivery(PngDataUrlImage{png_data_url(2, 2)}));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "No screen has been captured yet");
    // The session check comes before the writing, so the refused save leaves no second file.
    EXPECT_EQ(saved_files().size(), 1u);
}

TEST_F(CaptureDeliveryTest, AnOverlaySaveRunsTheSavedCaptureFollowUps) {
    settings::History& list = use_history_list();
    ASSERT_TRUE(list.loaded());
    std::vector<fs::path> sounds;
    std::vector<std::optional<std::string>> cards;
    // These callbacks hold references to the local lists, so they may run only while this test
    // does. They do, because the host finishes its jobs inside the save call.
    host.follow_ups.play_capture_sound = [&](const fs::path& saved) {
        sounds.push_back(saved);
        return true;
    };
    host.follow_ups.present_quick_access =
        [&](const fs::path&, const std::optional<std::string>& id) { cards.push_back(id); };

    auto saved = capture_result_save(system, delivery(PngDataUrlImage{png_data_url(2, 2)}));
    // error() may be read only when the result holds no value, so a cancelled save prints nothing
    // rather than touching it.
    ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error());
    // The test host runs blocking jobs at once, so the job is done here.
    const auto entries = list.get_history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "save");
    EXPECT_EQ(entries[0].location, **saved);
    EXPECT_EQ(sounds, std::vector<fs::path>{fs::path(**saved)});
    ASSERT_EQ(cards.size(), 1u);
    // The card gets the id of the entry just made, which means the entry must exist before the
    // card is shown.
    EXPECT_EQ(cards[0], std::optional<std::string>(entries[0].id));
    EXPECT_TRUE(host.recorded.empty());  // nothing went around the history list
}

// The editor's export and the quick access save store a file another path
// wrote: the history's job for it gives the same entry as the overlay's
// save, with the still link, the sound and card, and the library entry after
// the job.
TEST_F(CaptureDeliveryTest, AStoreMakesTheEntryTheOverlaySaveMakes) {
    settings::History& list = use_history_list();
    ASSERT_TRUE(list.loaded());
    std::vector<std::string> steps;
    // The presenter turns a quick access request into the sound and card callbacks. Both ways of
    // saving below pass through it, so `steps` shows their order in one list.
    host.presenter.saved = [&steps](const capture::QuickAccessRequest&) {
        settings::CaptureFollowUps shown;
        // The inner callbacks refer to the test's own `steps`, not to anything local to this
        // lambda, so they stay valid after `shown` is returned.
        shown.play_capture_sound = [&steps](const fs::path&) {
            steps.push_back("sound");
            return true;
        };
        shown.present_quick_access = [&steps](const fs::path&,
                                              const std::optional<std::string>& id) {
            // A card without an entry would read "card none" and fail the comparison with the real
            // id.
            steps.push_back("card " + id.value_or("none"));
        };
        return shown;
    };
    // Set on the host's own follow-ups, not on those of the presenter, so the library step is seen
    // apart from the sound and card.
    host.follow_ups.queue_ocr = [&steps](const fs::path&, const std::string& id) {
        steps.push_back("library " + id);
    };

    auto overlay = capture_result_save(system, delivery(PngDataUrlImage{png_data_url(2, 2)}));
    ASSERT_TRUE(overlay && *overlay) << (overlay ? "" : overlay.error());
    ASSERT_EQ(list.get_history().size(), 1u);
    // Kept as a copy, because the next entry goes to the front of the list and would take index 0.
    const settings::HistoryEntry by_overlay = list.get_history()[0];
    EXPECT_EQ(steps, (std::vector<std::string>{"sound", "card " + by_overlay.id,
                                               "library " + by_overlay.id}));

    steps.clear();
    std::vector<fs::path> linked;
    // Editable copy, capture type and picture size match the overlay save above, so a difference
    // between the entries can only come from the path taken.
    StoreRequest request{runtime::EncodedImageSource{png_bytes(2, 2), std::nullopt, std::nullopt},
                         settings::EditableCapture{png_bytes(2, 2), json::Array{}}, "region",
                         capture::SaveTarget::folder, ""};
    // An empty request still counts as present. Left out, the store would give neither sound nor
    // card.
    request.quick_access = capture::QuickAccessRequest{};
    request.still.saved = [&](const fs::path& saved) {
        linked.push_back(saved);
        steps.push_back("still");
    };
    auto stored = save_capture_to_history(system, std::move(request));
    ASSERT_TRUE(stored && *stored) << (stored ? "" : stored.error());
    const auto entries = list.get_history();
    ASSERT_EQ(entries.size(), 2u);
    // The newest entry comes first, so index 0 is the store's and index 1 the overlay's.
    settings::HistoryEntry by_store = entries[0];
    EXPECT_EQ(by_store.location, **stored);
    EXPECT_EQ(linked, std::vector<fs::path>{fs::path(**stored)});
    // The link to the recording comes first, then sound and card, and the library last. An overlay
    // save has the same order without the link.
    EXPECT_EQ(steps, (std::vector<std::string>{"still", "sound", "card " + by_store.id,
                                               "library " + by_store.id}));
    // The same entry but for what names this capture.
    by_store.id = by_overlay.id;
    by_store.created_at = by_overlay.created_at;
    by_store.location = by_overlay.location;
    // Id, time and location were set equal above, and the entries are then compared whole, so a
    // difference in any other compared field fails the test.
    EXPECT_EQ(by_store, by_overlay);
    EXPECT_TRUE(host.recorded.empty());  // nothing went around the history list
}

TEST_F(CaptureDeliveryTest, StoreRecordsBeforeItAnswersAndLeavesTheSession) {
    // The request names no session and asks for no card or recording link, so what remains is the
    // file and its entry.
    StoreRequest request{runtime::EncodedImageSource{png_bytes(2, 2), std::nullopt, std::nullopt},
                         std::nullopt, "fullscreen", capture::SaveTarget::folder, ""};
    auto stored = save_capture_to_history(system, std::move(request));
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(*stored);
    // Unlike a copy or save, a store answers only after its entry is recorded, so callers may rely
    // on it at once.
    EXPECT_EQ(host.recorded,
              (std::vector<std::pair<std::string, std::string>>{{"save", **stored}}));
    EXPECT_TRUE(session_open());

    // Three bytes that are no image: the store has to fail at the decoding, before a file is
    // written.
    StoreRequest broken{runtime::EncodedImageSource{{1, 2, 3}, std::nullopt, std::nullopt},
                        std::nullopt, "region", std::nullopt, ""};
    EXPECT_FALSE(save_capture_to_history(system, std::move(broken)));
    // The count is still the one from the first store above, and so is the count of files.
    EXPECT_EQ(host.recorded.size(), 1u) << "a failed store records nothing";
    EXPECT_EQ(saved_files().size(), 1u) << "and leaves no file";
}

// A store made while a recording ran (the editor's save) links the saved
// file to it once the entry exists; a failed store or entry links nothing.
TEST_F(CaptureDeliveryTest, AStoreLinksTheSavedFileToTheRunningRecording) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        std::optional<std::string> history_error;
        bool linked;
    };
    // The last two rows fail at different points: one picture cannot be decoded, while the other
    // is fine and only its history entry fails. Neither may be linked.
    const Case cases[] = {
        {"saved", png_bytes(2, 2), std::nullopt, true},
        {"undecodable", {1, 2, 3}, std::nullopt, false},
        {"no entry", png_bytes(2, 2), "history full", false},
    };
    for (const Case& c : cases) {
        // Set on each round, also to nothing, so an error from one case does not reach the next.
        host.history_error = c.history_error;
        std::vector<fs::path> linked;
        StoreRequest request{runtime::EncodedImageSource{c.image, std::nullopt, std::nullopt},
                             std::nullopt, "edit", capture::SaveTarget::folder, ""};
        request.still.saved = [&linked](const fs::path& saved) { linked.push_back(saved); };
        auto stored = save_capture_to_history(system, std::move(request));
        // For these rows only the missing link is checked, not what the store answered.
        if (!c.linked) {
            EXPECT_TRUE(linked.empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(stored && *stored) << c.name;
        EXPECT_EQ(linked, std::vector<fs::path>{fs::path(**stored)}) << c.name;
    }
}

TEST(UploadLink, TheCaptureClosesOnlyWhenTheLinkWasHandledAsAsked) {
    struct Case {
        bool auto_copy;
        bool close_after;
        bool clipboard_works;
        bool copied;
        bool close;
        int copy_calls;
    };
    // The link counts as copied when copying was asked for and worked. The capture closes when
    // closing was asked for and no requested copy failed. In the second row copy and close are
    // both wanted but the clipboard fails: one call, not copied, not closed. In the first row no
    // copy is wanted, so the clipboard is left alone and the capture closes.
    const Case cases[] = {
        {false, true, true, false, true, 0},   {true, true, false, false, false, 1},
        {true, true, true, true, true, 1},     {true, false, true, true, false, 1},
        {false, false, true, false, false, 0},
    };
    for (const Case& c : cases) {
        int calls = 0;
        auto outcome =
            settle_uploaded_link("https://share.example/a", c.auto_copy, c.close_after,
                                 [&](std::string_view text) -> std::expected<void, std::string> {
                                     ++calls;
                                     EXPECT_EQ(text, "https://share.example/a");
                                     if (!c.clipboard_works)
                                         return std::unexpected(std::string("held"));
                                     return {};
                                 });
        // The link is returned even when the clipboard fails, because the upload itself is done
        // and the user still needs it.
        EXPECT_EQ(outcome.link, "https://share.example/a");
        EXPECT_EQ(outcome.link_copied, c.copied)
            << c.auto_copy << c.close_after << c.clipboard_works;
        EXPECT_EQ(outcome.close_capture, c.close)
            << c.auto_copy << c.close_after << c.clipboard_works;
        EXPECT_EQ(calls, c.copy_calls);
    }
    // The reply text lists the link first, then the two flags.
    const UploadOutcome copied{"https://share.example/a", false, true};
    EXPECT_EQ(json::to_text(copied),
              R"({"url":"https://share.example/a","copied":false,"closed":true})");
}

TEST_F(CaptureDeliveryTest, UploadRefusalsSendNothingAndKeepTheSession) {
    upload_profiles::UploadDestination saved;
    saved.id = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    saved.name = "Host";
    saved.endpoint = "https://127.0.0.1:9/upload";  // nothing listens: a send would fail otherwise
    upload_profiles::CustomHttp http;
    http.file_field = "file";
    // The header refers to its secret by id. The upload can go on only when the store has an entry
    // under that id, which `secret_stored` decides for each case.
    http.headers = {{"Authorization", "", true, "11111111-1111-4111-8111-111111111111"}};
    saved.kind = http;
    host.current.upload.destinations = {saved};
    upload_profiles::testing::MemorySecretStore store;
    uploads::UploadClients clients;
    const std::string credential = "11111111-1111-4111-8111-111111111111";
    // Some rows carry two faults, and the error they expect fixes the order of the checks: both
    // the destination and its secret are settled before the picture is looked at.
    struct Case {
        const char* why;
        CaptureDelivery input;
        UploadChoice choice;
        bool secret_stored;
        std::string error;
    };
    // The destination is settled before the picture is encoded: with both
    // wrong, the destination's error is the answer.
    Case cases[] = {
        {"closed session",
         delivery(PngDataUrlImage{png_data_url(2, 2)}, "6"),
         {saved.id, saved.endpoint},
         true,
         "No screen has been captured yet"},
        {"deleted destination",
         delivery(PngDataUrlImage{png_data_url(2, 2)}),
         {"7f3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b", saved.endpoint},
         true,
         "uploader:destinationMissing"},
        {"deleted destination and a picture that cannot be sent",
         delivery(PngDataUrlImage{"data:image/jpeg;base64,AAAA"}),
         {"7f3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b", saved.endpoint},
         true,
         "uploader:destinationMissing"},
        {"endpoint changed since the confirmation",
         delivery(PngDataUrlImage{png_data_url(2, 2)}),
         {saved.id, "https://elsewhere.example.com/upload"},
         true,
         "uploader:destinationChanged"},
        {"secret not in the store",
         delivery(PngDataUrlImage{png_data_url(2, 2)}),
         {saved.id, saved.endpoint},
         false,
         "uploader:missingSecret"},
        {"secret not in the store and a picture that cannot be sent",
         delivery(runtime::EncodedImageSource{png_bytes(32'769, 1), std::nullopt, std::nullopt}),
         {saved.id, saved.endpoint},
         false,
         "uploader:missingSecret"},
        {"not a PNG data URL",
         delivery(PngDataUrlImage{"data:image/jpeg;base64,AAAA"}),
         {saved.id, saved.endpoint},
         true,
         "PNG image data is required"},
        {"encoded bytes 32,769 wide",
         delivery(runtime::EncodedImageSource{png_bytes(32'769, 1), std::nullopt, std::nullopt}),
         {saved.id, saved.endpoint},
         true,
         "Images must fit within 32,768 pixels per side and 64 megapixels."},
    };
    for (Case& c : cases) {
        // The cases share one store, so it is emptied first. A token left by an earlier case would
        // let the missing-secret rows get past the check they are meant to fail.
        store.entries.clear();
        if (c.secret_stored) store.entries[credential] = "token";
        auto uploaded = capture_result_upload(system, std::move(c.input), c.choice, store, clients);
        ASSERT_FALSE(uploaded) << c.why;
        EXPECT_EQ(uploaded.error(), c.error) << c.why;
        // Checked in each round, since a session ended by one case would give all later ones the
        // wrong error.
        EXPECT_TRUE(session_open()) << c.why;
    }
    // No link was copied and no `upload` entry was made by any of the cases.
    EXPECT_TRUE(host.clipboard_text.empty());
    EXPECT_TRUE(host.recorded.empty());
}

// No test of this suite opens a session. The answer "No screen has been captured yet" therefore
// marks a call whose arguments were accepted and which then stopped at the session check.
class DeliveryCommandTest : public testing::ShellTest {};

TEST_F(DeliveryCommandTest, BadArgumentsEndTheCallBeforeAnythingRunsButABadEditableIsDropped) {
    struct Case {
        const char* command;
        json::Value arguments;
        std::string error;
    };
    const std::string url = png_data_url(2, 2);
    // The rows differ in how far a call gets. A missing `captureId` or an unknown `target` ends it
    // while the arguments are read, whereas an unusable `editable` is dropped and the call goes on
    // to the session check.
    const Case cases[] = {
        {"copy_image", testing::object({{"dataUrl", json::Value(url)}}),
         "invalid args `captureId` for command `copy_image`: command copy_image missing required "
         "key captureId"},
        {"copy_image",
         testing::object(
             {{"captureId", json::Value("1")},
              {"draft", testing::empty_draft()},
              {"dataUrl", json::Value(url)},
              {"editable",
               testing::object({{"sourceDataUrl", json::Value("data:text/plain;base64,AA==")},
                                {"annotations", json::Value(json::Array{})}})}}),
         // The editable form is dropped and the copy goes on to the session check.
         "No screen has been captured yet"},
        {"save_image",
         testing::object({{"captureId", json::Value("1")},
                          {"draft", testing::empty_draft()},
                          {"dataUrl", json::Value(url)},
                          {"target", json::Value("disk")}}),
         ""},
        {"copy_image",
         testing::object({{"captureId", json::Value("1")},
                          {"draft", testing::empty_draft()},
                          {"dataUrl", json::Value(url)}}),
         "No screen has been captured yet"},
        {"save_image",
         testing::object({{"captureId", json::Value("1")},
                          {"draft", testing::empty_draft()},
                          {"dataUrl", json::Value(url)}}),
         "No screen has been captured yet"},
    };
    for (const Case& c : cases) {
        const Call call = Call::with_arguments(c.command, c.arguments, "capture");
        // The body is called directly, without a running main loop; these calls end before they
        // need one.
        const Answer answer = find_command(c.command)->body(*app_, call);
        ASSERT_EQ(answer.kind, Answer::Kind::error_text) << c.command;
        // An empty expected error marks the row that is compared only by its start, because the
        // parser's own wording follows the prefix.
        if (c.error.empty()) {
            EXPECT_TRUE(answer.data.starts_with("invalid args `target` for command `save_image`: "))
                << answer.data;
        } else {
            EXPECT_EQ(answer.data, c.error);
        }
    }
}

TEST_F(DeliveryCommandTest, TheDispatcherHandsCopyAndSaveToTheDelivery) {
    for (const char* command : {"copy_image", "save_image"}) {
        // Goes through the dispatcher instead of the command's body. The data URL "x" is no image,
        // yet the answer is about the session, so the session is checked before the picture is
        // read.
        auto answer = call(command,
                           testing::object({{"captureId", json::Value("1")},
                                            {"draft", testing::empty_draft()},
                                            {"dataUrl", json::Value("x")}}),
                           "capture");
        ASSERT_TRUE(answer) << command;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << command;
        EXPECT_EQ(answer->data, "No screen has been captured yet") << command;
    }
}

// HOME and XDG_CONFIG_HOME pointed at a folder of the test, for as long as
// the object lives.
class ScopedUserFolders {
  public:
    // Keeps copies of the old values, as a pointer from getenv may become invalid once the
    // variable is set again. The environment belongs to the whole process, so other code sees the
    // test's folders too while the object lives.
    explicit ScopedUserFolders(const fs::path& home) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    }
    // Both names are unset first, so a variable that did not exist before is gone again and does
    // not keep the test's path.
    ~ScopedUserFolders() {
        ::unsetenv("HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        // Holds only the variables that were set at construction, so just those come back.
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DeliveryCommandTest, OverlaySavesGoToTheDefaultFolderCreatedWhenMissing) {
    const fs::path home = folder_ / "home";
    fs::create_directories(home / ".config");
    {
        // The inner block closes the stream, so the text is on disk before the folder is looked
        // up.
        std::ofstream dirs(home / ".config" / "user-dirs.dirs");
        // "Media" differs from the usual pictures folder, so the path below can only be right if
        // this file was read.
        dirs << "XDG_PICTURES_DIR=\"$HOME/Media\"\nXDG_VIDEOS_DIR=\"$HOME/Media\"\n";
    }
    // Must live until the end of the test: each later folder lookup reads the changed variables.
    ScopedUserFolders user(home);
    auto folder = app_capture_system(*app_).host.output_folder();
    ASSERT_TRUE(folder) << folder.error();
    // Only the home and its .config folder existed so far, so the lookup itself has to create all
    // the levels from Media down.
    EXPECT_EQ(*folder, home / "Media" / "Quillex" / "Screenshots");
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(*folder, image_output_folder(*app_).value());

    // A configured folder that is missing is an error, never a fallback.
    auto settings = app_->state().settings.snapshot();
    settings.save_directory = (home / "gone").string();
    // The snapshot is a copy, so the changed folder counts only from here on.
    app_->state().settings.replace(settings);
    EXPECT_FALSE(app_capture_system(*app_).host.output_folder().has_value());
    // The failed lookup must not create the configured folder either; only the default one is made
    // on demand.
    EXPECT_FALSE(fs::exists(home / "gone"));
}

}  // namespace
}  // namespace quillex::shell
