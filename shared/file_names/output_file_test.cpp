/*
 * Checks naming, counting, replacing and exporting against real files in a temporary folder. Most
 * cases run in a fixture that stages a file, reserves a name for it and then looks at three
 * things: the resulting name, the raw text of the counter file and what became of the staged file.
 * The failure cases matter as much as the successes, since a refused reservation must leave the
 * counter's value as it was and treat the staged file as its flags say. Replacement, error texts
 * and PDF names are tested without the fixture.
 */
#include "shared/file_names/output_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "quillex/platform/files.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace quillex::file_names {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestFolder;
using testing::write_text;

// A fixed time keeps the requests repeatable; none of the templates used here contains a time.
const LocalDateTime kTime{.year = 2026, .month = 3, .day = 7, .hour = 9, .minute = 5, .second = 3};

// The extension is given without its dot, as the tests' "png" and "gz" show.
FileNameRequest request_for(std::string name_template, std::string extension = "png") {
    return FileNameRequest{
        std::move(name_template), "fallback", std::move(extension), "region", 10, 20};
}

// Each test gets its own folder, with outputs and counter data in separate subfolders so that
// listing one never shows the other.
class OutputFileTest : public ::testing::Test {
  protected:
    fs::path data() const { return folder_ / "data"; }
    fs::path out() const { return folder_ / "out"; }
    // Only the output folder is made. The data folder is left out so that a first reservation has
    // to cope without it.
    void SetUp() override { fs::create_directories(out()); }

    // A finished output waiting in the target folder, as save paths stage it.
    StagedFile stage(std::string_view content) {
        // The running number lets one test stage several files without overwriting an earlier one.
        const fs::path path = out() / (".tmpstage" + std::to_string(staged_count_++));
        write_text(path, content);
        ::chmod(path.c_str(), 0600);
        return StagedFile{path, false, std::nullopt};
    }
    // Returns the file's exact text, so stray white space or a sign would show up in a comparison.
    std::string counter() const { return read_text(data() / kFileCounterName); }

    TestFolder folder_;
    int staged_count_ = 0;
};

// A successful case expects the stored value plus one, and a failing one the exact message. The
// two values next to the 64-bit limit differ in kind: ...615 can be parsed but has no successor,
// while ...616 can't be parsed at all.
TEST_F(OutputFileTest, ReadsTheCounterFile) {
    struct Case {
        std::optional<std::string> content;  // none: no file
        std::variant<std::uint64_t, std::string> expected;
    } cases[] = {
        {std::nullopt, std::uint64_t(1)},
        {"0", std::uint64_t(1)},
        {" 41\n", std::uint64_t(42)},
        {"+7", std::uint64_t(8)},
        {"\u3000"
         "9\t",
         std::uint64_t(10)},
        {"18446744073709551614", std::uint64_t(18446744073709551615u)},
        {"-7", "invalid digit found in string"},
        {"7a", "invalid digit found in string"},
        {"+", "invalid digit found in string"},
        {"-", "invalid digit found in string"},
        {"++7", "invalid digit found in string"},
        {"", "cannot parse integer from empty string"},
        {" \n", "cannot parse integer from empty string"},
        {"18446744073709551616", "number too large to fit in target type"},
        {"18446744073709551615", "File counter is exhausted"},
        {"4\xff", "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        // Clearing the folder in each round keeps one case's file from serving the next, above all
        // the case that expects no file.
        fs::remove_all(data());
        if (c.content) write_text(data() / kFileCounterName, *c.content);
        auto next = read_file_counter(data());
        if (std::holds_alternative<std::uint64_t>(c.expected)) {
            ASSERT_TRUE(next) << next.error().text();
            EXPECT_EQ(*next, std::get<std::uint64_t>(c.expected));
        } else {
            ASSERT_FALSE(next) << *next;
            EXPECT_EQ(next.error().text(), std::get<std::string>(c.expected));
        }
    }
}

TEST_F(OutputFileTest, FirstReservationTakesOneAndRewritesTheCounterPlainly) {
    // The preview must not use up the number: the reservation after it still gets 1.
    auto preview = render_name_template(data(), kTime, request_for("shot {counter}"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(*preview, "shot 1.png");
    auto placed = reserve_output_file(data(), stage("image"), out(), kTime,
                                      request_for("shot {counter}"), {});
    ASSERT_TRUE(placed) << placed.error().text();
    EXPECT_EQ(*placed, out() / "shot 1.png");
    EXPECT_EQ(read_text(*placed), "image");
    EXPECT_EQ(counter(), "1");

    // White space around the value is accepted on reading and gone after the next write: " 41\n"
    // becomes "42".
    write_text(data() / kFileCounterName, " 41\n");
    placed = reserve_output_file(data(), stage("second"), out(), kTime,
                                 request_for("shot {counter}"), {});
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->filename(), "shot 42.png");
    EXPECT_EQ(counter(), "42");
}

TEST_F(OutputFileTest, TakenNamesGetANumberAndAreNeverReplaced) {
    // With "shot.png" taken the first reservation gets suffix 1, and the second then finds both
    // names taken and gets suffix 2.
    write_text(out() / "shot.png", "old");
    auto first = reserve_output_file(data(), stage("a"), out(), kTime, request_for("shot"), {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "shot-1.png");
    auto second = reserve_output_file(data(), stage("b"), out(), kTime, request_for("shot"), {});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "shot-2.png");
    EXPECT_EQ(read_text(out() / "shot.png"), "old");
    EXPECT_EQ(read_text(*first), "a");
    EXPECT_EQ(counter(), "2");  // one number per reservation, whatever the name

    // The name has two dots, and the suffix must go before the last one only.
    write_text(out() / "archive.tar.gz", "old");
    auto archive =
        reserve_output_file(data(), stage("c"), out(), kTime, request_for("archive.tar", "gz"), {});
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->filename(), "archive.tar-1.gz");
}

TEST_F(OutputFileTest, UserNameWinsWhenItGivesAStem) {
    // The trailing space and the typed extension are dropped despite its capitals, and the
    // request's own "png" is added.
    auto named =
        reserve_output_file(data(), stage("a"), out(), kTime, request_for("shot"), "My Shot.PNG ");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->filename(), "My Shot.png");
    // Dots and spaces alone leave no stem, so the template's name is used.
    auto unusable =
        reserve_output_file(data(), stage("b"), out(), kTime, request_for("shot"), " ..");
    ASSERT_TRUE(unusable);
    EXPECT_EQ(unusable->filename(), "shot.png");
}

TEST_F(OutputFileTest, OutputGetsOrdinaryFileMode) {
    // The umask belongs to the whole process and decides the expected mode: 0666 without 022 is
    // 0644. It is put back before the first assertion, which could leave the test early.
    const mode_t old_mask = ::umask(022);
    auto placed = reserve_output_file(data(), stage("a"), out(), kTime, request_for("shot"), {});
    ::umask(old_mask);
    ASSERT_TRUE(placed);
    struct stat st {};
    ASSERT_EQ(::stat(placed->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Starts two below the point of exhaustion's refusal: the first reservation gets the highest
// 64-bit number and the second finds no successor.
TEST_F(OutputFileTest, ExhaustedCounterFailsAfterTheLastNumber) {
    write_text(data() / kFileCounterName, "18446744073709551614");
    auto last =
        reserve_output_file(data(), stage("a"), out(), kTime, request_for("n{counter}"), {});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->filename(), "n18446744073709551615.png");
    // Kept in a variable so that its path can still be checked after the reservation has received
    // its copy.
    StagedFile staged = stage("b");
    auto refused = reserve_output_file(data(), staged, out(), kTime, request_for("n{counter}"), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "File counter is exhausted");
    EXPECT_FALSE(fs::exists(staged.path));
    // The refusal comes while reading, before anything is written, so the last number stays
    // stored.
    EXPECT_EQ(counter(), "18446744073709551615");
    EXPECT_FALSE(render_name_template(data(), kTime, request_for("x")));
}

// An unreadable counter must not be reset to a fresh one, because numbers would then repeat. The
// staged file is still deleted, as it has neither a source nor keep.
TEST_F(OutputFileTest, DamagedCounterIsReportedAndLeftAlone) {
    write_text(data() / kFileCounterName, "7a");
    StagedFile staged = stage("a");
    auto refused = reserve_output_file(data(), staged, out(), kTime, request_for("x"), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "invalid digit found in string");
    EXPECT_EQ(counter(), "7a");
    EXPECT_FALSE(fs::exists(staged.path));
    auto preview = render_name_template(data(), kTime, request_for("x"));
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error(), "invalid digit found in string");
}

TEST_F(OutputFileTest, FailedMoveGivesTheNumberBackAndTheStagedFileItsPlace) {
    write_text(data() / kFileCounterName, "5");
    // Moving into a folder that doesn't exist fails with ENOENT, which ends the name search at the
    // first try.
    const fs::path missing = folder_ / "no-such-folder";
    struct Case {
        bool keep;
        bool with_source;
        // The source's folder is gone too: the staged file holds the only copy.
        bool source_gone;
    } cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {false, true, true}};
    for (const auto& c : cases) {
        StagedFile staged = stage("payload");
        const fs::path source = (c.source_gone ? missing : out()) / "source.bin";
        if (c.with_source) staged.source = source;
        staged.keep = c.keep;
        auto failed = reserve_output_file(data(), staged, missing, kTime, request_for("x"), {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, ENOENT);
        // The number 6 was stored before the move and then taken back.
        EXPECT_EQ(counter(), "5");
        // Without keep, the staged path survives only when the way back to the source is blocked
        // too.
        EXPECT_EQ(fs::exists(staged.path), c.keep || c.source_gone);
        if (c.source_gone) {
            // In place, readable as the user's other files are.
            EXPECT_EQ(read_text(staged.path), "payload");
            EXPECT_EQ(unsigned(fs::status(staged.path).permissions() & fs::perms::all),
                      quillex::platform::user_file_mode());
            fs::remove(staged.path);
        } else if (c.with_source) {
            EXPECT_EQ(read_text(source), "payload");
            // Removed so that a later round can't pass on this round's file.
            fs::remove(source);
        }
    }
}

TEST_F(OutputFileTest, AllNumberedNamesTaken) {
    write_text(out() / "full.png", "");
    // Together with "full.png" this fills all 10000 names that a reservation may try.
    for (int i = 1; i <= 9999; ++i) write_text(out() / ("full-" + std::to_string(i) + ".png"), "");
    StagedFile staged = stage("a");
    auto failed = reserve_output_file(data(), staged, out(), kTime, request_for("full"), {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "entity already exists");
    // There was no counter file at first, so 1 was taken and 1 - 1 = 0 was written back.
    EXPECT_EQ(counter(), "0");  // the first number, given back
    EXPECT_FALSE(fs::exists(staged.path));
}

TEST(ReplaceFileAtomic, ReplacesAndReportsTheSystemText) {
    TestFolder folder;
    write_text(folder / "a.tmp", "new");
    write_text(folder / "a.json", "old");
    ASSERT_TRUE(replace_file_atomic(folder / "a.tmp", folder / "a.json"));
    EXPECT_EQ(read_text(folder / "a.json"), "new");
    // A failed replacement must leave the target's content as it was, which the last check
    // confirms.
    auto failed = replace_file_atomic(folder / "missing.tmp", folder / "a.json");
    ASSERT_FALSE(failed);
    // Looks only for the error number, 2 for ENOENT, and not for the wording around it.
    EXPECT_NE(failed.error().find("(os error 2)"), std::string::npos) << failed.error();
    EXPECT_EQ(read_text(folder / "a.json"), "new");
}

// Every round stages a 0600 file. A file already there passes on its own mode, wider or narrower,
// while a new one gets the ordinary mode.
TEST(ReplaceFileAtomic, TheReplacedFileKeepsItsPermissions) {
    struct Case {
        const char* what;
        std::optional<mode_t> old_mode;  // none: no file there yet
    };
    // Asked from the platform rather than written as a number, because the ordinary mode depends
    // on the environment.
    const mode_t fresh = platform::user_file_mode();
    for (const Case& c : {Case{"shared", 0644}, Case{"restricted", 0640}, Case{"private", 0600},
                          Case{"new", std::nullopt}}) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        write_text(folder / "staged", "new");
        // The mode is set explicitly so that the test doesn't depend on how write_text creates
        // files.
        ASSERT_EQ(::chmod((folder / "staged").c_str(), 0600), 0);
        const fs::path target = folder / "report.pdf";
        if (c.old_mode) {
            write_text(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), *c.old_mode), 0);
        }
        ASSERT_TRUE(replace_file_atomic(folder / "staged", target));
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        // Comparing all of 07777 also catches a set-id or sticky bit that shouldn't be there.
        EXPECT_EQ(st.st_mode & 07777, c.old_mode.value_or(fresh));
        EXPECT_EQ(read_text(target), "new");
    }
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(OutputFileTest, ExportsNeverReplaceAndLeaveNothingBehind) {
    const std::string_view data = "exported";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    write_text(out() / "taken.png", "old");
    // Lets one case reach the output folder by a second path, to show that the returned path is
    // the resolved one.
    fs::create_directory_symlink(out(), folder_ / "link");
    struct Case {
        fs::path target;
        std::string error;  // empty: written
        std::string written_as;
    };
    // The refusals cover each stage: no file name at all, a folder that can't be resolved, and a
    // move onto a taken name. Only the last two put a path before the system's text.
    const Case cases[] = {
        {"", std::string(kChooseOutputFileName), ""},
        {"/", std::string(kChooseOutputFileName), ""},
        {out() / "..", std::string(kChooseOutputFileName), ""},
        {folder_ / "missing" / "a.png",
         (folder_ / "missing").string() + ": No such file or directory (os error 2)", ""},
        {out() / "taken.png", (out() / "taken.png").string() + ": File exists (os error 17)", ""},
        {out() / "new.png", "", (out() / "new.png").string()},
        // A folder reached through a link comes back in its own form.
        {folder_ / "link" / "linked.png", "", (out() / "linked.png").string()},
        {out() / "slash.png/", "", (out() / "slash.png").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        auto written = write_export_file_no_replace(c.target, bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(written) << written.error();
            EXPECT_EQ(*written, c.written_as);
            EXPECT_EQ(read_text(*written), data);
        } else {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), c.error);
        }
    }
    EXPECT_EQ(read_text(out() / "taken.png"), "old");
    // An exact listing shows both that the three accepted files exist and that no hidden temporary
    // file remains, not even from the refused write.
    EXPECT_EQ(names_in(out()),
              (std::vector<std::string>{"linked.png", "new.png", "slash.png", "taken.png"}));
}

TEST(MediaErrorText, ATakenTargetAsksForANewFileAndTheRestKeepTheirText) {
    const fs::path target = "/out/clip.mp4";
    // Only a taken target sets the flag and changes the wording; a full disk keeps the system's
    // text.
    EXPECT_EQ(media_error_text(IoError::from_errno(EEXIST), target),
              (PlacementError{"/out/clip.mp4 already exists. Choose a new file.", true}));
    const IoError other = IoError::from_errno(ENOSPC);
    EXPECT_EQ(media_error_text(other, target), (PlacementError{other.text(), false}));
}

TEST_F(OutputFileTest, BareExportNamesGoIntoTheCurrentFolder) {
    const fs::path before = fs::current_path();
    // The current folder is shared by the whole process, so it is put back before any assertion
    // can end the test.
    fs::current_path(out());
    const std::uint8_t byte = 'x';
    auto written = write_export_file_no_replace("bare.bin", std::span(&byte, 1));
    fs::current_path(before);
    ASSERT_TRUE(written) << written.error();
    // The expected path goes through canonical because the function returns the folder in that
    // form.
    EXPECT_EQ(*written, (fs::canonical(out()) / "bare.bin").string());
    EXPECT_EQ(read_text(out() / "bare.bin"), "x");
}

// The dot must be inside the name, so ".pdf" fails while "a.b.Pdf" passes. Trailing separators are
// ignored, but "/tmp/" then names "tmp", which has no extension.
TEST(PdfNames, TheExtensionAfterTheLastDotOfTheNamedFile) {
    struct Case {
        const char* path;
        bool pdf;
    };
    for (const Case c : {Case{"scan.pdf", true},
                         {"/tmp/scan.pdf", true},
                         {"Report.PDF", true},
                         {"a.b.Pdf", true},
                         {"a/b.pdf/", true},
                         {"a/b.PDF//", true},
                         {".pdf", false},
                         {"/tmp/.pdf", false},
                         {"scan.pdf.png", false},
                         {"scan.pdfx", false},
                         {"pdf", false},
                         {"scan.", false},
                         {"..", false},
                         {"/tmp/", false},
                         {"/", false},
                         {"", false}}) {
        EXPECT_EQ(has_pdf_extension(c.path), c.pdf) << c.path;
        // For a given path the two functions are exact opposites, so even an empty path counts as
        // not a PDF.
        EXPECT_EQ(is_not_pdf(fs::path(c.path)), !c.pdf) << c.path;
    }
    // No path at all is a separate case and must not be reported as a wrong file type.
    EXPECT_FALSE(is_not_pdf(std::nullopt));
}

}  // namespace
}  // namespace quillex::file_names
