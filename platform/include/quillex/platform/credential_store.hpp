// The desktop's credential store (the Secret Service over D-Bus, through
// libsecret). One entry per (service, account); the secret is kept as bytes.
// Error texts never contain a secret.
//
// Every call ends within its deadline: a store that does not answer (no
// keyring daemon, or one waiting on an unlock prompt) gives the
// "not available" error, and the call is cancelled in the background, so a
// caller holding a lock never waits on the store for longer than that.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::platform {

inline constexpr std::chrono::milliseconds kCredentialStoreDeadline{10'000};

// Begins every error of a store that gave no answer within the deadline.
inline constexpr std::string_view kCredentialStoreUnavailable = "credential store: not available";

std::expected<void, std::string> credential_store_write(
    std::string_view service, std::string_view account, std::string_view label,
    std::string_view secret, std::chrono::milliseconds deadline = kCredentialStoreDeadline);
// nullopt when no entry exists.
std::expected<std::optional<std::string>, std::string> credential_store_read(
    std::string_view service, std::string_view account,
    std::chrono::milliseconds deadline = kCredentialStoreDeadline);
// The entries of several accounts, asked for all at once, every answer
// within the one deadline: a store that does not answer costs the deadline
// once, not once per account. The results are in the order of `accounts`.
std::vector<std::expected<std::optional<std::string>, std::string>> credential_store_read_many(
    std::string_view service, std::span<const std::string_view> accounts,
    std::chrono::milliseconds deadline = kCredentialStoreDeadline);
// Removing an entry that does not exist succeeds.
std::expected<void, std::string> credential_store_remove(
    std::string_view service, std::string_view account,
    std::chrono::milliseconds deadline = kCredentialStoreDeadline);

// While closed, every call that waits on the store ends at once with the
// "not available" error, and so does every new call. The app closes the
// store when it quits, so quitting never waits on an unanswered call.
void credential_store_set_closed(bool closed);

}  // namespace quillex::platform
