// The key report against the desktop's credential store as it may be: one
// that takes every call and never answers costs the report one deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/ai/ai_keys.hpp"
#include "platform/testing/silent_secret_service.hpp"
#include "quillex/platform/credential_store.hpp"

namespace quillex::ai {
namespace {

using namespace std::chrono_literals;

TEST(AiKeyPresence, ASilentStoreCostsTheReportOneDeadline) {
    auto silent = platform::testing::SilentSecretService::start();
    ASSERT_TRUE(silent) << silent.error();
    ::setenv("SECRET_SERVICE_BUS_NAME", (*silent)->bus_name().c_str(), 1);
    const auto began = std::chrono::steady_clock::now();
    const KeyPresence presence = ai_key_presence(system_key_store());
    const auto took = std::chrono::steady_clock::now() - began;
    ::unsetenv("SECRET_SERVICE_BUS_NAME");
    EXPECT_EQ(presence, KeyPresence{});
    // One read after another would take five deadlines.
    EXPECT_LT(took, 3 * platform::kCredentialStoreDeadline);
}

}  // namespace
}  // namespace quillex::ai
