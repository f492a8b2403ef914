// Test helpers for record readers that take a parsed Value: the parsed input
// and a table of inputs with the messages they must fail with.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "shared/json/json.hpp"

namespace quillex::json::testing {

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

}  // namespace quillex::json::testing
