/*
 * Checks export placement against real folders and files rather than mocks. The fixture sets up an
 * output folder and a data folder under one temporary root, and finished files start in the root
 * itself, so a listing of the output folder shows only what a test or a placement put there. Time
 * is never waited for: age() stamps files relative to a fixed kNow, and the sweep gets that same
 * value as its present. The tests look at the returned result and also at the folder afterwards,
 * because a lost source, a changed neighbour or a leftover hidden file can hide behind a correct
 * return value.
 */
#include "app/media_review/export_staging.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/scoped_umask.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// Ages are counted back from this fixed moment, so the sweep's outcome does not depend on the
// machine's clock.
const platform::SystemTime kNow = platform::SystemTime(std::chrono::seconds(1'800'000'000));

// The unnamed stream closes at the end of the statement, so the content is written before a
// following age() sets the time.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
// A file that cannot be opened reads as empty, so a match with non-empty text also proves that the
// file exists.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// A negative `ago` dates the file after kNow. Links are stamped themselves, not what they point
// to. The assertion inside ends only this helper, not the test that called it.
void age(const fs::path& path, hours ago) {
    const auto when =
        std::chrono::duration_cast<std::chrono::seconds>((kNow - ago).time_since_epoch());
    timespec times[2] = {{when.count(), 0}, {when.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}
// Lists one level only, hidden entries included, so staged leftovers show up.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename());
    return out;
}

class StagingTest : public ::testing::Test {
  protected:
    fs::path out() const { return temp_.path() / "out"; }
    fs::path data() const { return temp_.path() / "data"; }
    void SetUp() override {
        fs::create_directories(out());
        fs::create_directories(data());
    }
    // Numbers start at 1 with each test, and one test relies on the first file being "finished-1".
    fs::path finished(const std::string& text) {
        const fs::path file = temp_.path() / ("finished-" + std::to_string(++count_));
        write(file, text);
        return file;
    }
    // Places with moving allowed, so `file` is normally gone after success. A default ExportTarget
    // has no path and asks for automatic placement under the "clip" template.
    std::expected<fs::path, std::string> place(const ExportTarget& target, const fs::path& file,
                                               bool allow_replace = false) {
        ExportNaming naming;
        naming.name_template = "clip";
        naming.fallback = "fallback";
        naming.extension = "mp4";
        naming.type = "recording";
        return review_export_target(data(), out(), target, platform::LocalTime{}, naming,
                                    allow_replace, file, true);
    }
    platform::testing::ScopedTempDir temp_;
    int count_ = 0;
};

TEST_F(StagingTest, StaleStagesAreSweptOnlyWhenAllIsIdle) {
    struct Case {
        const char* name;
        hours folder_age;
        std::optional<hours> entry_age;  // one file inside
        bool swept;
    };
    // The limit is 7 days, for the folder and for what it holds. A folder idle for 8 days stays
    // when its entry is 1 day old, or dated 1 day ahead of kNow; an empty one of that age goes.
    // The last row is old enough but lacks the prefix.
    const Case cases[] = {
        {".quillex-stage-young1", hours(6 * 24), std::nullopt, false},
        {".quillex-stage-busyin", hours(8 * 24), hours(24), false},
        {".quillex-stage-future", hours(8 * 24), -hours(24), false},
        {".quillex-stage-stale1", hours(8 * 24), hours(8 * 24), true},
        {".quillex-stage-empty1", hours(8 * 24), std::nullopt, true},
        {"other-folder-stale", hours(8 * 24), std::nullopt, false},
    };
    for (const Case& c : cases) {
        const fs::path folder = out() / c.name;
        fs::create_directory(folder);
        if (c.entry_age) {
            // The entry comes first and the folder's own age last, since creating a file inside
            // renews the folder's modification time.
            write(folder / "part", "x");
            age(folder / "part", *c.entry_age);
        }
        age(folder, c.folder_age);
    }
    // A link named like a stage is neither followed nor deleted.
    const fs::path target = temp_.path() / "linked";
    fs::create_directory(target);
    write(target / "keep", "x");
    // Everything behind the link is past the limit as well, so a sweep that followed the link
    // would find it stale and delete it.
    age(target / "keep", hours(9 * 24));
    age(target, hours(9 * 24));
    fs::create_directory_symlink(target, out() / ".quillex-stage-link01");
    age(out() / ".quillex-stage-link01", hours(9 * 24));

    // Staged files beside their targets are never swept, however old: one
    // may be the only copy of an export that could not be placed.
    const std::pair<const char*, hours> files[] = {
        {".quillex-export-old123.gif", hours(8 * 24)},
        {".quillex-export-old456", hours(30 * 24)},
        {".quillex-export-new123.gif", hours(24)},
    };
    for (const auto& [name, ago] : files) {
        write(out() / name, "x");
        age(out() / name, ago);
    }
    // A link and a folder with the staged-file prefix, both 9 days old, must stay too: the prefix
    // decides, not the kind of entry.
    fs::create_symlink(target / "keep", out() / ".quillex-export-link12.gif");
    age(out() / ".quillex-export-link12.gif", hours(9 * 24));
    fs::create_directory(out() / ".quillex-export-folder");
    age(out() / ".quillex-export-folder", hours(9 * 24));

    // Making a stage is what runs the sweep, so all the aged entries have to be in place before
    // this call.
    auto stage = create_stage_directory(out(), kNow);
    ASSERT_TRUE(stage);
    for (const auto& [name, ago] : files) EXPECT_EQ(read(out() / name), "x") << name;
    EXPECT_TRUE(fs::is_symlink(out() / ".quillex-export-link12.gif"));
    EXPECT_TRUE(fs::is_directory(out() / ".quillex-export-folder"));
    EXPECT_EQ(stage->path().parent_path(), out());
    EXPECT_TRUE(stage->path().filename().string().starts_with(".quillex-stage-"));
    // The six extra characters are the unique part that replaces XXXXXX.
    EXPECT_EQ(stage->path().filename().string().size(), std::string(".quillex-stage-").size() + 6);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(out() / c.name), !c.swept) << c.name;
    EXPECT_TRUE(fs::exists(target / "keep"));
    EXPECT_TRUE(fs::is_symlink(out() / ".quillex-stage-link01"));

    // Copied before the move below, which clears the path inside `stage`. From then on only
    // `released` names the folder, and the end of its scope removes it with the file inside.
    const fs::path made = stage->path();
    write(made / "video.mp4", "x");
    { StageDirectory released = std::move(*stage); }
    EXPECT_FALSE(fs::exists(made));

    // A folder that does not exist is no error: the stage is made in the system's temporary folder
    // instead.
    auto fallback = create_stage_directory(temp_.path() / "missing", kNow);
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->path().filename().string().starts_with(".tmp"));
}

// A finished export that could be neither placed nor moved back is the only
// copy of the user's file: the sweep of stale stages a week later keeps it.
TEST_F(StagingTest, AKeptExportOutlivesTheSweepOfStaleStages) {
    const fs::path source_folder = temp_.path() / "stage";
    fs::create_directory(source_folder);
    const fs::path source = source_folder / "clip.mp4";
    write(source, "finished");
    // The move has to be a real one, hence the check of `moved`. After a copy the source would
    // still exist, and the staged file would not be the only one left.
    auto staged = stage_temp_path(out(), source, true);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->moved);
    // The stage went away while the file was out of it: nothing to move back to.
    fs::remove_all(source_folder);
    file_names::give_back(file_names::StagedFile{staged->path, false, source});
    // Left in place under its staged name.
    const fs::path kept = staged->path;
    ASSERT_EQ(read(kept), "finished");
    // Far past the 7 days, so its survival cannot come from being too young.
    age(kept, hours(30 * 24));
    // One kept under its staged name, as a copy that could not be placed
    // and was marked to stay is.
    const fs::path staged_kept = out() / ".quillex-export-left12";
    write(staged_kept, "finished too");
    age(staged_kept, hours(8 * 24));
    // A stage a crash left that long ago goes.
    const fs::path stale = out() / ".quillex-stage-crash1";
    fs::create_directory(stale);
    write(stale / "clip.mp4", "x");
    age(stale / "clip.mp4", hours(8 * 24));
    age(stale, hours(8 * 24));

    // Called for its sweep; the new stage itself is not kept. The stale folder gone afterwards
    // shows that the sweep ran, which gives the two surviving files their meaning.
    ASSERT_TRUE(create_stage_directory(out(), kNow));
    EXPECT_EQ(read(kept), "finished");
    EXPECT_EQ(read(staged_kept), "finished too");
    EXPECT_FALSE(fs::exists(stale));
}

TEST_F(StagingTest, TwoExportsNeverReplaceEachOther) {
    // Both calls use the same template and the same start time, so they compete for one name.
    // Reading starts only after both are placed, so that an overwritten first file would be
    // noticed.
    auto first = place({}, finished("one"));
    auto second = place({}, finished("two"));
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(read(*first), "one");
    EXPECT_EQ(read(*second), "two");
    // Nothing staged is left, and the finished files were moved.
    for (const std::string& name : names(out())) EXPECT_FALSE(name.starts_with(".")) << name;
    // The first file made by finished(); place() allows moving, so no second copy stays behind.
    EXPECT_FALSE(fs::exists(temp_.path() / "finished-1"));
}

// Every road into the user's folder leaves the file with the mode the
// umask gives, whatever the private mode it was finished with.
TEST_F(StagingTest, PlacedFilesHaveTheUsersMode) {
    // With this umask a new file gets 0666 without 0002, which is 0664. The sources are 0600, so
    // neither a mode carried over by a move nor a fixed 0644 would pass.
    const platform::testing::ScopedUmask umask(002);
    const auto private_file = [&](const std::string& text) {
        const fs::path file = finished(text);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        return file;
    };
    std::vector<fs::path> placed;
    // A move keeps the file and with it the private mode, while a copy creates a new file, so both
    // ways need the check.
    for (bool move : {true, false}) {
        auto named = review_export_target(data(), out(), {}, platform::LocalTime{},
                                          {"clip", "fallback", "mp4", "recording", 0, 0}, false,
                                          private_file("auto"), move);
        ASSERT_TRUE(named) << named.error();
        placed.push_back(*named);
    }
    // The third way in replaces an existing chosen file; the fourth, below, places at an exact
    // path.
    write(out() / "chosen.mp4", "old");
    auto chosen = place({out() / "chosen.mp4", "x.mp4"}, private_file("chosen"), true);
    ASSERT_TRUE(chosen) << chosen.error();
    placed.push_back(*chosen);
    ASSERT_TRUE(stage_export_file(private_file("exact"), out() / "exact.mp4", true));
    placed.push_back(out() / "exact.mp4");
    for (const fs::path& file : placed)
        EXPECT_EQ(platform::testing::file_mode(file.c_str()), 0664u) << file;
}

TEST_F(StagingTest, AChosenFileIsReplacedOnlyWhenAllowed) {
    write(out() / "mine.mp4", "old");
    // Without leave to replace, a taken name is not a failure: the export lands under another name
    // in the same folder.
    auto kept = place({out() / "mine.mp4", "clip.mp4"}, finished("new"));
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_NE(*kept, out() / "mine.mp4");
    EXPECT_EQ(kept->parent_path(), out());
    EXPECT_EQ(read(out() / "mine.mp4"), "old");
    EXPECT_EQ(read(*kept), "new");

    // The same choice with replacing allowed now gets exactly the chosen path.
    auto replaced = place({out() / "mine.mp4", "clip.mp4"}, finished("newer"), true);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(*replaced, out() / "mine.mp4");
    EXPECT_EQ(read(out() / "mine.mp4"), "newer");
}

TEST_F(StagingTest, ChosenPathsAreChecked) {
    // A bare name has an empty parent path, so there is no folder to stage in.
    EXPECT_EQ(place({fs::path("bare.mp4"), ""}, finished("x")).error(), kNeedsParent);
    // The byte 0xff occurs in no valid UTF-8 text, so the name is refused even though its folder
    // is fine.
    EXPECT_EQ(place({out() / "bad\xff.mp4", ""}, finished("x")).error(), kChooseValidName);
    const std::expected<fs::path, std::string> unusable =
        std::unexpected("The folder is unavailable. Select it again in Settings.");
    // With no file chosen the settings folder is needed, and its error text must come back word
    // for word.
    EXPECT_EQ(
        review_export_target(data(), unusable, {}, {}, {}, false, finished("x"), true).error(),
        "The folder is unavailable. Select it again in Settings.");
}

TEST_F(StagingTest, AFailedPlacementPutsTheMovedFileBack) {
    const fs::path file = finished("data");
    write(out() / "taken.mp4", "other");
    // Unlike the placement above, this call takes the exact destination or fails; it does not look
    // for a free name.
    auto placed = stage_export_file(file, out() / "taken.mp4", true);
    ASSERT_FALSE(placed);
    EXPECT_EQ(read(file), "data");
    EXPECT_EQ(read(out() / "taken.mp4"), "other");
    // Only the earlier file is listed, so the hidden staged file is gone as well.
    EXPECT_EQ(names(out()), std::set<std::string>{"taken.mp4"});

    // Uses the same source again, which works only because the failed call put it back.
    ASSERT_TRUE(stage_export_file(file, out() / "free.mp4", false));
    EXPECT_EQ(read(out() / "free.mp4"), "data");
    EXPECT_TRUE(fs::exists(file));  // copied, not moved
}

TEST(ExtensionTest, ExistingFileWithExtension) {
    platform::testing::ScopedTempDir temp;
    write(temp.path() / "a.JPEG", "x");
    write(temp.path() / "b.mp4", "x");
    // This path exists and has the right ending, so the refusal below must come from its being a
    // folder.
    fs::create_directory(temp.path() / "c.mp4");
    // Covers two rules at once: case is ignored, and "jpg" accepts "jpeg" but "gif" does not
    // accept "mp4".
    EXPECT_TRUE(is_existing_file_with_extension(temp.path() / "a.JPEG", "jpg"));
    EXPECT_TRUE(is_existing_file_with_extension(temp.path() / "b.mp4", "MP4"));
    EXPECT_FALSE(is_existing_file_with_extension(temp.path() / "b.mp4", "gif"));
    EXPECT_FALSE(is_existing_file_with_extension(temp.path() / "c.mp4", "mp4"));
    EXPECT_FALSE(is_existing_file_with_extension(temp.path() / "d.mp4", "mp4"));
    EXPECT_FALSE(is_existing_file_with_extension(temp.path() / ".mp4", "mp4"));
}

// The export move: into a free target only; a taken one is left as it was
// and the temporary file goes unless kept.
TEST_F(StagingTest, PersistingATemporaryOutputNeverReplaces) {
    // The temporary file is made in the target's own folder, so the move stays within one file
    // system. The descriptor is handed over still open, for the tested call to close.
    auto temp_with = [&](const std::string& text, bool keep = false) {
        auto temp = platform::create_temp_file(out());
        EXPECT_TRUE(temp);
        EXPECT_TRUE(platform::write_all(temp->fd, text));
        return TempOutput{temp->path, temp->fd, keep};
    };
    const fs::path target = out() / "out.gif";
    TempOutput first = temp_with("GIF89a");
    // Passed by value, so first.path still tells where the temporary file was.
    auto moved = persist_temp_output_no_replace(first, target);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, target);
    EXPECT_EQ(read(target), "GIF89a");
    EXPECT_FALSE(fs::exists(first.path));

    TempOutput second = temp_with("new");
    auto refused = persist_temp_output_no_replace(second, target);
    ASSERT_FALSE(refused);
    // Error 17 is EEXIST on Linux: the system itself refused the taken name.
    EXPECT_NE(refused.error().find("(os error 17)"), std::string::npos) << refused.error();
    EXPECT_EQ(read(target), "GIF89a");
    EXPECT_FALSE(fs::exists(second.path));  // not kept: removed

    TempOutput kept = temp_with("new", true);
    EXPECT_FALSE(persist_temp_output_no_replace(kept, target));
    EXPECT_EQ(read(kept.path), "new");  // kept on request

    // Error 2 is ENOENT, here for a missing target folder. The temporary file must go after this
    // kind of failure too.
    TempOutput lost = temp_with("x");
    auto missing = persist_temp_output_no_replace(lost, out() / "missing-folder" / "out.gif");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
    EXPECT_FALSE(fs::exists(lost.path));
}

}  // namespace
}  // namespace quillex::media_review
