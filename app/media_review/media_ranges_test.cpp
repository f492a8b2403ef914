/*
 * Checks range parsing on a table, then serves temporary files filled with a known byte pattern,
 * so that a body can be matched to its offset. The size handed to serve_media_file is the test's
 * own claim and need not fit the file, which is how a shrunken file is played out.
 */
#include "app/media_review/media_ranges.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

// Compares names exactly, so a test must spell them as the answer does. The marker keeps a missing
// header apart from an empty one.
std::string header(const platform::SchemeResponse& response, std::string_view name) {
    for (const auto& h : response.headers)
        if (h.name == name) return h.value;
    return "<absent>";
}

TEST(ByteRangeTest, Forms) {
    struct Case {
        const char* value;
        std::uint64_t size;
        std::optional<ByteRange> range;
    };
    // "-500" of 100 bytes is cut to the whole file and "90-200" to its end. In "+-5" the start is
    // a lone "+", which is no number once the sign is removed. The last case has size 0, where no
    // start is in range.
    const Case cases[] = {
        {"bytes=0-0", 100, ByteRange{0, 0}},   {"bytes=0-", 52'428'800, ByteRange{0, 52'428'799}},
        {"bytes=-500", 100, ByteRange{0, 99}}, {"bytes=-10", 100, ByteRange{90, 99}},
        {"bytes=-0", 100, std::nullopt},       {"bytes=90-200", 100, ByteRange{90, 99}},
        {"bytes=+5-+6", 100, ByteRange{5, 6}}, {"bytes=100-", 100, std::nullopt},
        {"bytes=5-2", 100, std::nullopt},      {"bytes=0-0,5-9", 100, std::nullopt},
        {"bytes=+-5", 100, std::nullopt},      {"bytes=a-5", 100, std::nullopt},
        {"bytes=5", 100, std::nullopt},        {"bytes=99999999999999999999-", 100, std::nullopt},
        {"items=0-5", 100, std::nullopt},      {"bytes=0-", 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_byte_range(c.value, c.size), c.range) << c.value;
}

class ServeMediaTest : public ::testing::Test {
  protected:
    fs::path file(const std::string& name, std::uint64_t size) {
        const fs::path path = temp_.path() / name;
        std::string bytes(size, '\0');
        // The pattern repeats only every 251 bytes, so a body that starts a few bytes off is
        // noticed. Offset 5,000,000, for example, holds 35,000,000 % 251 = 58.
        for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        // The unnamed stream closes at the end of this statement, so the bytes are written before
        // the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    platform::testing::ScopedTempDir temp_;
};

TEST_F(ServeMediaTest, VideoIsServedInRangesOfAtMostTwoMebibytes) {
    const std::uint64_t size = 10 * 1024 * 1024;
    const fs::path video = file("v.mp4", size);
    struct Case {
        std::optional<std::string> range;
        int status;
        std::string content_range;
        std::uint64_t first, length;
    };
    // No range and "bytes=0-" must give the same first 2 MiB. 10485760 is one past the last byte,
    // so it gets a 416, as does the control character, which fails the header check before any
    // parsing.
    const Case cases[] = {
        {std::nullopt, 206, "bytes 0-2097151/10485760", 0, 2'097'152},
        {"bytes=0-", 206, "bytes 0-2097151/10485760", 0, 2'097'152},
        {"bytes=5000000-5000009", 206, "bytes 5000000-5000009/10485760", 5'000'000, 10},
        {"bytes=-3", 206, "bytes 10485757-10485759/10485760", size - 3, 3},
        {"bytes=10485760-", 416, "bytes */10485760", 0, 0},
        {"bytes=\x01-", 416, "bytes */10485760", 0, 0},
    };
    for (const Case& c : cases) {
        auto response = serve_media_file(video, MediaKind::video, "video/mp4", false,
                                         c.range ? &*c.range : nullptr, size);
        EXPECT_EQ(response.status, c.status) << c.content_range;
        EXPECT_EQ(header(response, "content-range"), c.content_range);
        EXPECT_EQ(header(response, "access-control-allow-origin"), platform::kAppOrigin);
        EXPECT_EQ(header(response, "access-control-expose-headers"), "content-range");
        EXPECT_EQ(header(response, "accept-ranges"), "bytes");
        EXPECT_EQ(header(response, "content-type"), "video/mp4");
        // Has to stop the test, because the body is indexed below. A 416 has no body, so its
        // length is 0 and the byte check is skipped.
        ASSERT_EQ(response.body.size(), c.length);
        if (c.length > 0) {
            // The cast undoes the sign that pattern values above 127 may take on as char.
            EXPECT_EQ(static_cast<unsigned char>(response.body[0]), c.first * 7 % 251);
            EXPECT_EQ(header(response, "content-length"), std::to_string(c.length));
        }
    }
    auto head = serve_media_file(video, MediaKind::video, "video/mp4", true, nullptr, size);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    // HEAD announces the full 10 MiB, not the capped 2 MiB that a GET without a range would send.
    EXPECT_EQ(header(head, "content-length"), std::to_string(size));
}

TEST_F(ServeMediaTest, SmallVideosAndPicturesAreServedWhole) {
    const fs::path small = file("s.mp4", 1024 * 1024);
    // 1 MiB is below the cap, so even a video gets a plain 200 with no content-range.
    auto whole =
        serve_media_file(small, MediaKind::video, "video/mp4", false, nullptr, 1024 * 1024);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), 1024u * 1024u);
    EXPECT_EQ(header(whole, "content-range"), "<absent>");

    // 3 MiB is over the cap, but only video and audio are cut when no range is asked for.
    const std::uint64_t gif_size = 3 * 1024 * 1024;
    const fs::path gif = file("a.gif", gif_size);
    auto picture = serve_media_file(gif, MediaKind::gif, "image/gif", false, nullptr, gif_size);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body.size(), gif_size);
}

TEST_F(ServeMediaTest, AFileThatShrankGivesAServerError) {
    const fs::path video = file("v.mp4", 100);
    // The file has 100 bytes but 200 are claimed: after those 100 the next read returns 0, and the
    // bytes already read are dropped in favour of a 500.
    auto response = serve_media_file(video, MediaKind::video, "video/mp4", false, nullptr, 200);
    EXPECT_EQ(response.status, 500);
    EXPECT_TRUE(response.body.empty());
    // A file that cannot be opened gives 404, unlike one that opens and then runs short.
    EXPECT_EQ(serve_media_file(temp_.path() / "gone.mp4", MediaKind::video, "video/mp4", false,
                               nullptr, 100)
                  .status,
              404);
}

}  // namespace
}  // namespace quillex::media_review
