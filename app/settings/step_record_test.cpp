/*
 * Reads whole steps from JSON text and compares either the resulting Step or the full error text,
 * place included. Many inputs are built by adding keys to a fixed set of required ones, so only
 * the added part differs between them. The columns in those expected errors depend on the exact
 * length of the fixed text, and a change to it shifts them.
 */
#include "app/settings/step_record.hpp"

#include <gtest/gtest.h>

namespace quillex::settings {
namespace {

// Has no braces, because step_with adds them. It is 116 characters long, so after `{` and a comma
// the added keys begin at column 119.
constexpr const char* kRequired =
    R"("id":"s1","image":"s1.png","width":800,"height":600,"scale":1,"capturedAt":"2026-03-07T09:05:03Z","button":"primary")";

// Leaves out the comma for an empty `more`, as a trailing comma is not JSON.
std::string step_with(std::string_view more) {
    return "{" + std::string(kRequired) + (more.empty() ? "" : ",") + std::string(more) + "}";
}

TEST(StepRecord, RequiredKeysAloneTakeTheDefaults) {
    auto step = deserialize_step_guide_step(step_with(""));
    ASSERT_TRUE(step) << step.error();
    // The values are positional and follow the member order of Step, so a member added in the
    // middle must be added here too.
    EXPECT_EQ(*step, (Step{"s1",
                           "s1.png",
                           std::nullopt,
                           800,
                           600,
                           1.0,
                           "2026-03-07T09:05:03Z",
                           0,
                           std::nullopt,
                           ClickButton::primary,
                           std::nullopt,
                           "",
                           {}}));
}

TEST(StepRecord, OptionalKeysAndTheirForms) {
    // The delay is the largest 64-bit unsigned value, and the click is in array form. `n` and
    // `updatedAt` are written twice to show that the later value stays.
    auto step = deserialize_step_guide_step(step_with(
        R"("annotations":"[]","delayMs":18446744073709551615,"click":[10,-4],"marker":{"n":1,"n":2},"caption":"Click OK",)"
        R"("updatedAt":"a","capture":{"k":true},"updatedAt":"b")"));
    ASSERT_TRUE(step) << step.error();
    EXPECT_EQ(step->annotations, "[]");
    EXPECT_EQ(step->delay_ms, 18446744073709551615u);
    EXPECT_EQ(step->click, (ClickPoint{10, -4}));
    EXPECT_EQ(step->marker, json::Value(json::Object{{"n", json::Value(2)}}));
    EXPECT_EQ(step->caption, "Click OK");
    EXPECT_EQ(step->extra,
              (json::Object{{"capture", json::Value(json::Object{{"k", json::Value(true)}})},
                            {"updatedAt", json::Value("b")}}));

    auto same = [](std::string_view more) { return deserialize_step_guide_step(step_with(more)); };
    EXPECT_EQ(same(R"("click":{"x":10,"y":-4})")->click, (ClickPoint{10, -4}));
    EXPECT_EQ(same(R"("click":null,"marker":null,"annotations":null)")->click, std::nullopt);
    auto fractional = deserialize_step_guide_step(
        R"({"id":"s","image":"i","width":1,"height":1,"scale":1.25,"capturedAt":"t","button":"primary"})");
    ASSERT_TRUE(fractional) << fractional.error();
    EXPECT_EQ(fractional->scale.value, 1.25);
    // A variant may also be written as an object with its name as the key and null as the value.
    auto secondary = deserialize_step_guide_step(
        R"({"id":"s","image":"i","width":1,"height":1,"scale":2,"capturedAt":"t","button":{"secondary":null}})");
    ASSERT_TRUE(secondary) << secondary.error();
    EXPECT_EQ(secondary->button, ClickButton::secondary);
}

// The column is where the reader stood when it gave up: the repeated `id` ends at 116 + 2 + 4 =
// 122, and `"caption":null` at 118 + 14 = 132. A known key may not repeat, unlike the unknown ones
// kept in `extra`.
TEST(StepRecord, Refusals) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"[]", "invalid type: sequence, expected struct Step at line 1 column 0"},
        {R"({"image":"i"})", "missing field `id` at line 1 column 13"},
        {R"({"id":"s","image":"i","height":1,"scale":2,"capturedAt":"t","button":"primary"})",
         "missing field `width` at line 1 column 79"},
        {step_with(R"("id":"again")"), "duplicate field `id` at line 1 column 122"},
        {step_with(R"("caption":null)"),
         "invalid type: null, expected a string at line 1 column 132"},
        {R"({"id":"s","image":"i","width":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 32"},
        {R"({"button":"middle"})",
         "unknown variant `middle`, expected `primary` or `secondary` at line 1 column 18"},
        {step_with(R"("click":[10])"),
         "invalid length 1, expected struct ClickPoint with 2 elements at line 1 column 130"},
        {step_with(R"("marker":"x")"),
         "invalid type: string \"x\", expected a map at line 1 column 130"},
        {R"({"scale":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 12"},
        {R"({"id":"s",)", "EOF while parsing a value at line 1 column 10"},
    };
    for (const auto& c : cases) {
        auto step = deserialize_step_guide_step(c.text);
        ASSERT_FALSE(step) << c.text;
        EXPECT_EQ(step.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace quillex::settings
