// Output formats and paths, new files that never replace anything, and the
// printed form of results.
#include "cli/front/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "cli/front/entry.hpp"
#include "cli/front/front_testing.hpp"
#include "cli/front/inputs.hpp"

// Every fsync of this test program goes through here: while a test records
// them, it learns what was synced (the path the descriptor had then, and
// whether it was a folder). The sync itself is the system's.
namespace {
// One call as the replacement below saw it. The path stays empty when the descriptor's link can't
// be read, and folder stays false when fstat fails, so such a call counts as the sync of a file
// with no name.
struct SyncRecord {
    std::string path;
    bool folder = false;
};
// Atomic because each fsync reads it before taking any lock. The list and the failing prefix below
// may be reached from several threads and are touched only with syncs_mutex held.
std::atomic<bool> recording_syncs{false};
std::mutex syncs_mutex;
std::vector<SyncRecord> recorded_syncs;
// Set: the sync of a file whose path starts with it fails with EIO, as a
// write the disk refuses only when flushed does.
std::string failing_sync_prefix;
}  // namespace

// C linkage and the exact library name make the calls of the code linked into this program resolve
// here. With no recording going on, the call costs one flag read and goes straight to the kernel.
extern "C" int fsync(int fd) {
    if (recording_syncs) {
        SyncRecord record;
        char link[PATH_MAX] = {};
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        // readlink returns a length and writes no terminator, so the path is built from exactly n
        // bytes. The link gives the name the file has at this moment, which is how a test can tell
        // that a staged file was flushed while still in the request folder, before its move.
        if (const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1); n > 0)
            record.path.assign(link, static_cast<std::size_t>(n));
        struct stat st {};
        record.folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        std::lock_guard lock(syncs_mutex);
        // Decided before the record is moved into the list, because the move can empty its path.
        // The empty prefix is ruled out first, since every string starts with the empty string and
        // each file's sync would then fail. A folder's sync is never made to fail.
        const bool fails = !failing_sync_prefix.empty() && !record.folder &&
                           record.path.starts_with(failing_sync_prefix);
        recorded_syncs.push_back(std::move(record));
        // The failed call is already in the list, so a test sees the attempt as well as the error.
        // The kernel is not asked to sync anything in this case.
        if (fails) {
            errno = EIO;
            return -1;
        }
    }
    // The raw system call is needed here: calling fsync by name would enter this function again
    // without end. On failure syscall returns -1 and sets errno, just as the library's function
    // does.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace quillex::cli_front {
namespace {

// The fsyncs made while it lives.
class SyncLog {
  public:
    // The list is emptied and the prefix set before the flag goes up, so nothing from an earlier
    // recording gets in. The state belongs to the whole program, so only one SyncLog may live at a
    // time.
    explicit SyncLog(std::string failing_prefix = {}) {
        std::lock_guard lock(syncs_mutex);
        recorded_syncs.clear();
        failing_sync_prefix = std::move(failing_prefix);
        recording_syncs = true;
    }
    // Runs even when an ASSERT leaves the test early, so neither the recording nor the failing
    // prefix carries over into the next case or test.
    ~SyncLog() {
        recording_syncs = false;
        std::lock_guard lock(syncs_mutex);
        failing_sync_prefix.clear();
    }
    // Ends the recording as well as handing over the list. Later syncs are neither noted nor made
    // to fail, even while the log still lives, because the replacement looks at the prefix only
    // when recording.
    std::vector<SyncRecord> taken() {
        recording_syncs = false;
        std::lock_guard lock(syncs_mutex);
        return std::exchange(recorded_syncs, {});
    }
};

TEST(OutputFormat, ExtensionFormatAndQualityAgree) {
    using F = ImageFormat;
    struct Case {
        bool quality;
        std::optional<F> format;
        std::optional<std::string> output;
        // An empty optional means that nothing decided the format, which is a success; only the
        // string side is a refusal.
        std::expected<std::optional<F>, std::string> expected;
    };
    const auto err = [](const char* m) { return std::unexpected(std::string(m)); };
    // Where a row breaks several rules, it fixes which message wins: a .gif output is refused
    // before the quality is looked at, and a format that differs from the extension is reported
    // before the rule that quality is for JPEG. A name such as .png, or a path ending in .., has
    // no extension, while "a." has an empty one and is refused. Quality alone selects JPEG.
    const std::vector<Case> cases = {
        {false, {}, "a.JPEG", F::jpeg},
        {false, {}, "a.webp", F::webp},
        {false, {}, "a.gif", err("Choose a .png, .jpg, .jpeg, or .webp output file.")},
        {false, {}, "a.", err("Choose a .png, .jpg, .jpeg, or .webp output file.")},
        {false, {}, ".png", std::nullopt},
        {false, {}, "dir.png/..", std::nullopt},
        {false, {}, "noext", std::nullopt},
        {false, F::webp, "noext", F::webp},
        {true, {}, "noext", F::jpeg},
        {true, {}, std::nullopt, F::jpeg},
        {false, {}, std::nullopt, std::nullopt},
        {false, F::jpeg, "a.png", err("--format and the output extension must match.")},
        {true, F::jpeg, "a.jpg", F::jpeg},
        {true, F::png, std::nullopt,
         err("--quality applies to JPEG. Select a .jpg output or use --format jpeg.")},
        {true, F::png, "a.gif", err("Choose a .png, .jpg, .jpeg, or .webp output file.")},
        {true, F::webp, "a.png", err("--format and the output extension must match.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_output_format(c.quality, c.format, c.output), c.expected)
            << c.output.value_or("<none>");
    }
}

TEST(OutputFiles, NewFilesAreWrittenOnceAndTheCounterAdvances) {
    platform::testing::ScopedTempDir dir;
    const fs::path data = dir / "data";
    const std::string target = (dir / "out.png").string();
    auto first = write_output_file(data, target, "one");
    ASSERT_TRUE(first.has_value()) << first.error();
    // The returned path is resolved, so the expected one is built from the canonical folder.
    // Comparing with target itself would fail where the temporary folder is reached through a
    // symbolic link.
    EXPECT_EQ(*first, display_path(fs::canonical(dir.path()) / "out.png"));
    // The test never makes the data folder, so this also shows that the first save creates it and
    // that counting starts at 1.
    EXPECT_EQ(dir.read("data/file-counter"), "1");

    auto second = write_output_file(data, target, "two");
    ASSERT_FALSE(second.has_value());
    // Only the path and the colon are fixed here; the reason after them is left open.
    EXPECT_TRUE(second.error().starts_with(*first + ": ")) << second.error();
    EXPECT_EQ(dir.read("out.png"), "one");
    EXPECT_EQ(dir.read("data/file-counter"), "1") << "a failed write gives its number back";

    // The trailing slash leaves the last part of the path empty. The folder sub doesn't exist
    // either, yet the missing name is what gets reported.
    auto nameless = write_output_file(data, (dir / "sub/").string(), "x");
    ASSERT_FALSE(nameless.has_value());
    EXPECT_EQ(nameless.error(), "Choose an output file name.");
    std::size_t files = 0;
    // Each true adds 1, so only regular files count: the data folder is left out and out.png is
    // the single one expected.
    for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

// A staged file reaches the output by a rename on its own file system and by
// a copy elsewhere (/dev/shm is tmpfs where it exists); either way with the
// user's usual mode, one counter value, and never over an existing file.
TEST(OutputFiles, StagedFilesAreMovedIntoPlaceOrCopiedAcrossFileSystems) {
    platform::testing::ScopedTempDir dir;
    std::vector<std::pair<const char*, fs::path>> folders = {{"same file system", dir / "out"}};
    struct stat shm {
    }, tmp{};
    // The device numbers are compared only once both stat calls have filled them in. Where
    // /dev/shm is missing, not writable or on the same device, the test runs with the first folder
    // alone.
    if (::stat("/dev/shm", &shm) == 0 && ::stat(dir.path().c_str(), &tmp) == 0 &&
        shm.st_dev != tmp.st_dev && ::access("/dev/shm", W_OK) == 0) {
        // The process id keeps test programs running at the same time out of each other's folder.
        const fs::path shm_dir =
            fs::path("/dev/shm") / ("quillex-move-" + std::to_string(::getpid()));
        fs::create_directories(shm_dir);
        folders.emplace_back("another file system", shm_dir);
    }
    // The mask can only be read by setting it, so it is set to 0 and put back at once. Files made
    // in between would get wider permissions than usual.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Both rounds use the same data folder, so the count runs on: 1 after the first folder, 2
    // after the second.
    std::uint64_t counter = 0;
    for (const auto& [name, folder] : folders) {
        SCOPED_TRACE(name);
        fs::create_directories(folder);
        dir.write("request/screenshot", "png bytes");
        // The staged file gets mode 0600 so that the mode check below means something: with a mask
        // of 022 the output must be 0644, which a plain rename would not give.
        const fs::path staged = dir / "request/screenshot";
        ::chmod(staged.c_str(), 0600);
        platform::UniqueFd source(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(source);
        const fs::path target = folder / "shot.png";
        auto moved = move_output_file(dir / "data", target.string(), staged, source.get());
        ASSERT_TRUE(moved.has_value()) << moved.error();
        EXPECT_EQ(*moved, display_path(fs::canonical(folder) / "shot.png"));
        EXPECT_EQ(platform::read_file(target).value_or(""), "png bytes");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(dir.read("data/file-counter"), std::to_string(++counter));
        std::size_t entries = 0;
        // The iterator skips only the . and .. entries, so a leftover with a hidden name would be
        // counted too.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
        EXPECT_EQ(entries, 1u) << "no temporary file is left beside the output";

        // A second save to the same target must be refused without side effects: the first image
        // is unchanged, the new staged file keeps its place and its bytes, and the counter does
        // not move.
        dir.write("request/again", "other bytes");
        const fs::path second = dir / "request/again";
        platform::UniqueFd again(::open(second.c_str(), O_RDONLY | O_CLOEXEC));
        auto refused = move_output_file(dir / "data", target.string(), second, again.get());
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().starts_with(*moved + ": ")) << refused.error();
        EXPECT_EQ(platform::read_file(target).value_or(""), "png bytes");
        EXPECT_EQ(dir.read("request/again"), "other bytes");
        EXPECT_EQ(dir.read("data/file-counter"), std::to_string(counter));
        // A fresh pair of staged files is written for the next folder. Removing one that a rename
        // has already taken away is no error, as fs::remove just returns false.
        fs::remove(second);
        fs::remove(staged);
    }
    if (folders.size() > 1) fs::remove_all(folders.back().second);
}

// Saving a file syncs what a crash must not lose and nothing more: the new
// file once before it takes its name, and its folder once after, except for
// a capture's file, whose folder is left to the system; the counter's new
// value is flushed before its replacing move, which is not synced. A file
// whose flush fails is not given its name and its number is given back. A
// capture saved to another file system is copied, and only the copy is
// flushed: the staged file, which is not kept, is never waited on (/dev/shm
// is tmpfs where it exists).
TEST(OutputFiles, SavingSyncsTheFileAndWhereAskedItsFolder) {
    platform::testing::ScopedTempDir dir;
    fs::create_directories(dir / "out");
    // The recorded paths come from /proc and are fully resolved, so the folders they are compared
    // with have to be canonical too.
    const fs::path out = fs::canonical(dir / "out");
    const fs::path data = dir / "data";
    fs::create_directories(data);
    const fs::path data_real = fs::canonical(data);
    // The request folder does not exist yet and canonical fails on a missing path, so its existing
    // parent is resolved and the name added.
    const fs::path request_real = fs::canonical(dir.path()) / "request";
    std::optional<fs::path> elsewhere;
    struct stat shm {
    }, tmp{};
    if (::stat("/dev/shm", &shm) == 0 && ::stat(dir.path().c_str(), &tmp) == 0 &&
        shm.st_dev != tmp.st_dev && ::access("/dev/shm", W_OK) == 0) {
        elsewhere = fs::path("/dev/shm") / ("quillex-sync-" + std::to_string(::getpid()));
        fs::create_directories(*elsewhere);
        elsewhere = fs::canonical(*elsewhere);
    }
    // Returns a save function with the sync mode fixed. The inner lambda copies sync, since the
    // parameter is gone once this call returns, and refers to the test's own locals, which outlive
    // the cases.
    auto moved_with = [&](OutputSync sync) {
        return [&, sync](const fs::path& target) -> std::expected<std::string, std::string> {
            // Written anew on each call, because an earlier case may have moved the file away.
            dir.write("request/screenshot", "png bytes");
            const fs::path staged = dir / "request/screenshot";
            platform::UniqueFd source(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
            // Returned as an error because ASSERT only works in functions returning void.
            if (!source) return std::unexpected(std::string("no staged file"));
            return move_output_file(data, target.string(), staged, source.get(), sync);
        };
    };
    struct Case {
        const char* name;
        std::function<std::expected<std::string, std::string>(const fs::path& target)> save;
        bool folder_synced;
        std::string failing_prefix;  // its syncs fail
        fs::path folder;             // where the file is saved
        fs::path flushed_in;         // where the image is when it is flushed
        // Follows from the prefix unless a row says otherwise. One row does: its prefix is the
        // request folder, but the file is copied and only the copy is flushed, so the save
        // succeeds. It reads failing_prefix and so must be declared after it.
        bool fails = !failing_prefix.empty();
    };
    std::vector<Case> cases = {
        {"written from bytes",
         [&](const fs::path& target) { return write_output_file(data, target.string(), "png"); },
         true, "", out, out},
        {"moved from the request folder", moved_with(OutputSync::file_and_folder), true, "", out,
         request_real},
        {"a capture moved from the request folder", moved_with(OutputSync::file), false, "", out,
         request_real},
        {"a capture whose flush fails", moved_with(OutputSync::file), false, request_real.string(),
         out, request_real},
        {"written from bytes, its flush failing",
         [&](const fs::path& target) { return write_output_file(data, target.string(), "png"); },
         true, out.string(), out, out},
    };
    if (elsewhere) {
        cases.push_back({"a capture copied to another file system", moved_with(OutputSync::file),
                         false, "", *elsewhere, *elsewhere});
        // The staged file's flush would fail; the copy's does not.
        cases.push_back({"a capture copied to another file system, its staged file unflushable",
                         moved_with(OutputSync::file), false, request_real.string(), *elsewhere,
                         *elsewhere, false});
        cases.push_back({"a capture copied to another file system, the copy's flush failing",
                         moved_with(OutputSync::file), false, elsewhere->string(), *elsewhere,
                         *elsewhere});
        cases.push_back({"a file copied to another file system with its folder",
                         moved_with(OutputSync::file_and_folder), true, "", *elsewhere,
                         *elsewhere});
    }
    // n numbers the targets, so no case meets an existing file, while the counter and saved_in
    // grow only on success. The first five cases use shot-1 to shot-5 but leave the counter at 3,
    // as the last two of them fail.
    int n = 0;
    std::uint64_t counter = 0;
    std::map<fs::path, std::size_t> saved_in;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = c.folder / ("shot-" + std::to_string(++n) + ".png");
        // Opened just before the save and read just after it, so the list holds the syncs of this
        // one save.
        SyncLog log(c.failing_prefix);
        auto saved = c.save(target);
        const std::vector<SyncRecord> syncs = log.taken();
        std::vector<std::string> counter_files, files, folders;
        for (const SyncRecord& r : syncs) {
            if (r.folder)
                folders.push_back(r.path);
            else
                (fs::path(r.path).parent_path() == data_real ? counter_files : files)
                    .push_back(r.path);
        }
        // Has to be an ASSERT, since files[0] is read next.
        ASSERT_EQ(files.size(), 1u) << "the image, once";
        EXPECT_EQ(fs::path(files[0]).parent_path(), c.flushed_in);
        if (c.fails) {
            ASSERT_FALSE(saved.has_value());
            // A failed flush gives the system's text alone, without the path that a refused
            // overwrite puts in front.
            EXPECT_EQ(saved.error(), platform::IoError::from_errno(EIO).text());
            EXPECT_FALSE(fs::exists(target));
            EXPECT_TRUE(folders.empty());
            EXPECT_EQ(dir.read("data/file-counter"), std::to_string(counter))
                << "the number is given back";
            std::size_t entries = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(c.folder)) ++entries;
            EXPECT_EQ(entries, saved_in[c.folder]) << "nothing new in the folder";
            continue;
        }
        ASSERT_TRUE(saved.has_value()) << saved.error();
        ++saved_in[c.folder];
        EXPECT_EQ(counter_files.size(), 1u) << "the counter's temporary file, once";
        // Comparing whole lists also catches a folder synced twice or some other folder synced.
        EXPECT_EQ(folders, c.folder_synced ? std::vector<std::string>{c.folder.string()}
                                           : std::vector<std::string>{});
        EXPECT_EQ(dir.read("data/file-counter"), std::to_string(++counter));
    }
    // Nothing is left in a folder but the files saved there.
    for (const fs::path& folder : {out, elsewhere.value_or(out)}) {
        // Without a second file system the outer loop goes through out twice, which changes
        // nothing.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_TRUE(entry.path().filename().string().starts_with("shot-")) << entry.path();
    }
    if (elsewhere) fs::remove_all(*elsewhere);
}

TEST(OutputFiles, OfTwoWritersOfOneTargetExactlyOneWins) {
    platform::testing::ScopedTempDir dir;
    const std::string target = (dir / "race.png").string();
    std::atomic<int> won{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        // i is copied because the loop changes it while the threads run; the rest is shared by
        // reference and outlives them, as they are joined below.
        writers.emplace_back([&, i] {
            if (write_output_file(dir / "data", target, std::string(1000, char('a' + i)))) ++won;
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(won.load(), 1);
    // The full length shows that the winner's file was not cut short or added to by a loser.
    EXPECT_EQ(dir.read("race.png").size(), 1000u);
}

TEST(OutputPaths, NewPathsAndFolders) {
    platform::testing::ScopedTempDir dir;
    fs::create_directory(dir / "sub");
    const std::string base = fs::canonical(dir.path()).string();
    // The folder has to exist for the path to be resolved, but the file must not. The dots are
    // gone from the result.
    EXPECT_EQ(resolve_new_output_path((dir / "sub/../sub/a.png").string()), base + "/sub/a.png");
    EXPECT_EQ(resolve_output_folder((dir / "sub/.").string()), base + "/sub");
    // The messages repeat the path as it was typed, not its resolved form. An existing folder also
    // counts as something that already exists.
    EXPECT_EQ(resolve_output_folder((dir / "nope").string()).error().message,
              "Output folder " + (dir / "nope").string() + " does not exist.");
    EXPECT_EQ(resolve_new_output_path((dir / "sub").string()).error().message,
              (dir / "sub").string() + " already exists. Choose a new file.");
}

TEST(InputFiles, IdsAndFiles) {
    platform::testing::ScopedTempDir dir;
    dir.write("rec.mp4", "v");
    EXPECT_EQ(resolve_id_or_file((dir / "rec.mp4").string()),
              fs::canonical(dir / "rec.mp4").string());
    // A word that names no file comes back unchanged as an id, whereas /missing is reported as a
    // file that was not found.
    EXPECT_EQ(resolve_id_or_file("1a2b3c"), "1a2b3c");
    EXPECT_EQ(resolve_id_or_file("/missing").error().message, "File /missing was not found.");
    EXPECT_EQ(resolve_id_or_file(dir.path().string()).error().code,
              cli_ipc::CliErrorCode::invalid_arguments);
}

TEST(ResultText, EachCommandPrintsItsLine) {
    namespace ct = command_tree;
    struct Case {
        testing::Args args;
        std::string result;
        std::string printed;
    };
    // The rows fix which member is printed: a string reply comes before the path, a reply that is
    // not a string is passed over, and a path comes before the clipboard line. A missing height
    // prints as null, empty text prints nothing, not even a newline, and monitors prints the whole
    // result indented with its keys sorted.
    const std::vector<Case> cases = {
        {{"select"}, R"({"x":10,"y":20,"width":300,"height":200})", "10,20,300,200\n"},
        {{"select"}, R"({"x":10,"y":20,"width":300})", "10,20,300,null\n"},
        {{"ocr", "a.png"}, R"({"text":""})", ""},
        {{"ocr", "a.png"}, R"({"text":"Hello"})", "Hello\n"},
        {{"ai", "status"}, R"({"reply":"Yes","path":"/p"})", "Yes\n"},
        {{"ai", "status"}, R"({"reply":5,"path":"/p"})", "/p\n"},
        {{"color", "pick"}, R"({"formatted":"#FFFFFF"})", "#FFFFFF\n"},
        {{"upload", "destinations"}, R"({"url":"https://x/y"})", "https://x/y\n"},
        {{"screenshot"}, R"({"path":"/a b/c.png","clipboard":true})", "/a b/c.png\n"},
        {{"screenshot"}, R"({"clipboard":true})", "Copied to clipboard.\n"},
        {{"monitors"},
         R"({"b":[1],"a":"\"q\""})",
         "{\n  \"a\": \"\\\"q\\\"\",\n  \"b\": [\n    1\n  ]\n}\n"},
        {{"monitors"}, "null", "null\n"},
    };
    for (const Case& c : cases) {
        // The command comes from the real parser, so each row's words must form a valid command
        // line. The result text is dereferenced unchecked and must be valid JSON.
        const ct::Cli cli = testing::parse(c.args);
        EXPECT_EQ(result_text(cli.command, *json::parse(c.result)), c.printed) << c.result;
    }
}

}  // namespace
}  // namespace quillex::cli_front
