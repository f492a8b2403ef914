// The upload card of a recording's automatic upload in the real app: a
// recording made with quillex-cli goes to a loopback HTTPS server whose
// first upload stalls; the card's Cancel stops it, Retry sends it again,
// Copy link puts the link on the real clipboard, and the card says each
// step. The card is clicked with XTest and read as assistive tools read it;
// its window keeps the app's name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/encoding/recording_options.hpp"
#include "app/settings/settings.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "app/uploads/upload_requests.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Xlib's macros clash with the names above: it comes last.
// clang-format off
#include "tests/desktop_flow/running_app.hpp"
#include <X11/extensions/XTest.h>
// clang-format on

namespace quillex {
namespace {

namespace fs = std::filesystem;
namespace up = upload_profiles;
using namespace std::chrono_literals;
using cli_testing::Outcome;
using platform::testing::wait_until;

class UploadCardFlow : public testing::XTestAppTest {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(server.start_https("quillex-upload-card")) << "the test server did not start";
    }
    static void TearDownTestSuite() { server.stop(); }

    void SetUp() override {
        XTestAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const up::UploadDestination destination =
            server.destination("6f1e2d3c-4b5a-4968-8776-5a4b3c2d1e0f", "/stall-first");

        settings::Settings values = settings::default_settings();
        values.upload.destinations = {destination};
        values.upload.default_destination = destination.id;
        values.auto_copy_link = false;  // the card's Copy link does it
        encoding::Profile profile;
        profile.name = "Upload";
        profile.options.mode = "video";
        profile.options.destination = upload_profiles::ImageDestination::folder;
        profile.options.auto_upload =
            encoding::AutoUpload{destination.id, uploads::destination_fingerprint(destination)};
        values.recording_profiles.items.push_back(profile);
        fs::create_directories(data_folder());
        ASSERT_TRUE(platform::write_file_atomic(data_folder() / "settings.json",
                                                settings::serialize_settings(values)));
    }

    Outcome run(std::vector<std::string> args) {
        return app.run_cli(std::move(args), 90s, {{"SSL_CERT_FILE", server.folder / "ca.pem"}});
    }

    // The card: the app's one 224 x 44 window.
    std::optional<testing::ShownWindow> card() {
        const auto pid = app_pid();
        if (!pid) return std::nullopt;
        for (const auto& w : testing::shown_client_windows_of(display, *pid))
            if (w.rect.width == 224 && w.rect.height == 44) return w;
        return std::nullopt;
    }
    std::string card_says() {
        auto shown = card();
        const auto pid = app_pid();
        return shown && pid ? testing::accessible_window_name(*pid, shown->rect) : std::string();
    }
    // While the card says `before`, presses it at `x` pixels from its left
    // edge (again when the loaded machine lost a click), until it says `after`.
    bool press_until(int x, const std::string& before, const std::string& after) {
        return wait_until(
            [&] {
                auto shown = card();
                if (!shown) return false;
                const auto pid = app_pid();
                if (!pid) return false;
                EXPECT_EQ(testing::window_title(display, shown->id), "quillex");
                const std::string says = testing::accessible_window_name(*pid, shown->rect);
                if (says == after) return true;
                if (says.starts_with(before)) {
                    XTestFakeMotionEvent(display, -1, shown->rect.x + x, shown->rect.y + 22,
                                         CurrentTime);
                    XTestFakeButtonEvent(display, 1, True, CurrentTime);
                    XTestFakeButtonEvent(display, 1, False, CurrentTime);
                    XFlush(display);
                }
                return wait_until([&] { return card_says() == after; }, 3s);
            },
            60s);
    }
    std::string clipboard_text() { return testing::clipboard_text(QUILLEX_GUI_PROBE); }

    static inline uploads::testing::LoopbackServer server;
};

TEST_F(UploadCardFlow, StalledUploadIsCancelledRetriedAndItsLinkCopied) {
    const Outcome started =
        run({"record", "start", "--profile", "Upload", "--region", "0,0,160,120"});
    ASSERT_EQ(started.status, 0) << started.err << started.out;
    ASSERT_TRUE(wait_until(
        [&] {
            auto status = json::parse(run({"record", "status"}).out);
            const json::Value* elapsed = status ? status->find("elapsedSeconds") : nullptr;
            return elapsed && elapsed->is_integer() && *elapsed->as_u64() >= 1;
        },
        60s));
    // The stop waits for the upload until 3 s before its time-out, which
    // the stalled server outlasts.
    const Outcome stopped = run({"record", "--timeout", "5", "stop"});
    ASSERT_EQ(stopped.status, 0) << stopped.err << stopped.out;
    auto answer = json::parse(stopped.out);
    ASSERT_TRUE(answer) << stopped.out;
    ASSERT_NE(answer->find("upload"), nullptr) << stopped.out;
    EXPECT_EQ(json::write_compact(*answer->find("upload")), R"({"status":"uploading"})");
    const fs::path recording = answer->find("path")->as_string();

    ASSERT_TRUE(wait_until([&] { return card_says().starts_with("Uploading"); }, 30s))
        << "no upload card: " << card_says();
    // Cancel fills the right of an uploading card, Retry and Copy link
    // stand left of its close button.
    ASSERT_TRUE(press_until(179, "Uploading", "Upload cancelled")) << card_says();
    ASSERT_TRUE(press_until(155, "Upload cancelled", "Uploaded")) << card_says();
    ASSERT_TRUE(press_until(155, "Uploaded", "Link copied")) << card_says();

    const std::string link = clipboard_text();
    ASSERT_TRUE(link.starts_with(server.base() + "/f/")) << link;
    const std::string stored =
        platform::read_file(server.folder / ("stored-" + link.substr(link.rfind('/') + 1)),
                            64 << 20)
            .value_or("<none>");
    EXPECT_EQ(stored, platform::read_file(recording, 64 << 20).value_or("<unreadable>"));
}

}  // namespace
}  // namespace quillex
