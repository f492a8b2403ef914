/*
 * Checks the small record readers and writers against exact texts, error messages included. The
 * reader tests walk a table in which a row has either an expected value or no value and an error
 * text. Guide states are read from raw text, so their errors carry a position, while editor
 * outcomes are read from a value parsed beforehand and have none. The last test compares whole
 * JSON strings, which pins the key order of both writers.
 */
#include "app/shell/record_forms.hpp"

#include <gtest/gtest.h>

#include "app/shell/command_args.hpp"

namespace quillex::shell {
namespace {

// A text that does not parse is recorded as a failure without ending the test, and a default value
// is returned so the caller still has something to read.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

TEST(RecordForms, GuideStateIsReadStrictlyFromText) {
    struct Case {
        const char* text;
        std::optional<GuideState> state;
        const char* error;
    };
    // The columns tell how far the reader had got. `"Ready"` is seven characters with its quotes,
    // so the unknown name is reported at its closing quote, column 7. In `{"ready":true}` the
    // boolean ends at column 13, but in `{"ready":{}}` the error stands at the colon, column 9,
    // before the inner brace is consumed.
    const Case cases[] = {
        {R"("capturing")", GuideState::capturing, nullptr},
        {R"( "ready" )", GuideState::ready, nullptr},
        {R"({"ready":null})", GuideState::ready, nullptr},
        {R"("Ready")", std::nullopt,
         "unknown variant `Ready`, expected `capturing` or `ready` at line 1 column 7"},
        {R"("done")", std::nullopt,
         "unknown variant `done`, expected `capturing` or `ready` at line 1 column 6"},
        {R"({"ready":true})", std::nullopt,
         "invalid type: boolean `true`, expected unit at line 1 column 13"},
        {R"({"ready":{}})", std::nullopt, "invalid type: map, expected unit at line 1 column 9"},
        {"1", std::nullopt, "invalid type: integer `1`, expected string or map at line 1 column 1"},
        {R"("ready)", std::nullopt, nullptr},  // malformed: any error will do
    };
    for (const Case& c : cases) {
        const auto read = guide_state_from_text(c.text);
        if (c.state) {
            ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
            EXPECT_EQ(*read, *c.state) << c.text;
        } else {
            ASSERT_FALSE(read.has_value()) << c.text;
            // A null error text in a refused row means that the refusal is checked but its wording
            // is not.
            if (c.error) {
                EXPECT_EQ(read.error().to_string(), c.error) << c.text;
            }
        }
    }
}

TEST(RecordForms, EditorOutcomeIsReadStrictlyFromTheArgumentValue) {
    struct Case {
        const char* value;
        std::optional<EditorOutcome> outcome;
        const char* error;
    };
    // Names must match in case and spelling, so `Opened` and `canceled` are refused. The object
    // form needs a single key whose value is null: `{"invalid":null}` is read, a number in place
    // of null is refused, and so is a second key.
    const Case cases[] = {
        {R"("opened")", EditorOutcome::opened, nullptr},
        {R"("cancelled")", EditorOutcome::cancelled, nullptr},
        {R"("busy")", EditorOutcome::busy, nullptr},
        {R"({"invalid":null})", EditorOutcome::invalid, nullptr},
        {R"("Opened")", std::nullopt,
         "unknown variant `Opened`, expected one of `opened`, `cancelled`, `busy`, `invalid`"},
        {R"("canceled")", std::nullopt,
         "unknown variant `canceled`, expected one of `opened`, `cancelled`, `busy`, `invalid`"},
        {R"({"busy":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
        {R"({"busy":null,"opened":null})", std::nullopt,
         "invalid value: map, expected map with a single key"},
        // The argument value is not a buffered read: no positions.
        {"0", std::nullopt, "invalid type: integer `0`, expected string or map"},
        {"null", std::nullopt, "invalid type: null, expected string or map"},
    };
    for (const Case& c : cases) {
        const auto read = editor_outcome_from_value(parsed(c.value));
        if (c.outcome) {
            ASSERT_TRUE(read.has_value()) << c.value << ": " << read.error().to_string();
            EXPECT_EQ(*read, *c.outcome) << c.value;
        } else {
            // Refused rows in this table carry a full message, so it is compared without the null
            // check of the guide-state test.
            ASSERT_FALSE(read.has_value()) << c.value;
            EXPECT_EQ(read.error().to_string(), c.error) << c.value;
        }
    }
}

// The command reads its argument through the shell's argument reader, which
// wraps the reader's message into the argument error.
TEST(RecordForms, EditorOutcomeAsCommandArgument) {
    const Call ok = Call::with_arguments("finish_editor_request",
                                         parsed(R"({"id":"r1","outcome":"busy"})"), "image-editor");
    const auto read = arg_required<EditorOutcome>(ok, "outcome");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, EditorOutcome::busy);

    // The same call with one capital letter changed: the reader's message must come through whole
    // behind the prefix naming the argument and the command.
    const Call bad = Call::with_arguments(
        "finish_editor_request", parsed(R"({"id":"r1","outcome":"Opened"})"), "image-editor");
    const auto refused = arg_required<EditorOutcome>(bad, "outcome");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "invalid args `outcome` for command `finish_editor_request`: unknown variant "
              "`Opened`, expected one of "
              "`opened`, `cancelled`, `busy`, `invalid`");
}

TEST(StepRecords, StatusAndGuideList) {
    // The initialiser follows the member order, so 3 is the saved count and 1 the skipped count;
    // the two differ so that a swap would show.
    EXPECT_EQ(*step_status_to_json({true, "g1", false, 3, 1, true}),
              "{\"active\":true,\"guideId\":\"g1\",\"paused\":false,\"saved\":3,\"skipped\":1,"
              "\"excluded\":true}");
    // A default record still writes its six keys, with the unset guide id as null and not left
    // out.
    EXPECT_EQ(*step_status_to_json({}),
              "{\"active\":false,\"guideId\":null,\"paused\":false,\"saved\":0,\"skipped\":0,"
              "\"excluded\":false}");
    // The ids run b, a on purpose: the list must keep the order it was given, while the keys
    // inside each object are sorted. The first guide has no state, which is written as null.
    const std::vector<GuideSummary> guides{
        {"b", "Second", "c1", "u1", std::nullopt, 0, false},
        {"a", "First", "c2", "u2", GuideState::capturing, 12, true}};
    EXPECT_EQ(json::write(*guide_summary_to_json(guides)),
              "[{\"count\":0,\"createdAt\":\"c1\",\"id\":\"b\",\"readable\":false,\"state\":null,"
              "\"title\":\"Second\","
              "\"updatedAt\":\"u1\"},{\"count\":12,\"createdAt\":\"c2\",\"id\":\"a\",\"readable\":"
              "true,\"state\":"
              "\"capturing\",\"title\":\"First\",\"updatedAt\":\"u2\"}]");
}

}  // namespace
}  // namespace quillex::shell
