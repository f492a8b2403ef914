// The desktop's notification service, played by an integration test on the
// session bus: it keeps every notification it was asked to show.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/gui/tray_itest_bus.hpp"

namespace quillex::platform::testing {

// The part of the interface the fake offers. The argument types here and the format strings in
// answer() must agree: Notify takes (susssasa{sv}i) and gives back (u), so a change on one side
// needs the same change on the other.
inline constexpr const char* kNotificationsInterface = R"(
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

// answer() fills this by position, so the order app, icon, summary, body matters: all four are
// strings, and a swap would still compile.
struct ShownNotification {
    std::string app, icon, summary, body;
    std::vector<std::string> actions;
};

// A notification service that keeps what it was asked to show.
class FakeNotificationService {
  public:
    // The handler captures `this`, so the bus member must not outlive the other members it reaches
    // through answer().
    FakeNotificationService()
        : bus_("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
               kNotificationsInterface,
               [this](const std::string& method, GVariant* parameters, const std::string&) {
                   return answer(method, parameters);
               }) {}
    bool owns_name() { return bus_.owns_name(); }
    std::vector<ShownNotification> shown() {
        // Returns a copy made under the lock, so a test can examine it while answer() adds more.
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
            // The `&s` strings are borrowed from `parameters` and are not freed, while the
            // iterator and the hints are owned here and released below. ShownNotification copies
            // the strings, so it stays valid after the call.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary,
                          &body, &actions, &hints, &timeout);
            ShownNotification shown{app, icon, summary, body, {}};
            const gchar* action;
            while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            // Taken only for the append; unpacking touches nothing shared.
            std::lock_guard lock(mutex_);
            shown_.push_back(std::move(shown));
            // Every notification gets the id 1, as nothing here looks one up again.
            return g_variant_new("(u)", 1u);
        }
        if (method == "GetCapabilities") {
            // The null ends the list for `^as`; only "body" is announced, so a client that asks
            // finds no support for actions.
            const gchar* caps[] = {"body", nullptr};
            return g_variant_new("(^as)", caps);
        }
        if (method == "GetServerInformation")
            return g_variant_new("(ssss)", "fake", "test", "1", "1.2");
        // CloseNotification ends here too; it has no result to give.
        return nullptr;
    }

    // Declared before bus_, so the lock and the list exist before the first call can arrive and
    // are destroyed only after the bus member.
    std::mutex mutex_;
    std::vector<ShownNotification> shown_;
    FakeBusService bus_;
};

}  // namespace quillex::platform::testing
