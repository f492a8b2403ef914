/*
 * Runs the text file functions against a real temporary folder, a fresh one for each test. The
 * cases cover which ids get a file, replacement of an existing text, a write that fails at its
 * last step, and deletion of things that do not exist. Folder listings are compared in full, so a
 * leftover temporary file would fail the test.
 */
#include "app/ocr/library_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::app_ocr {
namespace {

using platform::testing::ScopedTempDir;

// A folder that cannot be opened gives an empty list, since the error code is not looked at.
// Sorting is needed because directory iteration has no fixed order.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(folder, error))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LibraryTextPath, OnlyHexIdsWithHyphensGetAFile) {
    ScopedTempDir dir;
    EXPECT_EQ(library_text_path(dir.path(), "3f2a-9c"), dir.path() / "library/text/3f2a-9c.txt");
    // 64 characters is the longest id allowed; the list below holds the first length past it, 65.
    EXPECT_TRUE(library_text_path(dir.path(), std::string(64, 'a')).has_value());
    // The rows cover an underscore, dots, the empty id, one character too many, a letter beyond f
    // and a path separator.
    for (const std::string& bad : std::vector<std::string>{"3f2a_9c", "..", "A.txt", "",
                                                           std::string(65, 'a'), "g1", "../x"}) {
        EXPECT_FALSE(library_text_path(dir.path(), bad).has_value()) << bad;
        auto written = library_text_write(dir.path(), bad, "x");
        ASSERT_FALSE(written.has_value()) << bad;
        EXPECT_EQ(written.error(), kInvalidTextId);
        // Deleting accepts the very ids that writing refuses, so callers can clean up without
        // checking the id first.
        EXPECT_TRUE(library_text_delete(dir.path(), bad).has_value()) << bad;
    }
    // The refused writes above must not have created the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "library"));
}

TEST(LibraryTextWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
    ScopedTempDir dir;
    ASSERT_TRUE(library_text_write(dir.path(), "ab12", "first text").has_value());
    ASSERT_TRUE(library_text_write(dir.path(), "ab12", "second").has_value());
    // Empty text still gets a file, of zero bytes, so "nothing recognised" differs on disk from
    // "never written".
    ASSERT_TRUE(library_text_write(dir.path(), "cd34", "").has_value());
    EXPECT_EQ(dir.read("library/text/ab12.txt"), "second");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "library/text/cd34.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "library/text/cd34.txt"), 0u);
    EXPECT_EQ(names_in(dir.path() / "library/text"),
              (std::vector<std::string>{"ab12.txt", "cd34.txt"}));
}

TEST(LibraryTextWrite, AFailedWriteLeavesNoTemporaryFile) {
    // A folder in the target's place cannot be replaced by a file, which
    // fails the final rename even for root.
    ScopedTempDir dir;
    // The file inside keeps the folder non-empty and shows afterwards that the failed write left
    // it alone.
    dir.write("library/text/ab12.txt/inside", "keep");
    auto failed = library_text_write(dir.path(), "ab12", "lost");
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().find("os error"), std::string::npos) << failed.error();
    EXPECT_EQ(dir.read("library/text/ab12.txt/inside"), "keep");
    // The single name is the blocking folder itself; a temporary file would appear as a second
    // one.
    EXPECT_EQ(names_in(dir.path() / "library/text"), (std::vector<std::string>{"ab12.txt"}));
}

TEST(LibraryTextDelete, MissingFilesAndFoldersAreNoError) {
    ScopedTempDir dir;
    // At this point not even the library folder exists, so both calls meet a missing parent as
    // well.
    EXPECT_TRUE(library_text_delete(dir.path(), "ab12").has_value());
    EXPECT_TRUE(library_text_remove_all(dir.path()).has_value());
    ASSERT_TRUE(library_text_write(dir.path(), "ab12", "x").has_value());
    EXPECT_TRUE(library_text_delete(dir.path(), "ab12").has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "library/text/ab12.txt"));
    ASSERT_TRUE(library_text_write(dir.path(), "cd34", "y").has_value());
    EXPECT_TRUE(library_text_remove_all(dir.path()).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "library/text"));
    // Only the text folder goes; its parent stays, as other library data may live there.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "library"));
}

}  // namespace
}  // namespace quillex::app_ocr
