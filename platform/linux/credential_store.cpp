/*
 * Writes, reads and removes secrets through libsecret, with a deadline on each operation. The
 * blocking D-Bus work runs on a detached thread, while the caller waits for its answer, the
 * deadline or the closing of the store, whichever comes first. Answers and the closed flag share
 * one mutex and one condition variable. The state of a call is owned jointly by the caller and its
 * thread, so the caller may give up and return while the thread is still inside libsecret.
 */
#include "quillex/platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quillex/platform/system.hpp"

namespace quillex::platform {
namespace {

// The generic schema, so `secret-tool lookup service S account A` finds ours.
const SecretSchema* schema() {
    // Without the flag that ignores the schema name, libsecret matches on the name as well as the
    // attributes. The entry with the null name ends the attribute list.
    static const SecretSchema s = {"org.freedesktop.Secret.Generic",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Puts kCredentialStoreUnavailable first, so a caller can recognise this kind of failure by the
// start of the text.
std::string unavailable(std::string_view detail) {
    std::string text(kCredentialStoreUnavailable);
    if (!detail.empty()) text.append(": ").append(detail);
    return text;
}

// A store that is not there (no owner of the bus name, nothing to start) is
// told apart from one that refused.
std::string failure_text(GError* error, const char* what) {
    // Takes ownership of error and frees it, so callers must not use it afterwards. A call may
    // also fail without setting one, and then the text is built from `what` alone.
    if (error == nullptr) return std::string("credential store: ") + what;
    std::string text;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        text = unavailable(error->message);
    else
        text = std::string("credential store: ") + what + ": " + error->message;
    g_error_free(error);
    return text;
}

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

// The null pointer ends the variable argument list. The table holds copies of the strings and is
// released with the returned pointer.
Attributes attributes_for(const std::string& service, const std::string& account) {
    return Attributes(secret_attributes_build(schema(), "service", service.c_str(), "account",
                                              account.c_str(), nullptr),
                      &g_hash_table_unref);
}

// Every call's answer and the closed flag change under one lock, and every
// waiter is woken by one condition: calls are few, and quitting must reach
// all of them at once.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    // While true, start_call starts no thread and waits in finish_call end. Guarded by mutex, and
    // can be cleared again.
    bool closed = false;
};
Calls& calls() {
    static Calls* shared = new Calls;  // outlives detached call threads at exit
    return *shared;
}

// One call to the store on a thread of its own. Each call opens its own
// connection to the service, so a call given up on shares nothing with the
// next one; the bus name is libsecret's (SECRET_SERVICE_BUS_NAME when set).
template <class T>
struct StoreCall {
    // Empty until the call's thread has an answer, and stays empty for a call that was refused
    // because the store was closed.
    std::optional<std::expected<T, std::string>> result;  // under calls().mutex
    // Lives as long as the last holder of the call, so finish_call can cancel it whether or not
    // the thread has already ended.
    GCancellable* cancellable = g_cancellable_new();
    ~StoreCall() { g_object_unref(cancellable); }
};

template <class T>
using StoreWork = std::function<std::expected<T, std::string>(SecretService*, GCancellable*)>;

// Starts the call and returns without waiting, which lets several calls run side by side. The
// returned call must go to finish_call to get its answer.
template <class T>
std::shared_ptr<StoreCall<T>> start_call(StoreWork<T> work) {
    auto call = std::make_shared<StoreCall<T>>();
    {
        // A call refused here has no thread and will never get a result. finish_call returns for
        // it on the closed flag, or at the deadline if the flag was cleared in between.
        std::lock_guard lock(calls().mutex);
        if (calls().closed) return call;
    }
    // The thread is detached, so it captures its own share of the call and owns the work; nothing
    // in it may refer to the caller's stack.
    std::thread([call, work = std::move(work)] {
        (void)set_current_thread_name("quillex-secrets");
        GError* error = nullptr;
        // A placeholder, as both branches below replace it.
        std::expected<T, std::string> result = std::unexpected(std::string());
        // Opens a new service object instead of taking libsecret's shared one. It blocks, and the
        // cancellable is what can end it early.
        SecretService* service = secret_service_open_sync(
            SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, call->cancellable, &error);
        if (service == nullptr) {
            result = std::unexpected(failure_text(error, "open failed"));
        } else {
            // Runs without the lock, so a slow store holds up neither other calls nor closing.
            result = work(service, call->cancellable);
            g_object_unref(service);
        }
        {
            // The result is set under the mutex that the waiter holds while it checks, so the
            // wake-up below cannot fall between its check and its sleep.
            std::lock_guard lock(calls().mutex);
            call->result = std::move(result);
        }
        calls().changed.notify_all();
    }).detach();
    return call;
}

// The call's answer, or the unavailable error once `deadline` has passed or
// the store was closed; the call is then cancelled and its thread ends on
// its own once the cancelled call returns.
template <class T>
std::expected<T, std::string> finish_call(StoreCall<T>& call,
                                          std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(calls().mutex);
    // The condition is shared by all calls, so a wake-up may be meant for another one; the
    // predicate checks this call's own state again. An answer that is already there returns at
    // once, even after the deadline.
    calls().changed.wait_until(lock, deadline,
                               [&] { return call.result.has_value() || calls().closed; });
    // An answer wins over closing and over a passed deadline. It is moved out, so finish_call may
    // take a call's answer only once.
    if (call.result) return std::move(*call.result);
    const bool closed = calls().closed;
    // Cancelling runs the handlers attached to the cancellable on this thread, so the shared mutex
    // is released first.
    lock.unlock();
    g_cancellable_cancel(call.cancellable);
    return std::unexpected(
        unavailable(closed ? "closed while quitting" : "no answer within the deadline"));
}

template <class T>
std::expected<T, std::string> run_with_deadline(std::chrono::milliseconds deadline,
                                                StoreWork<T> work) {
    // Fixed before the thread is started, so the time to start it and to open the connection
    // counts against the deadline.
    const auto until = std::chrono::steady_clock::now() + deadline;
    return finish_call(*start_call<T>(std::move(work)), until);
}

// Builds the work for one read. The views are copied into strings because the work may still run
// after the caller has given up and freed its own.
StoreWork<std::optional<std::string>> lookup(std::string_view service, std::string_view account) {
    return
        [s = std::string(service), a = std::string(account)](
            SecretService* store,
            GCancellable* cancellable) -> std::expected<std::optional<std::string>, std::string> {
            const Attributes attributes = attributes_for(s, a);
            GError* error = nullptr;
            SecretValue* value =
                secret_service_lookup_sync(store, schema(), attributes.get(), cancellable, &error);
            // The error is checked first because a null value has two meanings: with an error the
            // read failed, without one there is no such entry, which is a success holding an empty
            // optional.
            if (error) return std::unexpected(failure_text(error, "read failed"));
            if (!value) return std::optional<std::string>();
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Copied with its length, so a secret may contain zero bytes; the copy must be made
            // before the value is released.
            std::string out(bytes, length);
            secret_value_unref(value);
            return std::optional<std::string>(std::move(out));
        };
}

}  // namespace

// Stores the secret in the default collection. An entry with the same service and account is
// replaced, as libsecret does for equal attributes; the label is not part of the match.
std::expected<void, std::string> credential_store_write(std::string_view service,
                                                        std::string_view account,
                                                        std::string_view label,
                                                        std::string_view secret,
                                                        std::chrono::milliseconds deadline) {
    // All four arguments are copied into the work, which can outlive this call when the deadline
    // passes. A write reported as unavailable may therefore still have reached the store.
    return run_with_deadline<void>(
        deadline,
        [s = std::string(service), a = std::string(account), l = std::string(label),
         v = std::string(secret)](SecretService* store,
                                  GCancellable* cancellable) -> std::expected<void, std::string> {
            std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
                secret_value_new(v.data(), static_cast<gssize>(v.size()),
                                 "application/octet-stream"),
                &secret_value_unref);
            const Attributes attributes = attributes_for(s, a);
            GError* error = nullptr;
            if (!secret_service_store_sync(store, schema(), attributes.get(),
                                           SECRET_COLLECTION_DEFAULT, l.c_str(), value.get(),
                                           cancellable, &error))
                return std::unexpected(failure_text(error, "store failed"));
            return {};
        });
}

std::expected<std::optional<std::string>, std::string> credential_store_read(
    std::string_view service, std::string_view account, std::chrono::milliseconds deadline) {
    return run_with_deadline(deadline, lookup(service, account));
}

// Returns one result for each account, in the order given. An account that fails or has no entry
// does not affect the results of the others.
std::vector<std::expected<std::optional<std::string>, std::string>> credential_store_read_many(
    std::string_view service, std::span<const std::string_view> accounts,
    std::chrono::milliseconds deadline) {
    // One point in time for the whole batch: with five silent reads and 3 s, the first wait uses
    // up the time and the other four end at once.
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::vector<std::shared_ptr<StoreCall<std::optional<std::string>>>> started;
    started.reserve(accounts.size());
    // The calls are all started before the first wait, so they run side by side, each on its own
    // thread.
    for (std::string_view account : accounts)
        started.push_back(start_call(lookup(service, account)));
    std::vector<std::expected<std::optional<std::string>, std::string>> results;
    results.reserve(started.size());
    for (const auto& call : started) results.push_back(finish_call(*call, until));
    return results;
}

// Closing ends current waits and refuses later calls until the flag is cleared. It does not wait
// for the call threads to end.
void credential_store_set_closed(bool closed) {
    {
        std::lock_guard lock(calls().mutex);
        calls().closed = closed;
    }
    // Wakes every waiter, as each has to see the flag for itself.
    calls().changed.notify_all();
}

std::expected<void, std::string> credential_store_remove(std::string_view service,
                                                         std::string_view account,
                                                         std::chrono::milliseconds deadline) {
    return run_with_deadline<void>(
        deadline,
        [s = std::string(service), a = std::string(account)](
            SecretService* store, GCancellable* cancellable) -> std::expected<void, std::string> {
            const Attributes attributes = attributes_for(s, a);
            // The error alone decides the outcome, so removing an entry that does not exist
            // succeeds.
            GError* error = nullptr;
            // FALSE with no error: there was nothing to remove.
            (void)secret_service_clear_sync(store, schema(), attributes.get(), cancellable, &error);
            if (error) return std::unexpected(failure_text(error, "remove failed"));
            return {};
        });
}

}  // namespace quillex::platform
