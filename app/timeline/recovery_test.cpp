// The once-per-run recovery on fixture folders: which file is offered back,
// with which message, and that nothing outside the recordings folder is
// read, offered or removed. Joins that need FFmpeg are in the itest.
#include "app/timeline/recovery.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/recording/media_fixtures.hpp"
#include "platform/testing/fake_clock.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::timeline {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;
using recording::testing::tiny_mp4;
using recording::testing::wav;

// A fixture file, by name inside the recordings folder.
struct File {
    std::string name;
    // The bytes to write, or "->" and a link target, which makes the entry a symbolic link
    // instead.
    std::string content;
};

// A temporary root with the recordings folder inside it and one usable MP4 beside that folder.
// Names and links such as "../outside.mp4" lead to the outer file, so a recovery that strayed
// would have something real to offer or remove.
struct Fixture {
    // Must stay declared before `folder` and `outside`: members are initialised in declaration
    // order, and both paths are built from it.
    ScopedTempDir root;
    fs::path folder = root / "recordings";
    fs::path outside = root / "outside.mp4";
    std::vector<std::string> diagnostics;

    Fixture() {
        fs::create_directories(folder);
        root.write("outside.mp4", tiny_mp4());
    }
    void add(const File& file) const {
        // A relative link target is resolved from the link's own directory: "->../outside.mp4" is
        // cut to "../outside.mp4" and leads from recordings/ to the root's outside.mp4. The target
        // need not exist when the link is made.
        if (file.content.starts_with("->")) {
            fs::create_symlink(file.content.substr(2), folder / file.name);
            return;
        }
        ASSERT_TRUE(platform::write_file_atomic(folder / file.name, file.content));
    }
    // Leaves `ffmpeg` empty, so no join or remux can run, and gives the history question one fixed
    // answer for any session text. The diagnostic callback holds `this`, so the result must not be
    // used after the fixture is gone.
    RecoveryServices services(bool in_history = false) {
        RecoveryServices s;
        s.saved_in_history = [in_history](const std::string&) { return in_history; };
        s.diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
        return s;
    }
};

// `segments` goes in verbatim between the brackets, so callers pass JSON strings with their quotes
// and commas. `final_name` fills both "final_name" and the timeline's "session". Doubled braces
// are fmt's escape for single ones.
std::string manifest(std::string_view segments, std::string_view final_name) {
    return fmt::format(
        R"({{"version":2,"segments":[{}],"final_name":"{}","timeline":{{"version":1,"session":"{}","points":[]}}}})",
        segments, final_name, final_name);
}

// The rows pin the order of the sources: a manifest that can be used comes first, then
// pending.json, then the leftover scan. A message from a failed manifest can accompany a file that
// the scan found, as in the row with older.wav.
TEST(Recovery, ChoosesWhatTheFolderOffers) {
    const std::string unusable = "not media";
    struct Case {
        const char* name;
        std::vector<File> files;
        std::optional<std::string> pending;  // file name in the folder
        // True for a file the scan found, and also in the b.mp4 row, where a blocked target means
        // the sources must stay.
        bool leftover;
        std::optional<std::string> message;  // "{folder}" stands for the folder
    };
    // In the blocked row a.mp4 and b.mp4 are usable but Rec.mp4 exists without media, so nothing
    // is joined over it and b.mp4, the last segment, is offered with a message. In the truncated
    // row the first 30 characters of the manifest do not parse, so nothing claims a.mp4 and the
    // scan offers it.
    const Case cases[] = {
        {"final file already usable",
         {{"session.json", manifest(R"("Rec-segment-0.mp4")", "Rec.mp4")},
          {"Rec-segment-0.mp4", tiny_mp4()},
          {"Rec.mp4", tiny_mp4()}},
         "Rec.mp4",
         false,
         {}},
        {"one segment, a target FFmpeg need not touch",
         {{"session.json", manifest(R"("seg1.mp4")", "Rec.mkv")}, {"seg1.mp4", tiny_mp4()}},
         "seg1.mp4",
         false,
         {}},
        {"target exists but is unusable: the last segment stays, sources kept",
         {{"session.json", manifest(R"("a.mp4","b.mp4")", "Rec.mp4")},
          {"a.mp4", tiny_mp4()},
          {"b.mp4", tiny_mp4()},
          {"Rec.mp4", unusable}},
         "b.mp4",
         true,
         "The recording target already exists."},
        {"final name with a folder part: the pending file is used",
         {{"session.json", manifest(R"("a.mp4")", "../x.mp4")},
          {"a.mp4", tiny_mp4()},
          {"pending.json", R"( "p.wav" )"},
          {"p.wav", wav(4, "abcd")}},
         "p.wav",
         false,
         {}},
        {"segment names outside the folder are dropped before any join",
         {{"session.json", manifest(R"("../outside.mp4","/tmp/x.mp4","..")", "Rec.mp4")}},
         {},
         false,
         "There are no recoverable recording segments."},
        {"a segment that is a link is dropped",
         {{"session.json", manifest(R"("a.mp4")", "Rec.mp4")}, {"a.mp4", "->../outside.mp4"}},
         {},
         false,
         "There are no recoverable recording segments."},
        {"a segment that is missing is dropped; the leftover scan still runs",
         {{"session.json", manifest(R"("gone.mp4")", "Rec.mp4")}, {"older.wav", wav(4, "abcd")}},
         "older.wav",
         true,
         "There are no recoverable recording segments."},
        {"truncated session.json counts as none",
         {{"session.json", manifest(R"("a.mp4")", "Rec.mp4").substr(0, 30)}, {"a.mp4", tiny_mp4()}},
         "a.mp4",
         true,
         {}},
        {"session.json that is a link is not read",
         {{"session.json", "->../manifest.json"}, {"Rec.mp4", tiny_mp4()}},
         "Rec.mp4",
         true,
         {}},
        {"session.json with a key twice counts as none",
         {{"session.json", R"({"segments":[],"final_name":"a.mp4","final_name":"b.mp4"})"},
          {"a.mp4", tiny_mp4()}},
         "a.mp4",
         true,
         {}},
        {"pending file that exists but holds nothing",
         {{"pending.json", R"("p.mp4")"}, {"p.mp4", unusable}},
         {},
         false,
         "The previous recording could not be finished. Recovery file: {folder}/p.mp4"},
        {"pending.json with text after the string is unusable",
         {{"pending.json", R"("p.mp4" x)"}, {"p.mp4", tiny_mp4()}},
         "p.mp4",
         true,
         {}},
        {"pending name with a folder part is ignored",
         {{"pending.json", R"("../outside.mp4")"}},
         {},
         false,
         {}},
        {"pending.json that is a link is not read",
         {{"pending.json", "->../pending.json"}},
         {},
         false,
         {}},
        {"leftovers: only exact lower-case mp4 or wav, not dismissed, no links",
         {{"x.MP4", tiny_mp4()},
          {"gone.mp4", tiny_mp4()},
          {"dismissed.json", R"(["gone.mp4"])"},
          {"link.mp4", "->../outside.mp4"},
          {"clip.mov", tiny_mp4()}},
         {},
         false,
         {}},
        {"without a manifest a joining file may be offered",
         {{"Rec.123.joining.mp4", tiny_mp4()}},
         "Rec.123.joining.mp4",
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // These two lie in the root as targets for the rows whose session.json or pending.json is
        // a link. Were the session link followed, Rec.mp4 would count as the manifest's finished
        // file and come back with `leftover` false; the row expects true.
        f.root.write("manifest.json", manifest(R"("a.mp4")", "Rec.mp4"));
        f.root.write("pending.json", R"("outside.mp4")");
        for (const File& file : c.files) f.add(file);
        const Recovered found = check_interrupted_recording(f.folder, f.services());
        EXPECT_EQ(found.pending, c.pending ? std::optional(f.folder / *c.pending) : std::nullopt);
        EXPECT_EQ(found.leftover, c.leftover);
        std::optional<std::string> message = c.message;
        if (message) {
            // The folder's path is known only at run time, so the 8 characters of "{folder}" are
            // swapped for it here: "{folder}/p.mp4" becomes the full path of p.mp4 in this row's
            // folder.
            const auto at = message->find("{folder}");
            if (at != std::string::npos) message->replace(at, 8, f.folder.string());
        }
        EXPECT_EQ(found.message, message);
        EXPECT_TRUE(platform::is_regular_file_no_link(f.outside)) << "outside file untouched";
        EXPECT_TRUE(f.diagnostics.empty());
    }
}

// The manifest's final name has the stem Rec, which claims Rec.20250101.joining.mp4 although the
// target is an .mkv, and the segment is claimed by name. The table above shows a similar joining
// file being offered when there is no manifest.
TEST(Recovery, JoinTemporariesNeverCountAsLeftoversOfTheSession) {
    Fixture f;
    f.add({"session.json", manifest(R"("Rec-segment-0.mp4")", "Rec.mkv")});
    f.add({"Rec-segment-0.mp4", tiny_mp4()});
    f.add({"Rec.20250101.joining.mp4", tiny_mp4()});
    EXPECT_EQ(newest_leftover_recording(f.folder), std::nullopt);
}

TEST(Recovery, NewestLeftoverWins) {
    Fixture f;
    f.add({"old.mp4", tiny_mp4()});
    f.add({"new.wav", wav(4, "abcd")});
    // The creation time decides; the modification time is set the other
    // way round where the file system keeps no creation time.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    // UTIME_OMIT in the first slot leaves the access time alone; the second slot sets the
    // modification time. new.wav gets 1000 seconds after the epoch and old.mp4 gets 500, so
    // new.wav is the newer one by this time as well.
    ASSERT_EQ(::utimensat(AT_FDCWD, (f.folder / "new.wav").c_str(), times, 0), 0);
    const timespec older[2] = {{0, UTIME_OMIT}, {500, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (f.folder / "old.mp4").c_str(), older, 0), 0);
    EXPECT_EQ(newest_leftover_recording(f.folder), f.folder / "new.wav");
}

// Deleting the records alone would leave Rec-segment-0.mp4 unclaimed, and the leftover scan would
// then offer a recording that the history already holds.
TEST(Recovery, SessionAlreadyInTheHistoryOnlyLosesItsRecords) {
    Fixture f;
    f.add({"session.json", manifest(R"("Rec-segment-0.mp4")", "Rec.mp4")});
    f.add({"pending.json", R"("Rec.mp4")"});
    f.add({"Rec-segment-0.mp4", tiny_mp4()});
    const Recovered found = check_interrupted_recording(f.folder, f.services(true));
    EXPECT_FALSE(fs::exists(f.folder / "session.json"));
    EXPECT_FALSE(fs::exists(f.folder / "pending.json"));
    EXPECT_TRUE(fs::exists(f.folder / "Rec-segment-0.mp4")) << "recorded data is never removed";
    // Its segments are dismissed with the records, so nothing is offered.
    EXPECT_EQ(found.pending, std::nullopt);
    EXPECT_FALSE(found.leftover);
}

// A take killed before FFmpeg wrote a frame left its planned files: they go
// at the next check. Anything else that looks like it stays: a segment with
// media beside it, a name the recorder never gives, a link, a take's file.
TEST(Recovery, ATakeThatRecordedNothingLeavesNothingBehind) {
    using recording::testing::box;
    // What FFmpeg writes before its first frame: a header and no media.
    const std::string header = box("ftyp", "isom" + std::string(4, '\0')) + box("moov", "");
    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<std::string> gone;  // every other file stays
    };
    // The first row loses its log too, though the manifest names only the segment. In the resume
    // row Rec-segment-0.mp4 holds media, so the take is kept whole, with the header-only second
    // segment and its log. In the last row a Rec.mp4 without media is enough to keep everything.
    const Case cases[] = {
        {"killed before its start was answered",
         {{"session.json", manifest(R"("Rec-segment-0.mp4")", "Rec.mp4")},
          {"pending.json", R"("Rec-segment-0.mp4")"},
          {"Rec-segment-0.mp4", header},
          {"Rec-segment-0.log", "ffmpeg version"}},
         {"session.json", "pending.json", "Rec-segment-0.mp4", "Rec-segment-0.log"}},
        {"killed while a resume started",
         {{"session.json", manifest(R"("Rec-segment-0.mp4","Rec-segment-1.mp4")", "Rec.mp4")},
          {"Rec-segment-0.mp4", tiny_mp4()},
          {"Rec-segment-1.mp4", header},
          {"Rec-segment-1.log", "ffmpeg version"}},
         {}},
        {"a segment name the recorder never gives",
         {{"session.json", manifest(R"("mine.mp4")", "Rec.mp4")}, {"mine.mp4", header}},
         {}},
        {"a segment that is a link",
         {{"session.json", manifest(R"("Rec-segment-0.mp4")", "Rec.mp4")},
          {"Rec-segment-0.mp4", "->../outside.mp4"}},
         {}},
        {"the take's own file is there",
         {{"session.json", manifest(R"("Rec-segment-0.mp4")", "Rec.mp4")},
          {"Rec-segment-0.mp4", header},
          {"Rec.mp4", "not media"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.add({"notes.txt", "the user's"});
        for (const File& file : c.files) f.add(file);
        const Recovered found = check_interrupted_recording(f.folder, f.services());
        for (const File& file : c.files) {
            const bool gone = std::ranges::find(c.gone, file.name) != c.gone.end();
            std::error_code ec;
            // `symlink_status` looks at the entry itself, so the link row tests whether the link
            // was removed and not whether its target exists.
            EXPECT_EQ(
                fs::symlink_status(f.folder / file.name, ec).type() == fs::file_type::not_found,
                gone)
                << file.name;
        }
        EXPECT_TRUE(platform::is_regular_file_no_link(f.folder / "notes.txt"));
        EXPECT_TRUE(platform::is_regular_file_no_link(f.outside));
        // Rows that keep their files may still offer one or carry a message, such as the lack of
        // recoverable segments in the link row, so silence is required only where the take was
        // removed.
        if (!c.gone.empty()) {
            EXPECT_EQ(found.pending, std::nullopt);
            EXPECT_EQ(found.message, std::nullopt) << "nothing was recorded, nothing to tell";
        }
    }
}

TEST(Recovery, SegmentsWithoutFfmpeg) {
    Fixture f;
    f.add({"seg1.mp4", tiny_mp4()});
    const SegmentFile seg{f.folder / "seg1.mp4", true};
    RecoveryServices services = f.services();

    // With an empty list there is nothing to fall back on, so this is an error, unlike the failed
    // remux below, which still returns the segment.
    EXPECT_EQ(recover_recording_segments({}, f.folder / "Rec.mp4", services).error(),
              "There are no recoverable recording segments.");
    // The segment is the target itself, or the target is no MP4: nothing runs.
    for (const fs::path& target : {seg.path, f.folder / "Rec.mkv"}) {
        auto kept = recover_recording_segments({seg}, target, services);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->path, seg.path);
        EXPECT_TRUE(kept->fragmented);
    }
    EXPECT_TRUE(f.diagnostics.empty());
    // A remux that cannot run keeps the segment and says why, once.
    auto kept = recover_recording_segments({seg}, f.folder / "Rec.MP4", services);
    // "Rec.MP4" takes the remux path, so the target's extension is matched without regard to case,
    // unlike the leftover scan, which refuses x.MP4.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->path, seg.path);
    EXPECT_THAT(f.diagnostics, ::testing::ElementsAre(::testing::StartsWith(
                                   "Remux skipped, keeping fragmented recording: ")));
}

// Without FFmpeg the parts of a paused and resumed take cannot be joined:
// the take waits whole under its own name, and no part is offered alone.
TEST(Recovery, PartsThatCannotBeJoinedWaitAsOneRecording) {
    Fixture f;
    f.add({"session.json", manifest(R"("Rec-segment-0.mp4","Rec-segment-1.mp4")", "Rec.mp4")});
    // Names only the first part. The manifest outranks it, so Rec-segment-0.mp4 must not come back
    // as if it were the whole take.
    f.add({"pending.json", R"("Rec-segment-0.mp4")"});
    f.add({"Rec-segment-0.mp4", tiny_mp4()});
    f.add({"Rec-segment-1.mp4", tiny_mp4()});
    const Recovered found = check_interrupted_recording(f.folder, f.services());
    // This path does not exist yet; `awaiting_join` is what tells the caller so.
    EXPECT_EQ(found.pending, f.folder / "Rec.mp4");
    EXPECT_TRUE(found.awaiting_join);
    EXPECT_FALSE(found.leftover);
    EXPECT_EQ(found.message, std::nullopt);
    for (const char* part : {"Rec-segment-0.mp4", "Rec-segment-1.mp4", "session.json"})
        EXPECT_TRUE(platform::is_regular_file_no_link(f.folder / part)) << part;
    // Neither part counts as a leftover of another take while they wait.
    EXPECT_EQ(newest_leftover_recording(f.folder), std::nullopt);

    // One part left is the recording as it is; a target in the way still
    // keeps the last part, as with FFmpeg.
    Fixture one;
    // gone.mp4 is not written, so it is dropped: two parts named, one found, nothing to join.
    one.add({"session.json", manifest(R"("Rec-segment-0.mp4","gone.mp4")", "Rec.mp4")});
    one.add({"Rec-segment-0.mp4", tiny_mp4()});
    EXPECT_FALSE(check_interrupted_recording(one.folder, one.services()).awaiting_join);
    Fixture blocked;
    blocked.add({"session.json", manifest(R"("a.mp4","b.mp4")", "Rec.mp4")});
    blocked.add({"a.mp4", tiny_mp4()});
    blocked.add({"b.mp4", tiny_mp4()});
    blocked.add({"Rec.mp4", "not media"});
    const Recovered kept = check_interrupted_recording(blocked.folder, blocked.services());
    EXPECT_FALSE(kept.awaiting_join);
    EXPECT_EQ(kept.pending, blocked.folder / "b.mp4");
}

TEST(Recovery, PlannedPathsAndNames) {
    const std::vector<SegmentFile> segments = {{"/r/a.mp4", true}, {"/r/b.mp4", true}};
    EXPECT_TRUE(is_planned_recording_path("/r/Rec.mp4", "/r/Rec.mp4", segments));
    EXPECT_TRUE(is_planned_recording_path("/r/b.mp4", "/r/Rec.mp4", segments));
    EXPECT_FALSE(is_planned_recording_path("/r/c.mp4", "/r/Rec.mp4", segments));

    // Each breaks the rule in its own way: empty, a directory name, a separator, an absolute path,
    // or a byte that UTF-8 does not allow. Two leading dots are fine in a longer name, as
    // "..a.mp4" below shows.
    for (const char* bad : {"", ".", "..", "a/b.mp4", "../x.mp4", "/abs.mp4", "\xff.mp4"})
        EXPECT_FALSE(is_bare_file_name(bad)) << bad;
    for (const char* good : {"a.mp4", "..a.mp4", "kayıt.wav"}) EXPECT_TRUE(is_bare_file_name(good));

    platform::LocalTime now;
    now.year = 2025;
    now.month = 3;
    now.day = 4;
    now.hour = 5;
    now.minute = 6;
    now.second = 7;
    now.nanosecond = 89;
    // The stamp is 14 digits of date and time, 20250304050607, then the nanoseconds padded to
    // nine, 000000089, so stamps sort by time as text. The extension comes from the argument and
    // not from the target, so an empty one leaves the final dot.
    EXPECT_EQ(joining_path("/r/Rec.mp4", "mp4", now), "/r/Rec.20250304050607000000089.joining.mp4");
    EXPECT_EQ(joining_path("/r/Rec", "", now), "/r/Rec.20250304050607000000089.joining.");
}

}  // namespace
}  // namespace quillex::timeline
