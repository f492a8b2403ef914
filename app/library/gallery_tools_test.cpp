/*
 * Tests the gallery requests against a small library on disk, then the retention grid and its
 * timer. The GalleryTools fixture starts each test with the same five history entries and an index
 * that covers only some of them, so both indexed and unindexed items are met. Requests run
 * directly on the fixture's context, and replies are often compared as compact JSON, which also
 * pins the key order. The timer tests run real jobs that report to the test through a mutex and a
 * condition variable.
 */
#include "app/library/gallery_tools.hpp"

#include <gtest/gtest.h>

#include "app/library/library_task.hpp"
#include "app/library/library_test_fixture.hpp"

namespace quillex::library {
namespace {

using cli_ipc::CliErrorCode;
using testing::LibraryFixture;
using testing::read_text;
using testing::write_text;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class GalleryTools : public LibraryFixture {
  protected:
    void SetUp() override {
        shots = data() / "shots";
        // Each file holds its own name as its content, so a later check can tell which file ended
        // up under a new name.
        for (const char* name : {"a.png", "b.PNG", "c.jpg"}) write_text(shots / name, name);
        // The entries differ on purpose: 0c has no location, 0d has a web address, and neither 0d
        // nor 0e has index data. Both .png and .PNG occur, to test matching without case.
        start({entry("0a", "save", (shots / "a.png").string()),
               entry("0b", "save", (shots / "b.PNG").string()), entry("0c", "copy", ""),
               entry("0d", "upload", "https://example.test/x"),
               entry("0e", "save", (shots / "c.jpg").string())},
              R"({"version":1,"entries":{"0a":{"tags":["Work"],"app":"Term"},)"
              R"("0b":{"tags":["work","Trip"],"favourite":true},"0c":{"app":"Browser"}}})");
    }
    Strings listed(cli_ipc::GalleryList request) {
        auto out = gallery_list_tool(*context, request);
        EXPECT_TRUE(out) << out.error().message;
        Strings ids;
        for (const json::Value& item : out->find("items")->as_array())
            ids.push_back(item.find("id")->as_string());
        // Each listing made through this helper also checks that the count agrees with the items.
        EXPECT_EQ(out->find("count")->as_u64(), ids.size());
        return ids;
    }
    fs::path shots;
};

TEST_F(GalleryTools, ListFiltersByKindTagAppFavouriteSearchAndLimit) {
    using R = cli_ipc::GalleryList;
    struct Case {
        R request;
        Strings ids;
    };
    // Starts from a default request and lets the case set its own fields, so a case shows only the
    // filters it is about.
    const auto with = [](auto set) {
        R r;
        set(r);
        return r;
    };
    // The tag " WORK " finds "Work" on 0a and "work" on 0b, and ".png" also finds b.PNG. A blank
    // search lists all five entries, while a limit of 0 lists none.
    const Case cases[] = {
        {R{}, {"0a", "0b", "0c", "0d", "0e"}},
        {with([](R& r) { r.kind = "SAVE"; }), {"0a", "0b", "0e"}},
        {with([](R& r) { r.tag = " WORK "; }), {"0a", "0b"}},
        {with([](R& r) { r.app = "term"; }), {"0a"}},
        {with([](R& r) { r.favourite = true; }), {"0b"}},
        {with([](R& r) { r.search = ".png"; }), {"0a", "0b"}},
        {with([](R& r) { r.search = "   "; }), {"0a", "0b", "0c", "0d", "0e"}},
        {with([](R& r) { r.limit = cli_ipc::Usize{2}; }), {"0a", "0b"}},
        {with([](R& r) { r.limit = cli_ipc::Usize{0}; }), {}},
        {with([](R& r) {
             r.tag = "work";
             r.limit = cli_ipc::Usize{1};
         }),
         {"0a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(listed(c.request), c.ids);
}

TEST_F(GalleryTools, ItemsCarryHistoryAndLibraryData) {
    auto item = gallery_get_tool(*context, "0a");
    ASSERT_TRUE(item);
    EXPECT_EQ(json::write_compact(*item),
              R"({"app":"Term","createdAt":"2026-03-01T00:00:00+00:00","editable":false,)"
              R"("favourite":false,"id":"0a","kind":"save","location":")" +
                  (shots / "a.png").string() + R"(","tags":["Work"],"timeline":null})");
    // 0d has no index entry, which must give a null app and an empty tag array rather than missing
    // keys.
    auto copy = gallery_get_tool(*context, "0d");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->find("app")->is_null());
    EXPECT_EQ(copy->find("tags")->as_array().size(), 0u);
    EXPECT_EQ(gallery_get_tool(*context, "ff").error().message, kGalleryItemNotFound);
}

TEST_F(GalleryTools, SearchUsesPathsUntilTextIsIndexed) {
    auto by_path = gallery_search_tool(*context, "PNG");
    ASSERT_TRUE(by_path);
    EXPECT_EQ(json::write_compact(*by_path), R"({"ids":["0a","0b"],"textIndexed":false})");
    // All five ids come back, including 0c, whose location is empty.
    EXPECT_EQ(gallery_search_tool(*context, "")->find("ids")->as_array().size(), 5u);
    EXPECT_TRUE(location_match_ids(history_->lock().entries(), "\xC3\x84").empty());

    // The tool reads the setting on each call, so the same context switches from paths to text.
    library_settings.index_capture_text = true;
    {
        // Setting the text needs the corpus lock in hand; the block gives it up before the
        // searches below use the corpus.
        auto held = corpus.lock();
        app_ocr::library_text_cache_set_text(corpus, held, "0e", "Invoice total");
    }
    // The file of 0e is c.jpg, so its id can only come from the stored text and not from the name.
    EXPECT_EQ(json::write_compact(*gallery_search_tool(*context, "invoice")),
              R"({"ids":["0e"],"textIndexed":true})");
    cli_ipc::GalleryList list;
    // The list request must find the same entry through its text hits, although the path does not
    // match.
    list.search = "INVOICE";
    EXPECT_EQ(listed(list), Strings{"0e"});
}

// The steps build on each other: the file renamed here is exported next, and its entry is deleted
// after that.
TEST_F(GalleryTools, TagRenameDeleteAndExportAnswerTheirCodes) {
    // 0e starts without index data, so this also shows that tagging creates its entry.
    cli_ipc::GalleryTag tag{{"0e"}, {"New"}, {}, true};
    auto view = gallery_tag_tool(*context, tag);
    ASSERT_TRUE(view);
    EXPECT_EQ(json::write_compact(*view->find("entries")->find("0e")),
              R"({"favourite":true,"tags":["New"]})");
    // A tag of 41 characters is one over the limit of 40.
    EXPECT_EQ(gallery_tag_tool(*context, {{"0e"}, {std::string(41, 'x')}, {}, {}}).error().message,
              kBadTags);

    struct RenameCase {
        std::string id, name, message;
        CliErrorCode code;
    };
    const RenameCase renames[] = {
        {"0c", "x", "Gallery file was not found on disk.", CliErrorCode::invalid_arguments},
        {"0a", "b", "Target file name already exists.", CliErrorCode::invalid_arguments},
        {"0a", "   ", "Invalid file name.", CliErrorCode::invalid_arguments},
    };
    // A rename keeps the file's extension, so renaming a.png to "b" aims at b.png. The fixture's
    // b.PNG differs in case, hence this extra file to take the name.
    write_text(shots / "b.png", "taken");
    for (const RenameCase& c : renames) {
        auto renamed = gallery_rename_tool(*context, c.id, c.name);
        ASSERT_FALSE(renamed) << c.name;
        EXPECT_EQ(renamed.error().message, c.message);
        EXPECT_EQ(renamed.error().code, c.code);
    }
    auto renamed = gallery_rename_tool(*context, "0a", "Report.PNG");
    ASSERT_TRUE(renamed);
    // The typed ending .PNG gives way to the file's own .png.
    EXPECT_EQ(renamed->find("location")->as_string(), (shots / "Report.png").string());
    EXPECT_EQ(read_text(shots / "Report.png"), "a.png");

    const fs::path out = data() / "out";
    // Something exists at this path but it is no folder, which must be refused just like a missing
    // one.
    write_text(data() / "not-a-folder", "x");
    auto refused = gallery_export_tool(*context, {"0a"}, data() / "not-a-folder");
    EXPECT_EQ(refused.error().message,
              "Output folder " + (data() / "not-a-folder").string() + " does not exist.");
    // The export does not create its output folder, so the test has to.
    fs::create_directories(out);
    auto exported = gallery_export_tool(*context, {"0a", "0a", "0c", "0e"}, out);
    ASSERT_TRUE(exported);
    // The repeated 0a counts once. 0a and 0e are copied, and 0c, which has no saved file, is the
    // one skipped.
    EXPECT_EQ(json::write_compact(*exported), R"({"copied":2,"failed":0,"missing":0,"skipped":1})");

    // Fails the test if a delete by ids, or one without ids, ever clears the whole history.
    const auto clear_unused = []() -> std::expected<void, std::string> {
        ADD_FAILURE() << "cleared";
        return {};
    };
    auto none = gallery_delete_tool(*context, {{}, false}, clear_unused);
    EXPECT_EQ(none.error().code, CliErrorCode::invalid_arguments);
    auto deleted = gallery_delete_tool(*context, {{"0a", "0b"}, false}, clear_unused);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(json::write_compact(*deleted), R"({"deleted":2})");
    bool cleared = false;
    // An id is passed along with the all flag to show that the flag decides: the callback runs and
    // the reply has no deleted count.
    auto all =
        gallery_delete_tool(*context, {{"0c"}, true}, [&]() -> std::expected<void, std::string> {
            cleared = true;
            return {};
        });
    EXPECT_TRUE(cleared);
    EXPECT_EQ(json::write_compact(*all), R"({"cleared":true})");
}

TEST(RetentionGrid, MissedTicksFireOnceAndKeepTheGrid) {
    using namespace std::chrono;
    const SteadyTime first = SteadyTime{} + hours(1);
    const auto period = seconds(600);
    struct Case {
        SteadyTime now;
        SteadyTime next;
    };
    // A time exactly on a grid point gives the following point, so a tick does not repeat itself.
    // In the last case 3630 seconds have passed; six periods make 3600, so the next point is the
    // seventh at 4200, which is one hour plus one period.
    const Case cases[] = {
        {first - seconds(5), first},
        {first, first + period},
        {first + seconds(1), first + period},
        {first + hours(1) + seconds(30), first + hours(1) + period},  // after a long hold-up
    };
    for (const Case& c : cases) EXPECT_EQ(next_grid_tick(first, period, c.now), c.next);
}

TEST(RetentionTimer, RunsTheStartUpJobThenTicks) {
    // The mutex, condition variable and list are declared outside the timer's block, so they
    // outlive the jobs that use them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> runs;
    auto record = [&](std::string what) {
        std::lock_guard lock(mutex);
        runs.push_back(std::move(what));
        changed.notify_all();
    };
    {
        RetentionTimer timer;
        timer.start([&] { record("startup"); }, [&] { record("tick"); },
                    std::chrono::milliseconds(20));
        // Declared after the timer, so it unlocks before the timer is destroyed; a job waiting in
        // record for the mutex can then finish.
        std::unique_lock lock(mutex);
        // Three runs are the start-up job and two ticks. The 30 seconds only bound a failing test;
        // a passing one goes on as soon as the third run is noted.
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return runs.size() >= 3; }));
    }
    EXPECT_EQ(runs.front(), "startup");
    EXPECT_EQ(runs[1], "tick");
}

TEST(RetentionTimer, ARunThatOutlastsATickIsFollowedByOneTickAtOnce) {
    using std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(1000);
    std::mutex mutex;
    std::condition_variable changed;
    SteadyTime startup_end;
    std::vector<SteadyTime> starts;
    {
        RetentionTimer timer;
        timer.start(
            [&] {
                std::lock_guard lock(mutex);
                startup_end = steady_clock::now();
            },
            [&] {
                // Taken before the mutex, so a wait for the lock does not shift the recorded
                // start.
                const SteadyTime start = steady_clock::now();
                std::size_t count = 0;
                {
                    // The lock is dropped before the long sleep below, so the test's wait can look
                    // at starts meanwhile; count keeps the size for use after that.
                    std::lock_guard lock(mutex);
                    starts.push_back(start);
                    count = starts.size();
                    changed.notify_all();
                }
                // The first run is held up past the next grid point.
                if (count == 1) std::this_thread::sleep_until(start + period * 6 / 5);
            },
            period);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return starts.size() >= 2; }));
    }
    // The grid's first point is at least a period after the start-up job;
    // waiting for the grid point after the long run would come at its third.
    EXPECT_LT(starts[1], startup_end + 3 * period);
    // The long run lasts 1200 ms of a 1000 ms period, and the second may not begin before it ends,
    // so two ticks never overlap here.
    EXPECT_GE(starts[1], starts[0] + period * 6 / 5);
}

}  // namespace
}  // namespace quillex::library
