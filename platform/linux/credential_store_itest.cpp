// Needs the keyring that scripts/with-desktop starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <random>

#include "platform/testing/silent_secret_service.hpp"
#include "platform/testing/waiting.hpp"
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

// Reads of several accounts share one deadline: against a store that takes
// the calls and never answers, five reads end together once it has passed,
// where one read after another would wait five times as long.
TEST(CredentialStore, ReadsOfSeveralAccountsShareOneDeadline) {
    auto silent = testing::SilentSecretService::start();
    ASSERT_TRUE(silent) << silent.error();
    const std::string_view accounts[] = {"a", "b", "c", "d", "e"};
    {
        const StoreBusName name((*silent)->bus_name());
        const auto began = std::chrono::steady_clock::now();
        const auto results = credential_store_read_many("com.tevran.quillex.test", accounts, 3s);
        const auto took = std::chrono::steady_clock::now() - began;
        ASSERT_EQ(results.size(), std::size(accounts));
        for (const auto& result : results) {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().starts_with(kCredentialStoreUnavailable)) << result.error();
        }
        EXPECT_LT(took, 9s) << "the reads waited one after another";
    }
    // Against the store that answers, each account gets its own answer.
    const std::string service = "com.tevran.quillex.test";
    const std::string account = "many-" + std::to_string(std::random_device{}());
    ASSERT_TRUE(credential_store_write(service, account, "Quillex test", "kept"));
    const std::string_view both[] = {account, "no-such-account"};
    const auto results = credential_store_read_many(service, both);
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0]) << results[0].error();
    EXPECT_EQ(results[0]->value_or(""), "kept");
    ASSERT_TRUE(results[1]) << results[1].error();
    EXPECT_FALSE(*results[1]);
    EXPECT_TRUE(credential_store_remove(service, account));
}

// Closing the store, as quitting does, ends a call that waits on a silent
// store at once, long before its deadline, and refuses new calls without
// asking the store; opened again, the store is reached as before.
TEST(CredentialStore, ClosingEndsWaitingCallsAtOnce) {
    auto silent = testing::SilentSecretService::start();
    ASSERT_TRUE(silent) << silent.error();
    std::future<std::expected<std::optional<std::string>, std::string>> waiting;
    {
        const StoreBusName name((*silent)->bus_name());
        const unsigned before = (*silent)->calls();
        waiting = std::async(std::launch::async, [] {
            return credential_store_read("com.tevran.quillex.test", "silent", 300s);
        });
        ASSERT_TRUE(testing::wait_until([&] { return (*silent)->calls() > before; }, 60s))
            << "the call never reached the store";
        credential_store_set_closed(true);
        ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready)
            << "closing did not end the waiting call";
        const auto ended = waiting.get();
        ASSERT_FALSE(ended);
        EXPECT_TRUE(ended.error().starts_with(kCredentialStoreUnavailable)) << ended.error();

        const unsigned asked = (*silent)->calls();
        auto refused = credential_store_read("com.tevran.quillex.test", "silent", 300s);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with(kCredentialStoreUnavailable)) << refused.error();
        EXPECT_EQ((*silent)->calls(), asked) << "a closed store was still asked";
    }
    credential_store_set_closed(false);
    auto read = credential_store_read("com.tevran.quillex.test", "silent");
    EXPECT_TRUE(read) << read.error();
}

}  // namespace
}  // namespace quillex::platform
