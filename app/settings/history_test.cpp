/*
 * Drives the History class against real files in the fixture's folders, with a clock, settings and
 * services that each test can set. A test usually writes a history file, adjusts settings or
 * service hooks, calls make_history to load it, and then changes the history. Results are checked
 * in up to four places: the returned value, the list in memory, the stored file, and the events or
 * diagnostic lines sent out. Failure tests compare these with each other, because a refused or
 * failed change must leave file and memory in agreement.
 */
#include "app/settings/history.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <regex>
#include <thread>

#include "app/settings/history_test_fixture.hpp"
#include "shared/image/limits.hpp"

namespace quillex::settings {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using testing::diagnostic_lines;
using testing::read_text;
using testing::write_text;
namespace rt = recording_timeline;

class HistoryTest : public testing::HistoryFixture {
  protected:
    // `count` saved entries e0 (newest) ... e<count-1>, all old enough to sort.
    std::vector<HistoryEntry> entries(int count, std::string_view prefix = "e") {
        std::vector<HistoryEntry> list;
        for (int i = 0; i < count; ++i)
            list.push_back(entry(std::string(prefix) + std::to_string(i)));
        return list;
    }
    fs::path capture_file(std::string_view id) const {
        return data() / kEditableCapturesFolder / (std::string(id) + ".capture");
    }
    // Writes the smallest capture file the tests use: four bytes for version 1, then four for an
    // annotation length of zero, with no annotations and no image behind them.
    void make_capture_file(std::string_view id) {
        write_text(capture_file(id), std::string("\x01\0\0\0\0\0\0\0", 8));
    }
};

TEST_F(HistoryTest, MissingFileIsAnEmptyHistoryThatTheFirstCaptureCreates) {
    bool swept = false;
    services_override = services();
    // The hook is told whether the load worked. A missing file counts as a successful load of an
    // empty history, so it gets true.
    services_override->spawn_document_sweep = [&](bool loaded) { swept = loaded; };
    History& history = make_history();
    EXPECT_TRUE(history.loaded());
    EXPECT_TRUE(swept);
    EXPECT_TRUE(events.empty());
    auto id = history.history_add_entry("save", "/p/shot.png", std::nullopt, nullptr);
    ASSERT_TRUE(id) << id.error();
    const std::string text = read_text(history_path());
    EXPECT_TRUE(text.starts_with(R"({"version":1,"entries":[{"id":")")) << text;
    // Holds because the form has no white space between its parts and this entry's own values
    // contain none.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(event_names(), std::vector<std::string>{"history-changed"});
}

TEST_F(HistoryTest, FileHoldingABareArrayIsRewrittenWithItsVersion) {
    History& history = make_history("[]");
    // The bare array is accepted on reading, but a write always uses the current form, so the
    // first added entry brings the version in.
    ASSERT_TRUE(history.history_add_entry("copy", "", std::nullopt, nullptr));
    EXPECT_TRUE(read_text(history_path()).starts_with(R"({"version":1,"entries":[)"));
}

TEST_F(HistoryTest, FailedLoadRefusesEveryWriteWithItsMessage) {
    const std::string file =
        R"({"version":2,"entries":[{"id":"a","createdAt":"t","kind":"save","location":"/x"}]})";
    // Optional, so that a hook that was not called differs from one called with false.
    std::optional<bool> swept;
    services_override = services();
    services_override->spawn_document_sweep = [&](bool loaded) { swept = loaded; };
    History& history = make_history(file);
    EXPECT_FALSE(history.loaded());
    EXPECT_EQ(swept, false);
    EXPECT_EQ(history.load_error(), "Unsupported history version");
    EXPECT_EQ(diagnostic_lines(),
              std::vector<std::string>{"Editable captures/history: Unsupported history version\n"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "history-error");
    EXPECT_EQ(events[0].payload, json::Value("Unsupported history version"));
    EXPECT_TRUE(history.get_history().empty());

    // After a failed load the list in memory is empty. Writing from it would replace entries that
    // are still in the file, so adding, deleting and clearing all give back the load's message
    // instead.
    auto added = history.history_add_entry("save", "/p/x.png", std::nullopt, nullptr);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "Unsupported history version");
    EXPECT_EQ(history.history_delete_entry("a", std::nullopt).error(),
              "Unsupported history version");
    EXPECT_EQ(history.clear_history_job().error(), "Unsupported history version");
    // Compared byte for byte: the file with the unsupported version must stay as it was found.
    EXPECT_EQ(read_text(history_path()), file);
    // Only the load sent an event; the three refused changes report through their return values.
    EXPECT_EQ(event_names(), std::vector<std::string>{"history-error"});
}

TEST_F(HistoryTest, BrokenFilesAreReportedWithTheirMessage) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {R"({"version":1})", "data did not match any variant of untagged enum HistoryInput"},
        {R"({"version":1,"entries":[]} x)", "trailing characters at line 1 column 28"},
    };
    for (const auto& c : cases) {
        // Events pile up in the fixture across cases, so the count of one below needs a fresh
        // start.
        events.clear();
        History& history = make_history(c.text);
        EXPECT_EQ(history.load_error(), c.message);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload, json::Value(c.message));
    }
    // A folder in place of the file is an unreadable file.
    fs::remove(history_path());
    // The file has to be removed first, because a folder cannot be created where a file stands.
    fs::create_directories(history_path());
    EXPECT_TRUE(make_history().load_error());
}

TEST_F(HistoryTest, AddedEntryHasAFreshIdAndTheTimeInUtc) {
    // Adds 0.1234567 s to the fixture's clock. The stored time shows all nine digits, .123456700,
    // so the trailing zeros are kept.
    now += nanoseconds(123456700);
    History& history = make_history();
    auto id = history.history_add_entry("upload", "https://x.test/a", std::nullopt, nullptr);
    ASSERT_TRUE(id);
    // The pattern is that of a random UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(std::regex_match(
        *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *id;
    const auto stored = file_entries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], (HistoryEntry{*id,
                                       "2026-03-07T09:00:00.123456700+00:00",
                                       "upload",
                                       "https://x.test/a",
                                       {},
                                       {},
                                       false}));
    // A whole second has no fraction; newest first.
    now = sys_days{year{2025} / 1 / 2} + hours{3} + minutes{4} + seconds{5};
    auto second = history.history_add_entry("save", "/p/b.png", std::nullopt, nullptr);
    ASSERT_TRUE(second);
    // The second entry comes first although its clock time is over a year earlier, so the order
    // follows insertion and not the time stamp.
    EXPECT_EQ(file_entries()[0].created_at, "2025-01-02T03:04:05+00:00");
    EXPECT_EQ(file_entries()[1].id, *id);
    EXPECT_NE(*second, *id);
}

TEST_F(HistoryTest, ALocationThatIsNotUtf8NeverBreaksTheFile) {
    History& history = make_history();
    // The byte 0xe9 opens a three-byte UTF-8 sequence that the following dot breaks off. It is
    // stored as one replacement character, so the parser can read the file again.
    ASSERT_TRUE(history.history_add_entry("save", "/p/caf\xe9.png", std::nullopt, nullptr));
    auto reloaded = parse_history_text(read_text(history_path()));
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ((*reloaded)[0].location, "/p/caf\uFFFD.png");
}

TEST_F(HistoryTest, FailedWriteLeavesEverythingAsItWas) {
    write_history({entry("old")});
    // Loaded while the file is still good; the path is blocked afterwards, so the load succeeds
    // and the write is what fails.
    History& history = make_history();
    fs::remove(history_path());
    fs::create_directories(history_path() / "blocker");  // a non-empty folder cannot be replaced
    auto added = history.history_add_entry("save", "/p/x.png", std::nullopt, nullptr);
    ASSERT_FALSE(added);
    EXPECT_TRUE(events.empty());
    // The new entry must not stay in memory when it did not reach the file, or a later write would
    // store an entry whose add had been reported as failed.
    ASSERT_EQ(history.get_history().size(), 1u);
    EXPECT_EQ(history.get_history()[0].id, "old");
    // The temporary copy of the failed write has to be cleaned up by that write itself, as no new
    // load happens here.
    for (const auto& file : fs::directory_iterator(data()))
        EXPECT_FALSE(file.path().filename().string().starts_with(".tmp")) << file.path();
}

// A write killed half-way leaves its temporary copy; the next load removes
// it, and only it: other writers' temporary files and folders stay.
TEST_F(HistoryTest, ALoadRemovesTheTemporaryCopyOfAKilledWrite) {
    // So many entries make each write long enough for the loop below to catch one in progress.
    write_history(entries(20000));
    std::optional<fs::path> left;
    const auto deadline = steady_clock::now() + 60s;
    while (!left && steady_clock::now() < deadline) {
        // The child is a separate process, so killing it cuts a write off at an arbitrary point
        // without harming the test. Each pass of the outer loop starts a new child until one
        // leaves its temporary file behind or the minute is over.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            History writer(services());
            writer.load_history();
            // Runs until the kill, so the child never falls through into the rest of the test.
            for (;;) (void)writer.history_add_entry("save", "/p/x.png", std::nullopt, nullptr);
        }
        // Stopped while its temporary file exists, then killed.
        while (!left && steady_clock::now() < deadline) {
            for (const auto& file : fs::directory_iterator(data())) {
                if (!file.path().filename().string().starts_with(".tmp")) continue;
                ::kill(child, SIGSTOP);
                // The write may have finished between the listing and the stop, so the file is
                // looked for again before it counts as caught.
                if (fs::exists(file.path())) left = file.path();
                break;
            }
            if (!left) std::this_thread::yield();
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Decided once more after waitpid, when the child can no longer rename or remove the file.
        // If it is gone, the next pass tries with a new child.
        if (left && !fs::exists(*left)) left.reset();
    }
    ASSERT_TRUE(left) << "no write was caught half-way";
    // Two near misses for the clean-up: a file that shares only the .tmp start, and a folder that
    // has both that start and a .history ending.
    write_text(data() / ".tmpAbC123", "another writer's");
    fs::create_directories(data() / ".tmpXyZ789.history");

    History& history = make_history();
    EXPECT_TRUE(history.loaded());
    EXPECT_FALSE(fs::exists(*left)) << *left;
    EXPECT_TRUE(fs::exists(data() / ".tmpAbC123"));
    EXPECT_TRUE(fs::is_directory(data() / ".tmpXyZ789.history"));
}

// One row of the retention table. The entries e0 to e<existing - 1> are written newest first, so
// the highest number is the oldest and the first candidate to go.
struct RetentionCase {
    const char* what;
    HistoryRetention rule;
    int existing;
    // Ids the library hook reports as protected.
    std::set<std::string> favourites;
    // When false, the hook answers with no set at all, which is different from an empty set of
    // favourites.
    bool library_available;
    std::size_t expected_size;
    // Ids expected to leave the history. They get a capture file beforehand, so the test can see
    // that it goes with them.
    std::vector<std::string> dropped;
};

// With a count of 100, 100 old entries and one new make 101, so e99 goes. Five favourites among
// the 100 leave only 96 others, which is under the count, so all 101 stay. If the library cannot
// say what is protected, nothing is dropped: 150 and one new give 151.
TEST_F(HistoryTest, RetentionWhileAdding) {
    const RetentionCase cases[] = {
        {"empty history", {HistoryRetention::Kind::count, 100}, 0, {}, true, 1, {}},
        {"count reached", {HistoryRetention::Kind::count, 100}, 100, {}, true, 100, {"e99"}},
        {"below the count", {HistoryRetention::Kind::count, 100}, 99, {}, true, 100, {}},
        {"favourites kept",
         {HistoryRetention::Kind::count, 100},
         100,
         {"e1", "e2", "e3", "e4", "e99"},
         true,
         101,
         {}},
        {"library unavailable", {HistoryRetention::Kind::count, 100}, 150, {}, false, 151, {}},
        {"all", {HistoryRetention::Kind::all, 0}, 150, {}, true, 151, {}},
    };
    for (const auto& c : cases) {
        events.clear();
        write_history(entries(c.existing));
        for (const auto& id : c.dropped) make_capture_file(id);
        settings.retention = c.rule;
        int asked = 0;
        services_override = services();
        // The return type is spelled out because the two returns have different types, nullopt and
        // a set.
        services_override->library_protected_ids = [&]() -> std::optional<std::set<std::string>> {
            ++asked;
            if (!c.library_available) return std::nullopt;
            return c.favourites;
        };
        History& history = make_history();
        ASSERT_TRUE(history.history_add_entry("save", "/p/new.png", std::nullopt, nullptr))
            << c.what;
        const auto stored = file_entries();
        EXPECT_EQ(stored.size(), c.expected_size) << c.what;
        EXPECT_EQ(stored.front().location, "/p/new.png") << c.what;
        for (const auto& id : c.dropped) {
            EXPECT_TRUE(std::none_of(stored.begin(), stored.end(), [&](auto& e) {
                return e.id == id;
            })) << c.what;
            EXPECT_FALSE(fs::exists(capture_file(id))) << c.what << ": purged with its entry";
        }
        // With one entry after the add there is nothing to drop, so the library must not be asked
        // for its favourites.
        if (c.existing == 0) {
            EXPECT_EQ(asked, 0) << c.what << ": no retention below the count";
        }
    }
}

TEST_F(HistoryTest, RetentionByDays) {
    const auto at = [&](hours ago) { return format_rfc3339_utc(now - ago); };
    // Against a limit of 30 days, or 720 hours, "fresh" is 719 hours old and stays, while "edge"
    // is exactly 720 and goes. "odd" has a time that cannot be read and is kept rather than
    // guessed at; "fav" is 400 days old but protected.
    write_history({entry("fresh", "save", "/a", at(hours(24 * 30 - 1))),
                   entry("edge", "save", "/b", at(hours(24 * 30))),
                   entry("odd", "save", "/c", "yesterday"),
                   entry("fav", "save", "/d", at(hours(24 * 400)))});
    settings.retention = {HistoryRetention::Kind::days, 30};
    services_override = services();
    services_override->library_protected_ids = [] {
        return std::optional<std::set<std::string>>({"fav"});
    };
    History& history = make_history();
    ASSERT_TRUE(history.history_add_entry("copy", "", std::nullopt, nullptr));
    std::vector<std::string> ids;
    for (const auto& e : file_entries()) ids.push_back(e.id);
    // The new entry's id is random, so it is compared with itself; the check is about the rest and
    // their order.
    EXPECT_EQ(ids, (std::vector<std::string>{ids[0], "fresh", "odd", "fav"}));
}

TEST_F(HistoryTest, SavingOverAnOlderFileMarksItsLibraryTextStale) {
    // The paths are matched without regard to case, so both "save1" and "save2" count as the file
    // being saved over. "copy1" has the same path but is not a saved file, and "other" lies
    // elsewhere.
    write_history({entry("copy1", "copy", "/P/Shot.png"), entry("save1", "save", "/P/Shot.png"),
                   entry("save2", "save", "/p/shot.PNG"), entry("other", "save", "/p/other.png")});
    std::vector<std::string> marked;
    services_override = services();
    services_override->library_mark_stale = [&](const fs::path&,
                                                std::span<const std::string_view> ids) {
        marked.assign(ids.begin(), ids.end());
        // A returned text means the hook failed.
        return std::optional<std::string>("index unwritable");
    };
    History& history = make_history();
    ASSERT_TRUE(history.history_add_entry("save", "/p/shot.png", std::nullopt, nullptr));
    EXPECT_EQ(marked, (std::vector<std::string>{"save1", "save2"}));
    // Its failure is reported, and the entry is added all the same.
    EXPECT_EQ(event_names(), (std::vector<std::string>{"history-error", "history-changed"}));
    // Marking changes only the library; the four older entries stay beside the new one.
    EXPECT_EQ(file_entries().size(), 5u);
}

TEST_F(HistoryTest, EditableCaptureFollowsTheSettingsOfItsKind) {
    // The 100 image bytes are no PNG: this test is about which kinds are stored and how the file
    // is laid out, not about the image check.
    const EditableCapture capture{std::vector<std::uint8_t>(100, 7), json::Array{json::Value("a")}};
    struct Case {
        std::string kind;
        bool keep_captures, keep_clipboard;
        bool stored;
    } cases[] = {
        {"save", true, false, true}, {"upload", true, false, true},  {"copy", true, false, false},
        {"copy", false, true, true}, {"upload", false, true, false}, {"pin", true, true, false},
    };
    // "save" and "upload" follow keep_editable_captures and "copy" follows
    // keep_editable_clipboard, each regardless of the other setting. Another kind such as "pin" is
    // not stored even with both on. The entry itself is added in every case.
    for (const auto& c : cases) {
        settings.editable.keep_editable_captures = c.keep_captures;
        settings.editable.keep_editable_clipboard = c.keep_clipboard;
        History& history = make_history();
        auto id = history.history_add_entry(c.kind, "/p/x.png", std::nullopt, &capture);
        ASSERT_TRUE(id);
        EXPECT_EQ(fs::exists(capture_file(*id)), c.stored) << c.kind;
        if (!c.stored) continue;
        const std::string bytes = read_text(capture_file(*id));
        const std::string annotations = R"(["a"])";
        // Both header numbers are four bytes, lowest byte first: version 1, then 5 for the length
        // of the annotation text. That text and the image follow without a gap, 113 bytes in all.
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\0\0\0\x05\0\0\0", 8));
        EXPECT_EQ(bytes.substr(8, 5), annotations);
        EXPECT_EQ(bytes.size(), 8u + 5u + 100u);
    }
    // The capture folder must hold no file with the "pending-" start once the adds are done.
    for (const auto& file : fs::directory_iterator(data() / kEditableCapturesFolder))
        EXPECT_FALSE(file.path().filename().string().starts_with("pending-"));
}

TEST_F(HistoryTest, EditableCaptureOverTheBudgetIsSilentlyLeftOut) {
    settings.editable.editable_capture_mib = 1;
    History& history = make_history();
    // 8 + 10 + 1,048,570 is 12 bytes over one MiB.
    const EditableCapture big{std::vector<std::uint8_t>(1'048'570),
                              json::Array{json::Value("abcdef")}};
    auto id = history.history_add_entry("save", "/p/x.png", std::nullopt, &big);
    ASSERT_TRUE(id);
    EXPECT_FALSE(fs::exists(capture_file(*id)));
    // 8 header bytes, 10 for the annotations and 1,048,558 for the image are exactly 1,048,576, so
    // a capture that just fills the budget is kept.
    const EditableCapture fits{std::vector<std::uint8_t>(1'048'558),
                               json::Array{json::Value("abcdef")}};
    auto second = history.history_add_entry("save", "/p/y.png", std::nullopt, &fits);
    EXPECT_TRUE(fs::exists(capture_file(*second)));
    // Two plain change events and no "history-error": leaving the oversized capture out is not
    // treated as a failure.
    EXPECT_EQ(event_names(), (std::vector<std::string>{"history-changed", "history-changed"}));
}

// A real 1x1 PNG whose header then claims `width` pixels.
std::vector<std::uint8_t> png_claiming_width(std::uint32_t width) {
    const std::uint8_t pixel[4] = {1, 2, 3, 255};
    std::vector<std::uint8_t> png = *image::encode_rgba_png(pixel, 1, 1);
    // In a PNG the width stands at bytes 16 to 19, highest byte first, after the signature and the
    // length and type of the header chunk.
    for (int i = 0; i < 4; ++i) png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    // The checksum covers 17 bytes, 4 of type and 13 of data, and is stored right after them at
    // byte 29. It is computed again so that the changed width is the only thing wrong with the
    // image.
    const uLong crc = ::crc32(0, png.data() + 12, 17);  // IHDR type and data
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

TEST_F(HistoryTest, EditableCaptureFailuresAreReportedButTheEntryStays) {
    struct Case {
        std::vector<std::uint8_t> image;
        std::size_t letters;  // the annotations: one JSON string of this many letters
        std::string message;
    } cases[] = {
        {png_claiming_width(40'000), 0,
         "Images must fit within 32,768 pixels per side and 64 megapixels."},
        // Its brackets and quotes make it one byte over the limit.
        {png_claiming_width(1), 8'388'605, "Editable capture exceeds image or annotation limit"},
    };
    // The first case fails on its width, 40,000 against 32,768. The second has a good image but
    // 8,388,605 letters, two quotes and two brackets, which make 8,388,609 bytes against a limit
    // of 8,388,608.
    for (const auto& c : cases) {
        events.clear();
        diagnostic_lines().clear();
        services_override = services();
        services_override->check_image_within_limits = nullptr;  // the app's own check
        History& history = make_history();
        const EditableCapture capture{c.image,
                                      json::Array{json::Value(std::string(c.letters, 'x'))}};
        auto id = history.history_add_entry("save", "/p/x.png", std::nullopt, &capture);
        ASSERT_TRUE(id);
        EXPECT_FALSE(fs::exists(capture_file(*id)));
        // The failure is sent first and the change second, since the entry is added even without
        // its capture.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].payload, json::Value(c.message));
        EXPECT_EQ(diagnostic_lines(),
                  std::vector<std::string>{"Editable captures/history: " + c.message + "\n"});
    }
    // The same check lets a PNG within the limits through.
    History& history = make_history();
    // The hook was cleared in the loop above and stays cleared, so this image passes the same
    // check that refused the first case.
    const EditableCapture fine{png_claiming_width(1), json::Array{}};
    auto id = history.history_add_entry("save", "/p/y.png", std::nullopt, &fine);
    EXPECT_TRUE(fs::exists(capture_file(*id)));
}

TEST_F(HistoryTest, GetHistoryListsOnlyWhatTheFrontEndNeeds) {
    const auto at = [&](auto ago) { return format_rfc3339_utc(now - ago); };
    // Carries a bookmark and a timeline, neither of which may show up in the JSON for the front
    // end.
    HistoryEntry rec = entry("aa01", "save", "/r.mp4", at(hours(1)));
    rec.access_bookmark = "bm";
    rec.recording_timeline =
        rt::Timeline{1, "r.mp4", {rt::Point{"p", 1, {}, rt::Private{"s.png"}}}};
    write_history({rec, entry("aa02", "copy", "", at(hours(1))),
                   entry("aa03", "save", "/b", at(hours(24 * 7))),
                   entry("aa04", "upload", "https://x", at(hours(24 * 7 - 1))),
                   entry("aa05", "save", "/c", at(hours(1))),
                   entry("aa06", "save", "/d", "not a time")});
    // "aa05" is left without a capture file; the others have one, so their differences below come
    // from kind and age.
    for (auto id : {"aa01", "aa02", "aa03", "aa04", "aa06"}) make_capture_file(id);
    settings.editable = {true, false, 7, 512};
    History& history = make_history();
    // "aa01" and "aa04" are editable. "aa02" is a copy while clipboard captures are off, "aa03" is
    // exactly 7 days old where "aa04" is an hour younger, "aa05" has no capture file, and the time
    // of "aa06" cannot be read. A false flag is left out of the text.
    EXPECT_EQ(history_items_json(history.get_history()),
              R"([{"id":"aa01","createdAt":")" + at(hours(1)) +
                  R"(","kind":"save","location":"/r.mp4","editable":true},)"
                  R"({"id":"aa02","createdAt":")" +
                  at(hours(1)) +
                  R"(","kind":"copy","location":""},)"
                  R"({"id":"aa03","createdAt":")" +
                  at(hours(24 * 7)) +
                  R"(","kind":"save","location":"/b"},)"
                  R"({"id":"aa04","createdAt":")" +
                  at(hours(24 * 7 - 1)) +
                  R"(","kind":"upload","location":"https://x","editable":true},)"
                  R"({"id":"aa05","createdAt":")" +
                  at(hours(1)) +
                  R"(","kind":"save","location":"/c"},)"
                  R"({"id":"aa06","createdAt":"not a time","kind":"save","location":"/d"}])");
    // Changed on a history that is already loaded, so the setting is read at each listing. Zero
    // days means that no entry is editable, not that there is no limit.
    settings.editable.editable_capture_days = 0;
    for (const auto& item : history.get_history()) EXPECT_FALSE(item.editable) << item.id;
}

TEST_F(HistoryTest, DeleteEntry) {
    // The id "a" is used twice, with different kinds, to show that a delete by id takes every
    // match and not just the first.
    write_history({entry("a"), entry("b", "save", data().string() + "/b.png"), entry("a", "copy"),
                   entry("c", "copy", data().string() + "/c.png")});
    write_text(data() / "b.png", "img");
    write_text(data() / "c.png", "img");
    make_capture_file("a");
    History& history = make_history();

    // Both entries with the id go, with their editable capture; the files at their locations stay.
    ASSERT_TRUE(history.history_delete_entry("a", std::nullopt));
    EXPECT_EQ(file_entries().size(), 2u);
    EXPECT_FALSE(fs::exists(capture_file("a")));
    // An unknown id rewrites the file unchanged and still tells the windows.
    events.clear();
    ASSERT_TRUE(history.history_delete_entry("zz", std::nullopt));
    EXPECT_EQ(file_entries().size(), 2u);
    EXPECT_EQ(event_names(), std::vector<std::string>{"history-changed"});

    // With a file: only a "save" entry at that very path.
    auto refused = history.history_delete_entry("c", data() / "c.png");
    ASSERT_FALSE(refused);
    // Entry "c" does have this path, but its kind is "copy", so the file is not the history's to
    // delete.
    EXPECT_EQ(refused.error(), "The saved result changed.");
    EXPECT_TRUE(fs::exists(data() / "c.png"));
    // Here the kind is right but the path is not that of the entry, so neither entry nor file is
    // touched.
    EXPECT_EQ(history.history_delete_entry("b", data() / "other.png").error(),
              "The saved result changed.");
    // The extra "." shows that paths are compared after such parts are resolved, not letter by
    // letter.
    ASSERT_TRUE(history.history_delete_entry("b", data() / "." / "b.png"));
    EXPECT_FALSE(fs::exists(data() / "b.png"));
    // Of the four entries, two went with "a" and one with "b"; the refused calls left "c" in
    // place.
    EXPECT_EQ(file_entries().size(), 1u);
}

TEST_F(HistoryTest, DeleteThatCannotRemoveTheFilePutsTheEntryBack) {
    const fs::path stubborn = data() / "stubborn.png";
    fs::create_directories(stubborn / "inside");  // unlink refuses a folder
    write_history({entry("a", "save", stubborn.string())});
    History& history = make_history();
    auto failed = history.history_delete_entry("a", stubborn);
    ASSERT_FALSE(failed);
    // Error 21 is EISDIR on Linux; the caller gets the system's own reason for the failure.
    EXPECT_NE(failed.error().find("(os error 21)"), std::string::npos) << failed.error();
    // File and memory both have the entry again, so the history does not lose track of a file that
    // is still on disk. No event follows, as nothing has changed in the end.
    EXPECT_EQ(file_entries().size(), 1u);
    EXPECT_EQ(history.get_history().size(), 1u);
    EXPECT_TRUE(events.empty());
}

TEST_F(HistoryTest, EventFailureAfterAFinishedChangeIsOnlyLogged) {
    write_history({entry("a"), entry("b")});
    History& history = make_history();
    // From here on sending an event fails. The change is already in the file by then, so reporting
    // an error would make the caller believe that it had not happened.
    emit_error = "window gone";
    EXPECT_TRUE(history.history_delete_entry("a", std::nullopt));
    EXPECT_TRUE(history.clear_history_job());
    EXPECT_TRUE(file_entries().empty());
    // One line for the delete and one for the clear.
    EXPECT_EQ(diagnostic_lines(),
              (std::vector<std::string>{"Editable captures/history: window gone\n",
                                        "Editable captures/history: window gone\n"}));
}

TEST_F(HistoryTest, ClearForgetsEveryEntryAndItsStores) {
    write_history({entry("aa1"), entry("aa2"), entry("aa3", "copy")});
    for (auto id : {"aa1", "aa2", "aa3"}) make_capture_file(id);
    std::vector<std::string> forgotten;
    services_override = services_recording_forgotten(forgotten);
    History& history = make_history();
    ASSERT_TRUE(history.clear_history_job());
    // Clearing keeps the file and writes an empty list under the current version, rather than
    // removing the file.
    EXPECT_EQ(read_text(history_path()), R"({"version":1,"entries":[]})");
    EXPECT_TRUE(history.get_history().empty());
    for (auto id : {"aa1", "aa2", "aa3"}) EXPECT_FALSE(fs::exists(capture_file(id)));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"aa1", "aa2", "aa3"}));
    // One event for the whole clear, not one for each entry.
    EXPECT_EQ(event_names(), std::vector<std::string>{"history-changed"});
}

TEST_F(HistoryTest, UpdateLocationRenamesTheFileAndEveryEntryAtIt) {
    const fs::path pictures = folder_ / "Pictures";
    write_text(pictures / "a.png", "img");
    write_text(pictures / "taken.png", "other");
    write_text(pictures / "noext", "x");
    const std::string a = (pictures / "a.png").string();
    // "id1" and "id2" name the same file in two spellings, and "id3" has its path but is a copy.
    // The last three cannot be renamed: "id4" has no extension, "id5" is a relative path and the
    // file of "id6" does not exist.
    write_history({entry("id1", "save", a),
                   entry("id2", "save", (pictures / "." / "a.png").string()),
                   entry("id3", "copy", a), entry("id4", "save", (pictures / "noext").string()),
                   entry("id5", "save", "relative.png"),
                   entry("id6", "save", (pictures / "gone.png").string())});
    History& history = make_history();

    // The given name has no extension, so the file's own is added and "taken" collides with
    // taken.png.
    EXPECT_EQ(history.history_update_location("id1", "taken").error(), RenameFailure::NameTaken);
    EXPECT_EQ(history.history_update_location("id4", "y").error(), RenameFailure::InvalidName);
    // Without the extension and the space nothing is left to serve as a name.
    EXPECT_EQ(history.history_update_location("id1", " .png").error(), RenameFailure::InvalidName);
    // NotFound covers several causes: an entry that is a copy, a relative path, a missing file and
    // an unknown id.
    EXPECT_EQ(history.history_update_location("id3", "y").error(), RenameFailure::NotFound);
    EXPECT_EQ(history.history_update_location("id5", "y").error(), RenameFailure::NotFound);
    EXPECT_EQ(history.history_update_location("id6", "y").error(), RenameFailure::NotFound);
    EXPECT_EQ(history.history_update_location("nope", "y").error(), RenameFailure::NotFound);
    EXPECT_TRUE(events.empty());

    // The same name: nothing moves, nothing is written or sent.
    const std::string before = read_text(history_path());
    // "a" becomes a.png, which is the current name. This counts as success and does not collide
    // with the file itself.
    ASSERT_TRUE(history.history_update_location("id1", "a"));
    EXPECT_TRUE(events.empty());

    // The trailing space and the typed extension are removed, whatever the extension's case, and
    // the file keeps its own: "Holiday.PNG " gives Holiday.png.
    ASSERT_TRUE(history.history_update_location("id1", "Holiday.PNG "));
    EXPECT_EQ(read_text(pictures / "Holiday.png"), "img");
    EXPECT_FALSE(fs::exists(pictures / "a.png"));
    const auto stored = file_entries();
    EXPECT_EQ(stored[0].location, (pictures / "Holiday.png").string());
    EXPECT_EQ(stored[1].location, (pictures / "Holiday.png").string());
    EXPECT_EQ(stored[2].location, a);  // a copy entry is not a file of ours
    EXPECT_EQ(event_names(), std::vector<std::string>{"history-changed"});
    EXPECT_NE(before, read_text(history_path()));
}

// A saved file linked as a still of recordings stays linked when it is
// renamed: in every history entry's timeline, and in the running recording's
// through the hook, which runs under the timeline lock taken first.
TEST_F(HistoryTest, UpdateLocationKeepsTheRecordingsStillLinks) {
    const fs::path shot = folder_ / "Pictures" / "shot.png";
    write_text(shot, "img");
    HistoryEntry recording = entry("rec1", "save", "/v/r.mp4");
    // One still at the file being renamed, one at another saved file and one private; only the
    // first may change.
    recording.recording_timeline = rt::Timeline{
        1,
        "r.mp4",
        {rt::Point{"a", 1, {}, rt::Saved{shot.string(), std::string("bm")}},
         rt::Point{"b", 2, {}, rt::Saved{(folder_ / "Pictures" / "other.png").string(), {}}},
         rt::Point{"c", 3, {}, rt::Private{"x.png"}}}};
    write_history({entry("id1", "save", shot.string()), recording});
    std::mutex timelines;
    std::vector<std::pair<fs::path, fs::path>> moved;
    bool held_during_hook = false;
    services_override = services();
    // The lock is handed over as an object, so whoever asked for it holds it until that object is
    // released.
    services_override->lock_timelines = [&] { return std::unique_lock(timelines); };
    services_override->saved_file_renamed = [&](const fs::path& from,
                                                const fs::path& to) -> std::optional<std::string> {
        held_during_hook = !timelines.try_lock();
        if (!held_during_hook) timelines.unlock();
        moved.emplace_back(from, to);
        return std::nullopt;
    };
    History& history = make_history();
    ASSERT_TRUE(history.history_update_location("id1", "renamed"));
    const fs::path renamed = folder_ / "Pictures" / "renamed.png";
    const auto stored = file_entries();
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_TRUE(stored[1].recording_timeline);
    const auto& points = stored[1].recording_timeline->points;
    // Only the path is replaced; the bookmark stored beside it stays.
    EXPECT_EQ(points[0].still, rt::Still(rt::Saved{renamed.string(), std::string("bm")}));
    EXPECT_EQ(points[1].still,
              rt::Still(rt::Saved{(folder_ / "Pictures" / "other.png").string(), {}}));
    EXPECT_EQ(points[2].still, rt::Still(rt::Private{"x.png"}));
    EXPECT_EQ(moved, (std::vector<std::pair<fs::path, fs::path>>{{shot, renamed}}));
    EXPECT_TRUE(held_during_hook);
    EXPECT_TRUE(timelines.try_lock()) << "released after the rename";
    timelines.unlock();
    // The second event is sent because a timeline was changed as well; a rename that touches no
    // still sends the first alone.
    EXPECT_EQ(event_names(),
              (std::vector<std::string>{"history-changed", "recording-timeline-changed"}));
}

TEST_F(HistoryTest, UpdateLocationTakesTheNameBackWhenTheHistoryCannotBeWritten) {
    const fs::path file = folder_ / "a.png";
    write_text(file, "img");
    write_history({entry("id1", "save", file.string())});
    History& history = make_history();
    // Set after the load, so the file can still be renamed and only the write of the history
    // fails.
    data_folder_error = "no data folder";
    EXPECT_EQ(history.history_update_location("id1", "b").error(), RenameFailure::Failed);
    // The rename on disk is undone, because the stored entry still has the old path and would
    // otherwise point at nothing.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder_ / "b.png"));
}

// Stands in for the desktop: it opens nothing, notes what it was asked to do and reports success.
class RecordingOpener : public ShellOpener {
  public:
    std::expected<void, std::string> open(std::string_view what) override {
        opened.emplace_back(what);
        return {};
    }
    std::expected<void, std::string> reveal(const fs::path& file) override {
        revealed.push_back(file);
        return {};
    }
    std::vector<std::string> opened;
    std::vector<fs::path> revealed;
};

TEST_F(HistoryTest, OpenLocationOnlyOpensWhatTheHistoryHolds) {
    write_text(folder_ / "shot.png", "img");
    fs::create_directories(folder_ / "folder");
    // The link's target exists and is a plain file, so a refusal must come from the link itself.
    fs::create_symlink(folder_ / "shot.png", folder_ / "link.png");
    write_history({entry("a", "save", (folder_ / "shot.png").string()),
                   entry("b", "save", (folder_ / "folder").string()),
                   entry("c", "save", (folder_ / "link.png").string()),
                   entry("d", "save", (folder_ / "gone.png").string()),
                   entry("e", "upload", "https://x.test/p"),
                   entry("f", "upload", "https://user@x.test/p")});
    settings.language = "en";
    History& history = make_history();
    RecordingOpener opener;
    // The location must first equal a stored one exactly, case included; what it points at is
    // looked at afterwards. A folder, a link and a missing file therefore give "File not found",
    // and an address with a user name is refused although the history holds it.
    struct Case {
        std::string location;
        std::string error;  // empty: opens
    } cases[] = {
        {"", "The location is not in the history"},
        {(folder_ / "SHOT.png").string(), "The location is not in the history"},
        {"https://x.test/other", "The location is not in the history"},
        {(folder_ / "folder").string(), "File not found"},
        {(folder_ / "link.png").string(), "File not found"},
        {(folder_ / "gone.png").string(), "File not found"},
        {"https://user@x.test/p", "An HTTPS address without credentials is required"},
        {"https://x.test/p", ""},
        {(folder_ / "shot.png").string(), ""},
    };
    for (const auto& c : cases) {
        auto opened = history.open_location_job(c.location, opener);
        if (c.error.empty()) {
            EXPECT_TRUE(opened) << c.location << ": " << opened.error();
        } else {
            ASSERT_FALSE(opened) << c.location;
            EXPECT_EQ(opened.error(), c.error) << c.location;
        }
    }
    // The refused locations never reached the opener. An address is opened, while a file is only
    // revealed.
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://x.test/p"});
    EXPECT_EQ(opener.revealed, std::vector<fs::path>{folder_ / "shot.png"});

    // Said in the user's language.
    settings.language = "tr";
    // The same history object answers in the new language, so the setting is read on each call and
    // not kept from the start.
    EXPECT_EQ(history.open_location_job("", opener).error(), "Konum geçmişte bulunamadı");
    EXPECT_EQ(history.open_location_job((folder_ / "gone.png").string(), opener).error(),
              "Dosya bulunamadı");
}

}  // namespace
}  // namespace quillex::settings
