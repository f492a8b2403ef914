/*
 * Exercises the start-up steps around the main window: writing the CLI info file, clearing
 * leftovers, starting the work that needs a loaded history, and handling start arguments, window
 * events and window placement. Tests that touch disk use the fixture's app and temporary folder;
 * those that need a failing or fresh environment build a second App from their own callbacks.
 * Several steps are meant to fail quietly, so these tests capture diagnostics and compare the
 * exact lines.
 */
#include "app/shell/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shell/library_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/steps_link.hpp"
#include "app/shell/window_events.hpp"
#include "app/shell/window_ops.hpp"
#include "platform/testing/diagnostic_capture.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using testing::ShellTest;

// The text is compared byte for byte: keys in alphabetical order, two-space indent, no final
// newline. The single backslash in the path is doubled by JSON escaping, while "ü" stays as it is.
// The tool's path is the app's own folder plus `quillex-cli`.
TEST(CliInfo, NamesTheAppTheToolBesideItAndTheVersion) {
    EXPECT_EQ(
        cli_info_text("/opt/Qüillex \\ tools/quillex"),
        "{\n  \"appPath\": \"/opt/Qüillex \\\\ tools/quillex\",\n  \"appStoreBuild\": false,\n"
        "  \"cliPath\": \"/opt/Qüillex \\\\ tools/quillex-cli\",\n  \"version\": \"0.4.3\"\n}");
}

TEST_F(ShellTest, CliInfoIsWrittenWholeAndReplacesTheOldOne) {
    fs::remove_all(folder_.path());  // the data folder went away since start-up
    ASSERT_TRUE(write_cli_info(*app_));
    EXPECT_EQ(folder_.read("cli-info.json"), cli_info_text(executable_));
    // The second write must ask for the executable's path again; a value remembered from the first
    // call would leave the old path in the file.
    executable_ = "/usr/local/bin/quillex";
    ASSERT_TRUE(write_cli_info(*app_));
    EXPECT_EQ(folder_.read("cli-info.json"), cli_info_text(executable_));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"cli-info.json"}) << "no temporary file stays behind";
}

TEST_F(ShellTest, CliInfoFailureLeavesTheOldFile) {
    folder_.write("cli-info.json", "old");
    AppEnvironment environment{
        [&]() -> std::expected<fs::path, std::string> { return folder_.path(); },
        []() -> platform::IoResult<fs::path> {
            // ENOENT is 2 on Linux, which is where the "(os error 2)" in the expected message
            // comes from.
            return std::unexpected(platform::IoError::from_errno(ENOENT));
        }};
    App without_executable(std::move(environment), {"quillex"});
    auto written = write_cli_info(without_executable);
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error(), ::testing::HasSubstr("(os error 2)"));
    // The path is needed before anything is written, so its failure must not truncate or remove
    // the earlier file.
    EXPECT_EQ(folder_.read("cli-info.json"), "old");

    // A data folder that cannot be made: the resolver's message.
    const fs::path file = folder_.write("not-a-folder", "x");
    // The wanted folder lies below a regular file, so it can't be created.
    AppEnvironment blocked{
        [&]() -> std::expected<fs::path, std::string> { return file / "sub"; },
        []() -> platform::IoResult<fs::path> { return fs::path("/opt/quillex"); }};
    App nowhere(std::move(blocked), {"quillex"});
    EXPECT_FALSE(write_cli_info(nowhere));
}

// The start-up jobs that need the data folder pass over a missing one
// without a line of their own.
TEST_F(ShellTest, StepGuideSweepWithoutADataFolderSaysNothing) {
    AppEnvironment unresolved{
        []() -> std::expected<fs::path, std::string> {
            return std::unexpected(std::string("no data folder"));
        },
        []() -> platform::IoResult<fs::path> { return fs::path("/opt/quillex"); }};
    App nowhere(std::move(unresolved), {"quillex"});
    // Capturing starts after the App is built, so only lines from the sweep itself are counted.
    platform::testing::DiagnosticCapture diagnostics;
    start_step_guides_sweep(nowhere);
    EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{});
}

// An entry goes only if its name starts with `result-` and it is a real folder. `result-file`
// fails the second test, `keep` the first, and `result-link` is a link whose target must keep its
// contents.
TEST_F(ShellTest, QuickAccessLeftoversLoseOnlyResultFolders) {
    folder_.write("quick-access/result-1/card.png", "a");
    folder_.write("quick-access/result-2/x", "b");
    folder_.write("quick-access/result-file", "c");
    folder_.write("quick-access/keep/x", "d");
    fs::create_directory_symlink(folder_ / "quick-access/keep",
                                 folder_ / "quick-access/result-link");
    remove_quick_access_leftovers(*app_);
    EXPECT_FALSE(fs::exists(folder_ / "quick-access/result-1"));
    EXPECT_FALSE(fs::exists(folder_ / "quick-access/result-2"));
    EXPECT_TRUE(fs::exists(folder_ / "quick-access/result-file"));
    EXPECT_TRUE(fs::exists(folder_ / "quick-access/keep/x"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "quick-access/result-link"));
}

// This entry has no recording timeline, yet it still owns its data folder: ownership goes by the
// history id alone.
TEST_F(ShellTest, CleanupKeepsRecordingDataOfHistoryEntries) {
    folder_.write(
        "history.json",
        R"({"version":1,"entries":[{"id":"kept","createdAt":"2025-03-04T05:06:07Z","kind":"save","location":"/x.png"}]})");
    app_->state().history.load_history();
    folder_.write("recording-data/kept/pointer.jsonl", "1");
    folder_.write("recording-data/deleted/pointer.jsonl", "2");
    folder_.write("recording-data/plain-file", "3");
    startup_cleanup(*app_);
    EXPECT_TRUE(fs::exists(folder_ / "recording-data/kept/pointer.jsonl"));
    EXPECT_FALSE(fs::exists(folder_ / "recording-data/deleted"));
    EXPECT_TRUE(fs::exists(folder_ / "recording-data/plain-file"));
}

// Retention used to be skipped for good because nothing answered which
// entries the library protects; once the library is up it runs.
TEST_F(ShellTest, HistoryRetentionRunsOnceTheLibraryIsUp) {
    start_library_background_task(*app_);
    auto settings = app_->state().settings.snapshot();
    // Keep at most two entries. Adding `/a.png` and `/b.png` stays within that; adding `/c.png`
    // makes three, so the entry for `/a.png`, whose id is `ids.front()`, is dropped.
    settings.history_retention = {settings::HistoryRetention::Kind::count, 2};
    app_->state().settings.replace(settings);
    settings::History& history = app_->state().history;
    history.load_history();
    ASSERT_TRUE(history.loaded());
    std::vector<std::string> ids;
    for (const char* location : {"/a.png", "/b.png", "/c.png"}) {
        auto added = history.history_add_entry("save", location, std::nullopt, nullptr);
        ASSERT_TRUE(added) << added.error();
        ids.push_back(*added);
    }
    const auto entries = history.get_history();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) EXPECT_NE(entry.id, ids.front()) << "the oldest goes";
}

// A history that did not load leaves the library's background task
// unstarted: it would index and prune against an empty list.
TEST_F(ShellTest, OnlyALoadedHistoryStartsTheLibraryTask) {
    // Cut off in the middle of the array, so parsing fails and `loaded()` stays false.
    folder_.write("history.json", "{\"version\":1,\"entries\":[");
    app_->state().history.load_history();
    ASSERT_FALSE(app_->state().history.loaded());
    start_history_dependents(*app_);
    EXPECT_FALSE(library_background_task_started(*app_));

    fs::remove(folder_ / "history.json");
    AppEnvironment environment{
        [&]() -> std::expected<fs::path, std::string> { return folder_.path(); },
        []() -> platform::IoResult<fs::path> { return fs::path("/opt/quillex/quillex"); }};
    // A second App on the same folder, free of the failed load's state. With `history.json` gone
    // the history loads as an empty list, and that is enough to start the task.
    App fresh(std::move(environment), {"quillex"});
    fresh.state().history.load_history();
    ASSERT_TRUE(fresh.state().history.loaded());
    start_history_dependents(fresh);
    EXPECT_TRUE(library_background_task_started(fresh));
}

// The flag counts in any position, even the first, so the program path is not skipped. Other
// letter case or an added "=1" makes it a different argument.
TEST(StartArguments, FlagsMatchWholeEntriesExactly) {
    EXPECT_TRUE(has_background_flag({"quillex", "--background"}));
    EXPECT_TRUE(has_background_flag({"--background"}));
    EXPECT_FALSE(has_background_flag({"quillex", "--Background"}));
    EXPECT_FALSE(has_background_flag({"quillex", "--background=1"}));
}

TEST_F(ShellTest, LaterStartsAreTakenByTheirHandler) {
    platform::testing::DiagnosticCapture diagnostics;
    // Here the flag comes right after the program path, so the launcher-link handler takes the
    // start and prints its line, even without a URL after it. The next call adds no line, which is
    // why one is expected in total.
    handle_second_instance(*app_, {"quillex", "--automation-url"}, "/");
    handle_second_instance(*app_, {"quillex", "--background", "--cli-request"}, "/");
    // A "--cli-request" without a request name names nothing to serve.
    EXPECT_EQ(diagnostics.lines(),
              (std::vector<std::string>{"Quillex launcher links: not available in this build\n"}));
    diagnostics.clear();
    // "--automation-url" counts only right after the program path; without
    // windows the main window cannot be shown, which is dropped silently.
    handle_second_instance(*app_, {"quillex", "--background", "--automation-url", "quillex://x"},
                           "/");
    handle_second_instance(*app_, {"quillex"}, "/");
    EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(ShellTest, CloseButtonsKeepMostWindowsOpen) {
    // `prevent_close` is the value the handler should leave in the event when the user asks to
    // close that window.
    struct Case {
        const char* label;
        bool prevent_close;
    };
    // Labels can't be judged by a shared beginning: `document-review` stays open but
    // `document-chooser` closes. Scrolling capture windows are covered both with and without a
    // number.
    const Case cases[] = {
        {"main", true},
        {"capture", true},
        {"image-editor", true},
        {"document-review", true},
        {"scrolling-capture-7", true},
        {"scrolling-capture", true},
        {"region", false},
        {"document-chooser", false},
        {"step-guide", false},
        {"recording-hud", true},
    };
    for (const Case& c : cases) {
        platform::WindowEvent event{c.label, platform::WindowEventKind::close_requested, {}};
        handle_window_event(*app_, event);
        EXPECT_EQ(event.prevent_close, c.prevent_close) << c.label;
    }
    // A destroyed window is already gone, so the handler must not ask to keep it, even for `main`,
    // whose close request is held back above.
    platform::WindowEvent destroyed{"main", platform::WindowEventKind::destroyed, {}};
    handle_window_event(*app_, destroyed);
    EXPECT_FALSE(destroyed.prevent_close);
}

TEST(MainWindowPlacement, OnScreenMeansInsideOneWorkArea) {
    // The work area is 40 pixels shorter than the monitor, which leaves room for a panel at the
    // bottom.
    const platform::MonitorInfo left{"a", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true};
    const platform::MonitorInfo right{
        "b", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 1.0, false};
    const std::vector<platform::MonitorInfo> both{left, right};
    EXPECT_TRUE(placement::on_some_work_area({100, 100, 980, 680}, both));
    // A window that fills the work area exactly is inside: touching the edges is allowed.
    EXPECT_TRUE(placement::on_some_work_area({1920, 0, 1280, 1024}, both));
    // This one runs from 1500 to 2480 and so crosses the border at 1920. Each half is visible, but
    // no single work area holds it all.
    EXPECT_FALSE(placement::on_some_work_area({1500, 100, 980, 680}, both))
        << "across two monitors";
    // The bottom edge would be at 500 + 680 = 1180, below the work area's end at 1040.
    EXPECT_FALSE(placement::on_some_work_area({100, 500, 980, 680}, both)) << "into the panel";
    EXPECT_FALSE(placement::on_some_work_area({-10, 0, 100, 100}, both));
    // With no monitors known, no position counts as on screen.
    EXPECT_FALSE(placement::on_some_work_area({0, 0, 10, 10}, {}));
}

TEST(MainWindowPlacement, CentresInTheWorkAreaOrSitsAtItsCorner) {
    // Half the spare room is added to the area's own origin: (1920 - 980) / 2 = 470 across, and 40
    // + (1040 - 680) / 2 = 220 down.
    EXPECT_EQ(placement::centred_in({0, 40, 1920, 1040}, {980, 680}),
              (platform::ScreenPoint{470, 220}));
    // Odd spare room rounds down: 301 / 2 gives 150, so x is 1920 + 150 = 2070, and 343 / 2 gives
    // 171.
    EXPECT_EQ(placement::centred_in({1920, 0, 1281, 1024}, {980, 681}),
              (platform::ScreenPoint{2070, 171}));
    // The window is larger than the area both ways, 980 against 800 and 680 against 600. Centring
    // would give a negative offset and push the top left corner outside, so the window starts at
    // the area's corner.
    EXPECT_EQ(placement::centred_in({100, 50, 800, 600}, {980, 680}),
              (platform::ScreenPoint{100, 50}));
}

}  // namespace
}  // namespace quillex::shell
