// Needs the keyring that scripts/with-desktop starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "platform/testing/silent_secret_service.hpp"
#include "quillex/platform/credential_store.hpp"

namespace quillex::platform {
namespace {

using namespace std::chrono_literals;

TEST(CredentialStore, WritesReadsReplacesAndRemoves) {
    const std::string service = "com.tevran.quillex.test";
    const std::string account = "account-" + std::to_string(std::random_device{}());
    const std::string binary("s\0e\xffk", 5);

    auto missing = credential_store_read(service, account);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(*missing);

    auto written = credential_store_write(service, account, "Quillex test", "first secret");
    ASSERT_TRUE(written) << written.error();
    auto replaced = credential_store_write(service, account, "Quillex test", binary);
    ASSERT_TRUE(replaced) << replaced.error();
    auto read = credential_store_read(service, account);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(*read);
    EXPECT_EQ(**read, binary);

    // Another account of the same service is another entry.
    auto other = credential_store_read(service, account + "-other");
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other);

    ASSERT_TRUE(credential_store_remove(service, account));
    auto gone = credential_store_read(service, account);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    EXPECT_TRUE(credential_store_remove(service, account)) << "removing twice is no failure";
}

// Points libsecret at another bus name for one test.
class StoreBusName {
  public:
    explicit StoreBusName(const std::string& name) {
        ::setenv("SECRET_SERVICE_BUS_NAME", name.c_str(), 1);
    }
    ~StoreBusName() { ::unsetenv("SECRET_SERVICE_BUS_NAME"); }
};

// Each operation, against a store that takes the call and never answers and
// against a bus name nobody owns: the error says the store is not
// available, and the call is over within its deadline (with room for a busy
// machine) instead of waiting on D-Bus.
TEST(CredentialStore, AStoreThatDoesNotAnswerIsNotAvailableWithinTheDeadline) {
    using Call = std::function<std::expected<void, std::string>(std::chrono::milliseconds)>;
    const auto as_void = [](auto result) -> std::expected<void, std::string> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    const std::string service = "com.tevran.quillex.test", account = "silent";
    const std::pair<const char*, Call> calls[] = {
        {"write",
         [&](auto d) { return credential_store_write(service, account, "Quillex test", "s", d); }},
        {"read", [&](auto d) { return as_void(credential_store_read(service, account, d)); }},
        {"remove", [&](auto d) { return credential_store_remove(service, account, d); }},
    };
    auto silent = testing::SilentSecretService::start();
    ASSERT_TRUE(silent) << silent.error();
    const std::string unowned = (*silent)->bus_name() + "_nobody";
    for (const bool answers_never : {true, false}) {
        const StoreBusName name(answers_never ? (*silent)->bus_name() : unowned);
        for (const auto& [what, call] : calls) {
            SCOPED_TRACE(std::string(what) + (answers_never ? " (silent store)" : " (no store)"));
            const unsigned calls_before = (*silent)->calls();
            const auto began = std::chrono::steady_clock::now();
            auto result = call(1s);
            const auto took = std::chrono::steady_clock::now() - began;
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().starts_with(kCredentialStoreUnavailable)) << result.error();
            EXPECT_LT(took, 15s) << "the call waited on D-Bus past its deadline";
            if (answers_never) {
                EXPECT_GT((*silent)->calls(), calls_before) << "never asked";
            }
        }
    }
    // The store that answers is still reached afterwards.
    auto read = credential_store_read(service, account);
    EXPECT_TRUE(read) << read.error();
}

}  // namespace
}  // namespace quillex::platform
