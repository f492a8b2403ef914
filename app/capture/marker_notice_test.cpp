/*
 * Checks what reaches the user after an attempt to add a marker, using a host that records
 * notifications and events. One test runs through the outcomes with notifications on and off, the
 * other passes its own notifier and checks that the host's stays unused.
 */
#include "app/capture/marker_notice.hpp"

#include <gtest/gtest.h>

#include "app/capture/capture_session_test_host.hpp"

namespace quillex::capture {
namespace {

using testing::TestHost;

TEST(MarkerNotice, OutcomesReachTheUserAsTheyShould) {
    struct Case {
        std::optional<MarkerError> failure;  // nullopt: the marker was added
        bool notifications;
        std::vector<i18n::TextId> shown;
        std::vector<std::string> errors;
    };
    const std::string no_recording = "Start or resume a recording to add a marker.";
    const MarkerError refused{MarkerFailure::no_recording, no_recording};
    const MarkerError locked{MarkerFailure::failed, "timeline locked"};
    // With notifications off the `locked` failure shows no text but still emits its event, so the
    // setting silences the message and not the error.
    const Case cases[] = {
        {std::nullopt, true, {kTextMarkerAdded}, {}},
        {refused, true, {}, {}},
        {refused, false, {}, {}},
        {locked, true, {kTextMarkerFailed}, {"timeline locked"}},
        {locked, false, {}, {"timeline locked"}},
        // The kind decides, not the text: a failure worded like the refusal
        // is still reported.
        {MarkerError{MarkerFailure::failed, no_recording},
         true,
         {kTextMarkerFailed},
         {no_recording}},
    };
    for (const auto& c : cases) {
        // A fresh host for each case keeps the recorded notifications and events of one case out
        // of the next.
        TestHost host;
        host.current.notifications = c.notifications;
        mark_recording_with_notice(host, [&]() -> std::expected<void, MarkerError> {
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

// A caller's own notifier shows the notifications; the event still goes
// through the host.
TEST(MarkerNotice, ACallersNotifierShowsTheNotifications) {
    TestHost host;
    std::vector<i18n::TextId> shown;
    const auto notify = [&](i18n::TextId text) { shown.push_back(text); };
    mark_recording_with_notice(
        host, []() -> std::expected<void, MarkerError> { return {}; }, notify);
    // The second call fails on purpose: the notifier then holds both texts in call order, while
    // the single event below can only come from this call.
    mark_recording_with_notice(
        host,
        []() -> std::expected<void, MarkerError> {
            return std::unexpected(MarkerError{MarkerFailure::failed, "disk full"});
        },
        notify);
    EXPECT_EQ(shown, (std::vector<i18n::TextId>{kTextMarkerAdded, kTextMarkerFailed}));
    EXPECT_TRUE(host.notifications.empty());
    EXPECT_EQ(host.events_named("capture-error").size(), 1u);
}

}  // namespace
}  // namespace quillex::capture
