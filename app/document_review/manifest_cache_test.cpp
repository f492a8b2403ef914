/*
 * Tests the manifest cache and the page lookups on real documents spooled into a temporary folder.
 * Files are removed or replaced between calls to show which answers come from memory and which
 * from disk.
 */
#include "app/document_review/manifest_cache.hpp"

#include <gtest/gtest.h>

#include "app/document/document_spool.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using Kind = DocumentError::Kind;

// Rows are packed at 4 bytes per pixel: 8 by 6 gives a stride of 32 and 192 bytes, each of them
// 70.
image::Image filled(std::uint32_t w, std::uint32_t h) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, 70);
    return img;
}

std::string make_document(const fs::path& documents, int pages) {
    auto spool = document::create_document_spool(documents, document::DocumentSource::pages, {});
    EXPECT_TRUE(spool);
    for (int k = 0; k < pages; ++k)
        EXPECT_TRUE(
            document::spool_push_page(*spool, filled(8, 6), std::nullopt, std::nullopt, false));
    // The folder's name serves as the document id; it is read before the spool is moved away.
    const std::string id = spool->folder().filename().string();
    EXPECT_TRUE(document::spool_finish(std::move(*spool)));
    return id;
}

TEST(ManifestCache, HitsShareOneCopyAndSixteenDocumentsAreKept) {
    platform::testing::ScopedTempDir dir;
    ManifestCache cache;
    std::vector<std::string> ids;
    // One document more than the cache holds, so that the last one forces an entry out.
    for (int k = 0; k < 17; ++k) ids.push_back(make_document(dir.path(), 1));
    auto first = cached_document_manifest(cache, dir.path(), ids[0]);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ((*first)->folder, dir.path() / ids[0]);
    // A hit reads no disk: the folder's manifest can go and the entry stays.
    fs::remove(dir.path() / ids[0] / "manifest.json");
    auto again = cached_document_manifest(cache, dir.path(), ids[0]);
    ASSERT_TRUE(again);
    // The same address proves that the entry is shared, not loaded again or copied.
    EXPECT_EQ(again->get(), first->get());
    // Documents 1 to 15 join document 0 and fill the cache to exactly 16.
    for (int k = 1; k < 16; ++k) ASSERT_TRUE(cached_document_manifest(cache, dir.path(), ids[k]));
    EXPECT_EQ(cache.size(), 16u);
    // A hit on a full cache must not push anything out.
    ASSERT_TRUE(cached_document_manifest(cache, dir.path(), ids[3]));
    EXPECT_EQ(cache.size(), 16u);
    // Which entry goes is not fixed, so only the size and the presence of the new one are checked.
    ASSERT_TRUE(cached_document_manifest(cache, dir.path(), ids[16]));
    EXPECT_EQ(cache.size(), 16u);
    EXPECT_TRUE(cache.contains(ids[16]));

    // After an invalidation the disk is read again; a failure is not kept,
    // and the entry held before stays usable.
    invalidate_cached_manifest(cache, ids[0]);
    // Document 0 may have been dropped already by the 17th. Either way this call has to read the
    // disk, where its manifest.json no longer exists.
    auto gone = cached_document_manifest(cache, dir.path(), ids[0]);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, Kind::NotFound);
    EXPECT_FALSE(cache.contains(ids[0]));
    EXPECT_EQ((*first)->manifest.id, ids[0]);
}

TEST(ManifestCache, PageImagesAndThumbnailsThroughTheManifest) {
    platform::testing::ScopedTempDir dir;
    ManifestCache cache;
    const std::string id = make_document(dir.path(), 2);
    auto m = cached_document_manifest(cache, dir.path(), id);
    ASSERT_TRUE(m);
    auto image = document_load_page_image(*m, 1);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 8u);
    // The pixels come back unchanged through the PNG file on disk.
    EXPECT_EQ(image->pixels, filled(8, 6).pixels);
    auto thumb = document_page_thumbnail_path(*m, 0);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(*thumb, dir.path() / id / "p0001.thumb.png");
    // Index 2 is the first past the end of two pages, and both lookups must give the same error.
    for (auto result :
         {document_load_page_image(*m, 2).error(), document_page_thumbnail_path(*m, 2).error()})
        EXPECT_EQ(result, (DocumentError{Kind::NotFound, "The document has no page 2."}));
    fs::remove(dir.path() / id / "p0002.thumb.png");
    auto missing = document_page_thumbnail_path(*m, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::NotFound);
    // A page file replaced by a link is refused, not followed.
    fs::remove(dir.path() / id / "p0001.png");
    // The link leads to a valid page image, so the failure can only come from the link itself.
    fs::create_symlink(dir.path() / id / "p0002.png", dir.path() / id / "p0001.png");
    EXPECT_FALSE(document_load_page_image(*m, 0));
}

TEST(ManifestCache, ThumbnailNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"p0003.png", "p0003.thumb.png"},
        {"p0003.PNG", "p0003.PNG.thumb.png"},
        {"scan", "scan.thumb.png"},
    };
    for (auto [file, thumb] : cases) EXPECT_EQ(page_thumbnail_name(file), thumb);
}

}  // namespace
}  // namespace quillex::document_review
