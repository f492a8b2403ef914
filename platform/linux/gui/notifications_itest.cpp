/*
 * Sends notifications through show_notification and reads back what a fake service on the session
 * bus received, then checks the error given when there is no service.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/gui/notifications_itest_service.hpp"
#include "quillex/platform/notifications.hpp"

namespace quillex::platform {
namespace {

using testing::FakeNotificationService;

// Only one process can own the name; each test owns it in turn.
TEST(Notifications, ReachTheServiceWithTitleAndBodyOnly) {
    FakeNotificationService service;
    ASSERT_TRUE(service.owns_name()) << "a session bus is needed (run under with-desktop)";
    auto shown = show_notification("quillex", "Marker added.");
    ASSERT_TRUE(shown) << shown.error().message;
    auto got = service.shown();
    // Exactly one entry: a single call must not send the notification twice.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].app, "quillex");
    EXPECT_EQ(got[0].summary, "quillex");
    EXPECT_EQ(got[0].body, "Marker added.");
    // show_notification passes no icon and adds no actions, so both arrive empty.
    EXPECT_EQ(got[0].icon, "");
    EXPECT_TRUE(got[0].actions.empty());
}

TEST(Notifications, WithoutAServiceTheFailureIsReported) {
    // No fake is created here, so the test needs a bus on which nothing else answers for
    // notifications.
    auto shown = show_notification("quillex", "Marker added.");
    ASSERT_FALSE(shown);
    EXPECT_FALSE(shown.error().message.empty());
}

}  // namespace
}  // namespace quillex::platform
