#include "quillex/platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/linux/files_internal.hpp"
#include "platform/testing/fifo_deadline.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/size_limited_child.hpp"
#include "quillex/platform/unnamed_files.hpp"

namespace quillex::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// `prefix` and then `count` letters or digits.
bool has_form(const std::string& name, std::string_view prefix, std::size_t count) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + count) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(IoErrorTest, TextShowsTheSystemMessageAndCode) {
    EXPECT_EQ(IoError::from_errno(ENOENT).text(), "No such file or directory (os error 2)");
    EXPECT_EQ(IoError::from_errno(EEXIST).code, EEXIST);
    EXPECT_EQ(IoError::custom("unknown path").text(), "unknown path");
    EXPECT_EQ(IoError::custom("too many", EEXIST).text(), "too many (os error 17)");
}

TEST(WriteFileAtomicTest, WritesAndReplacesLeavingOnlyTheTarget) {
    for (std::string_view temp_name : {std::string_view{}, std::string_view{"settings.tmp"}}) {
        SCOPED_TRACE(std::string(temp_name));
        ScopedTempDir dir;
        const fs::path target = dir / "settings.json";
        ASSERT_TRUE(write_file_atomic(target, "first", temp_name));
        EXPECT_EQ(dir.read("settings.json"), "first");
        ASSERT_TRUE(write_file_atomic(target, std::string(100000, 'x'), temp_name));
        EXPECT_EQ(dir.read("settings.json"), std::string(100000, 'x'));
        ASSERT_TRUE(write_file_atomic(target, "", temp_name));
        EXPECT_EQ(dir.read("settings.json"), "");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"settings.json"});
    }
}

TEST(WriteFileAtomicTest, ReusesAStaleFixedTemporaryFile) {
    ScopedTempDir dir;
    dir.write("settings.tmp", "left over from a crash, longer than the new content");
    ASSERT_TRUE(write_file_atomic(dir / "settings.json", "new", "settings.tmp"));
    EXPECT_EQ(dir.read("settings.json"), "new");
    EXPECT_FALSE(fs::exists(dir / "settings.tmp"));
}

// The fixed names sit in the app's own folder and their writers hold locks
// (the recording state's, for the audio choice): something other than a
// file there is refused at once and the target keeps its content.
TEST(WriteFileAtomicTest, AFifoAtTheFixedTemporaryNameIsRefusedWithoutWaiting) {
    ScopedTempDir dir;
    dir.write("recording-audio.json", "old");
    const fs::path fifo = dir / "recording-audio.tmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto written = testing::call_refusing_fifo(fifo, [&] {
        return write_file_atomic(dir / "recording-audio.json", "new", "recording-audio.tmp");
    });
    ASSERT_TRUE(written.has_value()) << "the write waited on the FIFO";
    EXPECT_FALSE(*written);
    EXPECT_EQ(dir.read("recording-audio.json"), "old");
}

TEST(WriteFileAtomicTest, NewFilesArePrivateAndRewrittenFilesKeepTheirMode) {
    ScopedTempDir dir;
    ASSERT_TRUE(write_file_atomic(dir / "new.json", "a"));
    EXPECT_EQ(mode_of(dir / "new.json"), 0600u);

    dir.write("shared.json", "old");
    ASSERT_EQ(::chmod((dir / "shared.json").c_str(), 0644), 0);
    ASSERT_TRUE(write_file_atomic(dir / "shared.json", "b", "shared.tmp"));
    EXPECT_EQ(mode_of(dir / "shared.json"), 0644u);
}

// A file in a user folder gets 0666 less the umask, whatever the umask.
TEST(WriteFileAtomicTest, UserFilesTakeTheUsualModeUnderTheUmask) {
    const mode_t saved = ::umask(0);
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        ScopedTempDir dir;
        EXPECT_EQ(user_file_mode(), 0666u & ~mask);
        const std::string_view parts[] = {"png"};
        ASSERT_TRUE(write_file_atomic(dir / "shot.png", parts,
                                      AtomicWrite{.replace = false, .user_file = true}));
        EXPECT_EQ(mode_of(dir / "shot.png"), 0666u & ~mask);
        // A state file stays private.
        ASSERT_TRUE(write_file_atomic(dir / "state.json", "{}"));
        EXPECT_EQ(mode_of(dir / "state.json"), 0600u);
        // A temporary file that becomes the user's has their mode from the start.
        auto output = create_output_temp_file(dir.path(), ".quillex-export-", ".gif");
        ASSERT_TRUE(output) << output.error().text();
        UniqueFd owner(output->fd);
        const std::string name = output->path.filename().string();
        EXPECT_TRUE(name.starts_with(".quillex-export-") && name.ends_with(".gif")) << name;
        EXPECT_EQ(mode_of(output->path), 0666u & ~mask);
    }
    ::umask(saved);
}

TEST(WriteFileAtomicTest, FailureKeepsTheOldContentAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        std::string target;
        std::string temp_name;
        int code;
    };
    const Case cases[] = {
        {"target is a folder", "folder", "", EISDIR},
        {"target is a folder, fixed temp", "folder", "folder.tmp", EISDIR},
        {"folder of the target is missing", "missing/state.json", "", ENOENT},
        {"fixed temp name is a folder", "state.json", "busy", EISDIR},
        {"fixed temp name is a link", "state.json", "link.tmp", ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir dir;
        dir.write("state.json", "old");
        dir.write("folder/inside", "kept");
        dir.write("busy/inside", "kept");
        dir.write("elsewhere", "not to be written through a link");
        fs::create_symlink(dir / "elsewhere", dir / "link.tmp");
        const auto before = names_in(dir.path());

        auto written = write_file_atomic(dir / c.target, "new", c.temp_name);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, c.code) << written.error().text();
        EXPECT_EQ(dir.read("state.json"), "old");
        EXPECT_EQ(dir.read("folder/inside"), "kept");
        EXPECT_EQ(dir.read("elsewhere"), "not to be written through a link");
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_EQ(names_in(dir / "folder"), std::set<std::string>{"inside"});
    }
}

// The general form: parts in order, a prefix for the drawn temporary name,
// and a move that never replaces, whose failure is told apart from a write's.
TEST(WriteFileAtomicTest, PartsArriveInOrderUnderTheNameAndNeverReplaceWhenAsked) {
    ScopedTempDir dir;
    const std::string_view parts[] = {"head:", "", std::string_view("body\0end", 8)};
    ASSERT_TRUE(write_file_atomic(dir / "a.capture", parts,
                                  AtomicWrite{.temp_prefix = "pending-", .replace = false}));
    EXPECT_EQ(dir.read("a.capture"), std::string("head:body\0end", 13));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.capture"});

    const std::string_view other[] = {"other"};
    auto refused = write_file_atomic(dir / "a.capture", other, AtomicWrite{.replace = false});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, AtomicStep::move);
    EXPECT_EQ(refused.error().error.code, EEXIST);
    EXPECT_EQ(dir.read("a.capture"), std::string("head:body\0end", 13));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.capture"});

    ASSERT_TRUE(write_file_atomic(dir / "a.capture", other, AtomicWrite{}));
    EXPECT_EQ(dir.read("a.capture"), "other");

    auto missing = write_file_atomic(dir / "missing/b.json", other, AtomicWrite{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, AtomicStep::create);
    EXPECT_EQ(missing.error().error.code, ENOENT);
}

TEST(WriteFileAtomicTest, AKeptFileIsTheTargetStillOpenAndAFailedMoveKeepsNothing) {
    ScopedTempDir dir;
    const std::string_view parts[] = {"answer"};
    UniqueFd kept;
    ASSERT_TRUE(
        write_file_atomic(dir / "response.json", parts,
                          AtomicWrite{.replace = false, .durable = false, .keep_open = &kept}));
    ASSERT_TRUE(kept);
    struct stat target {};
    struct stat open_file {};
    ASSERT_EQ(::stat((dir / "response.json").c_str(), &target), 0);
    ASSERT_EQ(::fstat(kept.get(), &open_file), 0);
    EXPECT_EQ(open_file.st_ino, target.st_ino);
    EXPECT_EQ(open_file.st_size, 6);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"response.json"});

    UniqueFd refused_fd;
    const std::string_view other[] = {"other"};
    auto refused = write_file_atomic(dir / "response.json", other,
                                     AtomicWrite{.replace = false, .keep_open = &refused_fd});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused_fd);
    EXPECT_EQ(dir.read("response.json"), "answer");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"response.json"});
}

// Both moves that refuse to replace: the system call and the link fallback.
TEST(RenameNoReplaceTest, MovesOnlyOntoAFreeName) {
    using Move = IoResult<void> (*)(const fs::path&, const fs::path&);
    const std::pair<const char*, Move> moves[] = {
        {"renameat2", [](const fs::path& a, const fs::path& b) { return rename_no_replace(a, b); }},
        {"renameat2 without sync",
         [](const fs::path& a, const fs::path& b) { return rename_no_replace(a, b, false); }},
        {"link fallback", &detail::rename_by_link}};
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        ScopedTempDir dir;
        dir.write("staged", "staged content");
        ASSERT_TRUE(move(dir / "staged", dir / "out.png"));
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.png"});
        EXPECT_EQ(dir.read("out.png"), "staged content");

        dir.write("second", "second content");
        auto refused = move(dir / "second", dir / "out.png");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, EEXIST);
        EXPECT_EQ(dir.read("out.png"), "staged content");
        EXPECT_EQ(dir.read("second"), "second content");

        auto missing = move(dir / "gone", dir / "other.png");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().code, ENOENT);
        EXPECT_FALSE(fs::exists(dir / "other.png"));
    }
}

TEST(ReplaceFileTest, ReplacesTheTargetAndReportsAMissingSource) {
    ScopedTempDir dir;
    dir.write("a.tmp", "new");
    dir.write("a.json", "old");
    ASSERT_TRUE(replace_file(dir / "a.tmp", dir / "a.json"));
    EXPECT_EQ(dir.read("a.json"), "new");
    EXPECT_FALSE(fs::exists(dir / "a.tmp"));

    auto missing = replace_file(dir / "a.tmp", dir / "a.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(dir.read("a.json"), "new");
}

// A writer locks its temporary just after making it, so only a file left
// unchanged for the whole minimum age counts as stale; the age runs from
// its last change.
TEST(StaleStateTempsTest, AFileGoesOnlyOnceUnchangedForTheMinimumAge) {
    ScopedTempDir dir;
    const fs::path temp = dir.write(".tmpAbC123.quillex", "42");
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    const std::chrono::seconds age(60);
    EXPECT_EQ(remove_stale_state_temps(dir.path(), changed + age - std::chrono::seconds(1), age),
              0u);
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_EQ(remove_stale_state_temps(dir.path(), changed + age, age), 1u);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(remove_stale_state_temps(dir / "missing", changed + age, age), 0u);
}

TEST(CreateTempFileTest, NamesHaveTheFormAndFilesAreNewAndPrivate) {
    ScopedTempDir dir;
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        auto temp = create_temp_file(dir.path());
        ASSERT_TRUE(temp) << temp.error().text();
        UniqueFd owner(temp->fd);
        const std::string name = temp->path.filename().string();
        EXPECT_TRUE(has_form(name, ".tmp", 6)) << name;
        EXPECT_EQ(temp->path.parent_path(), dir.path());
        EXPECT_EQ(mode_of(temp->path), 0600u);
        EXPECT_NE(::fcntl(temp->fd, F_GETFD) & FD_CLOEXEC, 0);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 200u);

    auto custom = create_temp_file(dir.path(), ".quillex-export-");
    ASSERT_TRUE(custom);
    ::close(custom->fd);
    EXPECT_TRUE(has_form(custom->path.filename().string(), ".quillex-export-", 6)) << custom->path;

    auto missing = create_temp_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

// The folder shows nothing of the file until it is linked; the link never
// replaces a file, and a file never linked goes with its descriptor.
TEST(UnnamedFileTest, HasNoNameUntilLinkedAndNeverReplacesAFile) {
    ScopedTempDir dir;
    dir.write("taken.pdf", "mine");
    const auto names = [&] {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            out.insert(entry.path().filename().string());
        return out;
    };
    for (const bool linked : {false, true}) {
        auto file = create_unnamed_file(dir.path(), ".quillex-");
        ASSERT_TRUE(file) << file.error().text();
        UniqueFd owner(file->fd);
        EXPECT_TRUE(file->path.empty()) << "this file system makes unnamed files";
        ASSERT_TRUE(write_all(file->fd, std::string_view("whole")));
        EXPECT_EQ(names(), (std::set<std::string>{"taken.pdf"}));
        EXPECT_NE(::fcntl(file->fd, F_GETFD) & FD_CLOEXEC, 0);

        auto refused = link_unnamed_file(*file, dir / "taken.pdf");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, EEXIST);
        EXPECT_EQ(dir.read("taken.pdf"), "mine");
        if (!linked) continue;
        auto placed = link_unnamed_file(*file, dir / "new.pdf");
        ASSERT_TRUE(placed) << placed.error().text();
        EXPECT_EQ(dir.read("new.pdf"), "whole");
        EXPECT_EQ(mode_of(dir / "new.pdf"), 0600u);
    }
    EXPECT_EQ(names(), (std::set<std::string>{"new.pdf", "taken.pdf"}));

    auto missing = create_unnamed_file(dir / "missing", ".quillex-");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(WriteTempFileTest, HoldsTheBytesUnderAHiddenNameOrLeavesNothing) {
    ScopedTempDir dir;
    const std::vector<std::uint8_t> bytes = {1, 2, 0, 255};
    auto written = write_temp_file(dir.path(), ".quillex-export-", bytes);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_TRUE(has_form(written->filename().string(), ".quillex-export-", 6)) << *written;
    EXPECT_EQ(mode_of(*written), 0600u);
    auto back = read_file(*written);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::string("\x01\x02\x00\xff", 4));

    auto missing = write_temp_file(dir / "missing", ".quillex-export-", bytes);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(CreateTempFileTest, DrawsAgainOnAClash) {
    ScopedTempDir dir;
    dir.write(".tmpAAAAAA", "taken");
    dir.write(".tmpBBBBBB", "taken");
    const char* draws[] = {"AAAAAA", "BBBBBB", "AAAAAA", "CCCCCC"};
    int next = 0;
    auto temp = detail::create_temp_file_with(
        dir.path(), ".tmp", [&] { return std::string(draws[next++]); }, [] {});
    ASSERT_TRUE(temp) << temp.error().text();
    ::close(temp->fd);
    EXPECT_EQ(temp->path.filename(), ".tmpCCCCCC");
    EXPECT_EQ(dir.read(".tmpAAAAAA"), "taken");
}

TEST(CreateTempFileTest, ReseedsBeforeTheFourthNameAndGivesUpAfterAllNames) {
    ScopedTempDir dir;
    dir.write(".tmpSAMESA", "taken");
    std::uint32_t draws = 0;
    std::vector<std::uint32_t> reseeded_after;
    auto temp = detail::create_temp_file_with(
        dir.path(), ".tmp",
        [&] {
            ++draws;
            return std::string("SAMESA");
        },
        [&] { reseeded_after.push_back(draws); });
    ASSERT_FALSE(temp);
    EXPECT_EQ(temp.error().code, EEXIST);
    EXPECT_TRUE(temp.error().text().starts_with("too many temporary files exist"))
        << temp.error().text();
    EXPECT_EQ(draws, 65536u);
    EXPECT_EQ(reseeded_after, std::vector<std::uint32_t>{3});
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{".tmpSAMESA"});
}

TEST(ReadFileTest, ReadsRegularFilesWithinTheLimitOnly) {
    ScopedTempDir dir;
    dir.write("small", "12345");
    dir.write("folder/x", "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    auto whole = read_file(dir / "small");
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, "12345");
    auto exact = read_file(dir / "small", 5);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, "12345");

    struct Case {
        const char* name;
        std::uint64_t limit;
        int code;
    };
    const Case failures[] = {
        {"small", 4, EFBIG}, {"folder", 100, EISDIR}, {"missing", 100, ENOENT}, {"fifo", 100, 0}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        auto read = read_file(dir / c.name, c.limit);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, c.code) << read.error().text();
    }
}

// A copy holds every byte under its mode; an existing target, a link, a
// folder or a FIFO is refused at once; a write that stops part-way says why
// in the system's words and leaves no target behind.
TEST(CopyToNewFileTest, CopiesWholeOrLeavesNothingWithTheSystemsError) {
    ScopedTempDir dir;
    std::string bytes;
    for (int i = 0; i < 3 * 65536 + 7; ++i) bytes.push_back(static_cast<char>(i * 131 % 251));
    const fs::path source = dir.write("source", bytes);
    ASSERT_TRUE(copy_to_new_file(source, dir / "copy", 0640));
    EXPECT_EQ(dir.read("copy"), bytes);
    EXPECT_EQ(mode_of(dir / "copy") & ~0640u, 0u);

    fs::create_symlink(source, dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        const char *from, *to;
        int code;
    };
    for (const Case& c :
         {Case{"source", "copy", EEXIST}, Case{"link", "new", ELOOP}, Case{"folder", "new", EISDIR},
          Case{"fifo", "new", 0}, Case{"missing", "new", ENOENT}}) {
        SCOPED_TRACE(c.from);
        auto copied = copy_to_new_file(dir / c.from, dir / c.to);
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().code, c.code) << copied.error().text();
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(dir.read("copy"), bytes) << "an existing target is left as it was";

    const std::string stopped = testing::in_size_limited_child(10'000, [&] {
        auto copied = copy_to_new_file(source, dir / "short");
        return copied ? std::string("copied") : copied.error().text();
    });
    EXPECT_EQ(stopped, IoError::from_errno(EFBIG).text());
    EXPECT_FALSE(fs::exists(dir / "short"));
}

// A descriptor is read to its end, whatever its size, within the limit.
TEST(ReadAllTest, ReadsToTheEndAndRefusesMoreThanTheLimit) {
    struct Case {
        std::string input;
        std::uint64_t limit;
        bool fits;
    };
    const Case cases[] = {
        {"", 0, true},
        {"hello", 5, true},
        {"hello", 4, false},
        {std::string(200000, 'x'), 200000, true},
        {std::string(200000, 'x'), 199999, false},
        {"all", UINT64_MAX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        ScopedTempDir dir;
        dir.write("input", c.input);
        UniqueFd fd(::open((dir / "input").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        auto read = read_all(fd.get(), c.limit);
        if (c.fits) {
            ASSERT_TRUE(read) << read.error().text();
            EXPECT_EQ(*read, c.input);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, EFBIG);
        }
    }
}

// Bytes go out in pieces; every size around a piece's edge arrives whole
// and in order.
TEST(WriteAllTest, EveryByteArrivesInOrderWhateverTheSize) {
    const std::size_t sizes[] = {
        0, 1, kWritePiece - 1, kWritePiece, kWritePiece + 1, 3 * kWritePiece + 123};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 131 + i / 4093);
        ScopedTempDir dir;
        UniqueFd fd(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        ASSERT_TRUE(write_all(fd.get(), bytes));
        fd = UniqueFd();
        EXPECT_EQ(dir.read("out"), bytes);
    }
}

TEST(NoFollowTest, LinksAreRefusedAndNotCountedAsFilesOrFolders) {
    ScopedTempDir dir;
    dir.write("file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "file-link");
    fs::create_symlink(dir / "folder", dir / "folder-link");

    auto opened = open_no_follow(dir / "file", O_RDONLY);
    ASSERT_TRUE(opened);
    UniqueFd owner(*opened);
    EXPECT_NE(::fcntl(owner.get(), F_GETFD) & FD_CLOEXEC, 0);
    auto refused = open_no_follow(dir / "file-link", O_RDONLY);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ELOOP);

    struct Case {
        const char* name;
        bool file;
        bool folder;
    };
    const Case cases[] = {{"file", true, false},
                          {"folder", false, true},
                          {"file-link", false, false},
                          {"folder-link", false, false},
                          {"missing", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_regular_file_no_link(dir / c.name), c.file);
        EXPECT_EQ(is_directory_no_link(dir / c.name), c.folder);
    }
}

TEST(CreateFoldersTest, CreatesMissingParentsWithTheMode) {
    ScopedTempDir dir;
    ASSERT_TRUE(create_folders(dir / "a/b/c/", 0700));
    EXPECT_TRUE(is_directory_no_link(dir / "a/b/c"));
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "a/b/c"), 0700u);
    EXPECT_TRUE(create_folders(dir / "a/b/c", 0700)) << "an existing folder is no error";

    dir.write("a/file", "x");
    auto blocked = create_folders(dir / "a/file/d");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, ENOTDIR);
    // A file where the folder itself should be is no folder either.
    auto file_there = create_folders(dir / "a/file");
    ASSERT_FALSE(file_there);
    EXPECT_EQ(file_there.error().code, ENOTDIR);
    EXPECT_FALSE(create_folders(""));
}

TEST(FileLockTest, ExcludesOtherHoldersUntilReleased) {
    ScopedTempDir dir;
    const fs::path path = dir / "file-counter.lock";
    auto first = FileLock::acquire(path);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(first->held());
    EXPECT_TRUE(fs::exists(path));

    auto second = FileLock::try_acquire(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EWOULDBLOCK);

    // A moved lock stays held by its new owner.
    FileLock moved = std::move(*first);
    EXPECT_FALSE(first->held());
    EXPECT_FALSE(FileLock::try_acquire(path));

    moved.release();
    EXPECT_FALSE(moved.held());
    auto third = FileLock::try_acquire(path);
    ASSERT_TRUE(third) << third.error().text();
}

}  // namespace
}  // namespace quillex::platform
