// A service on the session bus for the desktop integration tests, run on a
// thread of its own so that the code under test can make blocking calls to
// it from the test's thread.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillex::platform::testing {

// The constructor starts a thread that runs `run()` and waits for the outcome in `state_`; the
// destructor quits that thread's main loop and joins it. `mutex_` guards `loop_`, `stopping_` and
// `state_`, which both threads use. The two callbacks run without that lock, so they must guard
// whatever data they share with the test.
class FakeBusService {
  public:
    // Answers a call from `sender`: `method` with its parameters; returns
    // the reply value (a tuple, or nullptr for none). Runs on the service's
    // thread.
    using Method = std::function<GVariant*(const std::string& method, GVariant* parameters,
                                           const std::string& sender)>;
    // Answers a property read; nullptr for an unknown property.
    using Property = std::function<GVariant*(const std::string& name)>;

    FakeBusService(std::string name, std::string path, std::string xml, Method method,
                   Property property = {})
        : name_(std::move(name)),
          path_(std::move(path)),
          xml_(std::move(xml)),
          method_(std::move(method)),
          property_(std::move(property)) {
        // Started in the body, not in the initializer list: `mutex_`, `changed_` and `state_` are
        // declared after `thread_` and must exist before `run()` uses them.
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        // Returns at once if the outcome is already known. After ten seconds without one, `state_`
        // is still 0 and `owns_name()` is false.
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return state_ != 0; });
    }
    ~FakeBusService() {
        {
            std::lock_guard lock(mutex_);
            if (loop_) g_main_loop_quit(loop_);
            stopping_ = true;
        }
        thread_.join();
    }
    // The thread and the bus callbacks hold this object's address, so it can be neither copied nor
    // moved.
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    // True once the service owns its name.
    bool owns_name() {
        std::lock_guard lock(mutex_);
        return state_ == 1;
    }

  private:
    void run() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers calls and name changes to the context that is thread-default when they
        // are set up. This must come first, or they would go to the test's main loop.
        g_main_context_push_thread_default(context);
        {
            std::lock_guard lock(mutex_);
            loop_ = g_main_loop_new(context, FALSE);
        }
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // A connection of its own, not the process's shared one, so the service has its own unique
        // name on the bus, as a separate program would. The message bus flag makes GDBus send the
        // greeting that obtains that name.
        GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                             address,
                                             static_cast<GDBusConnectionFlags>(
                                                 G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr)
                                       : nullptr;
        g_free(address);
        guint owner = 0;
        if (bus) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
            static const GDBusInterfaceVTable vtable = {
                &FakeBusService::on_call, &FakeBusService::on_get, nullptr, {}};
            // Only the first interface in the XML is served. The object is registered before the
            // name is requested, so a client that sees the name also finds the object.
            g_dbus_connection_register_object(bus, path_.c_str(), node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            // The outcome arrives through the main loop below. If another connection already holds
            // the name, the second callback runs and `state_` becomes 2.
            owner = g_bus_own_name_on_connection(
                bus, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<FakeBusService*>(self)->set_state(1);
                },
                [](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<FakeBusService*>(self)->set_state(2);
                },
                this, nullptr);
        } else {
            // Wakes the constructor now instead of letting it wait out its ten seconds.
            set_state(2);
        }
        bool run_loop;
        {
            std::lock_guard lock(mutex_);
            // A stop requested before this point skips the loop altogether.
            run_loop = !stopping_;
        }
        // Also entered when no bus was reached; the loop then idles until the destructor quits it.
        if (run_loop) g_main_loop_run(loop_);
        if (owner) g_bus_unown_name(owner);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    void set_state(int state) {
        std::lock_guard lock(mutex_);
        // The first outcome stands: a name owned and lost later leaves `state_` at 1.
        if (state_ == 0) state_ = state;
        changed_.notify_all();
    }
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) {
        // `sender` can be null, from which a std::string must not be built.
        GVariant* reply =
            static_cast<FakeBusService*>(self)->method_(method, parameters, sender ? sender : "");
        // A null reply is sent as an empty tuple, which suits methods without results.
        g_dbus_method_invocation_return_value(invocation, reply);
    }
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError** error, gpointer self) {
        auto* service = static_cast<FakeBusService*>(self);
        GVariant* value = service->property_ ? service->property_(name) : nullptr;
        // GDBus requires an error to be set whenever a property getter returns null.
        if (value == nullptr)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    std::string name_, path_, xml_;
    Method method_;
    Property property_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    GMainLoop* loop_ = nullptr;
    bool stopping_ = false;
    int state_ = 0;  // 1 name owned, 2 failed
};

// GDBus checks incoming calls against this description, so a method or property missing here never
// reaches the callbacks.
inline constexpr const char* kWatcherInterface = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// A tray host's watcher: records the items that register with it.
class FakeWatcher {
  public:
    FakeWatcher()
        : bus_(
              "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherInterface,
              [this](const std::string& method, GVariant* parameters,
                     const std::string& sender) -> GVariant* {
                  if (method == "RegisterStatusNotifierItem") {
                      const gchar* item = nullptr;
                      // "&s" borrows the text from `parameters`; the push below copies it before
                      // the call ends.
                      g_variant_get(parameters, "(&s)", &item);
                      std::lock_guard lock(mutex_);
                      // The argument is kept as an object path, to be paired with the sender's bus
                      // name when a property is read.
                      items_.push_back({sender, item});
                  }
                  return nullptr;
              },
              [](const std::string& name) -> GVariant* {
                  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
                  if (name == "ProtocolVersion") return g_variant_new_int32(0);
                  // Stays empty even after registrations; tests learn of those through `items()`.
                  if (name == "RegisteredStatusNotifierItems")
                      return g_variant_new_strv(nullptr, 0);
                  return nullptr;
              }) {}
    bool owns_name() { return bus_.owns_name(); }
    struct Item {
        std::string sender, path;
    };
    // Returns a copy taken under the lock, since the service's thread may add to the list at any
    // time.
    std::vector<Item> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

  private:
    std::mutex mutex_;
    std::vector<Item> items_;
    // Declared last, so its thread starts after `mutex_` and `items_` exist and is joined before
    // they are destroyed.
    FakeBusService bus_;
};

// A text property of a registered item, read over the session bus; empty
// when it cannot be read. Blocks: an item served by this thread's own main
// loop must be read from another thread.
inline std::string read_item_property(const FakeWatcher::Item& item, const char* name) {
    std::string out;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return out;
    // Waits at most 5000 ms; errors are dropped, so a timeout and an unknown property both give an
    // empty string.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, item.sender.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // Object paths count as text too, as "Menu" may hold one; a value of another type leaves
        // the result empty.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            out = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return out;
}

}  // namespace quillex::platform::testing
