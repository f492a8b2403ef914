// A card's Upload without a default destination fails with the kind that
// makes the overlay name the missing destination, in the user's language.
#include "app/shell/quick_access_link.hpp"

#include <gtest/gtest.h>

#include "app/quick_access/actions.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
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

}  // namespace
}  // namespace quillex::shell
