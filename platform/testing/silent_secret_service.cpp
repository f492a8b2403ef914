/*
 * Claims a fresh name on the session bus and swallows the method calls that reach it, so a caller
 * is left waiting until its own timeout. start() opens a private connection, requests the name,
 * then installs drop_calls as a filter, which counts into calls_ while the test reads that from
 * another thread. The destructor takes this down again, also when start() gives up half-way and
 * drops its unique_ptr.
 */
#include "platform/testing/silent_secret_service.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <string>

namespace quillex::platform::testing {
namespace {

// Runs on the connection's worker thread: every method call is dropped, so
// no reply (not even an error) ever goes back.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                         gpointer data) {
    // Outgoing messages, replies and signals are handed back unchanged, so the connection itself
    // keeps working.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    ++*static_cast<std::atomic<unsigned>*>(data);
    // The filter owns the message it is given, so dropping it means releasing it here; the null
    // result tells GIO to process it no further.
    g_object_unref(message);
    return nullptr;
}

std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::expected<std::unique_ptr<SilentSecretService>, std::string> SilentSecretService::start() {
    static std::atomic<unsigned> counter{0};
    std::unique_ptr<SilentSecretService> service(new SilentSecretService);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return std::unexpected(error_text(error));
    // A connection of its own, not the process's shared one, so that its
    // filter sees only calls meant for this name.
    service->connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!service->connection_) return std::unexpected(error_text(error));
    // The process id keeps test programs on one bus apart, the counter keeps several services
    // within one process apart.
    service->name_ = "com.tevran.quillex.test.silent_secrets_" + std::to_string(::getpid()) + "_" +
                     std::to_string(counter++);
    GVariant* reply = g_dbus_connection_call_sync(
        service->connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", service->name_.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return std::unexpected(error_text(error));
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    if (outcome != 1 /* PRIMARY_OWNER */)
        return std::unexpected("the test bus name is taken: " + service->name_);
    // The address of calls_ stays valid when the unique_ptr is moved to the caller, since the
    // object itself stays in place on the heap.
    service->filter_ =
        g_dbus_connection_add_filter(service->connection_, drop_calls, &service->calls_, nullptr);
    return service;
}

SilentSecretService::~SilentSecretService() {
    if (!connection_) return;
    if (filter_) g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

}  // namespace quillex::platform::testing
