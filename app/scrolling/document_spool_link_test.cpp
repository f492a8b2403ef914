/*
 * Runs the spool factory against a temporary folder and reads the finished document back from
 * disk. It covers reordered page records and the messages passed on when a page is refused or no
 * folder is found.
 */
#include "app/scrolling/document_spool_link.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/document/document_manifest.hpp"
#include "app/scrolling/stitch_test_pages.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::scrolling {
namespace {

namespace fs = std::filesystem;

TEST(DocumentSpoolLink, PagesPutInAnotherOrderAreFinishedInThatOrder) {
    platform::testing::ScopedTempDir dir;
    SpoolFactory factory = document_spool_factory(
        [&]() -> std::expected<fs::path, std::string> { return dir.path(); });
    auto spool = factory(SpoolSourceKind::scroll, {"Long page", std::nullopt, "browser"});
    ASSERT_TRUE(spool) << spool.error();
    ASSERT_TRUE((*spool)->push_page(testing_pages::solid(30, 20, 1), false));
    ASSERT_TRUE((*spool)->push_page(testing_pages::solid(30, 10, 2), true));
    auto& records = (*spool)->page_records();
    ASSERT_EQ(records.size(), 2u);
    // Now the 10-pixel page, pushed second, comes first. The flags moved along with their records,
    // so they are set again: the first page has nothing to continue, the second follows it.
    std::reverse(records.begin(), records.end());
    records[0].continues = false;
    records[1].continues = true;
    auto summary = (*spool)->finish();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->pages, 2u);
    EXPECT_EQ(summary->title, std::optional<std::string>("Long page"));
    // Loaded from the folder, so the checks see what was written and not the records held in
    // memory.
    auto manifest = document::load_document_manifest(dir.path(), summary->id);
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->source, document::DocumentSource::scroll);
    ASSERT_EQ(manifest->pages.size(), 2u);
    // A page file keeps the name it got when pushed; only its place in the list changes.
    EXPECT_EQ(manifest->pages[0].file, "p0002.png");
    EXPECT_EQ(manifest->pages[0].height, 10u);
    EXPECT_FALSE(manifest->pages[0].continues);
    EXPECT_TRUE(manifest->pages[1].continues);

    // A refused page is the spool's message; a spool that cannot be made
    // says why.
    auto other = factory(SpoolSourceKind::pages, {});
    ASSERT_TRUE(other);
    // The spool is still empty, so a continuing slice has no page to follow.
    auto refused = (*other)->push_page(testing_pages::solid(10, 10, 1), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "A continuing slice must follow a page of the same section and width.");
    SpoolFactory nowhere = document_spool_factory(
        []() -> std::expected<fs::path, std::string> { return std::unexpected("no folder"); });
    // The folder is resolved when the factory is called, so the error appears here and not when
    // the factory is made.
    auto none = nowhere(SpoolSourceKind::scroll, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no folder");
}

}  // namespace
}  // namespace quillex::scrolling
