#include "app/capture/marker_notice.hpp"

#include <gtest/gtest.h>

#include "app/capture/capture_session_test_host.hpp"

namespace quillex::capture {
namespace {

using testing::TestHost;

TEST(MarkerNotice, OutcomesReachTheUserAsTheyShould) {
    struct Case {
        std::optional<std::string> failure;  // nullopt: the marker was added
        bool notifications;
        std::vector<i18n::TextId> shown;
        std::vector<std::string> errors;
    };
    const std::string no_recording = "Start or resume a recording to add a marker.";
    const Case cases[] = {
        {std::nullopt, true, {kTextMarkerAdded}, {}},
        {no_recording, true, {}, {}},
        {std::string("timeline locked"), true, {kTextMarkerFailed}, {"timeline locked"}},
        {std::string("timeline locked"), false, {}, {"timeline locked"}},
    };
    for (const auto& c : cases) {
        TestHost host;
        host.current.notifications = c.notifications;
        mark_recording_with_notice(host, [&]() -> std::expected<void, std::string> {
            if (c.failure) return std::unexpected(*c.failure);
            return {};
        });
        EXPECT_EQ(host.notifications, c.shown);
        std::vector<std::string> errors;
        for (const auto& e : host.events_named("capture-error"))
            errors.push_back(e.payload.as_string());
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(MarkerNotice, TheNoRecordingTextIsComparedInTheUsersLanguage) {
    TestHost host;
    host.current.language = "tr";
    host.current.notifications = true;
    // The English text is not the refusal in Turkish: it is a real failure.
    mark_recording_with_notice(host, []() -> std::expected<void, std::string> {
        return std::unexpected(std::string("Start or resume a recording to add a marker."));
    });
    EXPECT_EQ(host.notifications, std::vector<i18n::TextId>{kTextMarkerFailed});
    host.notifications.clear();
    mark_recording_with_notice(host, []() -> std::expected<void, std::string> {
        return std::unexpected(std::string("İşaret eklemek için kaydı başlatın veya sürdürün."));
    });
    EXPECT_TRUE(host.notifications.empty());
}

}  // namespace
}  // namespace quillex::capture
