/*
 * Runs the start-up job, the capture queue and the OCR worker's access object against a data
 * folder on disk, and compares three views of the result: the files, the stored index and the
 * search. Each test chooses its settings, passes history entries and sometimes an index to
 * start(), and then acts. The searches that directly follow the job need the sweep to have
 * finished by then, because the sweep is what fills the corpus.
 */
#include <gtest/gtest.h>

#include "app/library/library_ocr.hpp"
#include "app/library/library_test_fixture.hpp"
#include "app/ocr/library_text.hpp"

namespace quillex::library {
namespace {

using testing::LibraryFixture;
using testing::read_text;
using testing::write_text;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class StartupJob : public LibraryFixture {
  protected:
    fs::path text(std::string_view name) const { return data() / "library/text" / name; }
};

// Each id takes a different way through the job: "0a" is current, "0b" was edited after its text
// was recorded, "0c" has no usable image, "dd" has an entry but no history, and "ee" has a text
// file but neither.
TEST_F(StartupJob, TidiesTextFilesAndEntriesAgainstTheHistory) {
    const fs::path kept_image = data() / "shots/kept.png";
    const fs::path edited_image = data() / "shots/edited.png";
    write_text(kept_image, "png");
    write_text(edited_image, "png, edited");
    const auto stamp = app_ocr::image_file_stamp(kept_image);
    ASSERT_TRUE(stamp);
    LibraryMap map;
    map["0a"] = {{}, false,  {},
                 {}, "done", std::array<std::uint64_t, 2>{stamp->size, stamp->modified_ms},
                 {}};
    // The recorded {1, 1} cannot match the edited image, which is 11 bytes long, so the sweep
    // drops the text and keeps the title.
    map["0b"] = {{}, false, {}, "Edited title", "done", std::array<std::uint64_t, 2>{1, 1}, {}};
    // With no recorded stamp, the text could only be found out of date because a folder gives no
    // image stamp.
    map["0c"] = {{}, false, {}, {}, "done", {}, {}};  // its file is a folder now
    map["dd"] = {{"gone"}, false, {}, {}, {}, {}, {}};
    fs::create_directories(data() / "shots/folder.png");
    library_settings.index_capture_text = true;
    library_settings.remember_source_app = true;
    start({entry("0a", "save", kept_image.string()), entry("0b", "save", edited_image.string()),
           entry("0c", "save", (data() / "shots/folder.png").string())},
          library_index_serialize(map));
    for (std::string id : {"0a", "0b", "0c", "ee"}) write_text(text(id + ".txt"), "words " + id);
    // These two must survive: one has another extension, the other a stem that is not a history
    // id. The two ".tmp" files below must go.
    write_text(text("notes.md"), "x");
    write_text(text("not_an_id.txt"), "x");
    write_text(data() / "library/.tmpAbC123", "x");
    write_text(text(".tmpXyZ789"), "x");

    library_startup_job(*context);

    EXPECT_TRUE(fs::exists(text("0a.txt")));
    EXPECT_FALSE(fs::exists(text("0b.txt")));
    EXPECT_FALSE(fs::exists(text("0c.txt")));
    EXPECT_FALSE(fs::exists(text("ee.txt")));
    EXPECT_TRUE(fs::exists(text("notes.md")));
    EXPECT_TRUE(fs::exists(text("not_an_id.txt")));
    EXPECT_FALSE(fs::exists(data() / "library/.tmpAbC123"));
    EXPECT_FALSE(fs::exists(text(".tmpXyZ789")));

    const LibraryMap after = stored_map();
    EXPECT_FALSE(after.contains("dd"));
    // The text was all this entry held, so clearing it leaves the entry empty and it is erased,
    // whereas the title keeps "0b" alive.
    EXPECT_FALSE(after.contains("0c"));
    EXPECT_EQ(after.at("0b").title, "Edited title");
    EXPECT_FALSE(after.at("0b").text);
    // Memory and disk must agree after both the job's save and the sweep's.
    EXPECT_EQ(read_text(index_path()), library_index_serialize(after));
    // The corpus holds the current text and the edited capture's title.
    EXPECT_EQ(library_search_text(*context, "words"), Strings{"0a"});
    EXPECT_EQ(library_search_text(*context, "edited"), Strings{"0b"});
}

TEST_F(StartupJob, WithTextIndexingOffTheTextsGo) {
    library_settings.index_capture_text = false;
    library_settings.remember_source_app = false;
    // The entry fills app, title, text, stamp and tags, so the result shows that only the tags
    // outlive both switches being off.
    start(
        {entry("0a")},
        R"({"version":1,"entries":{"0a":{"app":"Term","title":"T","text":"done","textOf":[1,2],"tags":["k"]}}})");
    write_text(text("0a.txt"), "words");
    library_startup_job(*context);
    EXPECT_FALSE(fs::exists(data() / "library/text"));
    EXPECT_EQ(read_text(index_path()), R"({"version":1,"entries":{"0a":{"tags":["k"]}}})");
}

// The index breaks off in the middle of a value and cannot load. Text files are then judged by the
// history alone: "0a" is in it and stays, "ee" is not and goes.
TEST_F(StartupJob, ADamagedIndexIsLeftAsItIs) {
    library_settings.index_capture_text = true;
    start({entry("0a")}, R"({"version":1,"entries":{"0a":{"favourite":tru)");
    write_text(text("0a.txt"), "words");
    write_text(text("ee.txt"), "orphan");
    library_startup_job(*context);
    EXPECT_EQ(read_text(index_path()), R"({"version":1,"entries":{"0a":{"favourite":tru)");
    EXPECT_TRUE(fs::exists(text("0a.txt")));
    EXPECT_FALSE(fs::exists(text("ee.txt")));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().name, "history-error");
}

class CaptureIndexing : public StartupJob {};

TEST_F(CaptureIndexing, RecordsAppAndTitleOfTheNewEntry) {
    library_settings.index_capture_text = true;
    library_settings.remember_source_app = true;
    start({entry("0a", "save", "/shots/a.png", "2026-03-07T09:00:00Z")});
    app_ocr::CaptureIndexInfo info{"Editor", "Draft letter", now - std::chrono::seconds(1), true};
    events.clear();
    // No id is passed, yet "0a" is updated: the entry is found by its kind and location.
    ocr_queue_add_capture(*context, nullptr, info, "save", "/shots/a.png", std::nullopt);
    EXPECT_EQ(stored_map().at("0a").app, "Editor");
    EXPECT_EQ(stored_map().at("0a").title, "Draft letter");
    EXPECT_EQ(event_names(), Strings{"history-changed"});
    EXPECT_EQ(library_search_text(*context, "letter"), Strings{"0a"});

    events.clear();
    ocr_queue_add_capture(*context, nullptr, info, "save", "/shots/a.png", std::string("0a"));
    EXPECT_TRUE(events.empty());  // nothing new to write
    // No history entry has this location, so the index gains nothing.
    ocr_queue_add_capture(*context, nullptr, info, "save", "/shots/other.png", std::nullopt);
    EXPECT_EQ(stored_map().size(), 1u);
}

// Follows one text from being recorded to being withdrawn, without running the start-up job.
TEST_F(CaptureIndexing, TheWorkerRecordsItsOutcomeThroughTheStore) {
    library_settings.index_capture_text = true;
    const fs::path image = data() / "shot.png";
    write_text(image, "png");
    start({entry("0a", "save", image.string())});
    const auto stamp = app_ocr::image_file_stamp(image);
    ASSERT_TRUE(stamp);
    LibraryOcrAccess access(*context);
    EXPECT_EQ(access.saved_location("0a"), image);
    ASSERT_TRUE(
        access.record({app_ocr::OcrOutcome::Kind::done, "Total 12"}, data(), "0a", *stamp, stamp));
    EXPECT_EQ(stored_map().at("0a").text, "done");
    EXPECT_EQ(read_text(text("0a.txt")), "Total 12");
    EXPECT_EQ(library_search_text(*context, "total"), Strings{"0a"});

    // A newer save over the same file withdraws the text.
    ASSERT_TRUE(history_->history_add_entry("save", image.string(), std::nullopt, nullptr));
    // Unlike the sweep, which clears the state, a newer save marks the entry "stale". The stamp,
    // the text file and the search hit go in both cases.
    EXPECT_EQ(stored_map().at("0a").text, "stale");
    EXPECT_FALSE(stored_map().at("0a").text_of);
    EXPECT_FALSE(fs::exists(text("0a.txt")));
    EXPECT_TRUE(library_search_text(*context, "total").empty());
}

}  // namespace
}  // namespace quillex::library
