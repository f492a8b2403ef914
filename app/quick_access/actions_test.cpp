/*
 * Runs the card actions against hooks that record their calls and against real files in a
 * temporary folder. The fixture fills just the confirm and copy hooks; a test adds what else it
 * needs, and hooks left empty exercise the unavailable answers. Most checks therefore look at two
 * things: the returned result, and which hooks were reached with which arguments. The last test
 * stands apart from the fixture and covers the folders that staging writes and removes.
 */
#include "app/quick_access/actions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::quick_access {
namespace {

namespace fs = std::filesystem;

// The hooks capture `this` and write to `calls`, so they are valid just as long as the fixture.
// GoogleTest builds a new fixture for each test, so neither files nor recorded calls carry over.
struct ActionFixture : ::testing::Test {
    platform::testing::ScopedTempDir dir;
    ActionServices services;
    std::vector<std::string> calls;
    // Read when the question is asked, not when the hook is set, so a test can change the answer
    // between two runs.
    bool answer_ok = true;

    fs::path make_file(const std::string& name) {
        const fs::path p = dir.path() / name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the path is returned.
        std::ofstream(p) << "data";
        return p;
    }
    void SetUp() override {
        services.confirm = [this](const std::string& message) {
            calls.push_back("confirm:" + message);
            return answer_ok;
        };
        services.copy_to_clipboard = [this](const fs::path& p, const std::optional<std::string>& id,
                                            bool image) -> std::expected<void, std::string> {
            // Records the bare file name, so the expectation does not depend on the temporary
            // folder; "-" stands for no history id. For example, a.png without an id gives
            // "copy:a.png:-:true".
            calls.push_back(
                fmt::format("copy:{}:{}:{}", p.filename().string(), id.value_or("-"), image));
            return {};
        };
    }
};

TEST_F(ActionFixture, OutcomesOfEachAction) {
    // Shared by all cases, which works because none of them deletes or moves it.
    const fs::path saved = make_file("a.png");
    struct Case {
        const char* name;
        QuickAccessItem item;
        std::uint32_t code;
        bool close;
        std::optional<std::string> error;
    };
    // Two cases pin down the order of checks. The share page has neither an id nor a hook, and the
    // missing id is what gets reported. The last case asks for a copy, whose hook is filled, yet
    // fails because the history id cannot be resolved first.
    const std::vector<Case> cases = {
        {"copy", {SavedFile{saved}, std::nullopt, true}, action::copy, true, std::nullopt},
        {"pin without pins",
         {SavedFile{saved}, std::nullopt, true},
         action::pin,
         false,
         std::string(kNotAvailable)},
        {"annotate without editor",
         {SavedFile{saved}, std::nullopt, true},
         action::annotate,
         false,
         std::string(kNotAvailable)},
        {"save a pending recording without recorder",
         {PendingRecordingFile{saved}, std::nullopt, false},
         action::save,
         false,
         std::string(kNotAvailable)},
        {"share page without history id",
         {SavedFile{saved}, std::nullopt, false},
         action::export_share_page,
         false,
         std::string("recording_timeline_unavailable")},
        {"history entry without resolver",
         {SavedFile{saved}, std::string("h1"), true},
         action::copy,
         false,
         std::string(kNotAvailable)},
    };
    for (const Case& c : cases) {
        const auto result = run_quick_access_action(services, c.item, c.code);
        EXPECT_EQ(result.close, c.close) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
    // One call for two copy cases: the one with id "h1" stopped before its hook.
    EXPECT_EQ(calls, std::vector<std::string>{"copy:a.png:-:true"});
}

TEST_F(ActionFixture, AGoneHistoryEntryFailsBeforeAnythingRuns) {
    const fs::path saved = make_file("b.png");
    services.resolve_history_media =
        [](const std::string&) -> std::expected<fs::path, std::string> {
        return std::unexpected(std::string("Media is no longer in Quillex's history."));
    };
    // One harmless action and one destructive one, since both depend on the same lookup.
    for (std::uint32_t code : {action::copy, action::remove}) {
        const auto result =
            run_quick_access_action(services, {SavedFile{saved}, std::string("h2"), true}, code);
        EXPECT_EQ(result.error, "Media is no longer in Quillex's history.");
    }
    // Empty also means that the delete question was not asked: resolving comes before confirming.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::exists(saved));
}

TEST_F(ActionFixture, CopyUsesTheHistorysCurrentFile) {
    const fs::path moved = make_file("moved.png");
    services.resolve_history_media =
        [&](const std::string& id) -> std::expected<fs::path, std::string> {
        EXPECT_EQ(id, "h3");
        return moved;
    };
    // old.png is never created; the recorded name can only come from the resolver's answer.
    const auto result = run_quick_access_action(
        services, {SavedFile{dir.path() / "old.png"}, std::string("h3"), true}, action::copy);
    EXPECT_TRUE(result.close);
    EXPECT_EQ(calls, std::vector<std::string>{"copy:moved.png:h3:true"});
}

// What a card drags out: a saved file with a history entry is looked up
// there (it may have been renamed since); every other item is its own.
TEST_F(ActionFixture, ResolvedItemFollowsTheHistory) {
    // Builds the answer from the id, so h4 becomes renamed-h4.png. No such file is created,
    // because resolving swaps the path without looking at the disk.
    services.resolve_history_media =
        [&](const std::string& id) -> std::expected<fs::path, std::string> {
        if (id == "gone")
            return std::unexpected(std::string("Media is no longer in Quillex's history."));
        return dir.path() / ("renamed-" + id + ".png");
    };
    // The pending recording carries an id on purpose: it keeps its own path, which shows that the
    // kind of file decides about the lookup and not the id alone.
    const struct {
        const char* what;
        QuickAccessItem item;
        std::string path;  // empty: the history's error
    } cases[] = {
        {"saved with an entry",
         {SavedFile{dir.path() / "old.png"}, std::string("h4"), true},
         (dir.path() / "renamed-h4.png").string()},
        {"saved without an entry",
         {SavedFile{dir.path() / "old.png"}, std::nullopt, true},
         (dir.path() / "old.png").string()},
        {"pending recording",
         {PendingRecordingFile{dir.path() / "take.mp4"}, std::string("h5"), false},
         (dir.path() / "take.mp4").string()},
        {"entry gone", {SavedFile{dir.path() / "old.png"}, std::string("gone"), true}, ""},
    };
    for (const auto& c : cases) {
        auto resolved = quick_access_resolve_item(services, c.item);
        if (c.path.empty()) {
            // Equal only when `resolved` holds an error and the texts match; a resolved item would
            // fail the comparison.
            EXPECT_EQ(resolved,
                      std::unexpected(std::string("Media is no longer in Quillex's history.")))
                << c.what;
            continue;
        }
        ASSERT_TRUE(resolved) << c.what << ": " << resolved.error();
        EXPECT_EQ(file_path(resolved->file).string(), c.path) << c.what;
    }
    // Assigning nullptr empties the hook. The item needs an id here, as one without it would
    // resolve even so.
    services.resolve_history_media = nullptr;
    EXPECT_FALSE(quick_access_resolve_item(
        services, {SavedFile{dir.path() / "old.png"}, std::string("h6"), true}))
        << "without the history nothing is guessed";
}

TEST_F(ActionFixture, DeleteAsksFirstAndKeepsEverythingWhenDeclined) {
    const fs::path saved = make_file("c.png");
    answer_ok = false;
    auto result =
        run_quick_access_action(services, {SavedFile{saved}, std::nullopt, true}, action::remove);
    // Declining is neither a close nor an error: the card just stays.
    EXPECT_FALSE(result.close);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(calls, std::vector<std::string>{"confirm:Permanently delete this result?"});

    answer_ok = true;
    // No delete hook is set in this test, so success shows that a file without an entry is removed
    // directly from the disk.
    result =
        run_quick_access_action(services, {SavedFile{saved}, std::nullopt, true}, action::remove);
    EXPECT_TRUE(result.close);
    EXPECT_FALSE(fs::exists(saved));
    // Deleting it again: the file is gone, which is the failure.
    result =
        run_quick_access_action(services, {SavedFile{saved}, std::nullopt, true}, action::remove);
    EXPECT_EQ(result.error, std::string(kFileMissing));
}

TEST_F(ActionFixture, DeleteOfAHistoryFileGoesThroughTheHistory) {
    const fs::path saved = make_file("d.png");
    std::vector<std::pair<std::string, std::optional<fs::path>>> deleted;
    // Asked for the saved item only; the staged ones below are not looked up, whatever their id.
    services.resolve_history_media =
        [&](const std::string&) -> std::expected<fs::path, std::string> { return saved; };
    services.delete_history_entry =
        [&](const std::string& id,
            const std::optional<fs::path>& p) -> std::expected<void, std::string> {
        deleted.push_back({id, p});
        return {};
    };
    auto staged = std::make_shared<StagedResult>(fs::path(), dir.path() / "s.png");
    EXPECT_TRUE(run_quick_access_action(services, {SavedFile{saved}, std::string("h4"), true},
                                        action::remove)
                    .close);
    EXPECT_TRUE(run_quick_access_action(services, {StagedFile{staged}, std::string("h5"), true},
                                        action::remove)
                    .close);
    EXPECT_TRUE(
        run_quick_access_action(services, {StagedFile{staged}, std::nullopt, true}, action::remove)
            .close);
    // Three deletes leave two records. The saved file passes its path, the staged one with an id
    // passes none, and the staged one without an id does not reach the history.
    const std::vector<std::pair<std::string, std::optional<fs::path>>> expected = {
        {"h4", saved}, {"h5", std::nullopt}};
    EXPECT_EQ(deleted, expected);
    EXPECT_TRUE(fs::exists(saved));  // the history removes it, not the card
}

TEST_F(ActionFixture, SaveAndSaveAsOfAStagedImage) {
    auto staged = std::make_shared<StagedResult>(fs::path(), dir.path() / "s.png");
    std::vector<bool> asked;
    // Captured by reference, so the assignment below changes what the hook answers. Empty plays
    // the cancelled dialog, a path a finished save.
    std::optional<fs::path> answer;
    services.save_staged = [&](const fs::path&, const std::optional<std::string>&,
                               bool ask) -> MaybeSaved {
        asked.push_back(ask);
        return answer;
    };
    const QuickAccessItem item{StagedFile{staged}, std::nullopt, true};
    EXPECT_FALSE(run_quick_access_action(services, item, action::save_as).close);  // cancelled
    answer = dir.path() / "saved.png";
    EXPECT_TRUE(run_quick_access_action(services, item, action::save).close);
    // In the order of the runs: save_as asks, then save does not.
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST(QuickAccessStage, WritesAFreshResultFolderAndRefusesALinkedFolder) {
    platform::testing::ScopedTempDir dir;
    const fs::path folder = dir.path() / "quick-access";
    // Both calls use the same parent folder, and each must still get a result folder of its own.
    auto first = quick_access_stage(folder, "png-bytes", "png", std::string("h1"));
    auto second = quick_access_stage(folder, "png-bytes", "png", std::nullopt);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    const fs::path a = file_path(first->file);
    const fs::path b = file_path(second->file);
    EXPECT_NE(a.parent_path(), b.parent_path());
    EXPECT_TRUE(a.parent_path().filename().string().starts_with("result-"));
    // "result-" is 7 characters, which leaves 6 that tell the folders apart.
    EXPECT_EQ(a.parent_path().filename().string().size(), 13u);
    EXPECT_TRUE(a.filename().string().starts_with("Quillex-"));
    EXPECT_EQ(a.extension(), ".png");
    EXPECT_EQ(first->history_id, "h1");
    EXPECT_TRUE(first->is_image);
    {
        std::ifstream in(a);
        // The extra parentheses around the first argument keep this from being read as a function
        // declaration.
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "png-bytes");
    }
    // Taken before the item is overwritten below. That assignment drops the staged result the item
    // held, and the folder has to disappear with it.
    const fs::path kept = a.parent_path();
    *first = QuickAccessItem{SavedFile{"/elsewhere"}, std::nullopt, false};
    EXPECT_FALSE(fs::exists(kept));

    // An extension that contains path separators could lead out of the result folder, so staging
    // must refuse it.
    EXPECT_FALSE(quick_access_stage(folder, "x", "png/../../evil", std::nullopt));
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, dir.path() / "linked");
    EXPECT_FALSE(quick_access_stage(dir.path() / "linked", "x", "png", std::nullopt));
    // Refusing is not enough: nothing may have been written through the link before the error.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace quillex::quick_access
