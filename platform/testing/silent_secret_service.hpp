// A name on the session bus whose owner takes every call and never answers,
// as a keyring daemon does while it waits on a prompt. Tests point libsecret
// at it with SECRET_SERVICE_BUS_NAME.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace quillex::platform::testing {

class SilentSecretService {
  public:
    // Owns a name of its own on the session bus ($DBUS_SESSION_BUS_ADDRESS).
    static std::expected<std::unique_ptr<SilentSecretService>, std::string> start();
    ~SilentSecretService();
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    const std::string& bus_name() const { return name_; }
    // Method calls received (and left unanswered) so far.
    unsigned calls() const { return calls_.load(); }

  private:
    SilentSecretService() = default;
    GDBusConnection* connection_ = nullptr;
    unsigned filter_ = 0;
    std::string name_;
    std::atomic<unsigned> calls_{0};
};

}  // namespace quillex::platform::testing
