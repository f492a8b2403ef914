#include "app/shell/quick_access_link.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quillex::shell {
namespace {

// No main loop runs in this process: a hider that asked the main thread
// would wait out its deadline and fail, one that does not answers at once.
TEST(CardHider, OnlyRegisteredCardsAreTakenToTheMainThread) {
    auto cards = std::make_shared<CardWindows>();
    auto none = hide_cards_for_grab(cards);
    ASSERT_TRUE(none.has_value()) << none.error();
    ASSERT_TRUE(static_cast<bool>(*none));
    (*none)();  // nothing was hidden, so nothing is shown again

    // The window is never touched: the work it would get never starts.
    cards->windows["card-1"] = reinterpret_cast<platform::ImageWindow*>(alignof(void*));
    auto one = hide_cards_for_grab(cards);
    ASSERT_FALSE(one.has_value());
    EXPECT_NE(one.error().find("main thread"), std::string::npos) << one.error();
}

}  // namespace
}  // namespace quillex::shell
