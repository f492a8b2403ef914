/*
 * Checks what is deleted when entries leave the history, and the order of the jobs around a
 * capture and a quit. The purge takes the list before and the list after a change and cleans the
 * stores of the ids that are gone: capture files, recording data, stills, thumbnails and the
 * library. Tests place real files in the fixture's folders, replace single service hooks before
 * make_history, and then look at what is left on disk and what the hooks were told.
 */
#include <gtest/gtest.h>

#include "app/settings/history.hpp"
#include "app/settings/history_jobs.hpp"
#include "app/settings/history_test_fixture.hpp"

namespace quillex::settings {
namespace {

namespace fs = std::filesystem;
using testing::write_text;
namespace rt = recording_timeline;

// Private stills are named as the app names them: a UUID and an extension.
constexpr const char* kShared = "0f8b1c2d-3e4f-4a5b-8c6d-000000000001.png";
constexpr const char* kOwn = "0f8b1c2d-3e4f-4a5b-8c6d-000000000002.jpg";
constexpr const char* kKept = "0f8b1c2d-3e4f-4a5b-8c6d-000000000003.webp";

class PurgeTest : public testing::HistoryFixture {
  protected:
    // Adds one timeline point for each still name, with the name in the point's id so that points
    // with different stills differ.
    HistoryEntry recording(std::string id, std::vector<std::string> stills) {
        HistoryEntry e = entry(std::move(id), "save", "/r.mp4");
        e.recording_timeline = rt::Timeline{1, "r.mp4", {}};
        for (auto& still : stills)
            e.recording_timeline->points.push_back(
                rt::Point{"p" + still, 1, {}, rt::Private{still}});
        return e;
    }
    fs::path still(std::string_view name) const { return data() / "recording-stills" / name; }
};

TEST_F(PurgeTest, SameIdsTouchNothing) {
    write_text(data() / kEditableCapturesFolder / "aa.capture", "x");
    // Proves that the library is not even asked when no id was removed; checking files alone would
    // miss a needless call.
    bool asked = false;
    services_override = services();
    services_override->library_forget = [&](auto&, auto) {
        asked = true;
        return std::optional<std::string>();
    };
    History& history = make_history();
    // The purge returns an optional error text, so false here means success.
    EXPECT_FALSE(history.history_purge_entry_files({entry("aa")}, {entry("aa")}));
    EXPECT_TRUE(fs::exists(data() / kEditableCapturesFolder / "aa.capture"));
    EXPECT_FALSE(asked);
}

TEST_F(PurgeTest, AStillSharedWithARemainingEntryStays) {
    write_text(still(kShared), "s");
    write_text(still(kOwn), "o");
    History& history = make_history();
    const auto first = recording("r1", {kShared, kOwn});
    const auto second = recording("r2", {kShared});
    // kShared is still named by the second entry's timeline, so only kOwn may go. The next purge
    // removes the last entry naming kShared, and then that file goes too.
    EXPECT_FALSE(history.history_purge_entry_files({first, second}, {second}));
    EXPECT_TRUE(fs::exists(still(kShared)));
    EXPECT_FALSE(fs::exists(still(kOwn)));
    EXPECT_FALSE(history.history_purge_entry_files({second}, {}));
    EXPECT_FALSE(fs::exists(still(kShared)));
}

TEST_F(PurgeTest, IdsAndStillNamesNeverReachOutsideTheirFolders) {
    write_text(data() / "victim.capture", "v");
    write_text(data() / "victim", "v");
    write_text(data() / "outside.png", "v");
    write_text(still("notes.png"), "n");
    fs::create_directories(data() / "recording-data" / "ok_id-1");
    write_text(data() / "recording-data" / "ok_id-1" / "track.json", "t");
    std::vector<std::string> forgotten;
    services_override = services_recording_forgotten(forgotten);
    History& history = make_history();
    // Joined to their folders unchecked, "../victim" under recording-data would reach the "victim"
    // file and "../outside.png" under recording-stills the picture beside that folder, while "."
    // and ".." would name whole folders.
    EXPECT_FALSE(history.history_purge_entry_files(
        {entry("../victim"), entry("ok_id-1"),
         recording("rr", {"../outside.png", "..", ".", "notes.png"})},
        {}));
    EXPECT_TRUE(fs::exists(data() / "victim.capture"));
    EXPECT_TRUE(fs::exists(data() / "victim"));
    EXPECT_TRUE(fs::exists(data() / "outside.png"));
    // Only the names the app gives its stills name a file to delete.
    EXPECT_TRUE(fs::exists(still("notes.png")));
    // An id of letters, digits, underscore and hyphen is accepted as a folder name, and the folder
    // goes together with the file in it.
    EXPECT_FALSE(fs::exists(data() / "recording-data" / "ok_id-1"));
    // The library still forgets every removed id: its rows are not files.
    EXPECT_EQ(forgotten, (std::vector<std::string>{"../victim", "ok_id-1", "rr"}));
}

TEST_F(PurgeTest, EveryStoreIsCleanedEvenAfterAFailure) {
    // A folder where the capture file would be cannot be unlinked.
    fs::create_directories(data() / kEditableCapturesFolder / "aa.capture" / "x");
    fs::create_directories(data() / "recording-data" / "aa");
    write_text(still(kKept), "s");
    const fs::path thumbs = folder_ / "thumbs";
    write_text(thumbs / "aa.thumb", "t");
    write_text(data() / "document-thumbnails" / "aa.png", "t");
    std::vector<std::string> cache_forgotten;
    services_override = services();
    services_override->media_thumbnail_folder = [&] { return std::optional<fs::path>(thumbs); };
    // The ids arrive as views, so they are copied into strings that can still be read after the
    // call.
    services_override->media_cache_forget = [&](std::span<const std::string_view> ids) {
        cache_forgotten.assign(ids.begin(), ids.end());
    };
    services_override->document_thumbnail_path = [](const fs::path& data, std::string_view id) {
        return std::optional<fs::path>(data / "document-thumbnails" / (std::string(id) + ".png"));
    };
    services_override->library_forget = [](auto&, auto) {
        return std::optional<std::string>("library failed");
    };
    History& history = make_history();
    HistoryEntry removed = recording("aa", {kKept});
    auto error = history.history_purge_entry_files({removed}, {});
    ASSERT_TRUE(error);
    // Error 21 is EISDIR on Linux, which unlink gives for a folder. The library fails as well in
    // this purge, but its message must not replace the earlier one.
    EXPECT_NE(error->find("(os error 21)"), std::string::npos)
        << *error;  // the first store's failure wins
    EXPECT_FALSE(fs::exists(data() / "recording-data" / "aa"));
    EXPECT_FALSE(fs::exists(still(kKept)));
    EXPECT_FALSE(fs::exists(thumbs / "aa.thumb"));
    EXPECT_FALSE(fs::exists(data() / "document-thumbnails" / "aa.png"));
    EXPECT_EQ(cache_forgotten, std::vector<std::string>{"aa"});

    // With the editable store fine, the library's failure is the one returned.
    fs::remove_all(data() / kEditableCapturesFolder);
    // Recording data, still and thumbnails are already gone by now, so this also shows that a
    // missing file is no failure.
    EXPECT_EQ(history.history_purge_entry_files({removed}, {}), "library failed");
}

TEST_F(PurgeTest, RemovedIdsLeaveTheEditableIdSet) {
    // The length 8 is passed because the text holds zero bytes; without it the string would end
    // after the first byte.
    write_text(data() / kEditableCapturesFolder / "aa.capture",
               std::string("\x01\0\0\0\0\0\0\0", 8));
    write_text(data() / kEditableCapturesFolder / "bb.capture",
               std::string("\x01\0\0\0\0\0\0\0", 8));
    write_text(data() / kEditableCapturesFolder / "cc.capture",
               std::string("\x02\0\0\0\0\0\0\0", 8));
    write_text(data() / kEditableCapturesFolder / "not-hex!.capture",
               std::string("\x01\0\0\0\0\0\0\0", 8));
    History& history = make_history();
    const fs::path folder = data() / kEditableCapturesFolder;
    // "cc" is left out for its different first byte and "not-hex!" for its name. Asking before the
    // purge as well shows that the second answer is not a stale copy of this one.
    EXPECT_EQ(history.editable_captures().ids(folder), (std::set<std::string>{"aa", "bb"}));
    EXPECT_FALSE(history.history_purge_entry_files({entry("aa"), entry("bb")}, {entry("bb")}));
    EXPECT_EQ(history.editable_captures().ids(folder), std::set<std::string>{"bb"});
}

TEST(HistoryEntriesDifference, KeepsTheOrderOfTheFirstList) {
    auto e = [](std::string id) {
        return HistoryEntry{std::move(id), "", "save", "", {}, {}, false};
    };
    // "a" stands twice on purpose: removing it must drop both, and keeping it must keep both in
    // place. The results are views, so the list they point into has to outlive them.
    const std::vector<HistoryEntry> first{e("c"), e("a"), e("b"), e("a")};
    EXPECT_EQ(history_entries_difference(first, {e("a")}),
              (std::vector<std::string_view>{"c", "b"}));
    EXPECT_EQ(history_entries_difference(first, {}),
              (std::vector<std::string_view>{"c", "a", "b", "a"}));
    EXPECT_TRUE(history_entries_difference(first, first).empty());
}

class JobsTest : public testing::HistoryFixture {};

TEST_F(JobsTest, SavedCaptureGoesThroughEveryFollowUpInOrder) {
    History& history = make_history();
    std::vector<std::string> calls;
    CaptureFollowUps follow_ups;
    follow_ups.attach_pending_still = [&](const fs::path& p, const std::string& id) {
        calls.push_back("still " + p.string() + " " + id);
    };
    follow_ups.play_capture_sound = [&](const fs::path&) {
        calls.push_back("sound");
        return true;
    };
    follow_ups.present_quick_access = [&](const fs::path&, const std::optional<std::string>& id) {
        calls.push_back("card " + id.value_or("none"));
    };
    follow_ups.queue_ocr = [&](const fs::path&, const std::string& id) {
        calls.push_back("ocr " + id);
    };

    capture_save_history_job(history, "/p/a.png", nullptr, follow_ups);
    // The job returns nothing, so the new id is read back from the history.
    const std::string id = history.get_history().at(0).id;
    EXPECT_EQ(calls, (std::vector<std::string>{"still /p/a.png " + id, "sound", "card " + id,
                                               "ocr " + id}));

    // No OCR for a file another path wrote; a failed add still posts the card.
    calls.clear();
    data_folder_error = "disk gone";
    capture_history_job(history, "/p/b.png", nullptr, follow_ups);
    // The still hook is missing because it needs the id that the failed add could not give. The
    // sound does not depend on the add and still plays.
    EXPECT_EQ(calls, (std::vector<std::string>{"sound", "card none"}));
    EXPECT_EQ(events.back().name, "history-error");
    EXPECT_EQ(events.back().payload, json::Value("disk gone"));
}

TEST(QuitApp, StopsEverythingBeforeExiting) {
    std::vector<std::string> calls;
    // The inner function copies the name, since the parameter ends when step returns; calls
    // outlives the hooks and is taken by reference.
    auto step = [&](std::string name) { return [&calls, name] { calls.push_back(name); }; };
    // Filled by position, so the names match the hooks only while the fields of QuitHooks keep
    // their order.
    QuitHooks hooks{
        step("countdown"),   step("recording"),
        step("studio"),      step("gif"),
        step("studio jobs"), [&](int code) { calls.push_back("exit " + std::to_string(code)); }};
    quit_app(hooks);
    EXPECT_EQ(calls, (std::vector<std::string>{"countdown", "recording", "studio", "gif",
                                               "studio jobs", "exit 0"}));
}

}  // namespace
}  // namespace quillex::settings
