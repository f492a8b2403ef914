// Test helpers for the readers of the settings record and of the records
// embedded in it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "shared/json/json.hpp"

namespace quillex::settings::testing {

inline json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

// A reader's input and the message it must fail with.
struct ErrorCase {
    std::string json;
    std::string error;
};

template <class Read>
void expect_errors(Read read, std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        auto result = read(parsed(c.json));
        ASSERT_FALSE(result) << c.json;
        EXPECT_EQ(result.error(), c.error) << c.json;
    }
}

}  // namespace quillex::settings::testing
