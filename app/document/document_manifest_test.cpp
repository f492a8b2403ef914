/*
 * Pins down the rules for a document's manifest: what the checker refuses and with which exact
 * message, how the file is written and read back, and how paths inside a document folder are
 * resolved. The tests start from a small valid manifest or from raw text on disk, change one
 * thing, and compare the error kind together with its wording. Folders on disk are named after the
 * shared id, because the loader compares that name with the id stored inside. Temporary
 * directories keep the tests apart from each other.
 */
#include "app/document/document_manifest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <optional>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document {
namespace {

namespace fs = std::filesystem;
using Kind = DocumentError::Kind;

// Exactly 32 lowercase hex characters, the form the id rule demands, so it serves both as a
// manifest id and as a folder name.
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

// Gives a page small enough to pass the size limits, so a test that alters one field is refused
// for that field alone.
PageEntry page(std::string file, std::uint32_t section = 0, bool continues = false,
               std::uint32_t width = 100) {
    PageEntry p;
    p.file = std::move(file);
    p.width = width;
    p.height = 50;
    p.section = section;
    p.continues = continues;
    return p;
}

// The valid baseline. Its second page continues the first in the same section and at the same
// width, which lets a case break the continuation rule by changing a single field.
DocumentManifest two_pages() {
    DocumentManifest m;
    m.id = std::string(kId);
    m.created_at = "2025-01-31T09:30:05.120Z";
    m.sections = {Section{}};
    m.pages = {page("p0001.png"), page("p0002.png", 0, true)};
    return m;
}

TEST(DocumentManifest, ContractRulesAndTheirMessages) {
    struct Case {
        std::string name;
        std::function<void(DocumentManifest&)> change;
        Kind kind;
        std::string message;
    };
    // Several cases sit just past a limit: 8193 bytes of title against 8192, and a height of 16384
    // against 16383. At 100 px wide that page has only 1,638,400 pixels, so the height alone
    // refuses it. "wrong section" also breaks the continuation rule, since page 1 continues page
    // 0; its expected message therefore fixes that the section check comes first.
    const std::vector<Case> cases = {
        {"version 2", [](auto& m) { m.version = 2; }, Kind::BadVersion,
         "Unsupported document manifest version."},
        {"uppercase id", [](auto& m) { m.id = "0123456789ABCDEF0123456789ABCDEF"; }, Kind::Invalid,
         "Document id must be 32 lowercase hex characters."},
        {"no zone", [](auto& m) { m.created_at = "2025-01-31T09:30:05"; }, Kind::Invalid,
         "'2025-01-31T09:30:05' is not an RFC 3339 date-time."},
        {"long title", [](auto& m) { m.title = std::string(8193, 'a'); }, Kind::Invalid,
         "title must be at most 8192 bytes."},
        {"pages without sections", [](auto& m) { m.sections.clear(); }, Kind::Invalid,
         "A document with pages needs sections, and one without pages has none."},
        {"empty section at the end",
         [](auto& m) { m.sections.push_back(Section{.first_page = 2}); }, Kind::Invalid,
         "Sections must start at page 0 and each hold at least one page."},
        {"thumbnail as page", [](auto& m) { m.pages[1].file = "p0002.thumb.png"; }, Kind::Invalid,
         "Page images must be .png files that are not thumbnails."},
        {"same file twice", [](auto& m) { m.pages[1].file = "p0001.png"; }, Kind::Invalid,
         "Document files must be unique."},
        {"too tall", [](auto& m) { m.pages[0].height = 16384; }, Kind::TooLarge,
         "A page is at most 16383 px tall, 32768 px wide and 64000000 pixels."},
        {"dpi 0", [](auto& m) { m.pages[0].dpi = 0.0; }, Kind::Invalid,
         "Page DPI must be positive and at most 2400."},
        {"wrong section", [](auto& m) { m.pages[1].section = 1; }, Kind::Invalid,
         "Page 1 must belong to section 0."},
        {"continues another width", [](auto& m) { m.pages[1].width = 99; }, Kind::Invalid,
         "A continuing slice must follow a page of the same section and width."},
        {"first page continues", [](auto& m) { m.pages[0].continues = true; }, Kind::Invalid,
         "A continuing slice must follow a page of the same section and width."},
        {"too many pages",
         [](auto& m) {
             // The 2001 entries have distinct names and valid sizes, so only the count, one above
             // 2000, can be the reason for refusal.
             m.pages.clear();
             for (int i = 1; i <= 2001; ++i) m.pages.push_back(page(fmt::format("p{:04}.png", i)));
         },
         Kind::TooLarge, "A document holds at most 2000 pages."},
    };
    // If the baseline itself were refused, the cases below could fail for a reason unrelated to
    // their change, so this stops the test first.
    ASSERT_TRUE(check_document_manifest(two_pages()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manifest for each case keeps one change from leaking into the next.
        DocumentManifest m = two_pages();
        c.change(m);
        auto checked = check_document_manifest(m);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().kind, c.kind);
        EXPECT_EQ(checked.error().message, c.message);
    }
}

TEST(DocumentManifest, TimestampsAndFileReferences) {
    // The check looks at the shape and not at the calendar: month 13, day 45 and hour 99 pass
    // because the digits stand in the right places. Lowercase 't' and 'z' and a numeric offset are
    // accepted too.
    for (std::string_view ok :
         {"2025-01-31T09:30:05.120Z", "2025-01-31t09:30:05z", "2025-13-45T99:99:99+01:00"})
        EXPECT_TRUE(check_rfc3339_timestamp(ok)) << ok;
    // In turn: a space instead of 'T', a fraction dot with no digits after it, no zone, and no
    // text.
    for (std::string_view bad :
         {"2025-01-31 09:30:05Z", "2025-01-31T09:30:05.Z", "2025-01-31T09:30:05", ""})
        EXPECT_FALSE(check_rfc3339_timestamp(bad)) << bad;

    struct Ref {
        std::string text;
        std::string message;  // empty: accepted
    };
    // The shared tail of the character rule's message; the cases put the refused reference in
    // front of it.
    const std::string chars = "' must use lowercase letters, digits, '.', '_' and '-'.";
    // The length limit is inclusive, so 128 passes and 129 fails. A leading slash, a doubled slash
    // and a trailing dot get the character message although '/' and '.' may appear elsewhere. A
    // device name counts with its extension and in any folder, as "con.png" and "dir/com1.txt"
    // show, but only as a whole stem: "console.png" passes, and so does "com0.png".
    for (const Ref& r : std::vector<Ref>{
             {"a/b.png", ""},
             {"com0.png", ""},
             {"console.png", ""},
             {std::string(128, 'a'), ""},
             {std::string(129, 'a'), "File reference must be 1 to 128 bytes long."},
             {"x..y", "File reference must not contain '..'."},
             {"/a.png", "File reference '/a.png" + chars},
             {"a//b.png", "File reference 'a//b.png" + chars},
             {"A.png", "File reference 'A.png" + chars},
             {"a.png.", "File reference 'a.png." + chars},
             {"a b.png", "File reference 'a b.png" + chars},
             {"con.png", "File reference 'con.png' uses a reserved device name."},
             {"dir/com1.txt", "File reference 'dir/com1.txt' uses a reserved device name."},
         }) {
        auto checked = check_file_reference(r.text);
        if (r.message.empty()) {
            EXPECT_TRUE(checked) << r.text;
        } else {
            ASSERT_FALSE(checked) << r.text;
            EXPECT_EQ(checked.error().message, r.message);
        }
    }
}

TEST(DocumentManifest, WrittenAndReadBack) {
    platform::testing::ScopedTempDir dir;
    const fs::path folder = dir / std::string(kId);
    // The writer does not create the document folder; without this line the write fails with
    // NotFound, as the "no folder" case further down shows.
    fs::create_directory(folder);
    DocumentManifest m = two_pages();
    m.title = "Report";
    // A whole number held in a double, chosen so the text shows whether it is written as 96 or as
    // 96.0.
    m.pages[0].dpi = 96.0;
    ASSERT_TRUE(write_document_manifest(folder, m));
    // Absent optionals are written as null; a whole dpi has no fraction.
    const std::string text = dir.read(std::string(kId) + "/manifest.json");
    EXPECT_NE(text.find(R"("url":null,"app":null)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("dpi":96,)"), std::string::npos) << text;
    auto loaded = load_document_manifest(dir.path(), kId);
    ASSERT_TRUE(loaded) << loaded.error().message;
    // Comparing whole manifests means a field lost or altered on the way to disk and back fails
    // here.
    EXPECT_EQ(*loaded, m);
    // Nothing but the manifest is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A refused manifest leaves the written one as it was.
    DocumentManifest bad = m;
    bad.version = 2;
    // The manifest is checked before the existing file is replaced, so the comparison below can
    // ask for identical bytes.
    EXPECT_FALSE(write_document_manifest(folder, bad));
    EXPECT_EQ(dir.read(std::string(kId) + "/manifest.json"), text);
}

// A failure to make or fill the temporary file names it after the system's
// text; a failed move into place gives the system's text alone. Each leaves
// no temporary file, and a manifest already there as it was.
TEST(DocumentManifest, FailedWritesNameTheTemporaryFile) {
    struct Case {
        std::string name;
        // Breaks the folder; gives the manifest left in it ("" none).
        std::function<std::string(const fs::path&)> prepare;
        // The largest file the write may make, as on a disk that fills up.
        std::optional<rlim_t> size_limit;
        Kind kind;
        std::string os_text;
        bool names_temp;
    };
    // The expected texts carry Linux error numbers: 2 for a missing folder, 27 for a file over the
    // size limit, 21 for a rename onto a directory.
    const Case cases[] = {
        {"no folder",
         [](const fs::path& f) {
             // Removing works because the folder was only just created and is still empty.
             fs::remove(f);
             return std::string();
         },
         std::nullopt, Kind::NotFound, "No such file or directory (os error 2)", true},
        {"a full disk",
         [](const fs::path& f) {
             // Written while no limit is in force, so there is a complete manifest that the
             // failing write must leave alone.
             EXPECT_TRUE(write_document_manifest(f, two_pages()));
             return platform::read_file(f / "manifest.json", 1 << 20).value_or("");
         },
         16, Kind::Io, "File too large (os error 27)", true},
        {"a folder in the manifest's place",
         [](const fs::path& f) {
             // A directory already holds the final name, so the temporary file can be filled but
             // not moved into place. The empty result means there are no earlier bytes to compare.
             fs::create_directories(f / "manifest.json" / "kept");
             return std::string();
         },
         std::nullopt, Kind::Io, "Is a directory (os error 21)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::ScopedTempDir dir;
        const fs::path folder = dir / std::string(kId);
        fs::create_directory(folder);
        const std::string before = c.prepare(folder);
        DocResult<void> written;
        if (c.size_limit) {
            struct rlimit saved {};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            // Passing the file size limit raises SIGXFSZ, whose default action ends the process.
            // With the signal ignored, the write returns EFBIG instead and the test can look at
            // the error.
            const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = saved;
            // Only the soft limit drops. The hard limit keeps its saved value, so the process may
            // raise the soft one again afterwards.
            small.rlim_cur = *c.size_limit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            written = write_document_manifest(folder, two_pages());
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::signal(SIGXFSZ, old_handler);
        } else {
            written = write_document_manifest(folder, two_pages());
        }
        // Asserted only after the limit and the signal handler are back in place, since a failing
        // ASSERT leaves the function at once and would otherwise leave later tests under the
        // 16-byte limit.
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, c.kind);
        const std::string& message = written.error().message;
        if (!c.names_temp) {
            EXPECT_EQ(message, c.os_text);
        } else {
            // "... at path "<folder>/.manifest-XXXXXX.tmp"", six letters or digits drawn
            const std::string head = c.os_text + " at path \"" + (folder / ".manifest-").string();
            ASSERT_TRUE(message.starts_with(head)) << message;
            const std::string rest = message.substr(head.size());
            // Six drawn characters plus the five of .tmp" make 11. This has to hold before the
            // next step walks six characters from the start.
            ASSERT_EQ(rest.size(), 6 + std::string_view(".tmp\"").size()) << message;
            // Taken as unsigned char because isalnum is undefined for negative values other than
            // EOF.
            EXPECT_TRUE(std::all_of(rest.begin(), rest.begin() + 6, [](unsigned char ch) {
                return std::isalnum(ch) != 0;
            })) << message;
            EXPECT_EQ(rest.substr(6), ".tmp\"");
        }
        // The "no folder" case ends here, since iterating a directory that does not exist would
        // throw.
        if (!fs::exists(folder)) continue;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"manifest.json"}) << "no temporary file";
        if (!before.empty()) EXPECT_EQ(dir.read(std::string(kId) + "/manifest.json"), before);
    }
}

TEST(DocumentManifest, ReaderRefusals) {
    platform::testing::ScopedTempDir dir;
    const std::string id(kId);
    struct Case {
        std::string body;
        Kind kind;
        std::string message_start;
    };
    // The order of the cases shows the version being judged first: a body with no version, or with
    // version 2, gives BadVersion although other fields are missing as well. Only version 1 gets
    // as far as the missing field, and only a complete body as far as the comparison of ids.
    for (const Case& c : std::vector<Case>{
             {"not json", Kind::Malformed, "Document manifest: "},
             {R"({"id":"x"})", Kind::BadVersion, "Document manifest has no numeric version."},
             {R"({"version":2})", Kind::BadVersion,
              "Document manifest version 2 is not supported."},
             {R"({"version":1,"id":")" + id + R"("})", Kind::Malformed,
              "Document manifest: missing field"},
             {R"({"version":1,"id":"ffffffffffffffffffffffffffffffff","source":"scroll",)"
              R"("createdAt":"2025-01-31T09:30:05Z","sections":[],"pages":[]})",
              Kind::Invalid, "The manifest id differs from its directory."},
         }) {
        SCOPED_TRACE(c.body);
        dir.write(id + "/manifest.json", c.body);
        auto loaded = load_document_manifest(dir.path(), id);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, c.kind);
        // Only the start is compared, because some messages go on with the parser's own detail.
        EXPECT_TRUE(loaded.error().message.starts_with(c.message_start)) << loaded.error().message;
    }
    auto missing = load_document_manifest(dir.path(), "ffffffffffffffffffffffffffffffff");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::NotFound);
}

TEST(DocumentManifest, PathsNeverPassThroughALink) {
    platform::testing::ScopedTempDir dir;
    fs::create_directory(dir / "doc");
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "doc" / "sub");
    // The link sits in the middle of the path, so checking the last component alone would miss it.
    auto through = resolve_document_path(dir / "doc", "sub/p0001.png");
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().message, "Document path is a symbolic link.");
    // Neither "new" nor the file exists, yet the path resolves: missing components are allowed, so
    // a path can be asked for before its file is made.
    auto fresh = resolve_document_path(dir / "doc", "new/p0001.png");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, dir / "doc" / "new" / "p0001.png");
    // Here the document folder itself is the link, and that is refused as well.
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    EXPECT_FALSE(resolve_document_path(dir / "linked", "p0001.png"));
    EXPECT_FALSE(documents_dir(dir / "missing"));
    fs::create_directory(dir / "data");
    fs::create_directory_symlink(dir / "elsewhere", dir / "data" / "documents");
    EXPECT_FALSE(documents_dir(dir / "data"));
    // With an existing parent and nothing in the way, the call creates the directory itself.
    auto made = documents_dir(dir / "doc");
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(*made));
}

}  // namespace
}  // namespace quillex::document
