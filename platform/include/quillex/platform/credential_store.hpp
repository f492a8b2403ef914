// The desktop's credential store (the Secret Service over D-Bus, through
// libsecret). One entry per (service, account); the secret is kept as bytes.
// Error texts never contain a secret.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::platform {

std::expected<void, std::string> credential_store_write(std::string_view service,
                                                        std::string_view account,
                                                        std::string_view label,
                                                        std::string_view secret);
// nullopt when no entry exists.
std::expected<std::optional<std::string>, std::string> credential_store_read(
    std::string_view service, std::string_view account);
// Removing an entry that does not exist succeeds.
std::expected<void, std::string> credential_store_remove(std::string_view service,
                                                         std::string_view account);

}  // namespace quillex::platform
