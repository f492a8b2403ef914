// A card's Upload without a default destination fails with the kind that
// makes the overlay name the missing destination, in the user's language.
#include "app/shell/quick_access_link.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/quick_access/actions.hpp"
#include "app/quick_access/overlay.hpp"
#include "app/shell/native_dialogs.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {
namespace {

namespace qa = quick_access;

class QuickAccessUploadTest : public testing::ShellTest {};

TEST_F(QuickAccessUploadTest, NoDefaultDestinationIsItsOwnKindOfFailure) {
    for (const char* language : {"en", "de-DE"}) {
        app_->state().settings.update([&](settings::Settings& s) {
            s.language = language;
            s.upload.destinations.clear();
            s.upload.default_destination.reset();
        });
        const qa::ActionServices services = quick_access_action_services(*app_);
        ASSERT_TRUE(services.upload) << language;
        const std::filesystem::path file = folder_.path() / "a.png";
        auto uploaded = services.upload({qa::SavedFile{file}, std::nullopt, true}, file);
        ASSERT_FALSE(uploaded) << language;
        EXPECT_EQ(uploaded.error().kind, qa::ActionFailure::no_upload_destination) << language;
        EXPECT_EQ(uploaded.error().message, i18n::native_text(language, 77)) << language;
    }
}

// A waiting take's card shows only while that take is still the pending
// recording, named however the path is spelt; a recorder that stays busy
// does not hold the card back.
TEST_F(QuickAccessUploadTest, PendingRecordingCardFollowsTheRecordingState) {
    const std::filesystem::path take = folder_.path() / "recordings" / "take.mp4";
    EXPECT_EQ(still_pending_recording(*app_, take), false) << "nothing is pending";
    {
        auto state = app_recorder(*app_).state().lock();
        ASSERT_TRUE(state);
        (*state)->pending_path = take;
    }
    const struct {
        std::filesystem::path asked;
        bool pending;
    } cases[] = {
        {take, true},
        {folder_.path() / "recordings" / "." / "take.mp4", true},
        {folder_.path() / "recordings" / "other.mp4", false},
        {folder_.path() / "recordings" / "take.wav", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(still_pending_recording(*app_, c.asked), c.pending) << c.asked;

    std::unique_lock busy(app_recorder(*app_).state().mutex());
    EXPECT_EQ(still_pending_recording(*app_, take), std::nullopt);
}

// Keeps the messages it is asked to show.
class ShownMessages final : public NativeDialogs {
  public:
    DialogResult<std::optional<std::filesystem::path>> choose_file(
        const platform::FileChoice&) override {
        return std::optional<std::filesystem::path>();
    }
    DialogResult<std::optional<std::filesystem::path>> choose_folder(
        std::string_view, const std::filesystem::path&) override {
        return std::optional<std::filesystem::path>();
    }
    DialogResult<bool> ask(std::string_view title, std::string_view message, std::string_view,
                           std::string_view cancel) override {
        std::lock_guard lock(mutex);
        shown.push_back(std::string(title) + "|" + std::string(message) + "|" +
                        std::string(cancel));
        return true;
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return shown;
    }

  private:
    std::mutex mutex;
    std::vector<std::string> shown;
};

// A card action that failed is told in a message box with the one button;
// the action's own message only reaches standard error.
TEST_F(QuickAccessUploadTest, FailedCardActionIsToldInAMessageBox) {
    auto owned = std::make_unique<ShownMessages>();
    ShownMessages* dialogs = owned.get();
    app_->set_dialogs(std::move(owned));
    app_->state().settings.update([](settings::Settings& s) { s.language = "en"; });
    start_quick_access(*app_);
    const std::pair<qa::ActionFailure, std::string> cases[] = {
        {qa::ActionFailure::other, "quillex|Could not complete the thumbnail action.|"},
        {qa::ActionFailure::no_upload_destination,
         "quillex|Choose a default upload destination in Settings.|"},
    };
    std::size_t expected = 0;
    for (const auto& [failure, shown] : cases) {
        qa::quick_access_report_error(app_quick_access(*app_), "the disk said no", failure);
        ++expected;
        ASSERT_TRUE(platform::testing::wait_until(
            [&] { return dialogs->taken().size() == expected; }, std::chrono::seconds(10)))
            << "no message box";
        EXPECT_EQ(dialogs->taken().back(), shown);
    }
}

}  // namespace
}  // namespace quillex::shell
