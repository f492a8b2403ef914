/*
 * Checks the walk and the listing against one shared set of folders, built afresh for each test.
 * The set mixes sound guides, guide folders with an unsound index, and entries that must not
 * appear at all. The walk has to yield the first group and note the second, and the listing has to
 * show both in order.
 */
#include "app/steps/guide_list.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/steps/guide_model.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;

// Thirty-two copies of one character, which is a valid guide id for 0-9 and a-f.
std::string id_of(char c) { return std::string(32, c); }

// Doubled braces are fmt's escape for literal ones. `steps` is pasted in as raw JSON, so a caller
// can pass elements that are no steps.
std::string header_text(const std::string& id, const std::string& created, int version = 1,
                        const std::string& steps = "[]") {
    return fmt::format(
        R"({{"version":{},"id":"{}","title":"T {}","createdAt":"{}","updatedAt":"u",)"
        R"("state":"ready","steps":{},"strokeFormat":1}})",
        version, id, id.substr(0, 1), created, steps);
}

// `text` followed by spaces up to `size` bytes: still one JSON value.
std::string padded(std::string text, std::size_t size) {
    // resize would cut a longer text, so `size` must be at least the text's length.
    text.resize(size, ' ');
    return text;
}

// A step-guides folder with sound guides, guides whose guide.json is not
// sound, and entries that are no guide folders at all.
struct GuideFolders {
    ScopedTempDir dir;
    GuideFolders() {
        // The dates of the three sound guides put them in the order b, c, a, which differs from
        // the order of their names.
        dir.write(id_of('a') + "/guide.json", header_text(id_of('a'), "2026-01-01"));
        dir.write(id_of('b') + "/guide.json",
                  header_text(id_of('b'), "2026-03-01", 1, R"([1,"x",{"deep":[[]]},null])"));
        dir.write(id_of('c') + "/guide.json",
                  padded(header_text(id_of('c'), "2026-02-01"), max_guide_file_bytes));
        // Passed over by the reader, listed as unreadable.
        dir.write(id_of('d') + "/guide.json", header_text(id_of('e'), "2026-04-01"));
        // From here each index breaks one condition: version 2, one byte over the size limit, text
        // after the JSON value, an unknown state, and a directory in place of the file.
        dir.write(id_of('1') + "/guide.json", header_text(id_of('1'), "2026-04-01", 2));
        dir.write(id_of('2') + "/guide.json",
                  padded(header_text(id_of('2'), "2026-04-01"), max_guide_file_bytes + 1));
        dir.write(id_of('3') + "/guide.json", header_text(id_of('3'), "2026-04-01") + " x");
        dir.write(id_of('4') + "/guide.json",
                  R"({"version":1,"id":")" + id_of('4') +
                      R"(","title":"T","createdAt":"c",)"
                      R"("updatedAt":"u","state":"paused","steps":[]})");
        fs::create_directories(dir / (id_of('5') + "/guide.json"));
        // Not guide folders.
        dir.write("ABCDEF0123456789ABCDEF0123456789/guide.json",
                  header_text("ABCDEF0123456789ABCDEF0123456789", "2026-05-01"));
        // One digit short and, next, one too many, around the required 32.
        dir.write(std::string(31, 'f') + "/guide.json", header_text(std::string(31, 'f'), "x"));
        dir.write(std::string(33, 'f') + "/guide.json", header_text(std::string(33, 'f'), "x"));
        // The name is a valid id in these three as well, but they are a plain file, a folder
        // without an index and a link to a sound guide's folder.
        dir.write(id_of('6'), header_text(id_of('6'), "2026-05-01"));
        fs::create_directories(dir / id_of('7'));
        fs::create_directory_symlink(dir / id_of('a'), dir / id_of('8'));
    }
};

TEST(GuideHeaders, TheWalkYieldsSoundGuidesAndNotesTheGuideFoldersItPassesOver) {
    GuideFolders folders;
    GuideWalk walk(folders.dir.path());
    std::vector<GuideListEntry> entries;
    while (auto entry = next_guide_header(walk)) entries.push_back(std::move(*entry));
    EXPECT_FALSE(next_guide_header(walk)) << "the walk stays over";

    // The walk follows the directory's unspecified order, so entries are sorted before they are
    // checked by position. The names passed over are compared as a set for the same reason.
    std::ranges::sort(entries, {}, &GuideListEntry::id);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, id_of('a'));
    EXPECT_EQ(entries[0].title, "T a");
    EXPECT_EQ(entries[0].created_at, "2026-01-01");
    EXPECT_EQ(entries[0].updated_at, "u");
    EXPECT_EQ(entries[0].state, GuideState::ready);
    EXPECT_EQ(entries[0].step_count, 0u);
    EXPECT_EQ(entries[1].id, id_of('b'));
    EXPECT_EQ(entries[1].step_count, 4u) << "steps are counted whatever they hold";
    EXPECT_EQ(entries[2].id, id_of('c')) << "a guide.json of exactly 8 MiB is read";

    const std::set<std::string> passed(walk.passed_over().begin(), walk.passed_over().end());
    EXPECT_EQ(passed, (std::set<std::string>{id_of('d'), id_of('1'), id_of('2'), id_of('3'),
                                             id_of('4'), id_of('5')}));
}

TEST(GuideHeaders, TheListShowsSoundGuidesNewestFirstThenThePassedOverOnes) {
    GuideFolders folders;
    const auto list = list_step_guides(folders.dir.path());
    std::vector<std::string> ids;
    for (const auto& s : list) ids.push_back(s.id);
    // Three sound guides and six unreadable ones.
    ASSERT_EQ(ids.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3),
              (std::vector<std::string>{id_of('b'), id_of('c'), id_of('a')}));
    EXPECT_TRUE(list[0].readable);
    EXPECT_EQ(list[0].count, 4u);
    // Nothing from an unsound index may leak into the list. Guide '1', for instance, has a title
    // and a later date than any sound guide, yet it comes after them with both fields empty.
    for (std::size_t i = 3; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].id);
        EXPECT_FALSE(list[i].readable);
        EXPECT_EQ(list[i].title, "");
        EXPECT_EQ(list[i].created_at, "");
        EXPECT_FALSE(list[i].state);
        EXPECT_EQ(list[i].count, 0u);
    }
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(list_step_guides(folders.dir / "missing").empty());
}

}  // namespace
}  // namespace quillex::steps
