/*
 * Checks which history entries a retention rule removes and what a settings change does to the
 * index, the stored texts and the emitted events. One test calls the keep-flag function directly
 * with a fixed time. The others write a history and an index, build the context over them, and act
 * through the preview, the change check or the settings change. They then compare the history, the
 * stored map, the files and the event names. `start` or `use_history` has to run before `context`
 * is used, since it is empty until then.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/library/library_test_fixture.hpp"
#include "app/ocr/library_text.hpp"

namespace quillex::library {
namespace {

using settings::HistoryEntry;
using settings::HistoryRetention;
using testing::LibraryFixture;
namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;
using Strings = std::vector<std::string>;
using Kind = HistoryRetention::Kind;

// Four hex digits, so 250 gives "00fa" and 1199 gives "04af"; the tests use the same number for an
// entry's position and its id.
std::string hex_id(int i) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04x", i);
    return buffer;
}

class Retention : public LibraryFixture {
  protected:
    // `n` entries, newest first, one a minute apart from `now`.
    std::vector<HistoryEntry> entries(int n) {
        std::vector<HistoryEntry> list;
        // The index is also the age in minutes: even the last of 1200 entries is less than a day
        // old.
        for (int i = 0; i < n; ++i)
            list.push_back(entry(hex_id(i), "save", "/tmp/x.png",
                                 settings::format_rfc3339_utc(now - std::chrono::minutes(i))));
        return list;
    }
    // Index text in which the given entries hold nothing but the favourite mark, ready to pass to
    // `start`.
    std::string favourites_index(std::initializer_list<int> ids) {
        LibraryMap map;
        for (int i : ids) map[hex_id(i)].favourite = true;
        return library_index_serialize(map);
    }
};

TEST(RetentionKeepFlags, CountsNonFavouritesAndCutsDaysStrictly) {
    // April has 30 days, so a 30-day rule cuts at 2026-04-01T00:00:00Z.
    const settings::TimePoint now = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1};
    auto at = [](std::string id, std::string created) {
        return HistoryEntry{std::move(id), std::move(created), "save", "/x", {}, {}, false};
    };
    const std::vector<HistoryEntry> list = {
        at("01", "2026-04-01T00:00:01Z"),       // one second inside 30 days
        at("02", "2026-04-01T00:00:00Z"),       // exactly at the cut-off
        at("03", "2026-04-01T03:00:00+03:00"),  // 00:00 UTC
        at("04", "not a time"),
        at("05", "2026-03-01"),
        at("06", "2020-01-01t00:00:00z"),
        at("07", "2020-01-01 00:00:00.5-01:00")};
    // Only an entry later than the cut-off is inside the rule, so 02 and 03, both exactly on it,
    // go. 04 and 05 are not full timestamps and are kept rather than guessed at. 06 shows that
    // lower-case "t" and "z" are read, and 07 is old but protected by its id.
    const auto days = settings::retention_keep_flags(list, {Kind::days, 30}, {"07"}, now);
    EXPECT_EQ(days, (std::vector<bool>{true, false, false, true, true, false, true}));

    // 02 is protected and takes no place, so 01 and 03 fill the two places and everything from 04
    // on goes. Dates play no part, so the unreadable ones go too.
    const auto count = settings::retention_keep_flags(list, {Kind::count, 2}, {"02"}, now);
    EXPECT_EQ(count, (std::vector<bool>{true, true, true, false, false, false, false}));
    const auto all = settings::retention_keep_flags(list, {Kind::all, 0}, {}, now);
    EXPECT_EQ(std::count(all.begin(), all.end(), false), 0);
}

TEST_F(Retention, CountsWhatARuleWouldRemove) {
    start(entries(1200), favourites_index({1199, 1198, 1197, 1196, 1195}));
    auto locked = history_->lock();
    // The five favourites are the oldest entries. That leaves 1195 others, 195 more than the rule
    // keeps.
    EXPECT_EQ(retention_removal_count(*context, locked.entries(), {Kind::count, 1000}), 195u);
    EXPECT_EQ(retention_removal_count(*context, locked.entries(), {Kind::count, 5000}), 0u);
    EXPECT_EQ(retention_removal_count(*context, locked.entries(), {Kind::all, 0}), 0u);
    EXPECT_EQ(retention_removal_count(*context, locked.entries(), {Kind::days, 30}), 0u);
}

TEST_F(Retention, AFavouriteDoesNotTakeAPlace) {
    start(entries(101), favourites_index({50}));
    // Of 101 entries one is a favourite; the other 100 just fit.
    EXPECT_EQ(library_retention_preview(*context, "count:100"), 0u);
    EXPECT_EQ(library_retention_preview(*context, "count:+0100"), 0u);
    EXPECT_EQ(library_retention_preview(*context, "Count:100"), 0u);  // no rule
}

TEST_F(Retention, AFailedIndexRemovesNothing) {
    // The index text breaks off, so it cannot be parsed and the favourites are unknown. Going by
    // the count alone would drop 200 entries, perhaps favourites among them.
    start(entries(300), R"({"version":1,"entries":)");
    EXPECT_EQ(library_retention_preview(*context, "count:100"), 0u);
    // The fixture's history settings and the settings the context reads are separate objects, so
    // the rule is put in both.
    settings.retention = {Kind::count, 100};
    library_settings.retention = {Kind::count, 100};
    history_apply_retention(*context);
    EXPECT_EQ(history_ids().size(), 300u);
}

TEST_F(Retention, TheChangeCheckHoldsTheHistoryUntilReleased) {
    start(entries(150));
    const HistoryRetention stored{Kind::count, 1000};
    const HistoryRetention next{Kind::count, 100};
    // The new rule would remove 150 - 100 = 50 entries. Agreeing to 0 or 49 is too few and is
    // refused; 50 passes below.
    EXPECT_EQ(retention_change_check(*context, stored, next, 0).error(), kRetentionChanged);
    EXPECT_EQ(retention_change_check(*context, stored, next, 49).error(), kRetentionChanged);
    auto unchanged = retention_change_check(*context, stored, stored, 0);
    ASSERT_TRUE(unchanged);
    // Success with a null pointer: nothing is to be removed, so the history is not held.
    EXPECT_EQ(*unchanged, nullptr);
    EXPECT_TRUE(retention_change_check(*context, stored, {Kind::all, 0}, 0));
    auto approved = retention_change_check(*context, stored, next, 50);
    ASSERT_TRUE(approved);
    ASSERT_NE(*approved, nullptr);
    std::atomic<bool> got_lock{false};
    std::thread other([&] {
        auto locked = history_->lock();
        got_lock = true;
    });
    // The other thread cannot get in while the hold lives.
    for (int i = 0; i < 50 && !got_lock; ++i) std::this_thread::yield();
    EXPECT_FALSE(got_lock);
    // Has to come before the join: the other thread is waiting for this hold, and the join would
    // never return.
    approved->reset();
    other.join();
    EXPECT_TRUE(got_lock);
}

TEST_F(Retention, ARunRemovesTheOldestPurgesAndEmits) {
    // 298 entries are no favourites; 100 of them stay, and with the two favourites that makes 102.
    start(entries(300), favourites_index({299, 10}));
    LibraryMap map = stored_map();
    map[hex_id(250)].tags = {"old"};
    ASSERT_TRUE(library_index_save(index_path(), map));
    ASSERT_TRUE(app_ocr::library_text_write(data(), hex_id(250), "t"));
    // The store holds the map read at start; put the tag in it too.
    {
        auto locked = store.library_index_load();
        locked.set_map(map);
    }
    // Drops what the setup emitted, so that the check at the end sees only the run's own events.
    events.clear();
    settings.retention = {Kind::count, 100};
    library_settings.retention = {Kind::count, 100};
    LibrarySettings old_settings = library_settings;
    // The old rule differs from the new one, so the call below sees a changed retention.
    old_settings.retention = {Kind::count, 1000};
    library_apply_settings_change(*context, old_settings, library_settings);

    const Strings ids = history_ids();
    ASSERT_EQ(ids.size(), 102u);
    EXPECT_EQ(ids.front(), hex_id(0));
    // Positions 0 to 100 hold the entries 0 to 100: favourite 10 and the 100 newest others.
    // Favourite 299 follows as the last.
    EXPECT_EQ(ids[100], hex_id(100));  // favourite 10 kept, so the 101st non-favourite too
    EXPECT_EQ(ids.back(), hex_id(299));
    EXPECT_EQ(file_entries().size(), 102u);
    // A tag does not protect an entry as a favourite mark does: 250 goes, and its index entry and
    // text file with it.
    EXPECT_FALSE(stored_map().contains(hex_id(250)));
    EXPECT_FALSE(fs::exists(data() / "library/text" / (hex_id(250) + ".txt")));
    // One event for the whole run, though 198 entries went.
    EXPECT_EQ(event_names(), Strings{"history-changed"});
}

TEST_F(Retention, AHistoryThatFailedToLoadIsNeverRewritten) {
    // Uses `use_history` instead of `start`, which would write a valid history over the broken
    // one.
    write_text(history_path(), "{broken");
    settings::History& history = make_history();
    ASSERT_TRUE(history.load_error());
    use_history(history);
    library_settings.retention = {Kind::days, 30};
    history_apply_retention(*context);
    EXPECT_EQ(read_text(history_path()), "{broken");
}

class SettingsChange : public LibraryFixture {};

TEST_F(SettingsChange, SwitchingOffClearsWhatIsNoLongerKept) {
    // Three cases: 0a holds only an app, 0b holds a bit of everything, and 0c only a title.
    start(
        {entry("0a"), entry("0b"), entry("0c")},
        R"({"version":1,"entries":{"0a":{"app":"Term"},"0b":{"tags":["x"],"title":"T","text":"done",)"
        R"("textOf":[1,2],"app":"Web"},"0c":{"title":"only"}}})");
    ASSERT_TRUE(app_ocr::library_text_write(data(), "0b", "words"));
    LibrarySettings on;
    on.index_capture_text = true;
    on.remember_source_app = true;

    events.clear();
    library_apply_settings_change(*context, on, on);  // nothing that matters changed
    EXPECT_TRUE(events.empty());

    LibrarySettings app_off = on;
    app_off.remember_source_app = false;
    library_apply_settings_change(*context, on, app_off);
    // 0a held nothing but the app, so its whole entry goes; 0b loses the app alone and keeps its
    // text state and text file.
    EXPECT_FALSE(stored_map().contains("0a"));
    EXPECT_FALSE(stored_map().at("0b").app);
    EXPECT_EQ(stored_map().at("0b").text, "done");
    EXPECT_TRUE(fs::exists(data() / "library/text/0b.txt"));

    LibrarySettings text_off = app_off;
    text_off.index_capture_text = false;
    int notified = 0;
    // Set only now, so the count covers just the switch that turns text off.
    context->ocr_notify = [&] { ++notified; };
    events.clear();
    library_apply_settings_change(*context, app_off, text_off);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(fs::exists(data() / "library/text"));
    EXPECT_FALSE(stored_map().contains("0c"));
    // Title, text state and the rest are cleared, but the tag was the user's own and stays.
    EXPECT_EQ(stored_map().at("0b"), (LibraryEntry{{"x"}, false, {}, {}, {}, {}, {}}));
    // The file leaves out what is empty, the false favourite included.
    EXPECT_EQ(read_text(index_path()), R"({"version":1,"entries":{"0b":{"tags":["x"]}}})");
    EXPECT_EQ(event_names(), Strings{"history-changed"});
}

TEST_F(SettingsChange, SwitchingTextOnRebuildsTheCorpus) {
    // 0a can be found only by its title, 0b only by the words in its text file.
    start(
        {entry("0a"), entry("0b")},
        R"({"version":1,"entries":{"0a":{"title":"Quarterly Report"},"0b":{"text":"done","textOf":[1,1]}}})");
    ASSERT_TRUE(app_ocr::library_text_write(data(), "0b", "Invoice 42"));
    LibrarySettings off;
    LibrarySettings on;
    on.index_capture_text = true;
    // The call below is given both settings, but the searches after it read this member through
    // the context.
    library_settings = on;
    events.clear();
    library_apply_settings_change(*context, off, on);
    EXPECT_EQ(event_names(), Strings{"history-changed"});
    EXPECT_EQ(library_search_text(*context, "REPORT"), Strings{"0a"});
    EXPECT_EQ(library_search_text(*context, "invoice"), Strings{"0b"});
    // No settings change is applied here, so the empty answer shows that the search itself looks
    // at the setting.
    library_settings = off;
    EXPECT_TRUE(library_search_text(*context, "invoice").empty());
}

}  // namespace
}  // namespace quillex::library
