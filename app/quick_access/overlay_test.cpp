/*
 * Sends a failed upload through the quick access action and then through the overlay's error
 * report, and checks the one text that comes out. Each case plants its error in a fake upload
 * service, confirms that the action returns the message and leaves the card open, and hands
 * message and failure kind to an overlay whose message service only collects what it is given.
 */
#include "app/quick_access/overlay.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/quick_access/actions.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::quick_access {
namespace {

// A failed upload's message dialog: the kind of the failure picks the text,
// whatever its message says.
TEST(QuickAccessReportError, TheFailureKindPicksTheShownText) {
    // The missing-destination text doubles as the message of the server case, so a report that
    // chose by message would show 77 there, where the case expects 76.
    const std::string choose_destination(i18n::native_text("en", 77));
    struct Case {
        const char* name;
        const char* language;
        ActionError error;
        i18n::TextId shown;
    };
    const Case cases[] = {
        {"no destination", "en", {ActionFailure::no_upload_destination, choose_destination}, 77},
        {"no destination in German",
         "de-DE",
         {ActionFailure::no_upload_destination, choose_destination},
         77},
        {"a server whose error reads like the missing destination",
         "en",
         {ActionFailure::other, choose_destination},
         76},
        {"another failure", "de-DE", {ActionFailure::other, "Could not connect."}, 76},
    };
    for (const Case& c : cases) {
        ActionServices actions;
        actions.upload = [&](const QuickAccessItem&,
                             const std::filesystem::path&) -> std::expected<bool, ActionError> {
            return std::unexpected(c.error);
        };
        const QuickAccessActionResult result = run_quick_access_action(
            actions, {SavedFile{"/tmp/a.png"}, std::nullopt, true}, action::upload);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(*result.error, c.error.message) << c.name;
        EXPECT_FALSE(result.close) << c.name;

        // Overlay and list are new for each case, and the comparison is with a list of exactly one
        // text, so a report made twice fails as well.
        const auto overlay = make_quick_access_overlay();
        std::vector<std::string> shown;
        OverlayServices services;
        services.settings = [&] {
            settings::Settings s;
            s.language = c.language;
            return s;
        };
        services.show_message = [&](std::string text) { shown.push_back(std::move(text)); };
        set_overlay_services(*overlay, std::move(services));
        quick_access_report_error(*overlay, *result.error, result.failure);
        EXPECT_EQ(shown,
                  std::vector<std::string>{std::string(i18n::native_text(c.language, c.shown))})
            << c.name;
    }
}

}  // namespace
}  // namespace quillex::quick_access
