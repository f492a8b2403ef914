#include "quillex/platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace quillex::platform {
namespace {

// The generic schema, so `secret-tool lookup service S account A` finds ours.
const SecretSchema* schema() {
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

std::unexpected<std::string> failure(GError* error, const char* what) {
    std::string text = std::string("credential store: ") + what;
    if (error) {
        text += ": ";
        text += error->message;
        g_error_free(error);
    }
    return std::unexpected(text);
}

}  // namespace

std::expected<void, std::string> credential_store_write(std::string_view service,
                                                        std::string_view account,
                                                        std::string_view label,
                                                        std::string_view secret) {
    const std::string s(service), a(account), l(label);
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                         "application/octet-stream"),
        &secret_value_unref);
    GError* error = nullptr;
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr);
    const gboolean ok =
        secret_service_store_sync(nullptr, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  l.c_str(), value.get(), nullptr, &error);
    g_hash_table_unref(attributes);
    if (!ok) return failure(error, "store failed");
    return {};
}

std::expected<std::optional<std::string>, std::string> credential_store_read(
    std::string_view service, std::string_view account) {
    const std::string s(service), a(account);
    GError* error = nullptr;
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr);
    SecretValue* value = secret_service_lookup_sync(nullptr, schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) return failure(error, "read failed");
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string out(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(out));
}

std::expected<void, std::string> credential_store_remove(std::string_view service,
                                                         std::string_view account) {
    const std::string s(service), a(account);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                               a.c_str(), nullptr);
    if (error) return failure(error, "remove failed");
    return {};
}

}  // namespace quillex::platform
