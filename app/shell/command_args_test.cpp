/*
 * Runs the argument readers on small hand-built calls and compares the values they return or the
 * failure text they give. Many checks compare that text in full, so a change of wording in the
 * readers or in the JSON library shows up here. Calls built from ready values cover types, shapes
 * and missing keys. Repeated fields need text_call, since a built value cannot hold the same key
 * twice.
 */
#include "app/shell/command_args.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

using testing::object;

// The value becomes the sole argument of the call. The command name matters just to tests that
// compare the failure text.
Call call_with(std::string_view key, json::Value value, std::string command = "save_image") {
    return Call::with_arguments(std::move(command), object({{std::string(key), std::move(value)}}));
}

// A call as the bridge makes it: the arguments parsed from their text, with
// the text kept.
Call text_call(std::string command, std::string text) {
    // This parse accepts repeated keys and keeps one of them, which is the state the
    // repeated-field check has to see through.
    auto parsed = json::parse(text);
    // A non-fatal check, because the fatal ASSERT macros need a function that returns void. A
    // failed parse therefore goes on with a null value.
    EXPECT_TRUE(parsed) << text;
    Call call = Call::with_arguments(std::move(command), parsed ? *parsed : json::Value());
    call.arguments_text = std::move(text);
    return call;
}

// Leaves the parsed arguments unset, which is what sends both lookups to their bytes message.
Call bytes_call(std::string command) {
    Call call;
    call.command = std::move(command);
    call.body = "raw";
    return call;
}

// Covers the lookups' borders: a missing key, an empty name, arguments that are no object, a null,
// and a raw byte body.
TEST(ArgumentLookup, RequiredAndOptionalDifferOnMissingAndNull) {
    const Call empty = Call::with_arguments("export_gallery_files", json::Object{});
    EXPECT_EQ(arg_string_list(empty, "ids").error(),
              "invalid args `ids` for command `export_gallery_files`: command export_gallery_files "
              "missing required "
              "key ids");
    EXPECT_EQ(lookup_required(empty, "").error(),
              "invalid args `` for command `export_gallery_files`: command export_gallery_files "
              "has an argument with "
              "no name with a non-optional value");
    // Looking up a key in a plain string finds nothing, so the required lookup fails while the
    // optional one reports "not given".
    const Call not_object = Call::with_arguments("save_image", json::Value("text"));
    EXPECT_FALSE(lookup_required(not_object, "target"));
    ASSERT_TRUE(lookup_optional(not_object, "target"));
    EXPECT_EQ(*lookup_optional(not_object, "target"), nullptr);
    // Two layers are checked: the read succeeds, and the optional inside it is empty.
    ASSERT_TRUE(arg_save_target(call_with("target", nullptr), "target"));
    EXPECT_FALSE(arg_save_target(call_with("target", nullptr), "target")->has_value());
    // A raw byte body fails every argument, optional ones too.
    for (std::string_view key : {"target", "automatic", "editable", "styled"}) {
        auto found = lookup_optional(bytes_call("save_image"), key);
        ASSERT_FALSE(found) << key;
        EXPECT_THAT(found.error(), ::testing::EndsWith("but the IPC call used a bytes payload"))
            << key;
    }
}

TEST(ArgumentReaders, StringLists) {
    EXPECT_EQ(*arg_string_list(call_with("ids", json::Array{}), "ids"), std::vector<std::string>{});
    EXPECT_EQ(*arg_string_list(call_with("ids", json::Array{"a", "b"}), "ids"),
              (std::vector<std::string>{"a", "b"}));
    // A null is present, so it fails by type and not as a missing key. In the last list one number
    // among the strings is enough to refuse the whole list.
    for (json::Value bad :
         {json::Value(nullptr), json::Value("a"), json::Value(json::Array{"a", 1})}) {
        auto read = arg_string_list(call_with("ids", bad, "library_update"), "ids");
        ASSERT_FALSE(read) << json::write(bad);
        // Compares just the start, because the rest of the message differs with the bad value.
        EXPECT_THAT(
            read.error(),
            ::testing::StartsWith("invalid args `ids` for command `library_update`: invalid type"));
    }
}

TEST(ArgumentReaders, SaveTargets) {
    using upload_profiles::ImageDestination;
    struct Case {
        json::Value value;
        std::optional<ImageDestination> expected;
    };
    // A target may be a plain name or an object with that name as its one key and null as its
    // value.
    const Case good[] = {{"folder", ImageDestination::folder},
                         {object({{"ask", nullptr}}), ImageDestination::ask},
                         {"clipboard", ImageDestination::clipboard}};
    for (const Case& c : good) {
        auto read = arg_save_target(call_with("target", c.value), "target");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, c.expected);
    }
    // Names are matched by exact case, so `Folder` is unknown although `folder` is valid.
    auto capital = arg_save_target(call_with("target", "Folder"), "target");
    ASSERT_FALSE(capital);
    EXPECT_EQ(capital.error(),
              "invalid args `target` for command `save_image`: unknown variant `Folder`, expected "
              "one of `folder`, "
              "`ask`, `clipboard`");
    // Refused are a name that carries a value other than null, two names at once, and a number.
    for (json::Value bad :
         {json::Value(object({{"folder", 1}})),
          json::Value(object({{"folder", nullptr}, {"ask", nullptr}})), json::Value(3)}) {
        EXPECT_FALSE(arg_save_target(call_with("target", bad), "target")) << json::write(bad);
    }
}

TEST(ArgumentReaders, InlineCopies) {
    // The array form is read by position: first the data URL, then the annotations, which may be
    // empty.
    auto pair = arg_inline_copy(
        call_with("editable", json::Array{"data:image/png;base64,", json::Array{}}), "editable");
    ASSERT_TRUE(pair) << pair.error();
    EXPECT_EQ(**pair, (InlineCopy{"data:image/png;base64,", {}}));
    // The unknown key `x` is ignored, and the annotation is an arbitrary object, since the reader
    // does not look inside it.
    auto as_object = arg_inline_copy(
        call_with("editable", object({{"sourceDataUrl", "d"},
                                      {"annotations", json::Array{object({{"k", 1}})}},
                                      {"x", 1}})),
        "editable");
    ASSERT_TRUE(as_object) << as_object.error();
    EXPECT_EQ((*as_object)->annotations.size(), 1u);

    struct Case {
        json::Value value;
        std::string reason;
    };
    // An array that is too short and one that is too long give different messages, so both
    // lengths, 1 and 3, are pinned.
    const Case bad[] = {
        {object({{"sourceDataUrl", "d"}}), "missing field `annotations`"},
        {json::Array{"d"}, "invalid length 1, expected struct InlineCopy with 2 elements"},
        {json::Array{"d", json::Array{}, 3}, "invalid length 3, expected fewer elements in array"},
        {object({{"sourceDataUrl", 1}, {"annotations", json::Array{}}}),
         "invalid type: integer `1`, expected a string"},
    };
    for (const Case& c : bad) {
        auto read = arg_inline_copy(call_with("editable", c.value, "copy_image"), "editable");
        ASSERT_FALSE(read) << json::write(c.value);
        EXPECT_EQ(read.error(), "invalid args `editable` for command `copy_image`: " + c.reason);
    }
}

// The parsed arguments keep one of a repeated key; the readers still refuse
// a field named twice inside the object they read.
TEST(ArgumentReaders, AFieldGivenTwiceInsideAnObjectArgumentIsRefused) {
    struct Case {
        const char* command;
        const char* key;
        const char* text;
        const char* error;  // nullptr: read
    };
    // The expected column is that of the closing quote of the second occurrence. In the first
    // text, `{"editable":{` takes 13 characters, the fields up to the comma after `[]` end at
    // column 50, and the repeated 15-character key fills 51 to 65. Changing a text moves its
    // column.
    const Case cases[] = {
        {"copy_image", "editable",
         R"({"editable":{"sourceDataUrl":"a","annotations":[],"sourceDataUrl":"b"}})",
         "invalid args `editable` for command `copy_image`: duplicate field `sourceDataUrl` at "
         "line 1 column 65"},
        {"copy_image", "editable",
         R"({"editable":{"annotations":[],"sourceDataUrl":"a","annotations":[1]}})",
         "invalid args `editable` for command `copy_image`: duplicate field `annotations` at "
         "line 1 column 63"},
        // Keys the record ignores may repeat, and so may other arguments.
        {"copy_image", "editable",
         R"({"editable":{"sourceDataUrl":"a","annotations":[],"x":1,"x":2},"y":1,"y":2})", nullptr},
        {"copy_image", "editable", R"({"editable":["a",[]]})", nullptr},
        {"test_upload_destination", "profile",
         R"({"profile":{"id":"a","name":"n","endpoint":"https://e","kind":"customHttp",)"
         R"("method":"POST","fileField":"file","id":"b"}})",
         "invalid args `profile` for command `test_upload_destination`: duplicate field `id` at "
         "line 1 column 114"},
        {"test_upload_destination", "profile",
         R"({"profile":{"id":"a","name":"n","endpoint":"https://e","proxyUrl":"","proxyUrl":""}})",
         "invalid args `profile` for command `test_upload_destination`: duplicate field "
         "`proxyUrl` at line 1 column 79"},
    };
    for (const Case& c : cases) {
        const Call call = text_call(c.command, c.text);
        // The two readers return different types, so this lambda, called on the spot, reduces both
        // to an optional failure text.
        const auto error = [&]() -> std::optional<std::string> {
            if (std::string_view(c.key) == "editable") {
                auto read = arg_inline_copy(call, c.key);
                return read ? std::nullopt : std::optional(read.error());
            }
            auto read = arg_upload_profile(call, c.key);
            return read ? std::nullopt : std::optional(read.error());
        }();
        // A null `error` marks a text that must be read without a failure.
        if (c.error)
            EXPECT_EQ(error, std::optional<std::string>(c.error)) << c.text;
        else
            EXPECT_EQ(error, std::nullopt) << c.text;
    }
}

TEST(ArgumentReaders, NumberPairsAndBooleans) {
    auto pair = arg_optional_u32_pair(call_with("styled", json::Array{1920, 1080}, "pin_capture"),
                                      "styled");
    ASSERT_TRUE(pair);
    EXPECT_EQ(**pair, (U32Pair{1920, 1080}));
    // The cases are a wrong count, a negative number, a fraction, 4294967296 (2 to the power 32,
    // one too large for 32 bits) and a string in place of the array.
    for (json::Value bad : {json::Value(json::Array{1, 2, 3}), json::Value(json::Array{-1, 2}),
                            json::Value(json::Array{1.5, 2}),
                            json::Value(json::Array{4294967296ull, 1}), json::Value("1920x1080")}) {
        EXPECT_FALSE(arg_optional_u32_pair(call_with("styled", bad, "pin_capture"), "styled"))
            << json::write(bad);
    }
    // An explicit false must come back as a value; the next check shows that an absent argument
    // gives an empty optional instead.
    EXPECT_EQ(*arg_optional_bool(call_with("automatic", false), "automatic"),
              std::optional<bool>(false));
    EXPECT_EQ(*arg_optional_bool(Call::with_arguments("save_image", json::Object{}), "automatic"),
              std::nullopt);
    // Neither the number 1 nor the string "true" is converted to a boolean.
    EXPECT_FALSE(arg_optional_bool(call_with("automatic", 1), "automatic"));
    EXPECT_FALSE(arg_optional_bool(call_with("automatic", "true"), "automatic"));
}

TEST(ArgumentReaders, UploadProfilesReportTheFirstMissingField) {
    // With just `id` given, `endpoint` is absent too, yet the message names `name`.
    auto missing = arg_upload_profile(
        call_with("profile", object({{"id", "a"}}), "test_upload_destination"), "profile");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "invalid args `profile` for command `test_upload_destination`: missing field `name`");
    // A list of three strings is not accepted as a profile.
    EXPECT_FALSE(arg_upload_profile(call_with("profile", json::Array{"a", "b", "c"}), "profile"));
}

}  // namespace
}  // namespace quillex::shell
