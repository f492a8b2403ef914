/*
 * Checks the finished pointer and key tracks at each stage: the folder an id names, the exact text
 * written, reading it back, the refusals, and the conversion of raw segment lines. The early tests
 * build a track or its JSON by hand, while the conversion tests pass raw lines straight to the
 * converters, so those stages need no files. The last two run the whole finishing step in a
 * temporary folder and look at what is left on disk. Expected texts and errors are mostly compared
 * whole, so a change of wording, key order or number form fails here.
 */
#include "app/input_tracks/track_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::input_tracks {
namespace {

namespace fs = std::filesystem;
using pointer_track::Track;

// Sixty-four "a" characters are also valid lower-case hexadecimal digits, so this serves as a
// cursor shape's id and inside its file name.
const std::string kId(64, 'a');
// Opens a segment of session "take.mp4" at offset 0. It has no line end, so each use must add "\n"
// before the first sample.
const std::string kHeader0 =
    R"({"editableSourceWidth":null,"offsetMs":0,"segment":0,"session":"take.mp4"})";

// The length limits are tested on both sides: 0 and 65 characters are refused, 64 pass. Refusing
// "." and "/" keeps an id such as "../x" from leaving recording-data.
TEST(RecordingDataPath, OnlyPlainIdsNameAFolder) {
    EXPECT_EQ(recording_data_path_for_id("/d", "ab-C_9").value(), "/d/recording-data/ab-C_9");
    for (std::string id : {std::string(), std::string(65, 'a'), std::string("a.b"),
                           std::string("../x"), std::string("a/b")})
        EXPECT_EQ(recording_data_path_for_id("/d", id).error(), "Invalid history ID") << id;
    EXPECT_TRUE(recording_data_path_for_id("/d", std::string(64, 'z')).has_value());
}

TEST(PointerTrackFile, WrittenInItsFixedFormAndReadBack) {
    Track t;
    t.duration_ms = 500;
    t.width = 1280;
    t.height = 720;
    t.cursor_in_video = false;
    t.sync_error_ms = 100;
    // Positions may lie somewhat outside 0..1: -0.25 and 2 must survive the read below, while a
    // later case has 2.5 refused.
    t.moves = {{0, 0.5, 1}, {40, -0.25, 2}};
    t.clicks = {{40, 0.5, 0.5, 1, 1}};
    t.shapes = {{kId, "cursor-" + kId + ".png", 3, 4.5, 1}};
    t.shape_at = {{0, ""}, {10, kId}};
    const std::string text = pointer_track::write_pointer_track(t);
    // Whole numbers held as doubles gain a fraction (3 becomes 3.0), while times, button and state
    // stay integers. An empty shape id is written as "", not null.
    EXPECT_EQ(text,
              "{\"version\":1,\"durationMs\":500,\"width\":1280,\"height\":720,"
              "\"cursorInVideo\":false,\"syncErrorMs\":100,\"moves\":[[0,0.5,1.0],[40,-0.25,"
              "2.0]],\"clicks\":[[40,0.5,0.5,1,1]],\"shapes\":[{\"id\":\"" +
                  kId + "\",\"png\":\"cursor-" + kId +
                  ".png\",\"hotX\":3.0,\"hotY\":4.5,\"scale\":1.0}],\"shapeAt\":[[0,\"\"],[10,"
                  "\"" +
                  kId + "\"]]}");
    auto back = pointer_track::parse_pointer_track(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Track's defaulted equality covers each of its members, with doubles compared exactly, so
    // nothing may be lost or rounded on the way through the text.
    EXPECT_EQ(*back, t);
}

// Numbers as the track files write them: integers for times and codes,
// floats always with a point, and null for what JSON cannot hold.
TEST(PointerTrackFile, ClicksAndMovesWriteTheirNumbersInJsonForm) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        pointer_track::Click click;
        const char* written;
    } cases[] = {
        {{1500, 0.25, 0.5, 0, 1}, "[1500,0.25,0.5,0,1]"},
        {{0, 1, 0, 2, 0}, "[0,1.0,0.0,2,0]"},
        {{7, std::nan(""), -inf, 1, 1}, "[7,null,null,1,1]"},
        {{8, 1e21, -2.5e-7, 1, 0}, "[8,1e+21,-2.5e-07,1,0]"},
    };
    for (const auto& c : cases) {
        // The duration stays 0 even with a click at 1500 ms. Writing does not validate, so number
        // forms can be tested on tracks that the reader would refuse.
        Track t;
        t.clicks = {c.click};
        t.moves = {{c.click.t, c.click.x, c.click.y}};
        const std::string text = pointer_track::write_pointer_track(t);
        const std::string clicks = std::string("\"clicks\":[") + c.written + "]";
        EXPECT_NE(text.find(clicks), std::string::npos) << text;
        // A move is the click's first three values.
        std::string move = c.written;
        // The inner rfind finds the last comma and the outer one the comma before it, so the cut
        // drops button and state: "[1500,0.25,0.5,0,1]" becomes "[1500,0.25,0.5" and gets its
        // bracket back.
        move = move.substr(0, move.rfind(',', move.rfind(',') - 1)) + "]";
        EXPECT_NE(text.find("\"moves\":[" + move + "]"), std::string::npos) << text;
        // A bare nan or inf would make the text invalid JSON; written as null, it still parses.
        EXPECT_TRUE(json::parse(text).has_value()) << text;
    }
}

TEST(PointerTrackFile, BadFilesAreRefusedWithTheirReason) {
    // The braces are left out so that a case can add members, repeat one of these or break off in
    // the middle.
    const std::string base = R"("version":1,"durationMs":100,"width":10,"height":10)";
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // Id, hot spot and scale are all valid here, so only the png name, which climbs out of the
    // folder, can cause the refusal.
    const std::string bad_png = R"({"id":")" + kId + R"(","png":"../../cursor-)" + kId +
                                R"(.png","hotX":0,"hotY":0,"scale":1})";
    // The bounds show in the times: with a duration of 100, the move at 100 passes and the error
    // names the 90 after it, while 101 is already too late.
    const Case cases[] = {
        {"truncated", "{" + base + R"(,"moves":[[0,0.1)", "pointer.json: "},
        {"duplicate key", "{" + base + R"(,"width":11})", "pointer.json: duplicate field `width`"},
        {"missing width", R"({"version":1,"durationMs":1,"height":1})",
         "pointer.json: missing field `width`"},
        {"unknown button", "{" + base + R"(,"clicks":[[0,0,0,3,1]]})",
         "pointer.json: unknown button 3"},
        {"unknown state", "{" + base + R"(,"clicks":[[0,0,0,0,2]]})",
         "pointer.json: unknown press state 2"},
        {"version", R"({"version":2,"durationMs":1,"width":1,"height":1})",
         "pointer.json: unsupported version 2"},
        {"moves back in time", "{" + base + R"(,"moves":[[100,0,0],[90,0,0]]})",
         "pointer.json: invalid move at 90 ms"},
        {"move after the end", "{" + base + R"(,"moves":[[101,0,0]]})",
         "pointer.json: invalid move at 101 ms"},
        {"move outside", "{" + base + R"(,"moves":[[5,2.5,0]]})",
         "pointer.json: invalid move at 5 ms"},
        {"cursor path outside the folder", "{" + base + R"(,"shapes":[)" + bad_png + "]}",
         "pointer.json: invalid cursor shapes"},
        {"unlisted shape", "{" + base + R"(,"shapeAt":[[1,")" + kId + R"("]]})",
         "pointer.json: invalid cursor shape time or id"},
    };
    platform::testing::ScopedTempDir dir;
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::write_file_atomic(dir / "pointer.json", c.text));
        auto read = pointer_track::pointer_track_read(dir.path());
        ASSERT_FALSE(read.has_value()) << c.name;
        // Only the start is compared, because errors found while parsing go on with a line and
        // column.
        EXPECT_TRUE(read.error().starts_with(c.error)) << c.name << ": " << read.error();
    }
    // Zero duration and size are accepted, and moves, clicks and shapes may be absent. The change
    // at 0 ms is not past the end, and its empty id needs no listed shape.
    ASSERT_TRUE(platform::write_file_atomic(dir / "pointer.json",
                                            R"({"version":1,"durationMs":0,"width":0,"height":0,)"
                                            R"("shapeAt":[[0,""]]})"));
    auto fine = pointer_track::pointer_track_read(dir.path());
    ASSERT_TRUE(fine.has_value()) << fine.error();
    // The result has two layers: the outer one tells whether reading failed, the inner one whether
    // there was a file at all.
    ASSERT_TRUE(fine->has_value());
    EXPECT_TRUE((*fine)->cursor_in_video);  // missing reads as true
    fs::remove(dir / "pointer.json");
    auto none = pointer_track::pointer_track_read(dir.path());
    // A missing file counts as a successful read without a track, so callers can tell it from a
    // broken one.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

// A file that is no track says what is wrong and where, by line and column.
TEST(PointerTrackFile, ReadErrorsSayWhereTheyAre) {
    const std::string head = "{\"version\":1,\"durationMs\":100,\"width\":10,\"height\":10,\n";
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"unknown button", head + R"("clicks":[[0,0,0,3,1]]})",
         "unknown button 3 at line 2 column 18"},
        {"unknown press state", head + R"("clicks":[[0,0,0,1,7]]})",
         "unknown press state 7 at line 2 column 20"},
        {"missing height", "{\"version\":1,\"durationMs\":1,\n\"width\":1}",
         "missing field `height` at line 2 column 10"},
        {"width as text", R"({"version":1,"durationMs":1,"width":"1","height":1})",
         "invalid type: string \"1\", expected u32 at line 1 column 39"},
        {"short move", head + R"("moves":[[0,0.5]]})",
         "invalid length 2, expected struct Move with 3 elements at line 2 column 16"},
        {"move as an object", head + R"("moves":[[0,0,0],{"t":0,"x":0,"y":0}]})",
         "invalid type: map, expected a sequence at line 2 column 17"},
        {"shape change without its id", head + R"("shapeAt":[[0,null]]})",
         "invalid type: null, expected a string at line 2 column 18"},
        {"a track as text", R"("track")",
         "invalid type: string \"track\", expected struct Track at line 1 column 7"},
    };
    for (const auto& c : cases) {
        auto read = pointer_track::parse_pointer_track(c.text);
        ASSERT_FALSE(read.has_value()) << c.name;
        // These texts lack the "pointer.json: " prefix, which pointer_track_read puts before a
        // parse error.
        EXPECT_EQ(read.error(), c.error) << c.name;
    }
}

// A shape may also be written as its five values in order; a shape short
// of a value fails the whole track.
TEST(PointerTrackFile, ShapesReadAsObjectsOrAsTheirFiveValues) {
    // The shapes array is left open; the loop adds one shape and closes both array and object with
    // "]}".
    const std::string base = R"({"version":1,"durationMs":100,"width":10,"height":10,"shapes":[)";
    const std::string png = "\"cursor-" + kId + ".png\"";
    struct Case {
        const char* name;
        std::string shape;
        bool reads;
    };
    // The array order is id, png, hotX, hotY, scale, and exactly five values are needed. An object
    // may order its members freely and carry unknown ones, but scale is required although the
    // struct has a default.
    const Case cases[] = {
        {"object with an extra member",
         R"({"scale":2,"png":)" + png + R"(,"id":")" + kId + R"(","hotX":1,"hotY":2.5,"z":0})",
         true},
        {"five values", "[\"" + kId + "\"," + png + ",1,2.5,2]", true},
        {"object without scale",
         R"({"png":)" + png + R"(,"id":")" + kId + R"(","hotX":1,"hotY":2.5})", false},
        {"four values", "[\"" + kId + "\"," + png + ",1,2.5]", false},
        {"six values", "[\"" + kId + "\"," + png + ",1,2.5,2,0]", false},
        {"hot spot as text", "[\"" + kId + "\"," + png + ",\"1\",2.5,2]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = pointer_track::parse_pointer_track(base + c.shape + "]}");
        // error() may only be called when there is no value, hence the choice in the message.
        ASSERT_EQ(read.has_value(), c.reads) << (read ? "" : read.error());
        if (!c.reads) continue;
        ASSERT_EQ(read->shapes.size(), 1u);
        // Both accepted spellings must give this same shape.
        EXPECT_EQ(read->shapes[0],
                  (pointer_track::CursorShape{kId, "cursor-" + kId + ".png", 1, 2.5, 2}));
    }
}

TEST(PointerTrackFile, TooManyOrRepeatedShapesAreInvalid) {
    Track t;
    auto shape = [](int i) {
        // Zero-padded to 64 hexadecimal digits, so each number gives a distinct valid id; 10
        // becomes 63 zeros and "a".
        std::string id = fmt::format("{:064x}", i);
        return pointer_track::CursorShape{id, "cursor-" + id + ".png", 0, 0, 1};
    };
    // 128 shapes are the most a track may hold; the next one makes it invalid.
    for (int i = 0; i < 128; ++i) t.shapes.push_back(shape(i));
    EXPECT_TRUE(pointer_track::validate_pointer_track(t).has_value());
    t.shapes.push_back(shape(128));
    EXPECT_EQ(pointer_track::validate_pointer_track(t).error(),
              "pointer.json: invalid cursor shapes");
    // Two entries with one id would leave a shape change ambiguous, so they are refused even far
    // below the limit.
    t.shapes = {shape(1), shape(1)};
    EXPECT_FALSE(pointer_track::validate_pointer_track(t).has_value());
    // Number 10 is used because its id contains a letter to raise. The id then ends in "A" while
    // the png still says "a", and the two must match exactly.
    auto upper = shape(10);
    for (char& ch : upper.id) ch = char(std::toupper(ch));
    upper.png = "cursor-" + std::string(shape(10).id) + ".png";
    EXPECT_FALSE(pointer_track::cursor_shape_valid(upper));
}

// Segment 0 ends at 4000 ms, so its click at 4000 stays and the one at 4001 is cut. The segment of
// other.mp4 is skipped with its samples. Segment 1 shifts by 5000, turning 20 into 5020 and 30
// into 5030; its "\r\n" and the line that is not JSON do no harm.
TEST(PointerConversion, SegmentsAreCutShiftedAndMerged) {
    const std::string text =
        kHeader0 +
        "\n[0,0.1,0.1]\n[100,0.2,0.2]\n[105,0.3,0.3]\n[4000,0.4,0.4,0,1]\n"
        "[4001,0.9,0.9,0,0]\n{\"endMs\":4000}\n"
        R"({"editableSourceWidth":null,"offsetMs":9000,"segment":1,"session":"other.mp4"})"
        "\n[10,0.7,0.7]\n"
        R"({"editableSourceWidth":null,"offsetMs":5000,"segment":1,"session":"take.mp4"})"
        "\r\n[20,0.5,0.5]\nnot json\n[30,0.5,0.5,1,1]\n";
    auto c = convert_pointer_samples(text, "take.mp4");
    ASSERT_TRUE(c);
    // The moves at 100 and 105 are close enough to merge: the earlier time is kept with the later
    // position.
    EXPECT_EQ(c->moves,
              (std::vector<pointer_track::Move>{{0, 0.1, 0.1}, {100, 0.3, 0.3}, {5020, 0.5, 0.5}}));
    EXPECT_EQ(c->clicks,
              (std::vector<pointer_track::Click>{{4000, 0.4, 0.4, 0, 1}, {5030, 0.5, 0.5, 1, 1}}));
    EXPECT_EQ(c->duration_ms, 5030u);  // the last segment has no end: its largest time
    EXPECT_FALSE(c->editable);
    EXPECT_TRUE(c->shape_at.empty());
    // An unknown session gives no result at all, which differs from a session without samples.
    EXPECT_FALSE(convert_pointer_samples(text, "missing.mp4"));

    // A move back to the position before the merged one removes it.
    auto back = convert_pointer_samples(kHeader0 + "\n[0,0.1,0.1]\n[100,0.2,0.2]\n[105,0.1,0.1]\n",
                                        "take.mp4");
    ASSERT_TRUE(back);
    // Merging puts 0.1, 0.1 at 100 ms, which only repeats the position from 0 ms, so one move is
    // left.
    EXPECT_EQ(back->moves, (std::vector<pointer_track::Move>{{0, 0.1, 0.1}}));
}

// A number in editableSourceWidth, instead of null, marks the recording as editable and supplies
// the source width.
TEST(PointerConversion, EditableSegmentsGiveShapes) {
    const std::string shape = R"({"hotX":1.0,"hotY":2.0,"id":")" + kId + R"(","png":"cursor-)" +
                              kId + R"(.png","scale":1.0})";
    const std::string text =
        R"({"editableSourceWidth":2560,"offsetMs":0,"segment":0,"session":"take.mp4"})"
        "\n{\"shapeAt\":[5," +
        shape + "]}\n{\"shapeAt\":[9,null]}\n{\"endMs\":50}\n";
    auto c = convert_pointer_samples(text, "take.mp4");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->editable);
    EXPECT_EQ(c->source_width, 2560u);
    // The raw lines first name a shape at 5 ms, so an empty entry at 0 covers the time before it.
    // The null at 9 also becomes an empty id.
    EXPECT_EQ(c->shape_at, (std::vector<pointer_track::ShapeChange>{{0, ""}, {5, kId}, {9, ""}}));
    ASSERT_EQ(c->shapes.size(), 1u);
    // The segment's endMs decides the length, not its last change at 9 ms.
    EXPECT_EQ(c->duration_ms, 50u);
}

TEST(KeyConversion, PressesOfTheSessionOnTheTimeline) {
    const std::string text =
        "{\"offset\":0,\"session\":\"take.mp4\"}\n[2999,\"Ctrl+C\"]\n[3000,\"Ctrl+V\"]\n"
        "[10,\"Shift+A\"]\n{\"length\":3000}\n"
        "{\"offset\":1000,\"session\":\"other.mp4\"}\n[1,\"F1\"]\n"
        "{\"session\":\"take.mp4\",\"offset\":5000}\n[10,\"F5\"]\n";
    // A segment's length is exclusive for keys: with 3000, the press at 2999 stays and the one at
    // 3000 goes, unlike a pointer click exactly at endMs. Shift+A is dropped, and the last
    // segment, which has no length, still gives 10 + 5000 = 5010.
    EXPECT_EQ(key_track::convert_key_strokes(text, "take.mp4"),
              (std::vector<key_track::KeyPress>{{2999, "Ctrl+C"}, {5010, "F5"}}));
    EXPECT_EQ(key_track::write_keys({{2999, "Ctrl+C"}, {5010, "F5"}}),
              R"({"version":1,"keys":[[2999,"Ctrl+C"],[5010,"F5"]]})");
}

// One bad entry discards the whole file, and the reader returns none without a reason.
TEST(KeyTrackFile, ReaderRefusesBadFilesWhole) {
    platform::testing::ScopedTempDir dir;
    // Each refused text has a single fault: order, chord, version, repeated key, truncation or
    // absent version. Shift+A stands alone at a valid time, so the chord itself is what fails.
    const std::pair<std::string, bool> cases[] = {
        {R"({"version":1,"keys":[[400,"Ctrl+C"],[500,"F5"]]})", true},
        {R"({"version":1,"keys":[[500,"Ctrl+C"],[400,"F5"]]})", false},
        {R"({"version":1,"keys":[[1,"Shift+A"]]})", false},
        {R"({"version":2,"keys":[]})", false},
        {R"({"version":1,"keys":[[1,"F5"]],"keys":[]})", false},
        {R"({"version":1,"keys":[[1,"F5"])", false},
        {R"({"keys":[]})", false},
    };
    for (const auto& [text, ok] : cases) {
        ASSERT_TRUE(platform::write_file_atomic(dir / "keys.json", text));
        EXPECT_EQ(key_track::read_keys_file(dir.path()).has_value(), ok) << text;
    }
    fs::remove(dir / "keys.json");
    EXPECT_FALSE(key_track::read_keys_file(dir.path()));
}

TEST(TrackFinishing, WritesBothTracksAndRemovesTheRawFiles) {
    platform::testing::ScopedTempDir dir;
    const fs::path folder = dir / "recordings";
    // The folder is made so that its removal can be checked after finishing.
    fs::create_directories(folder / "pointer-shapes");
    ASSERT_TRUE(platform::write_file_atomic(
        folder / "pointer.jsonl",
        kHeader0 + "\n[0,0.5,0.5]\n[200,0.5,0.5,0,1]\n{\"endMs\":900}\n"));
    ASSERT_TRUE(platform::write_file_atomic(
        folder / "recording-keys.jsonl",
        "{\"offset\":0,\"session\":\"take.mp4\"}\n[300,\"Ctrl+C\"]\n{\"length\":900}\n"));
    // No take.mp4 exists in the folder, yet both tracks must still be written.
    write_pointer_keys_files(dir.path(), folder, "take.mp4", folder / "take.mp4",
                             folder / "take.mp4", "entry-1");
    const fs::path entry = dir / "recording-data/entry-1";
    // Reading back also validates, so the finished file must satisfy the reader's own rules.
    auto pointer = pointer_track::pointer_track_read(entry);
    ASSERT_TRUE(pointer.has_value()) << pointer.error();
    ASSERT_TRUE(pointer->has_value());
    // The length comes from endMs, not from the last sample at 200 ms.
    EXPECT_EQ((*pointer)->duration_ms, 900u);
    // Finishing sets this value; a Track starts with 0.
    EXPECT_EQ((*pointer)->sync_error_ms, 100u);
    EXPECT_EQ((*pointer)->clicks.size(), 1u);
    EXPECT_EQ(key_track::read_keys_file(entry),
              (std::vector<key_track::KeyPress>{{300, "Ctrl+C"}}));
    EXPECT_FALSE(fs::exists(folder / "pointer.jsonl"));
    EXPECT_FALSE(fs::exists(folder / "pointer-shapes"));
    EXPECT_FALSE(fs::exists(folder / "recording-keys.jsonl"));
    // No temporary file stays beside the tracks.
    for (const auto& e : fs::directory_iterator(entry))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
    // Inside the private data folder, the tracks' folders are private too.
    for (const fs::path& made : {dir / "recording-data", entry})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
}

// A keys.json that cannot be replaced (here a folder stands in its place)
// says so in the replacing writers' words, and leaves no temporary file.
TEST(TrackFinishing, AKeysFileThatCannotBeReplacedSaysItCouldNotBePersisted) {
    platform::testing::ScopedTempDir dir;
    const fs::path folder = dir / "recordings";
    const fs::path entry = dir / "recording-data/entry-1";
    fs::create_directories(folder);
    // A regular file cannot be renamed over a directory, which makes the final replacement fail
    // with EISDIR after the new contents have been prepared.
    fs::create_directories(entry / "keys.json");
    ASSERT_TRUE(platform::write_file_atomic(
        folder / "recording-keys.jsonl",
        "{\"offset\":0,\"session\":\"take.mp4\"}\n[300,\"Ctrl+C\"]\n{\"length\":900}\n"));
    // The capture must be in place before the call, since failures show only on standard error.
    platform::testing::DiagnosticCapture diagnostics;
    write_pointer_keys_files(dir.path(), folder, "take.mp4", folder / "take.mp4",
                             folder / "take.mp4", "entry-1");
    const std::vector<std::string> lines = diagnostics.lines();
    // The single line also shows that the absent pointer.jsonl is not reported as a failure. The
    // assertion stops the test before lines[0] could be read from an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Shortcut data: failed to persist temporary file: " +
                            platform::IoError::from_errno(EISDIR).text() + "\n");
    // The folder in the way must be left as it was, not deleted to make room.
    EXPECT_TRUE(fs::is_directory(entry / "keys.json"));
    for (const auto& e : fs::directory_iterator(entry))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
}

}  // namespace
}  // namespace quillex::input_tracks
