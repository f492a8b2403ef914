/*
 * Checks the reading and import of opened files against real entries in a temporary folder. The
 * first test gives read_review_file regular files, links, a folder, a FIFO, a device and an
 * oversized file, and compares the kind or the exact error. The other two encode an image in
 * memory, pass it to import_review_image and load the manifest back by the returned id, so strips
 * and density are judged by what reached the disk.
 */
#include "app/document_review/open_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/document_review/manifest_cache.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image_edit/image_io.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;

// Every byte has the same value, as the tests look only at the kind, the size and the strips,
// never at the pixels.
std::string png_bytes(std::uint32_t w, std::uint32_t h) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, 77);
    auto png = image_edit::cli_encode_image_bytes(img, image_edit::ImageFormatChoice::png, 90);
    return std::string(png->begin(), png->end());
}

TEST(ReadReviewFile, OnlyARegularFileWithinTheLimitIsRead) {
    platform::testing::ScopedTempDir dir;
    const fs::path pdf = dir.write("a.pdf", "%PDF-1.7\n...");
    // The marker is five bytes long: after 1,019 spaces it ends at byte 1,024, the last place
    // allowed, and one more space moves its end to 1,025.
    const fs::path late_pdf = dir.write("late.pdf", std::string(1019, ' ') + "%PDF-");
    const fs::path too_late = dir.write("too-late.pdf", std::string(1020, ' ') + "%PDF-");
    const fs::path png = dir.write("a.png", png_bytes(4, 4));
    const fs::path gif = dir.write("a.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00");
    fs::create_symlink(png, dir.path() / "link.png");
    fs::create_directories(dir.path() / "folder");
    fs::create_symlink(dir.path() / "folder", dir.path() / "folder-link");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    {
        // Sparse: one byte over the limit without filling the disk.
        const int fd = ::open((dir.path() / "big.pdf").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(max_review_file_bytes + 1)), 0);
        ::close(fd);
    }
    using Kind = ReviewFile::Kind;
    // `expected` holds either the kind or the whole error, so one table serves accepted and
    // refused paths.
    struct Case {
        fs::path path;
        std::expected<Kind, ReviewError> expected;
    };
    const ReviewError not_regular{"read", "Not a regular file."};
    const ReviewError unsupported{"unsupported", "This file is not a PDF or a supported image."};
    const Case cases[] = {
        {pdf, Kind::pdf},
        {late_pdf, Kind::pdf},
        {too_late, std::unexpected(unsupported)},
        {png, Kind::image},
        {dir.path() / "link.png", Kind::image},
        {gif, std::unexpected(unsupported)},
        {dir.path() / "folder", std::unexpected(not_regular)},
        {dir.path() / "folder-link", std::unexpected(not_regular)},
        {dir.path() / "fifo", std::unexpected(not_regular)},
        {"/dev/zero", std::unexpected(not_regular)},
        {dir.path() / "big.pdf",
         std::unexpected(ReviewError{"too_large", "A document file is at most 256 MiB."})},
    };
    for (const Case& c : cases) {
        auto read = read_review_file(c.path);
        if (c.expected) {
            ASSERT_TRUE(read) << c.path << ": " << read.error().message;
            EXPECT_EQ(read->kind, *c.expected) << c.path;
        } else {
            ASSERT_FALSE(read) << c.path;
            EXPECT_EQ(read.error(), c.expected.error()) << c.path;
        }
    }
    // Only the code is compared here, not the message as in the table.
    auto missing = read_review_file(dir.path() / "none.pdf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "read");
}

TEST(ReadReviewFile, AnImageBecomesADocumentInContinuingStrips) {
    platform::testing::ScopedTempDir dir;
    auto id = import_review_image(dir.path(), png_bytes(10, 32'000), "Tall");
    ASSERT_TRUE(id) << id.error().message;
    auto loaded = load_document_manifest(dir.path(), *id);
    ASSERT_TRUE(loaded);
    const auto& m = loaded->manifest;
    EXPECT_EQ(m.source, document::DocumentSource::image);
    EXPECT_EQ(m.title, std::optional<std::string>("Tall"));
    ASSERT_EQ(m.pages.size(), 2u);
    // 32,000 rows are cut into 16,383 and the remaining 15,617; only the second strip continues
    // the one before it.
    EXPECT_EQ(m.pages[0].height, 16'383u);
    EXPECT_EQ(m.pages[1].height, 32'000u - 16'383u);
    EXPECT_FALSE(m.pages[0].continues);
    EXPECT_TRUE(m.pages[1].continues);

    EXPECT_FALSE(m.pages[0].dpi);

    // The PNG signature is intact but no valid chunk follows, so the refusal must come from
    // decoding and not from sorting by the first bytes.
    auto bad = import_review_image(dir.path(), "\x89PNG\r\n\x1a\n broken", std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, "invalid");
}

TEST(ReadReviewFile, AnImageKeepsTheDensityOfItsHeader) {
    platform::testing::ScopedTempDir dir;
    image::Image img{40, 30, 160, std::vector<std::uint8_t>(160 * 30, 200)};
    auto jpeg = image_edit::cli_encode_image_bytes(img, image_edit::ImageFormatChoice::jpeg, 90);
    ASSERT_TRUE(jpeg);
    std::string bytes(jpeg->begin(), jpeg->end());
    // Guards the fixed offsets below: the identifier must sit at bytes 6 to 10, its closing NUL
    // included, for the density fields to start at byte 13.
    ASSERT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    // The JFIF segment's density: 150 dots per inch both ways.
    bytes[13] = 1;
    // Byte 13 is the unit, 1 for dots per inch; each density is two bytes with the high one first,
    // so 0 and 150 give 150.
    bytes[14] = 0;
    bytes[15] = char(150);
    bytes[16] = 0;
    bytes[17] = char(150);
    auto id = import_review_image(dir.path(), bytes, std::nullopt);
    ASSERT_TRUE(id) << id.error().message;
    auto loaded = load_document_manifest(dir.path(), *id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->manifest.pages.size(), 1u);
    EXPECT_EQ(loaded->manifest.pages[0].dpi, std::optional<double>(150));
}

}  // namespace
}  // namespace quillex::document_review
