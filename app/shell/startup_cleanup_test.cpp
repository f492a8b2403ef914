/*
 * Runs the start-up clean-up job on a real temporary data folder and checks which files survive.
 * Each job test first puts the history into a loaded or deliberately broken state, then lays out
 * stills, recording data or temporaries, calls `startup_cleanup` once and looks at the disk. The
 * order matters, because the job reads the history from the app's state but the session manifest
 * and the folders from disk. The remaining tests call the manifest reader and the still-name rules
 * directly, since the sweep depends on both to decide what may go.
 */
#include "app/shell/startup_cleanup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "app/shell/shell_test_fixture.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

// The still names differ only in who refers to them: the history's timeline, the manifest's
// timeline, or nobody. All are well-formed, so a test that sees one vanish is seeing the reference
// rule at work and not the name rule.
constexpr std::string_view kKeptByHistory = "0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.png";
constexpr std::string_view kKeptByManifest = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d.webp";
constexpr std::string_view kUnreferenced = "2b3c4d5e-6f70-4182-93a4-b5c6d7e8f901.jpg";
// Exactly 16 letters and digits follow the prefix, so this passes `is_temporary_still_name`; no
// timeline can keep it.
constexpr std::string_view kTemporary = ".still-Ab3dEf6hIj9kLm2n";

// Builds a timeline with the three shapes a point can take here: no still, a private still and a
// saved still. Only `p2` names a file of the stills folder; `p3` points at a path of the user's.
// The version is a parameter so that a test can make the same timeline unreadable by passing 2.
std::string timeline_json(int version, std::string_view still) {
    return fmt::format(
        R"({{"version":{},"session":"rec.mp4","points":[{{"id":"p1","millis":5}},)"
        R"({{"id":"p2","millis":9,"still":{{"private":"{}"}}}},)"
        R"({{"id":"p3","millis":12,"still":{{"saved":{{"path":"/home/u/shot.png"}}}}}}]}})",
        version, still);
}

// Adds to the shell fixture the file layouts that the tests share. Nothing is written until a test
// calls a helper, so each test decides what exists when the job runs.
class StartupCleanupTest : public testing::ShellTest {
  protected:
    // History with one plain capture and one recording whose timeline
    // keeps `kKeptByHistory`.
    void load_history(int timeline_version = 1) {
        // The id `rec` does double duty: its timeline keeps a still, and it owns the folder
        // `recording-data/rec` in the recording-data test. `shot` has no timeline, so an entry
        // without one must not stop the sweep.
        folder_.write(
            "history.json",
            fmt::format(
                R"({{"version":1,"entries":[)"
                R"({{"id":"shot","createdAt":"2025-03-04T05:06:07Z","kind":"save","location":"/x.png"}},)"
                R"({{"id":"rec","createdAt":"2025-03-04T05:06:08Z","kind":"save","location":"/r.mp4",)"
                R"("recordingTimeline":{}}}]}})",
                timeline_json(timeline_version, kKeptByHistory)));
        app_->state().history.load_history();
        // A failed ASSERT returns only from this helper, not from the calling test, so the test's
        // later checks still run and may fail as well.
        ASSERT_TRUE(app_->state().history.loaded());
    }
    void write_manifest(std::string_view text) { folder_.write("recordings/session.json", text); }
    void write_stills() {
        for (std::string_view name : {kKeptByHistory, kKeptByManifest, kUnreferenced, kTemporary})
            folder_.write(fmt::format("recording-stills/{}", name), "still");
    }
    // Looks at the entry itself and does not follow it. With a plain `exists`, a link whose target
    // is gone would count as missing although the link is still in the folder.
    bool still_exists(std::string_view name) const {
        return fs::exists(fs::symlink_status(folder_ / fmt::format("recording-stills/{}", name)));
    }
};

TEST_F(StartupCleanupTest, StillsKeptByATimelineStayAndOthersGo) {
    load_history();
    // No history entry names `kKeptByManifest`; the interrupted recording has not become one yet.
    // If the job read only the history, it would delete this still.
    write_manifest(
        fmt::format(R"({{"version":2,"segments":["s0.mp4"],"final_name":"rec.mp4","timeline":{}}})",
                    timeline_json(1, kKeptByManifest)));
    write_stills();
    // Names that are not the app's stills stay, whatever they look like.
    const char* strangers[] = {"notes.txt",
                               ".still-short",
                               ".still-Ab3dEf6hIj9kLm2n-",
                               ".still-Ab3dEf6hIj9k_m2n",
                               "0F8B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D.PNG",
                               "2b3c4d5e-6f70-4182-93a4-b5c6d7e8f901.png.bak"};
    for (const char* name : strangers) folder_.write(fmt::format("recording-stills/{}", name), "x");
    // A folder with a perfectly valid still name stays: the name alone is not enough, the entry
    // must not be a directory.
    fs::create_directories(folder_ / "recording-stills/3c4d5e6f-7081-4293-a4b5-c6d7e8f90112.png");
    // A link that happens to carry a still name goes; what it points at stays.
    const fs::path outside = folder_.write("elsewhere/target.png", "user's file");
    fs::create_symlink(outside,
                       folder_ / "recording-stills/4d5e6f70-8192-43a4-b5c6-d7e8f9011223.png");

    startup_cleanup(*app_);

    EXPECT_TRUE(still_exists(kKeptByHistory));
    EXPECT_TRUE(still_exists(kKeptByManifest))
        << "listed only by the interrupted recording's manifest";
    EXPECT_FALSE(still_exists(kUnreferenced));
    EXPECT_FALSE(still_exists(kTemporary));
    for (const char* name : strangers) EXPECT_TRUE(still_exists(name)) << name;
    EXPECT_TRUE(
        fs::is_directory(folder_ / "recording-stills/3c4d5e6f-7081-4293-a4b5-c6d7e8f90112.png"));
    EXPECT_FALSE(still_exists("4d5e6f70-8192-43a4-b5c6-d7e8f9011223.png"));
    EXPECT_EQ(folder_.read("elsewhere/target.png"), "user's file");
}

TEST_F(StartupCleanupTest, AnUnclearManifestOrTimelineRemovesNoStill) {
    // `removes` tells whether the unreferenced still and the temporary go. The still kept by the
    // history must survive in both outcomes, so it has no field of its own.
    struct Case {
        const char* why;
        int history_timeline_version;
        std::optional<std::string> manifest;
        bool removes;
    };
    // The rule behind the table: a manifest that is absent, or readable without a timeline, keeps
    // nothing, so the sweep goes on. One that exists but cannot be understood might name stills
    // the job can't see, so then not even the temporary is removed. A missing version counts as 1,
    // while 0 and 3 are both refused.
    const Case cases[] = {
        {"no manifest", 1, std::nullopt, true},
        {"manifest without version reads as 1", 1, R"({"segments":[],"final_name":"rec.mp4"})",
         true},
        {"manifest version 1, null timeline", 1,
         R"({"version":1,"segments":[],"final_name":"a","timeline":null})", true},
        {"manifest version 3", 1, R"({"version":3,"segments":[],"final_name":"rec.mp4"})", false},
        {"manifest version 0", 1, R"({"version":0,"segments":[],"final_name":"rec.mp4"})", false},
        {"manifest that does not parse", 1, R"({"version":2,"segments":[)", false},
        {"manifest with a key twice", 1,
         R"({"version":2,"version":2,"segments":[],"final_name":"a"})", false},
        {"manifest without final_name", 1, R"({"version":2,"segments":[]})", false},
        {"manifest timeline of version 2", 1,
         fmt::format(R"({{"version":2,"segments":[],"final_name":"rec.mp4","timeline":{}}})",
                     timeline_json(2, "x")),
         false},
        {"history timeline of version 2", 2, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The last case's app may still sweep its data folder on its pool:
        // it is gone, and its work with it, before the folder is cleared.
        app_.reset();
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        // A new App per case, because the loaded history lives in the app's state and would
        // otherwise carry over from the case before.
        app_ = std::make_unique<App>(
            AppEnvironment{
                [this]() -> std::expected<fs::path, std::string> { return folder_.path(); },
                [this]() -> platform::IoResult<fs::path> { return executable_; }},
            std::vector<std::string>{"quillex"});
        load_history(c.history_timeline_version);
        // An empty optional writes no file at all, which is a different case from an empty or
        // broken manifest.
        if (c.manifest) write_manifest(*c.manifest);
        write_stills();
        startup_cleanup(*app_);
        EXPECT_EQ(still_exists(kUnreferenced), !c.removes);
        EXPECT_EQ(still_exists(kTemporary), !c.removes);
        EXPECT_TRUE(still_exists(kKeptByHistory));
    }
}

TEST_F(StartupCleanupTest, AManifestThatIsNotAFileRemovesNoStill) {
    load_history();
    // A directory sits where the manifest should be. Reading it fails, but not because it is
    // absent, so it has to count as unclear; treating every read failure as "no manifest" would
    // let the sweep run.
    fs::create_directories(folder_ / "recordings/session.json");
    write_stills();
    startup_cleanup(*app_);
    EXPECT_TRUE(still_exists(kUnreferenced));
}

TEST_F(StartupCleanupTest, ALinkedStillsFolderIsNotSwept) {
    load_history();
    // The target holds a file that the sweep would delete in a real stills folder: a valid still
    // name that no timeline keeps. Its survival shows that the folder itself is checked for being
    // a link before its entries are listed.
    folder_.write("elsewhere/" + std::string(kUnreferenced), "user's");
    fs::create_directory_symlink(folder_ / "elsewhere", folder_ / "recording-stills");
    startup_cleanup(*app_);
    EXPECT_EQ(folder_.read("elsewhere/" + std::string(kUnreferenced)), "user's");
}

TEST_F(StartupCleanupTest, RecordingDataOfDeletedEntriesGoesWithoutFollowingLinks) {
    load_history();
    folder_.write("recording-data/rec/pointer.jsonl", "1");
    folder_.write("recording-data/deleted/pointer.jsonl", "2");
    folder_.write("recording-data/deleted/pointer-shapes/cursor-a.png", "3");
    folder_.write("recording-data/plain-file", "4");
    folder_.write("outside/keep.txt", "mine");
    // A link inside a folder that is due for removal. The tree must be removed by unlinking this
    // entry; descending into it would delete `outside/keep.txt`.
    fs::create_directory_symlink(folder_ / "outside",
                                 folder_ / "recording-data/deleted/pointer-shapes/link");
    // No history entry is called `linked-entry`, so as a real folder it would be removed. Being a
    // link, it is neither followed nor unlinked.
    fs::create_directory_symlink(folder_ / "outside", folder_ / "recording-data/linked-entry");

    // A data folder that could not be removed would give a "Pointer data: " line, so the empty
    // capture at the end proves that the removals succeeded and that the skipped entries are not
    // reported as failures.
    platform::testing::DiagnosticCapture diagnostics;
    startup_cleanup(*app_);

    EXPECT_TRUE(fs::exists(folder_ / "recording-data/rec/pointer.jsonl"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "recording-data/deleted")));
    EXPECT_TRUE(fs::exists(folder_ / "recording-data/plain-file"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "recording-data/linked-entry"))
        << "a link is not a real folder";
    EXPECT_EQ(folder_.read("outside/keep.txt"), "mine");
    EXPECT_TRUE(diagnostics.lines().empty());
}

// Loaded but empty is not the same as not loaded: here the empty list is the truth, so each real
// folder is unowned and goes, even one with nothing in it.
TEST_F(StartupCleanupTest, AnEmptyHistoryOwnsNoRecordingData) {
    app_->state().history.load_history();  // no history.json: an empty list
    ASSERT_TRUE(app_->state().history.loaded());
    folder_.write("recording-data/a/pointer.jsonl", "1");
    folder_.write("recording-data/b/recording-keys.jsonl", "2");
    fs::create_directories(folder_ / "recording-data/empty");
    folder_.write("recording-data/c.txt", "3");
    write_stills();
    startup_cleanup(*app_);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_ / "recording-data"))
        left.push_back(entry.path().filename());
    // Comparing the whole listing also catches a folder that was emptied but left behind.
    EXPECT_EQ(left, std::vector<std::string>{"c.txt"});
    EXPECT_FALSE(still_exists(kKeptByHistory)) << "no timeline keeps it any more";
    EXPECT_FALSE(still_exists(kTemporary));
}

TEST_F(StartupCleanupTest, NothingIsRemovedBeforeTheHistoryHasLoaded) {
    folder_.write("history.json", "not json");
    platform::testing::DiagnosticCapture diagnostics;  // the load error's line
    app_->state().history.load_history();
    ASSERT_FALSE(app_->state().history.loaded());
    folder_.write("recording-data/a/pointer.jsonl", "1");
    // The retention test below shows this same file being removed once the history has loaded, so
    // its survival here shows that the early return covers retention too, not just the stills and
    // data folders.
    folder_.write("editable-captures/pending-1", "staged");
    write_stills();
    startup_cleanup(*app_);
    EXPECT_TRUE(fs::exists(folder_ / "recording-data/a/pointer.jsonl"));
    EXPECT_TRUE(fs::exists(folder_ / "editable-captures/pending-1"));
    EXPECT_TRUE(still_exists(kUnreferenced));
}

TEST_F(StartupCleanupTest, EditableCaptureRetentionRunsLast) {
    load_history();
    // The other folders don't exist in this test, so the job must pass over them and still reach
    // retention.
    folder_.write("editable-captures/pending-1", "a staging file left by a crash");
    startup_cleanup(*app_);
    EXPECT_FALSE(fs::exists(folder_ / "editable-captures/pending-1"));
}

// A state-file write that a kill stopped leaves its temporary in the data
// folder; the next start removes it, and nothing else: not the temporary
// that another process is writing right now, not one just made, not a file
// of the user's, whatever its name.
TEST_F(StartupCleanupTest, StaleTemporariesOfKilledStateWritesGoAndNothingElse) {
    load_history();
    // Sets both times two hours back (7200 seconds), so that a file is old enough to count as
    // stale. Not following links matters for `.tmpLinked.quillex`: otherwise its target would be
    // aged and the link would stay fresh, and it would survive for the wrong reason.
    const auto age = [](const fs::path& path) {
        const timespec old{::time(nullptr) - 7200, 0};
        const timespec times[] = {old, old};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    // The writer's temporary is named as its failures report it: a folder
    // with something in it cannot be replaced by a file.
    folder_.write("taken/inside", "x");
    const std::string_view parts[] = {"123"};
    auto refused = platform::write_file_atomic(folder_ / "taken", parts, {});
    ASSERT_FALSE(refused.has_value());
    // Taking the name from the writer's own error keeps the test in step with the real naming; a
    // hard-coded name could drift from it unnoticed.
    const fs::path killed = folder_.path() / refused.error().temp.filename();
    folder_.write(killed.filename().string(), "123");
    // The file counter's temporary, made and closed but not yet moved.
    const std::uint8_t digits[] = {'4', '2'};
    // Its content is digits only. The stranger `.tmpAbCdEf` below holds words and must stay,
    // although it starts with the same prefix and is just as old.
    auto counter = platform::write_temp_file(folder_.path(), ".tmp", digits);
    ASSERT_TRUE(counter.has_value());
    // Another process's write under way holds its temporary's lock.
    auto live = platform::create_temp_file(folder_.path(), ".tmp", ".quillex");
    ASSERT_TRUE(live.has_value());
    // Keeps the descriptor, and the lock with it, past the cleanup call. The file is aged below
    // like the dead ones, so only the lock can save it.
    platform::UniqueFd writing(live->fd);
    // Well-formed and unlocked, but never aged: its recent time is the only thing that protects
    // it.
    const fs::path fresh = folder_.write(".tmpFresh1.quillex", "just made");
    // Each `.quillex` name misses the form in one way: something after the suffix, something
    // before the dot, five characters where six are expected, or an underscore. All are aged, so
    // age can't be what keeps them.
    const char* strangers[] = {".tmpAbCdEf",        ".tmpAbCdEf.quillex.bak", "x.tmpAbCdEf.quillex",
                               ".tmpAbCdE.quillex", ".tmpAb_dEf.quillex",     "notes.txt"};
    for (const char* name : strangers) age(folder_.write(name, "the user's"));
    // The folder, the link and the pipe have well-formed names with six characters between prefix
    // and suffix, and are aged too. What saves them is that they are not regular files.
    fs::create_directories(folder_ / ".tmpFolder.quillex");
    const fs::path outside = folder_.write("elsewhere/target", "the user's");
    fs::create_symlink(outside, folder_ / ".tmpLinked.quillex");
    // Opening a pipe for reading normally waits for a writer, so a job that opened this one
    // without checking its type first could hang at start-up.
    ASSERT_EQ(::mkfifo((folder_ / ".tmpPipe00.quillex").c_str(), 0600), 0);
    for (const fs::path& path : {killed, *counter, live->path, folder_ / ".tmpFolder.quillex",
                                 folder_ / ".tmpLinked.quillex", folder_ / ".tmpPipe00.quillex"})
        age(path);

    startup_cleanup(*app_);

    EXPECT_FALSE(fs::exists(killed)) << killed;
    EXPECT_FALSE(fs::exists(*counter)) << *counter;
    EXPECT_TRUE(fs::exists(live->path)) << "being written";
    EXPECT_TRUE(fs::exists(fresh));
    for (const char* name : strangers) EXPECT_EQ(folder_.read(name), "the user's") << name;
    EXPECT_TRUE(fs::is_directory(folder_ / ".tmpFolder.quillex"));
    EXPECT_TRUE(fs::is_symlink(folder_ / ".tmpLinked.quillex"));
    EXPECT_EQ(folder_.read("elsewhere/target"), "the user's");
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / ".tmpPipe00.quillex")));
}

// The unknown key `extra` is accepted, so added fields don't make a manifest unreadable. A refused
// manifest stops the still sweep, as the table test above shows.
TEST(SessionManifestReader, ReadsTheRecordAndRefusesBrokenFiles) {
    auto full = deserialize_session_manifest(
        R"({"version":2,"segments":["a-segment-0.mp4","a-segment-1.mp4"],"final_name":"a.mp4","extra":[1],)"
        R"("timeline":{"version":1,"session":"a.mp4","points":[]}})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->version, 2);
    EXPECT_EQ(full->segments, (std::vector<std::string>{"a-segment-0.mp4", "a-segment-1.mp4"}));
    EXPECT_EQ(full->final_name, "a.mp4");
    ASSERT_TRUE(full->timeline);
    EXPECT_EQ(full->timeline->session, "a.mp4");

    auto bare =
        deserialize_session_manifest(R"({"segments":[],"final_name":"b.mp4","timeline":null})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->version, 1);
    EXPECT_FALSE(bare->timeline);

    // Refused here: versions outside 0 to 255, a segment that is not a string, a missing or
    // repeated `final_name`, an incomplete timeline, text after the closing brace, and an array in
    // place of the object.
    for (const char* broken :
         {R"({"version":256,"segments":[],"final_name":"a"})",
          R"({"version":-1,"segments":[],"final_name":"a"})",
          R"({"version":2,"segments":[1],"final_name":"a"})", R"({"version":2,"final_name":"a"})",
          R"({"version":2,"segments":[],"final_name":"a","final_name":"b"})",
          R"({"version":2,"segments":[],"final_name":"a","timeline":{"version":1}})",
          R"({"version":2,"segments":[],"final_name":"a"} x)", R"([2,[],"a"])"})
        EXPECT_FALSE(deserialize_session_manifest(broken)) << broken;
}

TEST(LinkedStillNames, OnlyAUuidWithAPictureExtensionIsAStill) {
    for (const char* yes :
         {"0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.png", "0F8B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D.jpg",
          "0f8b1c2d3e4f4a5b8c6d7e8f9a0b1c2d.webp", "{0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d}.png",
          "urn:uuid:0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.png"})
        EXPECT_TRUE(validate_linked_still_name(yes)) << yes;
    // The near misses matter most. The name with its last hyphen moved to the end keeps the usual
    // length of 36 characters before the extension, so a check of length and characters alone
    // would pass it. The one starting with "../" would leave the stills folder.
    for (const char* no :
         {"", "notes.txt", "0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d",
          "0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.PNG",
          "0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.png.png",
          "0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2g.png", "0f8b1c2d-3e4f-4a5b-8c6d7e8f9a0b1c2d-.png",
          "../0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.png",
          "{0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d.png", ".still-Ab3dEf6hIj9kLm2n"}) {
        auto checked = validate_linked_still_name(no);
        ASSERT_FALSE(checked) << no;
        EXPECT_EQ(checked.error(), "Invalid linked still name");
    }
    // Length and alphabet are exact: 15 and 17 characters fail, and so does a hyphen among the 16.
    // The last name is as long as a valid one, 23 characters, but lacks the leading dot.
    EXPECT_TRUE(is_temporary_still_name(".still-Ab3dEf6hIj9kLm2n"));
    EXPECT_FALSE(is_temporary_still_name(".still-Ab3dEf6hIj9kLm2"));
    EXPECT_FALSE(is_temporary_still_name(".still-Ab3dEf6hIj9kLm2n3"));
    EXPECT_FALSE(is_temporary_still_name(".still-Ab3dEf6hIj9kLm-n"));
    EXPECT_FALSE(is_temporary_still_name("still-Ab3dEf6hIj9kLm2nX"));
}

// The still is never written here, so a path comes back for a valid name whether or not the file
// exists. The name is checked first; "../history.json" gives an error and no path.
TEST_F(StartupCleanupTest, StillPathsStayInTheStillsFolder) {
    auto path = linked_still_path(*app_, kUnreferenced);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, folder_ / "recording-stills" / kUnreferenced);
    EXPECT_FALSE(linked_still_path(*app_, "../history.json"));
}

}  // namespace
}  // namespace quillex::shell
