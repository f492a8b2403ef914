/*
 * Tests the preview code from size arithmetic up to the two cache levels, with real files in a
 * temporary folder and a real FFmpeg for video. The cache tests share one method: make a preview,
 * remove or spoil the source, and ask again, so that an answer can come only from a cache. A new
 * ByteCache then rules out memory and leaves the file, and an altered stamp must miss both.
 */
#include "app/shell/media_thumbnails.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;

// Fills every byte with the grey value first, then sets each fourth byte, starting at index 3, to
// 255 so that the picture is opaque.
image::Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
    image::Image picture;
    picture.width = width;
    picture.height = height;
    picture.stride = std::size_t{width} * 4;
    picture.pixels.assign(picture.stride * height, grey);
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    return picture;
}

fs::path write_png(const ScopedTempDir& dir, std::string_view name, const image::Image& picture) {
    auto png = image::encode_png(image::view_of(picture));
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a path.
    EXPECT_TRUE(png.has_value());
    return dir.write(name, std::string(png->begin(), png->end()));
}

TEST(ThumbnailSize, ScalesTheLongerSideTo560) {
    struct Case {
        std::uint32_t width, height, thumb_width, thumb_height;
    };
    // The cases cover shrinking, enlarging in both orientations, an unchanged size, and a height
    // that would round to 0 but must stay at 1.
    for (const Case& c :
         {Case{1920, 1080, 560, 315}, Case{100, 50, 560, 280}, Case{50, 100, 280, 560},
          Case{560, 560, 560, 560}, Case{20000, 1, 560, 1}}) {
        const auto [w, h] = thumbnail_size(c.width, c.height);
        EXPECT_EQ(w, c.thumb_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.thumb_height) << c.width << "x" << c.height;
    }
}

TEST(JpegThumbnail, IsAJpegOfTheThumbnailSizeWithTheAverageColour) {
    // 1120x200 is halved to 560x100, so the edge between black and white moves from column 560 to
    // column 280.
    image::Image picture = solid(1120, 200, 0);
    // Left half black, right half white: the preview keeps the split.
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 560; x < 1120; ++x)
            for (int k = 0; k < 3; ++k) picture.row(y)[x * 4 + k] = 255;
    auto jpeg = jpeg_thumbnail(picture);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
    auto back = image::decode_image(*jpeg, image::Format::Jpeg);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 560u);
    EXPECT_EQ(back->height, 100u);
    // Columns 10 and 550 lie far from the edge at 280, and the bounds 16 and 240 leave room for
    // the small errors of a lossy JPEG.
    EXPECT_LT(back->row(50)[10 * 4], 16);
    EXPECT_GT(back->row(50)[550 * 4], 240);
}

TEST(ThumbnailCacheFile, HoldsOnlyForTheSameStamp) {
    ScopedTempDir dir;
    const SourceStamp stamp{1234, 1'700'000'000, 500};
    const std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 1, 2, 3};
    // The "cache" folder does not exist yet; the write has to create it.
    write_thumbnail_cache_file(dir.path() / "cache", "ab-12", stamp, jpeg);
    EXPECT_EQ(read_thumbnail_cache_file(dir.path() / "cache", "ab-12", stamp), jpeg);
    // The first two stamps differ by a single nanosecond and a single byte, and the third has an
    // unknown time, so each part of the stamp is shown to count.
    for (const SourceStamp& other :
         {SourceStamp{1234, 1'700'000'000, 501}, SourceStamp{1235, 1'700'000'000, 500},
          SourceStamp{1234, -1, 0}})
        EXPECT_FALSE(read_thumbnail_cache_file(dir.path() / "cache", "ab-12", other));
    // Nothing but the finished file stays in the folder.
    std::size_t files = 0;
    // A temporary file left behind by the atomic write would show up here under another name.
    for (const auto& entry : fs::directory_iterator(dir.path() / "cache")) {
        EXPECT_EQ(entry.path().filename(), "ab-12.thumb");
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST(ThumbnailCacheFile, ALinkOrAShortFileIsAMiss) {
    ScopedTempDir dir;
    const SourceStamp stamp{10, 5, 0};
    // Two arbitrary bytes are enough, since the reader checks the header and not whether a JPEG
    // follows.
    write_thumbnail_cache_file(dir.path(), "aa", stamp, std::vector<std::uint8_t>{1, 2});
    // The link leads to a file that is valid for this very stamp, so the miss can only come from
    // its being a link.
    fs::create_symlink(dir.path() / "aa.thumb", dir.path() / "bb.thumb");
    // Four bytes are less than the 24-byte header, so the file is refused before the stamps are
    // compared.
    dir.write("cc.thumb", "QXT1");
    EXPECT_TRUE(read_thumbnail_cache_file(dir.path(), "aa", stamp));
    EXPECT_FALSE(read_thumbnail_cache_file(dir.path(), "bb", stamp));
    EXPECT_FALSE(read_thumbnail_cache_file(dir.path(), "cc", stamp));
}

TEST(CachedImageThumbnail, IsMadeOnceThenServedFromTheCaches) {
    ScopedTempDir dir;
    const fs::path source = write_png(dir, "shot.png", solid(80, 40, 200));
    const fs::path folder = dir.path() / "thumbnail-cache";
    // The stamp has to be taken while the source exists, because the test removes the file and
    // goes on using the stamp.
    const SourceStamp stamp = *source_stamp_of(source);
    ThumbnailPermits permits;
    runtime::ByteCache cache;
    auto first = cached_media_thumbnail(cache, folder, "0a", stamp, source, permits, false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::exists(folder / "0a.thumb"));
    // With the source gone, both cache levels still answer for the stamp.
    fs::remove(source);
    EXPECT_EQ(cached_media_thumbnail(cache, folder, "0a", stamp, source, permits, false), first);
    // An empty memory cache forces the answer to come from `0a.thumb`.
    runtime::ByteCache fresh;
    EXPECT_EQ(cached_media_thumbnail(fresh, folder, "0a", stamp, source, permits, false), first);
    // A changed file is made again; a missing one gives nothing.
    SourceStamp changed = stamp;
    changed.size += 1;
    // The new size misses both levels, and with the source gone there is nothing left to make a
    // preview from.
    EXPECT_FALSE(cached_media_thumbnail(fresh, folder, "0a", changed, source, permits, false));
}

TEST(CachedImageThumbnail, ACorruptOrUnknownFileGivesNothingAndCachesNothing) {
    ScopedTempDir dir;
    const fs::path folder = dir.path() / "thumbnail-cache";
    ThumbnailPermits permits;
    runtime::ByteCache cache;
    // "broken.png" has a known extension and fails in the decoder; the other two names have no
    // still format and fail before that, as is_video is false.
    for (std::string_view name : {"broken.png", "notes.txt", "clip.mp4"}) {
        const fs::path source = dir.write(name, "not an image at all");
        EXPECT_FALSE(cached_media_thumbnail(cache, folder, "0b", *source_stamp_of(source), source,
                                            permits, false))
            << name;
    }
    // A failure leaves no trace at either level, so a later request tries again.
    EXPECT_FALSE(fs::exists(folder / "0b.thumb"));
    EXPECT_EQ(cache.size(), 0u);
}

TEST(CachedVideoThumbnail, IsMadeOnceByFfmpegThenServedFromTheCaches) {
    auto ffmpeg = encoding::find_ffmpeg();
    // A missing FFmpeg fails the test instead of skipping it.
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    ScopedTempDir dir;
    const fs::path source = dir.path() / "take.mp4";
    platform::SpawnOptions make;
    make.program = *ffmpeg;
    // The clip comes from FFmpeg's own test pattern: one second of 320x240 at 10 frames a second,
    // so no sample file is needed.
    make.arguments = {
        "-hide_banner", "-nostdin", "-loglevel",    "error",
        "-f",           "lavfi",    "-i",           "testsrc2=size=320x240:rate=10:duration=1",
        "-pix_fmt",     "yuv420p",  source.string()};
    auto made = platform::run_captured(make, std::chrono::seconds(60));
    ASSERT_TRUE(made && made->exit.success());
    const fs::path folder = dir.path() / "thumbnail-cache";
    const SourceStamp stamp = *source_stamp_of(source);
    ThumbnailPermits permits;
    runtime::ByteCache cache;
    auto first = cached_media_thumbnail(cache, folder, "0c", stamp, source, permits, true);
    ASSERT_TRUE(first);
    ASSERT_GE(first->size(), 2u);
    // FF D8 is the marker that opens a JPEG.
    EXPECT_EQ((*first)[0], 0xFF);
    EXPECT_EQ((*first)[1], 0xD8);
    // Gallery thumbnails are all of one size: a smaller video is enlarged.
    auto info = image::read_image_info(*first, image::Format::Jpeg);
    ASSERT_TRUE(info);
    // 320x240 has the factors 1.75 and 2.33; the smaller one gives 560x420.
    EXPECT_EQ(info->width, 560u);
    EXPECT_EQ(info->height, 420u);
    EXPECT_TRUE(fs::exists(folder / "0c.thumb"));
    // Garbage in place of the video: FFmpeg could make nothing of it, so an
    // answer can only come from the caches.
    dir.write("take.mp4", "no video any more");
    EXPECT_EQ(cached_media_thumbnail(cache, folder, "0c", stamp, source, permits, true), first);
    runtime::ByteCache fresh;
    EXPECT_EQ(cached_media_thumbnail(fresh, folder, "0c", stamp, source, permits, true), first);
    SourceStamp changed = stamp;
    // The size stays the same here, so this miss shows that the time alone decides as well.
    changed.seconds += 1;
    EXPECT_FALSE(cached_media_thumbnail(fresh, folder, "0c", changed, source, permits, true));
}

TEST(SourceStamp, IsMissingForFoldersAndAbsentFiles) {
    ScopedTempDir dir;
    // The folder exists but is not a regular file, so it gives no stamp, just like the absent path
    // after it.
    EXPECT_FALSE(source_stamp_of(dir.path()));
    EXPECT_FALSE(source_stamp_of(dir.path() / "none.png"));
    const auto stamp = source_stamp_of(dir.write("a.png", "12345"));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 5u);
    EXPECT_GE(stamp->seconds, 0);
}

// A copied capture keeps no saved file, only its editable capture: the
// gallery's preview is made from that while the entry keeps it.
TEST(EditableCaptureThumbnail, IsMadeFromTheKeptCaptureOfACopy) {
    ScopedTempDir dir;
    settings::EditableCaptureSettings editable;
    // The history reads this object by reference through its settings callback, so the flag is set
    // before any entry is added.
    editable.keep_editable_clipboard = true;
    settings::History history(settings::HistoryServices{
        .data_folder = [&]() -> std::expected<fs::path, std::string> { return dir.path(); },
        .settings =
            [&] {
                return settings::HistorySettings{{}, editable, "system"};
            },
    });
    // The history is loaded from the still empty folder before entries are added.
    history.load_history();
    auto png = image::encode_png(image::view_of(solid(200, 100, 128)));
    ASSERT_TRUE(png.has_value());
    const settings::EditableCapture kept{*png, json::Array{}};
    // The two entries differ only in the kept capture, so the later failure for `plain` comes from
    // its absence.
    auto copied = history.history_add_entry("copy", "", std::nullopt, &kept);
    ASSERT_TRUE(copied) << copied.error();
    auto plain = history.history_add_entry("copy", "", std::nullopt, nullptr);
    ASSERT_TRUE(plain) << plain.error();
    ThumbnailPermits permits;
    const auto now = std::chrono::system_clock::now();

    auto jpeg = editable_capture_thumbnail(history, editable, dir.path(), *copied, now, permits);
    ASSERT_TRUE(jpeg.has_value());
    auto back = image::decode_image(*jpeg, image::Format::Jpeg);
    ASSERT_TRUE(back.has_value());
    // 200x100 is enlarged by 2.8 to 560x280, which shows that the picture came from the capture.
    EXPECT_EQ(back->width, 560u);
    EXPECT_EQ(back->height, 280u);

    // An entry without a capture and an id unknown to the history both give nothing, not an error.
    EXPECT_FALSE(editable_capture_thumbnail(history, editable, dir.path(), *plain, now, permits));
    EXPECT_FALSE(
        editable_capture_thumbnail(history, editable, dir.path(), "no-such-id", now, permits));
    // Past its retention the capture no longer counts.
    EXPECT_FALSE(editable_capture_thumbnail(history, editable, dir.path(), *copied,
                                            now + std::chrono::hours(24 * 31), permits));
}

}  // namespace
}  // namespace quillex::shell
