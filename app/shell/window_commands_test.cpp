/*
 * Tests how command arguments are decoded and how the declared events are sent. The first two
 * tests build a Call, run decode_args on it for one argument record and compare the error text or
 * the fields read. The last one reads the app's sources as text from QUILLEX_SOURCE_ROOT and
 * searches them for each event in QUILLEX_WINDOW_EVENTS, so it depends on how an emitter is
 * written.
 */
#include "app/shell/window_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/window_event_list.hpp"

namespace quillex::shell {
namespace {

using testing::object;

// The declared records give the texts that reading by hand gave: the first
// field in table order that cannot be read names itself and the command.
TEST(DeclaredArguments, FailWithTheArgumentTexts) {
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so each converts to this plain pointer and one table
        // can hold cases for different argument records.
        ArgResult<std::string> (*decode)(const Call&);
        Call call;
        std::string error;
    };
    // Returns a single field just to fit the pointer's type; each case here fails, so the value is
    // not looked at.
    const auto document_unlock = [](const Call& call) -> ArgResult<std::string> {
        auto args = decode_args<DocumentUnlockArgs>(call);
        if (!args) return std::unexpected(args.error());
        return args->id;
    };
    const auto rename = [](const Call& call) -> ArgResult<std::string> {
        auto args = decode_args<RenameGalleryFileArgs>(call);
        if (!args) return std::unexpected(args.error());
        return args->name;
    };
    const auto preview = [](const Call& call) -> ArgResult<std::string> {
        auto args = decode_args<PreviewFileNameArgs>(call);
        if (!args) return std::unexpected(args.error());
        return args->format;
    };
    const Case cases[] = {
        {"missing required", rename,
         Call::with_arguments("rename_gallery_file", object({{"name", "n"}})),
         "invalid args `id` for command `rename_gallery_file`: command rename_gallery_file "
         "missing required key id"},
        {"first failure in table order wins", rename,
         Call::with_arguments("rename_gallery_file", object({{"name", 3}})),
         "invalid args `id` for command `rename_gallery_file`: command rename_gallery_file "
         "missing required key id"},
        {"wrong type", rename,
         Call::with_arguments("rename_gallery_file", object({{"id", "a"}, {"name", 3}})),
         "invalid args `name` for command `rename_gallery_file`: invalid type: integer `3`, "
         "expected a string"},
        {"bytes body", rename,
         [] {
             Call bytes;
             bytes.command = "rename_gallery_file";
             bytes.body = "raw";
             return bytes;
         }(),
         "invalid args `id` for command `rename_gallery_file`: command rename_gallery_file "
         "expected a value for key id but the IPC call used a bytes payload"},
        {"optional of the wrong type", document_unlock,
         Call::with_arguments("document_unlock", object({{"id", "d"}, {"first", -1}})),
         "invalid args `first` for command `document_unlock`: invalid value: integer `-1`, "
         "expected u32"},
        {"a reader of its own", preview,
         Call::with_arguments("preview_file_name",
                              object({{"media", "song"}, {"template", "t"}, {"format", "png"}})),
         "invalid args `media` for command `preview_file_name`: unknown variant `song`, expected "
         "`image` or `recording`"},
    };
    for (const Case& c : cases) {
        auto read = c.decode(c.call);
        // Must stop the test here: calling error() on a result that holds a value is undefined.
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error(), c.error) << c.what;
    }
}

TEST(DeclaredArguments, MissingOrNullOptionalsAreEmpty) {
    // A key left out and a key set to null have to read alike; `last` is left out of both objects.
    for (const json::Value& absent :
         {json::Value(object({{"id", "d"}})),
          json::Value(object({{"id", "d"}, {"password", nullptr}, {"first", nullptr}}))}) {
        auto args =
            decode_args<DocumentUnlockArgs>(Call::with_arguments("document_unlock", absent));
        ASSERT_TRUE(args) << args.error();
        EXPECT_EQ(args->id, "d");
        EXPECT_FALSE(args->password);
        EXPECT_FALSE(args->first);
        EXPECT_FALSE(args->last);
    }
    auto given = decode_args<DocumentUnlockArgs>(Call::with_arguments(
        "document_unlock", object({{"id", "d"}, {"password", "pw"}, {"last", 4}})));
    ASSERT_TRUE(given) << given.error();
    // An empty optional never equals a plain value, so this also proves that the field was set.
    EXPECT_EQ(given->password, "pw");
    EXPECT_EQ(given->last, 4u);
}

// Every declared event is one the app sends, named by its constant (the
// windows' close requests are composed from the window label in
// window_events.cpp), and no emitter spells a name itself.
TEST(DeclaredEvents, AreSentByTheAppUnderTheirConstants) {
    std::string code;  // the app's sources without their comments
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(QUILLEX_SOURCE_ROOT) / "app")) {
        const std::string name = entry.path().filename().string();
        const bool source = name.ends_with(".cpp") || name.ends_with(".hpp");
        // Tests are skipped so that a name used just there does not count as sent. The two headers
        // that declare the events are skipped because a declaration is not a send.
        if (!entry.is_regular_file() || !source || name.ends_with("_test.cpp") ||
            name.ends_with("_itest.cpp") || name == "window_event_list.hpp" ||
            name == "window_event_names.hpp")
            continue;
        std::ifstream in(entry.path());
        // Without a comment, find gives npos and substr keeps the whole line. The added newline
        // keeps the text of two lines from joining into a false match.
        for (std::string line; std::getline(in, line);)
            code += line.substr(0, line.find("//")) + "\n";
    }
    struct Event {
        std::string_view constant;
        std::string_view name;
    };
    // The macro turns a row such as X(capture_error, std::string) into Event{"capture_error",
    // runtime::event::capture_error}; the payload is dropped.
    const Event events[] = {
#define QUILLEX_EVENT_NAME(id, Payload) Event{#id, runtime::event::id},
        QUILLEX_WINDOW_EVENTS(QUILLEX_EVENT_NAME)
#undef QUILLEX_EVENT_NAME
    };
    for (const Event& event : events) {
        // The quotes are part of the search, so only a whole string literal counts, not the name
        // inside a longer one.
        EXPECT_EQ(code.find("\"" + std::string(event.name) + "\""), std::string::npos)
            << event.name;
        if (event.name == "capture-close-request" || event.name == "image-editor-close-request") {
            // 14 is the length of "-close-request": the 21 characters of "capture-close-request"
            // leave "capture", the label that handle_window_event compares before it appends the
            // suffix.
            const std::string label(event.name.substr(0, event.name.size() - 14));
            EXPECT_NE(code.find("label == \"" + label + "\""), std::string::npos) << event.name;
            EXPECT_NE(code.find("\"-close-request\""), std::string::npos) << event.name;
        } else {
            // An emitter has to write the constant with its event:: qualifier, as
            // show_settings_tab does, or this search misses it.
            EXPECT_NE(code.find("event::" + std::string(event.constant)), std::string::npos)
                << event.name;
        }
    }
}

}  // namespace
}  // namespace quillex::shell
