#include "app/shell/record_forms.hpp"

#include <gtest/gtest.h>

#include "app/shell/command_args.hpp"

namespace quillex::shell {
namespace {

json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

TEST(RecordForms, GuideRequestKeysMatchExactlyAndDropTheRest) {
    using U = GuideUpdateKey;
    using E = GuideExportBeginKey;
    struct Case {
        FieldKey key;
        std::optional<U> update;
        std::optional<E> export_begin;
    };
    const Case cases[] = {
        {std::string_view("id"), U::id, E::id},
        {std::string_view("baseRevision"), U::baseRevision, E::baseRevision},
        {std::string_view("title"), U::title, E::title},
        {std::string_view("caption"), U::caption, std::nullopt},
        {std::string_view("order"), U::order, std::nullopt},
        {std::string_view("deleteStep"), U::deleteStep, std::nullopt},
        {std::string_view("format"), std::nullopt, E::format},
        {std::string_view("base_revision"), std::nullopt, std::nullopt},
        {std::string_view("Title"), std::nullopt, std::nullopt},
        {std::string_view(""), std::nullopt, std::nullopt},
        // By position in each variant's own table.
        {std::uint64_t{2}, U::title, E::format},
        {std::uint64_t{3}, U::caption, E::title},
        {std::uint64_t{4}, U::order, std::nullopt},
        {std::uint64_t{5}, U::deleteStep, std::nullopt},
        {std::uint64_t{6}, std::nullopt, std::nullopt},
        {~std::uint64_t{0}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string shown = std::holds_alternative<std::uint64_t>(c.key)
                                      ? std::to_string(std::get<std::uint64_t>(c.key))
                                      : std::string(std::get<std::string_view>(c.key));
        EXPECT_EQ(guide_update_key(c.key), c.update) << shown;
        EXPECT_EQ(guide_export_begin_key(c.key), c.export_begin) << shown;
    }
    EXPECT_EQ(std::vector<std::string_view>(guide_update_keys().begin(), guide_update_keys().end()),
              (std::vector<std::string_view>{"id", "baseRevision", "title", "caption", "order",
                                             "deleteStep"}));
    EXPECT_EQ(std::vector<std::string_view>(guide_export_begin_keys().begin(),
                                            guide_export_begin_keys().end()),
              (std::vector<std::string_view>{"id", "baseRevision", "format", "title"}));
}

TEST(RecordForms, GuideStateIsReadStrictlyFromText) {
    struct Case {
        const char* text;
        std::optional<GuideState> state;
        const char* error;
    };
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

    const Call bad = Call::with_arguments(
        "finish_editor_request", parsed(R"({"id":"r1","outcome":"Opened"})"), "image-editor");
    const auto refused = arg_required<EditorOutcome>(bad, "outcome");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "invalid args `outcome` for command `finish_editor_request`: unknown variant "
              "`Opened`, expected one of "
              "`opened`, `cancelled`, `busy`, `invalid`");
}

TEST(RecordForms, PdfFailureKindReadsNamesPositionsAndTextData) {
    using N = PdfFailureKind::Name;
    constexpr const char* kNames =
        "expected one of `needsPassword`, `wrongPassword`, `restricted`, `corrupt`, "
        "`tooLarge`, `unsupported`, `failed`";
    struct Case {
        const char* value;
        std::optional<PdfFailureKind> kind;
        std::string error;
    };
    const Case cases[] = {
        {R"("needsPassword")", PdfFailureKind{N::needsPassword, ""}, ""},
        {R"("wrongPassword")", PdfFailureKind{N::wrongPassword, ""}, ""},
        {R"({"restricted":null})", PdfFailureKind{N::restricted, ""}, ""},
        {R"({"corrupt":{}})", PdfFailureKind{N::corrupt, ""}, ""},
        {"4", PdfFailureKind{N::tooLarge, ""}, ""},
        {R"({"unsupported":"XFA forms"})", PdfFailureKind{N::unsupported, "XFA forms"}, ""},
        {R"({"failed":""})", PdfFailureKind{N::failed, ""}, ""},
        {R"({"tooLarge":false})", std::nullopt,
         "invalid type: boolean `false`, expected unit variant"},
        {R"({"corrupt":{"why":1}})", std::nullopt, "invalid type: map, expected unit variant"},
        // The text kinds refuse a missing text.
        {R"("failed")", std::nullopt, "invalid type: unit variant, expected newtype variant"},
        {"5", std::nullopt, "invalid type: unit variant, expected newtype variant"},
        {R"({"failed":null})", std::nullopt, "invalid type: null, expected a string"},
        {R"({"unsupported":7})", std::nullopt, "invalid type: integer `7`, expected a string"},
        {"7", std::nullopt, "invalid value: integer `7`, expected variant index 0 <= i < 7"},
        {"-1", std::nullopt, "invalid type: integer `-1`, expected string or map"},
        {R"("NeedsPassword")", std::nullopt,
         std::string("unknown variant `NeedsPassword`, ") + kNames},
        {R"({"broken":"x"})", std::nullopt, std::string("unknown variant `broken`, ") + kNames},
        {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
        {"[]", std::nullopt, "invalid type: sequence, expected string or map"},
    };
    for (const Case& c : cases) {
        const auto read = pdf_failure_kind_from_value(parsed(c.value));
        if (c.kind) {
            ASSERT_TRUE(read.has_value()) << c.value << ": " << read.error().to_string();
            EXPECT_EQ(*read, *c.kind) << c.value;
        } else {
            ASSERT_FALSE(read.has_value()) << c.value;
            EXPECT_EQ(read.error().to_string(), c.error) << c.value;
        }
    }
}

// Inside a record read straight from text (not buffered), positions are not names.
TEST(RecordForms, PdfFailureKindPositionsOnlyInTheBufferedPath) {
    PdfFailureKind kind;
    const json::Value four(4);
    const json::Status direct = read_pdf_failure_kind(json::Input(four), kind);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error().to_string(), "invalid type: integer `4`, expected string or map");
    ASSERT_TRUE(read_pdf_failure_kind(json::Input(four, json::Path::buffered), kind).has_value());
    EXPECT_EQ(kind.name, PdfFailureKind::Name::tooLarge);
}

TEST(StepRecords, StatusAndGuideList) {
    EXPECT_EQ(*step_status_to_json({true, "g1", false, 3, 1, true}),
              "{\"active\":true,\"guideId\":\"g1\",\"paused\":false,\"saved\":3,\"skipped\":1,"
              "\"excluded\":true}");
    EXPECT_EQ(*step_status_to_json({}),
              "{\"active\":false,\"guideId\":null,\"paused\":false,\"saved\":0,\"skipped\":0,"
              "\"excluded\":false}");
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
