// Needs the keyring that scripts/with-desktop starts.
#include <gtest/gtest.h>

#include <random>

#include "quillex/platform/credential_store.hpp"

namespace quillex::platform {
namespace {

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

}  // namespace
}  // namespace quillex::platform
