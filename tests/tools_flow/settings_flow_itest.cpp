// `quillex-cli settings` against the real app: values of each kind go
// through the apply pipeline into settings.json, and every refused patch
// leaves settings.json byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/flow_support/cli_flow.hpp"

namespace quillex {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Reads settings.json straight from the test's data folder, beside the answers the tool prints, so
// a test can tell a value that was merely answered from one that was stored.
class SettingsFlow : public testing::CliFlow {
  protected:
    std::string settings_file() const { return dir.read("data/com.tevran.quillex/settings.json"); }
    // Parses the file anew at every call, so what it returns is what the disk holds at that
    // moment. A file that does not parse is reported with EXPECT, since ASSERT needs a function
    // returning void, and gives a default value.
    json::Value stored() {
        auto parsed = json::parse(settings_file());
        EXPECT_TRUE(parsed.has_value()) << settings_file();
        return parsed ? *parsed : json::Value();
    }
};

TEST_F(SettingsFlow, GetSetAndReportsThroughTheApp) {
    const json::Value all = answer({"settings", "get"});
    ASSERT_TRUE(all.is_object());
    EXPECT_NE(all.find("jpegQuality"), nullptr);
    EXPECT_NE(all.find("launchAtStartup"), nullptr);
    // The bookmark keys are kept out of what the tool shows; the other test asks for one by name
    // and gets the unknown-key error.
    EXPECT_EQ(all.find("saveDirectoryBookmark"), nullptr);
    EXPECT_EQ(all.find("recordingDirectoryBookmark"), nullptr);
    // Nothing was set yet in this test, so 90 is the value before any change.
    EXPECT_EQ(json::write_compact(answer({"settings", "get", "jpegQuality"})),
              R"({"key":"jpegQuality","value":90})");

    // One key of each kind; the answer and the file carry the stored value.
    struct Case {
        Strings args;
        std::string key;
        std::string stored;
    };
    // The savedSizes case goes in as name, width, height and comes back as height, name, width:
    // the expected text has its keys in alphabetical order. The days case goes in as 1000 and must
    // come back as 365.
    const Case cases[] = {
        {{"jpegQuality", "70"}, "jpegQuality", "70"},
        {{"rememberRegion", "true"}, "rememberRegion", "true"},
        {{"appearance", "dark"}, "appearance", R"("dark")"},
        // Clamped by the pipeline before it is stored.
        {{"editableCaptureDays", "1000"}, "editableCaptureDays", "365"},
        // A map-valued key is replaced whole.
        {{"savedSizes", R"([{"name":"VGA","width":640,"height":480}])"},
         "savedSizes",
         R"([{"height":480,"name":"VGA","width":640}])"},
    };
    // All cases run against the same data folder and their values stay, which the checks after the
    // loop build on: rememberRegion is still true and savedSizes still holds the VGA entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Strings args{"settings", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const json::Value answered = answer(args);
        ASSERT_TRUE(answered.is_object());
        EXPECT_EQ(json::write_compact(*answered.find(c.key)), c.stored);
        EXPECT_EQ(answered.find("saveDirectoryBookmark"), nullptr);
        // Read as soon as the tool returns, so the change must be in the file by the time the
        // answer is given.
        EXPECT_EQ(json::write_compact(*stored().find(c.key)), c.stored);
    }

    // A patch changes the keys it names and no others: jpegQuality goes from the loop's 70 to 55.
    const fs::path patch =
        dir.write("out/patch.json", R"({"jpegQuality":55,"autoCopyLink":false})");
    const json::Value patched = answer({"settings", "set", "--patch", patch.string()});
    EXPECT_EQ(json::write_compact(*patched.find("jpegQuality")), "55");
    EXPECT_EQ(json::write_compact(*stored().find("rememberRegion")), "true");  // kept
    EXPECT_EQ(json::write_compact(*answer({"settings", "get", "jpegQuality"}).find("value")), "55");

    const json::Value presets = answer({"settings", "presets"});
    ASSERT_TRUE(presets.is_object());
    EXPECT_EQ(presets.as_object().size(), 3u);
    EXPECT_EQ(json::write_compact(*presets.find("savedSizes")),
              R"([{"height":480,"name":"VGA","width":640}])");

    const json::Value status = answer({"settings", "status"});
    ASSERT_TRUE(status.is_object());
    EXPECT_EQ(status.find("platform")->as_string(), "linux");
    // The version is written out, so this line has to change along with the tool's version.
    EXPECT_EQ(status.find("cliVersion")->as_string(), "0.4.3");
    EXPECT_TRUE(status.find("native")->is_object());
    EXPECT_TRUE(status.find("screenAccess")->is_null());
    EXPECT_TRUE(status.find("libraryError")->is_null());
    // The two flags are compared with each other, not with a fixed value, so the check does not
    // depend on FFmpeg being there.
    EXPECT_EQ(status.find("ffmpegAvailable")->as_bool(),
              status.find("studio")->find("export")->as_bool());
    EXPECT_FALSE(status.find("allowAgentCapture")->as_bool());

    // This test imports no destination, so the list is empty and there is no default.
    EXPECT_EQ(json::write_compact(answer({"upload", "destinations"})),
              R"({"defaultId":null,"destinations":[]})");
    // The AI status with the MCP set-up that `settings status` reports too.
    const json::Value ai = answer({"ai", "status"});
    ASSERT_TRUE(ai.is_object()) << json::write_compact(ai);
    EXPECT_FALSE(ai.find("keys")->find("openai")->as_bool());
    EXPECT_EQ(*ai.find("mcp")->find("inboxCount"), *status.find("agentInboxCount"));
}

TEST_F(SettingsFlow, RefusedPatchesLeaveTheFileAsItWas) {
    // A first change writes settings.json.
    answer({"settings", "set", "jpegQuality", "80"});
    // The baseline for the byte comparison after every refused patch. It holds quality 80, while
    // good.json holds 20, so the accepted patch at the end makes a visible change.
    const std::string before = settings_file();
    ASSERT_FALSE(before.empty());

    const fs::path target = dir.write("out/good.json", R"({"jpegQuality":20})");
    fs::create_directory(dir / "out/folder");
    fs::create_symlink(dir / "out/missing.json", dir / "out/dangling.json");
    struct Case {
        std::string name;
        Strings args;
        int status;
        std::string message;
    };
    // Blanks after "{}" are still valid JSON, so the size alone can be the reason for the refusal,
    // with status 11 where a syntax error gives 6.
    const std::string big(180'001, ' ');
    // Two cases pin which key is named when several are wrong. With zoom and Zebra both unknown it
    // is Zebra, though zoom comes first in the file. With aaa unknown and onboarded refused, it is
    // onboarded, though aaa comes first.
    const Case cases[] = {
        {"not JSON",
         {"--patch", dir.write("out/a.json", "{jpegQuality").string()},
         6,
         "Invalid JSON: "},
        {"an array",
         {"--patch", dir.write("out/b.json", "[1]").string()},
         6,
         "Settings patch must be a JSON object."},
        {"unknown key",
         {"--patch", dir.write("out/c.json", R"({"zoom":1,"Zebra":2})").string()},
         6,
         "Unknown settings key 'Zebra'."},
        {"refused key wins",
         {"--patch", dir.write("out/d.json", R"({"aaa":1,"onboarded":false})").string()},
         6,
         "Setting 'onboarded' cannot be modified via CLI settings set."},
        {"wrong type", {"jpegQuality", "\"high\""}, 6, "invalid type: string"},
        {"over the size limit",
         {"--patch", dir.write("out/e.json", "{}" + big).string()},
         11,
         "The JSON input exceeds the allowed size limit."},
        {"a dangling link", {"--patch", (dir / "out/dangling.json").string()}, 6, "was not found."},
        {"a folder", {"--patch", (dir / "out/folder").string()}, 6, "was not found."},
        {"case matters", {"JpegQuality", "1"}, 6, "Unknown settings key 'JpegQuality'."},
    };
    // The message is looked for as a part of the error output, so text around it, such as a path,
    // does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strings args{"settings", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto outcome = run_cli(args);
        EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(settings_file(), before);
    }
    // A link to a patch is followed, as for any file the user names.
    fs::create_symlink(target, dir / "out/link.json");
    // This comes after the loop because it succeeds and changes settings.json, which every case
    // there compares with the baseline.
    EXPECT_EQ(json::write_compact(
                  *answer({"settings", "set", "--patch", (dir / "out/link.json").string()})
                       .find("jpegQuality")),
              "20");

    const auto unknown = run_cli({"settings", "get", "saveDirectoryBookmark"});
    EXPECT_EQ(unknown.status, 6);
    EXPECT_NE(unknown.err.find("Unknown settings key 'saveDirectoryBookmark'."), std::string::npos);
    // The leading blank makes the tab name unknown; it is not trimmed. "Shortcuts" below is
    // accepted and answered as the tab "keys".
    const auto tab = run_cli({"settings", "open", "--tab", " general"});
    EXPECT_EQ(tab.status, 6);
    EXPECT_NE(tab.err.find("Choose a settings tab: general, keys, file, upload, or ai."),
              std::string::npos);
    EXPECT_EQ(json::write_compact(answer({"settings", "open", "--tab", "Shortcuts"})),
              R"({"opened":true,"tab":"keys"})");
}

}  // namespace
}  // namespace quillex
