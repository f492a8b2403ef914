#include "quillex/platform/notifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/gui/tray_itest_bus.hpp"

namespace quillex::platform {
namespace {

constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

struct Shown {
    std::string app, icon, summary, body;
    std::vector<std::string> actions;
};

// A notification service that keeps what it was asked to show.
class FakeNotificationService {
public:
    FakeNotificationService()
        : bus_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kInterface,
               [this](const std::string& method, GVariant* parameters, const std::string&) {
                   return answer(method, parameters);
               }) {}
    bool owns_name() { return bus_.owns_name(); }
    std::vector<Shown> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    GVariant* answer(const std::string& method, GVariant* parameters) {
        if (method == "Notify") {
            const gchar *app, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter* actions;
            GVariant* hints;
            gint32 timeout;
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                          &hints, &timeout);
            Shown shown{app, icon, summary, body, {}};
            const gchar* action;
            while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            std::lock_guard lock(mutex_);
            shown_.push_back(std::move(shown));
            return g_variant_new("(u)", 1u);
        }
        if (method == "GetCapabilities") {
            const gchar* caps[] = {"body", nullptr};
            return g_variant_new("(^as)", caps);
        }
        if (method == "GetServerInformation") return g_variant_new("(ssss)", "fake", "test", "1", "1.2");
        return nullptr;
    }

    std::mutex mutex_;
    std::vector<Shown> shown_;
    testing::FakeBusService bus_;
};

// Only one process can own the name; each test owns it in turn.
TEST(Notifications, ReachTheServiceWithTitleAndBodyOnly) {
    FakeNotificationService service;
    ASSERT_TRUE(service.owns_name()) << "a session bus is needed (run under with-desktop)";
    auto shown = show_notification("quillex", "Marker added.");
    ASSERT_TRUE(shown) << shown.error().message;
    auto got = service.shown();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].app, "quillex");
    EXPECT_EQ(got[0].summary, "quillex");
    EXPECT_EQ(got[0].body, "Marker added.");
    EXPECT_EQ(got[0].icon, "");
    EXPECT_TRUE(got[0].actions.empty());
}

TEST(Notifications, WithoutAServiceTheFailureIsReported) {
    auto shown = show_notification("quillex", "Marker added.");
    ASSERT_FALSE(shown);
    EXPECT_FALSE(shown.error().message.empty());
}

}  // namespace
}  // namespace quillex::platform
