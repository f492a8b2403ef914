// The recordings folder's files: names, the media check, session.json across
// a resume, the concat list, and what a discard may remove.
#include "app/recording/recording_files.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "app/recording/media_fixtures.hpp"
#include "app/recording/recorder.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::ScopedTempDir;

using namespace testing;

// The suffix is dropped only when it is exactly "-segment-0" right before a lower-case extension.
// "x-segment-1.mp4" and "x-segment-0.MP4" therefore come back unchanged, while "-segment-0.mp4"
// shrinks to ".mp4" with nothing before the dot.
TEST(RecordingFiles, DefaultRecordingName) {
    const std::pair<const char*, const char*> cases[] = {
        {"Quillex-20250101-120000-000000000-segment-0.mp4",
         "Quillex-20250101-120000-000000000.mp4"},
        {"x-segment-1.mp4", "x-segment-1.mp4"},
        {"-segment-0.mp4", ".mp4"},
        {"x-segment-0.MP4", "x-segment-0.MP4"},
        {"a-segment-0.wav", "a.wav"},
        {"a-segment-0.m4a", "a.m4a"},
    };
    // The input carries a folder and the expected text does not: the result is a bare file name.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(default_recording_name(fs::path("/r") / in), std::string(out)) << in;
    // A first segment is offered under its recording's name; later ones keep theirs.
    for (const char* final_name : {"Take.mp4", "Take.wav", "Take.m4a"}) {
        // Round trip: index 0 turns "Take.mp4" into "Take-segment-0.mp4", and the default name
        // must lead back to "Take.mp4". If the two functions disagreed about the suffix for one of
        // these extensions, this would fail.
        const fs::path final_path = fs::path("/r") / final_name;
        EXPECT_EQ(
            default_recording_name(final_path.parent_path() / segment_file_name(final_path, 0)),
            std::string(final_name));
        const std::string later = segment_file_name(final_path, 2);
        EXPECT_EQ(default_recording_name(fs::path("/r") / later), later);
    }
    // The index goes between the stem and the extension, and the folder is dropped.
    EXPECT_EQ(segment_file_name("/r/Take.mp4", 2), "Take-segment-2.mp4");
    // A path that ends in a slash has an empty file name, which is an error and not an empty
    // default name.
    EXPECT_EQ(default_recording_name("/r/"),
              std::unexpected(i18n::interface_text(kInvalidRecordingName)));
    // Bytes that only look like UTF-8: an overlong ".", a lone surrogate,
    // a code point above U+10FFFF.
    for (const char* name :
         {"/r/\xff.mp4", "/r/a\xc0\xae.mp4", "/r/a\xed\xa0\x80.mp4", "/r/a\xf5\x80\x80\x80.mp4"}) {
        // The name check and the concat list each refuse these bytes on their own, with different
        // messages: the first is an interface text, the second a fixed English one.
        EXPECT_EQ(validate_recording_file_name(name),
                  std::unexpected(i18n::interface_text(kInvalidRecordingName)))
            << name;
        EXPECT_EQ(concat_list_text({name}),
                  std::unexpected(std::string("Could not read the recording path.")))
            << name;
    }
}

TEST(RecordingFiles, MediaCheck) {
    ScopedTempDir dir;
    // The four zero bytes are built with a count because a plain literal appended as a C string
    // would end at its first zero.
    const std::string ftyp = box("ftyp", "isom" + std::string(4, '\0'));
    struct Case {
        const char* name;
        std::string content;
        bool media;
    };
    // The content has to hold real media bytes, not just headers: "header-last.wav" announces 4
    // bytes and ends before them, and the box in "mdat-too-long.mp4" claims 100 bytes where 9 are
    // present. The name counts too, since the bytes accepted as "mdat.mp4" are refused as
    // "upper.MP4" and as "audio.m4a".
    const Case cases[] = {
        {"empty-data.wav", wav(0, ""), false},
        {"one-frame.wav", wav(4, "abcd"), true},
        {"header-last.wav", wav(4, ""), false},
        {"mdat.mp4", ftyp + box("mdat", "x"), true},
        {"mdat-after-moov.mp4", ftyp + box("moov", "yyyy") + box("mdat", "x"), true},
        {"empty-mdat.mp4", ftyp + box("mdat", ""), false},
        {"mdat-too-long.mp4", ftyp + be32(100) + "mdat" + "x", false},
        {"no-ftyp.mp4", box("moov", "yyyy") + box("mdat", "x"), false},
        {"upper.MP4", ftyp + box("mdat", "x"), false},
        {"audio.m4a", ftyp + box("mdat", "x"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_recording_media_file(dir.write(c.name, c.content)), c.media) << c.name;
    // A file that is not there is simply not media; the check answers false instead of throwing.
    EXPECT_FALSE(is_recording_media_file(dir / "missing.mp4"));
}

TEST(RecordingFiles, SessionManifestKeepsTheTimelineOfTheSameRecording) {
    ScopedTempDir dir;
    const fs::path final_path = dir / "take.mp4";
    // The segments are passed as full paths, but the manifest stores bare names, so its entries
    // are relative to the folder it lies in.
    ASSERT_TRUE(record_session_manifest(dir.path(), final_path, {dir / "take-segment-0.mp4"}));
    // The whole text is compared, so key order counts. The timeline's session is the final name,
    // which is what ties its points to one recording.
    EXPECT_EQ(dir.read("session.json"),
              R"({"version":2,"segments":["take-segment-0.mp4"],"final_name":"take.mp4",)"
              R"("timeline":{"version":1,"session":"take.mp4","points":[]}})");

    auto manifest = read_session_manifest(dir.path());
    // Puts one marker into the stored timeline, so that the next call has something it could lose.
    manifest->timeline->points.push_back({"id-1", 1500, std::nullopt, std::nullopt});
    ASSERT_TRUE(write_session_manifest(dir.path(), *manifest));
    // The segment list is replaced by the one passed in, going from one entry to two, while the
    // timeline is carried over because the final name is still "take.mp4".
    ASSERT_TRUE(record_session_manifest(dir.path(), final_path,
                                        {dir / "take-segment-0.mp4", dir / "take-segment-1.mp4"}));
    manifest = read_session_manifest(dir.path());
    EXPECT_EQ(manifest->segments.size(), 2u);
    ASSERT_EQ(manifest->timeline->points.size(), 1u) << "a resume keeps earlier markers";

    // Same folder, but the final name no longer matches the stored session, so the marker of
    // "take.mp4" must not end up in this recording.
    ASSERT_TRUE(
        record_session_manifest(dir.path(), dir / "other.mp4", {dir / "other-segment-0.mp4"}));
    EXPECT_TRUE(read_session_manifest(dir.path())->timeline->points.empty())
        << "a new recording starts a fresh timeline";
}

TEST(RecordingFiles, ConcatListQuotesPaths) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote is written and the quoting is opened again: ' becomes '\''.
    EXPECT_EQ(concat_list_text({"/rec/take'1-segment-0.mp4", "/rec/b.mp4"}),
              std::string("file '/rec/take'\\''1-segment-0.mp4'\nfile '/rec/b.mp4'\n"));
    // Within single quotes a backslash stands for itself, so it is written once and not doubled.
    EXPECT_EQ(concat_list_text({"/rec/a\\b/take.mp4"}), std::string("file '/rec/a\\b/take.mp4'\n"))
        << "a backslash in a folder name names that folder";
    // The list is read line by line and a path cannot span two lines, so the whole list is refused
    // rather than written with a broken entry.
    EXPECT_EQ(concat_list_text({"/rec/a\nb.mp4"}),
              std::unexpected(std::string("The recording path contains a line break.")));
    // Ends are matched to paths by position. 1.5213559 is written with six decimals as 1.521356,
    // in both the duration and the outpoint line; a segment without an end gets neither.
    EXPECT_EQ(concat_list_text({"/rec/a.mp4", "/rec/b.mp4"}, {1.5213559, std::nullopt}),
              std::string("file '/rec/a.mp4'\nduration 1.521356\noutpoint 1.521356\n"
                          "file '/rec/b.mp4'\n"))
        << "a segment given its end stops there in every stream";
}

// A failed join names FFmpeg's whole error output, made valid UTF-8, and
// leaves no half-joined file behind.
TEST(RecordingFiles, FailedJoinGivesFfmpegsErrorOutput) {
    ScopedTempDir dir;
    // A shell script stands in for FFmpeg: it writes two lines to its error output and fails. The
    // octal 377 is the byte 0xFF, which cannot occur in valid UTF-8.
    const auto ffmpeg = dir.write("ffmpeg",
                                  "#!/bin/sh\n"
                                  "printf 'No space left on device\\nsecond line \\377\\n' >&2\n"
                                  "exit 1\n");
    // The join has to be able to start the script; without the execute bit the error would be
    // about starting it, not about its output.
    ASSERT_EQ(::chmod(ffmpeg.c_str(), 0755), 0);
    const auto first = dir.write("take-segment-0.mp4", tiny_mp4());
    const auto second = dir.write("take-segment-1.mp4", tiny_mp4());
    auto joined = join_recording_segments(ffmpeg, {first, second}, dir / "take.mp4");
    ASSERT_FALSE(joined);
    // Both lines and the final line break are kept behind the fixed prefix, and the byte 0xFF has
    // become U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(joined.error(),
              "Could not join the recording segments: No space left on device\nsecond line "
              "\xEF\xBF\xBD\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    // The segments themselves survive a failed join, so the recording is not lost. The order is
    // left open because a directory iterator promises none.
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("ffmpeg", "take-segment-0.mp4",
                                                      "take-segment-1.mp4"));
}

// A listed segment is joined to the folder only by a bare name: one that is
// not valid UTF-8, or has a folder part, is passed over even when such a
// file is there.
TEST(RecordingFiles, SegmentsAreFoundOnlyByBareNames) {
    ScopedTempDir dir;
    const auto kept = dir.write("a.mp4", tiny_mp4());
    // This file and the one in "sub" really exist, so passing them over is due to their names and
    // not to a missing file.
    dir.write("\xff.mp4", tiny_mp4());
    fs::create_directories(dir / "sub");
    dir.write("sub/b.mp4", tiny_mp4());
    // "./a.mp4" leads to the same file as "a.mp4" but has a folder part, so the file is found once
    // and not twice. ".." is a case of its own: it has no slash, and std::filesystem gives it back
    // as its own file name.
    EXPECT_EQ(collect_segments(dir.path(), {"a.mp4", "\xff.mp4", "sub/b.mp4", "./a.mp4", ".."}),
              std::vector<fs::path>{kept});
}

TEST(RecordingFiles, DiscardRemovesOnlyTheRecordingsOwnFiles) {
    ScopedTempDir dir;
    // The recordings folder lies one level down, so that a file can exist right beside it.
    const fs::path folder = dir / "recordings";
    fs::create_directories(folder);
    // The refusal must come before anything is deleted, hence the check that the file still
    // exists.
    EXPECT_EQ(discard_recording_files(folder, dir.write("elsewhere.mp4", "x")),
              std::unexpected(i18n::interface_text(kNotInRecordingsFolder)));
    EXPECT_TRUE(fs::exists(dir / "elsewhere.mp4"));

    // The manifest lists both segments under "t.mp4". It belongs to the recording as well, and the
    // final listing shows that it is removed too.
    ASSERT_TRUE(record_session_manifest(folder, folder / "t.mp4",
                                        {folder / "t-segment-0.mp4", folder / "t-segment-1.mp4"}));
    // Besides the segments there are their logs, the joined file, the concat list, two side files
    // and a microphone track in a subfolder. "keep.mp4" is the control: it lies in the same folder
    // but belongs to no listed segment.
    for (const char* name : {"t-segment-0.mp4", "t-segment-0.log", "t-segment-1.mp4",
                             "t-segment-1.log", "t.mp4", "t.concat.txt", "pending.json",
                             "pointer.jsonl", "keep.mp4", "studio-audio/t-segment-1.mp4.mic.wav"})
        dir.write(std::string("recordings/") + name, "x");
    ASSERT_TRUE(discard_recording_files(folder, folder / "t.mp4"));
    std::vector<std::string> left;
    // The walk is recursive so that a track left behind in "studio-audio" would show up. Only
    // regular files are collected, so an emptied subfolder may stay.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) left.push_back(e.path().filename().string());
    EXPECT_THAT(left, ::testing::ElementsAre("keep.mp4"));
    EXPECT_TRUE(discard_recording_files(folder, folder / "t.mp4"))
        << "a discard whose files are gone succeeds";
}

TEST(RecordingFiles, DismissedNames) {
    ScopedTempDir dir;
    // Valid JSON of the wrong kind, an object where a list is expected, reads as no names and does
    // not stop later dismissals from being stored.
    dir.write("dismissed.json", "{}");
    EXPECT_TRUE(read_dismissed_recoveries(dir.path()).empty());
    // The first call replaces the unusable content, and the second finds the name already listed
    // and adds nothing.
    dismiss_recovery_file(dir.path(), dir / "a.mp4");
    dismiss_recovery_file(dir.path(), dir / "a.mp4");
    EXPECT_EQ(dir.read("dismissed.json"), R"(["a.mp4"])");
    // A name that is not UTF-8 is kept in its readable form, and the names
    // before and after it stay readable too.
    dismiss_recovery_file(dir.path(), dir / "b\xff.mp4");
    // Adding a name reads the list back first. A raw 0xFF in the file would put the names stored
    // earlier at risk, so the bad byte is written as U+FFFD.
    dismiss_recovery_file(dir.path(), dir / "c.mp4");
    EXPECT_EQ(read_dismissed_recoveries(dir.path()),
              (std::vector<std::string>{"a.mp4", "b\xEF\xBF\xBD.mp4", "c.mp4"}));
}

// A link in place of dismissed.json is neither read nor written through.
TEST(RecordingFiles, DismissedNamesIgnoreALink) {
    ScopedTempDir dir;
    // The target holds a valid list on purpose: if the link were followed, the read would return
    // "x.mp4" instead of nothing.
    const fs::path outside = dir.write("outside.json", R"(["x.mp4"])");
    fs::create_directories(dir / "recordings");
    fs::create_symlink(outside, dir / "recordings" / "dismissed.json");
    EXPECT_TRUE(read_dismissed_recoveries(dir / "recordings").empty());
    dismiss_recovery_file(dir / "recordings", dir / "recordings" / "a.mp4");
    // The link's target is unchanged, while the path inside the folder now yields the new list:
    // the write put a file in place of the link.
    EXPECT_EQ(dir.read("outside.json"), R"(["x.mp4"])");
    EXPECT_EQ(dir.read("recordings/dismissed.json"), R"(["a.mp4"])");
}

TEST(RecordingStatus, Records) {
    // A default status still writes each of its keys, with null for the empty ones, so a reader
    // finds the same keys in any state.
    EXPECT_EQ(write_recording_status({}),
              R"({"recording":false,"area":null,"canPause":true,"quickRecording":false,)"
              R"("transition":null,"pendingName":null,"pendingBytes":null,)"
              R"("pendingModified":null,"paused":false,"pendingPath":null,)"
              R"("elapsedSeconds":0,"error":null})");
    RecordingStatus s;
    s.recording = true;
    // The values are positional: display id, display width and height, then x, y, width and
    // height. The negative x shows that the position is signed.
    s.area = RecordingArea{7, 1920, 1080, -5, 10, 640, 480};
    s.transition = RecordingTransition::stopping;
    EXPECT_THAT(write_recording_status(s),
                ::testing::HasSubstr(R"("area":{"displayId":7,"displayWidth":1920,)"
                                     R"("displayHeight":1080,"x":-5,"y":10,"width":640,)"
                                     R"("height":480},"canPause":true,"quickRecording":false,)"
                                     R"("transition":"stopping")"));
}

TEST(RecordingStatus, RecordedTime) {
    // The clock starts at 100 seconds, which leaves room for a moment before the start.
    const platform::MonotonicTime start{std::chrono::seconds(100)};
    // Without a running start, only the time gathered before the pause counts, however far the
    // clock has moved on: 5 s stay 5 s after 60 s.
    EXPECT_EQ(recorded_time(5s, std::nullopt, start + 60s), 5s)
        << "a paused recording stands still";
    EXPECT_EQ(recorded_time(5s, start, start + 2s), 7s);
    EXPECT_EQ(recorded_time(5s, start, start - 1s), 5s) << "a clock before the start adds nothing";
    // 59.9999 s must not be rounded up on the way: the result keeps its fine units and the casts
    // cut off, giving 59 s and 59999 ms.
    const auto almost = recorded_time(0ns, start, start + 59999900us);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(almost).count(), 59);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(almost).count(), 59999);
}

TEST(RecordingStatus, TimeLimitWaitsForWhatIsLeft) {
    // The wait is the time left, held between 20 ms and 1 s: 90 s becomes 1 s, 300 ms stays, 5 ms
    // becomes 20 ms. Zero and negative values also give 20 ms, so a loop waiting on this does not
    // spin.
    const struct {
        std::chrono::nanoseconds left, wait;
    } cases[] = {
        {300ms, 300ms}, {999ms, 999ms}, {1s, 1s},    {90s, 1s},
        {20ms, 20ms},   {5ms, 20ms},    {0ns, 20ms}, {-3s, 20ms},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_limit_wait(c.left), c.wait) << c.left.count() << " ns left";
}

}  // namespace
}  // namespace quillex::recording
