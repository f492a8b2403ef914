/*
 * Exercises loading, pruning, clearing and the periodic task of editable captures, the file tests
 * working on real files in a temporary folder. Capture files are put together from their parts, so
 * a damaged one differs from a good one in a known place. Time is fixed at kNow and timers are
 * fired by hand on a test host, so ages and ticks do not depend on the machine's clock. The second
 * fixture builds on the first, adding a history over the same folder and a recorder for emitted
 * events.
 */
#include "app/capture/editable_captures.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/capture/capture_session_test_host.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;
using settings::EditableCaptureSettings;
using settings::TimePoint;

// Ages are measured from here: an entry of 2026-03-08T12:00:00Z is exactly 48 hours old.
const TimePoint kNow = settings::parse_rfc3339("2026-03-10T12:00:00Z").value();

// A real 2 x 2 image, 16 bytes of RGBA, because loading decodes the PNG. It is returned as a
// string so that it can be joined to the other parts of a file.
std::string png_bytes() {
    std::vector<std::uint8_t> rgba(2 * 2 * 4, 50);
    auto png = image::encode_rgba_png(rgba, 2, 2).value();
    return {png.begin(), png.end()};
}

// Lowest byte first, as the loader reads it: 100 becomes the bytes 64 00 00 00 in hexadecimal.
std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

// Layout: version, header length, header, PNG, the last without a length of its own. The length
// always matches the header here; cases that need a false one are built from le32 by hand.
std::string capture_file(std::string_view header, std::string_view png, std::uint32_t version = 1) {
    return le32(version) + le32(static_cast<std::uint32_t>(header.size())) + std::string(header) +
           std::string(png);
}

constexpr std::string_view kPen =
    R"([{"tool":"pen","points":[{"x":1,"y":2.5}],"color":"#fff","width":3}])";

TEST(EditableTools, CatalogueIsTheSeventeenToolsSorted) {
    auto tools = editable_tool_catalog();
    ASSERT_EQ(tools.size(), 17u);
    EXPECT_EQ(tools.front(), "arrow");
    EXPECT_EQ(tools[1], "block_highlight");
    EXPECT_EQ(tools[2], "bubble");
    EXPECT_EQ(tools[15], "spotlight");
    EXPECT_EQ(tools.back(), "text");
    EXPECT_TRUE(std::is_sorted(tools.begin(), tools.end()));
}

// The refused cases show what an annotation needs: to be an object, a tool name spelled exactly,
// at least one point, numeric x and y, a text colour, a width, and a known redaction style if one
// is given. Extra keys are allowed.
TEST(EditableTools, AnnotationChecks) {
    struct Case {
        const char* json;
        bool valid;
    };
    const Case cases[] = {
        {R"({"tool":"pen","points":[{"x":1,"y":2}],"color":"red","width":1})", true},
        {R"({"tool":"pen","points":[{"x":1,"y":2}],"color":"red","width":1,"redactionStyle":"blur","extra":[1]})",
         true},
        {R"({"tool":"Pen","points":[{"x":1,"y":2}],"color":"red","width":1})", false},
        {R"({"tool":"laser","points":[{"x":1,"y":2}],"color":"red","width":1})", false},
        {R"({"tool":"pen","points":[],"color":"red","width":1})", false},
        {R"({"tool":"pen","points":[{"x":"1","y":2}],"color":"red","width":1})", false},
        {R"({"tool":"pen","points":[{"x":1}],"color":"red","width":1})", false},
        {R"({"tool":"pen","points":[{"x":1,"y":2}],"color":1,"width":1})", false},
        {R"({"tool":"pen","points":[{"x":1,"y":2}],"color":"red"})", false},
        {R"({"tool":"pen","points":[{"x":1,"y":2}],"color":"red","width":1,"redactionStyle":"smudge"})",
         false},
        {R"(["pen"])", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            is_valid_editable_annotation(json::parse(c.json).value(), editable_tool_catalog()),
            c.valid)
            << c.json;
    }
}

// The folder does not exist until the first put, which lets a test start with none.
class EditableStoreTest : public ::testing::Test {
  protected:
    platform::testing::ScopedTempDir temp;
    fs::path folder() { return temp / "data" / "editable-captures"; }
    // The temporary stream closes at the end of its statement, so the content is written out
    // before the code under test opens the file. Writing to an existing name replaces its content.
    void put(std::string_view name, std::string_view content) {
        fs::create_directories(folder());
        std::ofstream(folder() / name, std::ios::binary) << content;
    }
    void put_size(std::string_view name, std::size_t bytes) { put(name, std::string(bytes, 'x')); }
    std::set<std::string> names() {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec))
            out.insert(e.path().filename().string());
        return out;
    }
};

// Refused in turn: version 2, a header that is an object, an annotation without points, bytes that
// are no PNG, a PNG short of its last 4 bytes, a length one over the limit, and a length of 100
// with 2 bytes following. An empty annotation array still loads.
TEST_F(EditableStoreTest, LoadKeepsOnlyWholeWellFormedFiles) {
    const std::string png = png_bytes();
    struct Case {
        std::string content;
        bool loads;
    };
    const Case cases[] = {
        {capture_file(kPen, png), true},
        {capture_file("[]", png), true},
        {capture_file(kPen, png, 2), false},
        {capture_file(R"({"tool":"pen"})", png), false},
        {capture_file(R"([{"tool":"pen","points":[],"color":"r","width":1}])", png), false},
        {capture_file(kPen, "not a png"), false},
        {capture_file(kPen, png.substr(0, png.size() - 4)), false},
        {le32(1) + le32(kMaxEditableHeader + 1) + "[]", false},
        {le32(1) + le32(100) + "[]", false},
    };
    for (const auto& c : cases) {
        put("abc-1.capture", c.content);
        auto loaded = load_editable_capture_file(folder(), "abc-1", editable_tool_catalog());
        // Skips the 8 binary bytes of version and length, so the message starts with the header
        // text.
        EXPECT_EQ(loaded.has_value(), c.loads) << c.content.substr(8, 40);
        if (loaded && c.loads) {
            EXPECT_EQ(std::string(loaded->png.begin(), loaded->png.end()), png);
        }
    }
    EXPECT_FALSE(
        load_editable_capture_file(folder(), "abc_1", editable_tool_catalog()).has_value());
}

TEST_F(EditableStoreTest, PruneFollowsRetentionAndBudget) {
    // Ids are hexadecimal: "a1" oldest, "b2", "c3" newest.
    put_size("a1.capture", 400 * 1024);
    put_size("b2.capture", 400 * 1024);
    put_size("c3.capture", 400 * 1024);
    put_size("d4.capture", 10);      // a copy, not kept by default
    put_size("e5.capture", 10);      // its entry is no longer in the history
    put_size("pending-a1b2c3", 10);  // a staging file left by a crash
    put_size("notes.txt", 10);       // not ours
    // Listed out of age order so that the result depends on sorting by time, not on the list.
    const std::vector<RetainedEntry> entries = {
        {"c3", "2026-03-09T12:00:00Z", "save"},
        {"a1", "2026-03-09T10:00:00Z", "save"},
        {"b2", "2026-03-09T11:00:00Z", "upload"},
        {"d4", "2026-03-09T12:00:00Z", "copy"},
    };
    EditableCaptureSettings settings;
    // Three files of 400 KiB make 1200 KiB against 1024. Deleting a1, the oldest, leaves 800,
    // which fits, so b2 and c3 stay. The small d4, e5 and pending files go in the folder walk and
    // do not count.
    settings.editable_capture_mib = 1;  // two of the three large files fit
    auto pruned = prune_editable_captures(folder(), entries, settings, kNow);
    ASSERT_TRUE(pruned.has_value()) << pruned.error();
    EXPECT_TRUE(*pruned);
    EXPECT_EQ(names(), (std::set<std::string>{"b2.capture", "c3.capture", "notes.txt"}));
}

TEST_F(EditableStoreTest, PruneCases) {
    struct Case {
        std::uint32_t days;
        bool keep_clipboard;
        std::uint32_t mib;
        std::set<std::string> left;
    };
    const Case cases[] = {
        {0, false, 512, {}},                          // nothing is retained with 0 days
        {30, true, 512, {"a.capture", "c.capture"}},  // copies kept when asked
        {30, false, 512, {"a.capture"}},
        {30, false, 0, {}},   // every file is over a zero budget
        {1, false, 512, {}},  // a is two days old
    };
    // The two files add up to 200 bytes, far under 512 MiB, so the size limit matters just in the
    // case with 0.
    for (const auto& c : cases) {
        fs::remove_all(folder());
        put_size("a.capture", 100);
        put_size("c.capture", 100);
        const std::vector<RetainedEntry> entries = {{"a", "2026-03-08T12:00:00Z", "save"},
                                                    {"c", "2026-03-10T11:00:00Z", "copy"}};
        EditableCaptureSettings settings;
        settings.editable_capture_days = c.days;
        settings.keep_editable_clipboard = c.keep_clipboard;
        settings.editable_capture_mib = c.mib;
        ASSERT_TRUE(prune_editable_captures(folder(), entries, settings, kNow).has_value());
        EXPECT_EQ(names(), c.left) << c.days << " days, " << c.mib << " MiB";
    }
}

TEST_F(EditableStoreTest, MissingFolderIsNothingToPruneButAnUnreadableOneFails) {
    auto pruned = prune_editable_captures(folder(), {}, EditableCaptureSettings{}, kNow);
    ASSERT_TRUE(pruned.has_value());
    EXPECT_FALSE(*pruned);

    // A folder whose status cannot be read (here a link to itself) is no
    // empty folder: the pruning ends with the error.
    fs::create_directories(folder().parent_path());
    // The link target is relative and so resolves beside the link, to the link itself; following
    // it fails with an error other than not found.
    fs::create_symlink(folder().filename(), folder());
    pruned = prune_editable_captures(folder(), {}, EditableCaptureSettings{}, kNow);
    ASSERT_FALSE(pruned.has_value());
    EXPECT_NE(pruned.error().find(folder().string() + ": "), std::string::npos) << pruned.error();
}

class EditableHistoryTest : public EditableStoreTest {
  protected:
    // The services give the history the test's own folder and time. folder() must name the
    // subfolder that the retention code appends to the data folder, or the pruning would look
    // elsewhere.
    settings::History history{settings::HistoryServices{
        .data_folder = [this]() -> std::expected<fs::path, std::string> { return temp / "data"; },
        .now = [] { return kNow; },
    }};
    std::vector<std::string> events;
    std::function<void(std::string_view, const json::Value&)> emit =
        [this](std::string_view e, const json::Value&) { events.emplace_back(e); };
};

TEST_F(EditableHistoryTest, RetentionWaitsForTheHistoryToLoad) {
    put_size("kept.capture", 10);
    apply_editable_capture_retention(history, EditableCaptureSettings{}, temp / "data", kNow, emit);
    // Not loaded yet: its empty list must not delete the captures.
    EXPECT_EQ(names(), std::set<std::string>{"kept.capture"});
    EXPECT_TRUE(events.empty());

    history.load_history();  // no history.json: an empty, loaded history
    ASSERT_TRUE(history.loaded());
    // The same call now deletes the file, as a loaded history without entries retains nothing; the
    // first call returned before touching the folder or emitting.
    apply_editable_capture_retention(history, EditableCaptureSettings{}, temp / "data", kNow, emit);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(events, std::vector<std::string>{"history-changed"});
}

TEST_F(EditableHistoryTest, ClearRemovesOurFilesAndAlwaysAnnounces) {
    put_size("a.capture", 10);
    put_size("pending-zzzzzz", 10);
    put_size("keep.me", 10);
    ASSERT_TRUE(clear_editable_captures_job(history, temp / "data", kNow, emit).has_value());
    EXPECT_EQ(names(), std::set<std::string>{"keep.me"});
    EXPECT_EQ(events, std::vector<std::string>{"history-changed"});

    // The error comes back unchanged, and the second event shows that a failed clear is announced
    // too.
    auto failed = clear_editable_captures_job(
        history, std::unexpected(std::string("no data folder")), kNow, emit);
    EXPECT_EQ(failed.error(), "no data folder");
    EXPECT_EQ(events.size(), 2u);
}

TEST(EditableRetentionTask, RunsOnceEachIntervalAndOnlyAfterTheLastRunEnded) {
    testing::TestHost host;
    settings::EditableCaptureStore store;  // not read yet: every tick has work
    int runs = 0;
    editable_capture_retention_task(host, store, [&] {
        ++runs;
        // The next tick is not timed while a run is still going.
        EXPECT_TRUE(host.timers.empty());
    });
    // Nothing at the start: the first run is one interval later.
    EXPECT_EQ(runs, 0);
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(kRetentionInterval);
    ASSERT_EQ(host.timers.size(), 1u);
    EXPECT_EQ(host.timers[0].first, std::chrono::milliseconds(60'000));
    for (int tick = 1; tick <= 3; ++tick) {
        host.fire_timers(interval);
        EXPECT_EQ(runs, tick);
        ASSERT_EQ(host.timers.size(), 1u);  // exactly one next tick
    }
}

// A pruning that leaves no capture file knows the folder is empty, so the
// ticks after it do no work at all until a capture is written.
TEST_F(EditableHistoryTest, NoRetentionWorkWhileNoCaptureFileIsLeft) {
    put_size("0abc.capture", 10);  // no entry keeps it
    // Without this the retention would return early, the file would stay and the store would not
    // learn that the folder is empty.
    history.load_history();
    testing::TestHost host;
    int runs = 0;
    editable_capture_retention_task(host, history.editable_captures(), [&] {
        ++runs;
        apply_editable_capture_retention(history, EditableCaptureSettings{}, temp / "data", kNow,
                                         emit);
    });
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(kRetentionInterval);
    host.fire_timers(interval);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(history.editable_captures().known_empty());
    for (int tick = 0; tick < 3; ++tick) {
        host.fire_timers(interval);
        ASSERT_EQ(host.timers.size(), 1u);  // the ticks go on, idle
    }
    // Four ticks have passed but one run: the first emptied the folder, the other three found the
    // store known empty and just armed the next timer.
    EXPECT_EQ(runs, 1);

    // Adds an id without writing a file: that is enough to end the idle state, so the next tick
    // runs once more.
    history.editable_captures().add_if_loaded("0def");  // what a write does
    host.fire_timers(interval);
    EXPECT_EQ(runs, 2);
    // The pruning read the folder again: still nothing there.
    EXPECT_TRUE(history.editable_captures().known_empty());
}

}  // namespace
}  // namespace quillex::capture
