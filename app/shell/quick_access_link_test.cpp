// A card's Upload without a default destination fails with the kind that
// makes the overlay name the missing destination, in the user's language.
#include "app/shell/quick_access_link.hpp"

#include <gtest/gtest.h>

#include "app/quick_access/actions.hpp"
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

}  // namespace
}  // namespace quillex::shell
