/*
 * Runs settings patches through the whole apply pipeline against a store, a temporary directory
 * and a stub system, then compares what the caller was told with the store, settings.json and the
 * stub's counters. Two further suites need no fixture: one switches off a single command at a time
 * and reads the capability flags, the other maps tab names. The fixture is built anew for each
 * test, so files and counters start empty, but the steps inside a test build on each other.
 */
#include "app/cli_server_tools/settings_tools.hpp"

#include <gtest/gtest.h>

#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::cli_server_tools {
namespace {

namespace fs = std::filesystem;

// The system side of the pipeline: shortcut registration can be made to
// fail, and the events are counted.
class System final : public settings::UnavailableSettingsSystem {
  public:
    // Refuses just the registration that brings the counter to 1, so it has an effect only while
    // shortcut_registrations is still 0 when the patch starts.
    bool fail_shortcuts = false;
    int changed_events = 0;
    // Counts attempts, refused ones included.
    int shortcut_registrations = 0;
    settings::Result<void> unregister_all_shortcuts() override { return {}; }
    settings::Result<void> register_shortcuts(const settings::Settings&) override {
        // Counted before the check, so the first call sees 1 and is the one that can be refused.
        ++shortcut_registrations;
        // The restore of the old set after a failure succeeds.
        if (fail_shortcuts && shortcut_registrations == 1)
            return std::unexpected(std::string("grab refused"));
        return {};
    }
    void emit(std::string_view event, const json::Value&) override {
        // Other events pass unnoticed; the tests count just this one.
        if (event == "settings-changed") ++changed_events;
    }
};

class SettingsTools : public ::testing::Test {
  protected:
    // Seeds a bookmark so that the tests can tell a value kept in the file from one shown in an
    // answer. Filling the store this way writes no settings.json, which the refusal test relies
    // on.
    SettingsTools() {
        settings::Settings initial = settings::default_settings();
        initial.save_directory_bookmark = "secret-bookmark";
        store.replace(initial);
    }
    // The folder callback captures the fixture, so a context must not outlive the test that made
    // it.
    settings::SettingsContext context() {
        return {store,
                {[this]() -> settings::Result<fs::path> { return dir.path(); },
                 [] { return std::chrono::system_clock::now(); }},
                system};
    }
    // The patch has to be well-formed JSON, because the parse result is dereferenced unchecked.
    // The context gets a name since cli_settings_set takes it by non-const reference.
    CliOutcome set(std::string_view patch) {
        auto c = context();
        return cli_settings_set(c, *json::parse(patch));
    }
    std::string file() const { return dir.read("settings.json"); }

    // Declared first and therefore destroyed last, after the store and the system stub.
    platform::testing::ScopedTempDir dir;
    platform::testing::DiagnosticCapture diagnostics;
    settings::SettingsStore store;
    System system;
};

TEST_F(SettingsTools, RefusalsLeaveEverythingAsItWas) {
    struct Case {
        std::string patch;
        CliErrorCode code;
        std::string message;
    };
    // The mixed patches pin which complaint wins. With "aaa" and "uploadDestinations" the
    // protected key is reported, not the unknown one before it; with "zz" and "bb" the answer
    // names "bb" although "zz" is written first.
    const Case cases[] = {
        {"[]", CliErrorCode::invalid_arguments, "Settings patch must be a JSON object."},
        {"null", CliErrorCode::invalid_arguments, "Settings patch must be a JSON object."},
        {R"({"Onboarded":true})", CliErrorCode::invalid_arguments,
         "Unknown settings key 'Onboarded'."},
        {R"({"aaa":1,"uploadDestinations":[]})", CliErrorCode::invalid_arguments,
         "Setting 'uploadDestinations' cannot be modified via CLI settings set."},
        {R"({"zz":1,"bb":2})", CliErrorCode::invalid_arguments, "Unknown settings key 'bb'."},
        {R"({"saveDirectoryBookmark":"x"})", CliErrorCode::invalid_arguments,
         "Setting 'saveDirectoryBookmark' cannot be modified via CLI settings set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        // Compares the whole outcome, so both the exact message and the code have to match.
        EXPECT_EQ(set(c.patch), CliOutcome(std::unexpected(CliError{c.message, c.code})));
    }
    // A known key with a value of the wrong type. Only a fragment of this message is pinned,
    // unlike the exact texts above.
    auto wrong_type = set(R"({"jpegQuality":"high"})");
    ASSERT_FALSE(wrong_type);
    EXPECT_EQ(wrong_type.error().code, CliErrorCode::invalid_arguments);
    EXPECT_NE(wrong_type.error().message.find("invalid type"), std::string::npos);
    // Seven refusals so far, and none may have written the file or announced a change.
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json"));
    EXPECT_EQ(system.changed_events, 0);
}

TEST_F(SettingsTools, AppliedPatchesAndAFailingPipeline) {
    // An empty patch still runs the whole pipeline.
    auto empty = set("{}");
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(system.changed_events, 1);
    // The baseline for the refused patch below, which must leave the file identical to this text.
    const std::string before = file();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(empty->find("saveDirectoryBookmark"), nullptr);
    EXPECT_NE(before.find("secret-bookmark"), std::string::npos);  // kept, never answered

    // A shortcut set that cannot be registered is undone; the file stays.
    system.fail_shortcuts = true;
    // The counter is still 0 here, as the empty patch registered no shortcuts, so this
    // registration is the one refused.
    auto refused = set(R"({"shortcuts":{"region":["Ctrl+Alt+R"]}})");
    ASSERT_FALSE(refused);
    // The patch itself is valid, so the code is failure and not invalid_arguments.
    EXPECT_EQ(refused.error().code, CliErrorCode::failure);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(system.shortcut_registrations, 2);  // the new set, then the old one back

    system.fail_shortcuts = false;
    system.shortcut_registrations = 0;
    auto applied = set(
        R"({"shortcuts":{"region":["Ctrl+Alt+R"]},"editableCaptureMib":5000,"browserIntegration":true})");
    ASSERT_TRUE(applied) << applied.error().message;
    // A map is replaced whole: the other actions' shortcuts are gone.
    EXPECT_EQ(json::write_compact(*applied->find("shortcuts")), R"({"region":["Ctrl+Alt+R"]})");
    // The request for 5000 is cut to 4096. The answer shows the stored number, not the one in the
    // patch, and the store agrees below.
    EXPECT_EQ(applied->find("editableCaptureMib")->as_u64(), 4096u);
    EXPECT_TRUE(applied->find("browserIntegration")->as_bool());
    EXPECT_EQ(store.snapshot().editable.editable_capture_mib, 4096u);
}

// An agent's `settings set` of an unrelated key goes through while another
// program holds one of the shortcuts.
TEST_F(SettingsTools, HeldShortcutLeavesOtherPatchesApplied) {
    // Sets up an earlier refusal that is already remembered. With the counter at 0, a first
    // registration during this patch would be refused too, and the patch must still succeed.
    store.set_shortcut_error("PrintScreen is already in use");
    system.fail_shortcuts = true;
    auto applied = set(R"({"jpegQuality":70,"language":"de-DE"})");
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(applied->find("jpegQuality")->as_u64(), 70u);
    EXPECT_EQ(store.snapshot().language, "de-DE");
    EXPECT_NE(file().find("\"jpegQuality\": 70"), std::string::npos) << file();
    EXPECT_EQ(system.changed_events, 1);
    // A successful change of other keys must not clear the error.
    EXPECT_TRUE(store.shortcut_error()) << "the refusal stays remembered";
}

// Each capability follows the operations of its subsystem: a build without
// one of them reports that capability, and only that one, as missing.
TEST(SettingsStatus, CapabilitiesFollowTheOperationsThisBuildAnswers) {
    using C = cli_ipc::Command;
    struct Case {
        std::optional<C> missing;
        std::vector<std::string> unsupported;
    };
    // Some flags depend on more than one command: losing scroll_auto clears one scrolling flag,
    // while losing scroll_start clears both.
    const Case cases[] = {
        {std::nullopt, {}},
        {C::step_export, {"stepCaptureSupported"}},
        {C::scroll_auto, {"scrollingAutoSupported"}},
        {C::scroll_start, {"scrollingAutoSupported", "scrollingSupported"}},
        {C::pin_image, {"pinSupported"}},
        {C::windows, {"windowCaptureSupported"}},
        {C::gallery_search, {"ocrSupported"}},
    };
    // The missing flags are gathered in this order, so the lists in the cases above have to follow
    // it.
    const std::vector<std::string> keys = {"ocrSupported",           "pinSupported",
                                           "scrollingAutoSupported", "scrollingSupported",
                                           "stepCaptureSupported",   "windowCaptureSupported"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing ? std::string(cli_ipc::command_name(*c.missing)) : "none");
        // The callbacks get the plainest answers, and the MCP setup even fails, so that the flags
        // can differ between cases through `handles` alone.
        StatusSources sources;
        sources.native_status = [] { return json::Value(json::Object{}); };
        sources.browser_integration = [] { return json::Value(); };
        sources.settings_with_autostart = [] { return settings::default_settings(); };
        sources.ffmpeg_available = [] { return false; };
        sources.library_error = [] { return std::optional<std::string>(); };
        sources.mcp_setup = [](const settings::Settings&) {
            return std::expected<json::Value, std::string>(std::unexpected(std::string("x")));
        };
        // An empty optional equals no command, so the first case answers them all.
        sources.handles = [&](C command) { return command != c.missing; };
        const json::Value report = settings_status_tool(sources);
        std::vector<std::string> unsupported;
        for (const std::string& key : keys) {
            const json::Value* flag = report.find(key);
            // An absent flag fails the test here instead of passing for an unsupported one.
            ASSERT_TRUE(flag && flag->is_bool()) << key;
            if (!flag->as_bool()) unsupported.push_back(key);
        }
        EXPECT_EQ(unsupported, c.unsupported);
    }
}

// No name gives "general", letter case is ignored, and "shortcuts" and "files" are further names
// for "keys" and "file".
TEST(SettingsTab, Names) {
    const std::pair<std::optional<std::string>, std::string> accepted[] = {
        {std::nullopt, "general"}, {"Shortcuts", "keys"}, {"FILES", "file"},
        {"upload", "upload"},      {"Ai", "ai"},          {"keys", "keys"},
    };
    for (const auto& [given, tab] : accepted) EXPECT_EQ(settings_tab(given), tab);
    // An empty string is not the same as no name, and surrounding spaces are not trimmed; both are
    // refused.
    for (std::string bad : {"", " general", "settings"})
        EXPECT_EQ(settings_tab(bad).error().message,
                  "Choose a settings tab: general, keys, file, upload, or ai.");
}

}  // namespace
}  // namespace quillex::cli_server_tools
