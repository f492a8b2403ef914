// Card thumbnails of recordings: the still the gallery shows of the same
// video, fitted into the card's box; files that are neither images nor
// videos keep the placeholder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/quick_access/overlay.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"

namespace quillex::quick_access {
namespace {

namespace fs = std::filesystem;

// A short red video of 320 x 180 in `name`'s container.
fs::path red_video(const fs::path& folder, const std::string& name) {
    const fs::path out = folder / name;
    auto ffmpeg = encoding::find_ffmpeg();
    EXPECT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    if (!ffmpeg) return out;
    platform::SpawnOptions spawn;
    spawn.program = *ffmpeg;
    spawn.arguments = {
        "-hide_banner", "-nostdin", "-loglevel", "error",
        "-f",           "lavfi",    "-i",        "color=c=red:size=320x180:rate=5:duration=1",
        "-pix_fmt",     "yuv420p",  out.string()};
    spawn.stdin_mode = platform::StdioMode::null;
    spawn.stdout_mode = platform::StdioMode::null;
    spawn.stderr_mode = platform::StdioMode::pipe;
    auto run = platform::run_captured(spawn, std::chrono::seconds(60));
    EXPECT_TRUE(run && run->exit.success()) << (run ? run->err : "spawn failed");
    return out;
}

TEST(QuickAccessThumbnail, RecordingsGetTheirFirstFrameFittedIntoTheCard) {
    platform::testing::ScopedTempDir dir;
    for (const char* name : {"clip.mp4", "clip.webm", "CLIP.MOV"}) {
        const fs::path video = red_video(dir.path(), name);
        for (const QuickAccessFile& file :
             {QuickAccessFile{SavedFile{video}}, QuickAccessFile{PendingRecordingFile{video}}}) {
            auto thumbnail =
                quick_access_load_thumbnail(QuickAccessItem{file, std::nullopt, false});
            ASSERT_TRUE(thumbnail) << name;
            // 320 x 180 scaled by min(448/320, 264/180).
            EXPECT_EQ(thumbnail->width, 448u) << name;
            EXPECT_EQ(thumbnail->height, 252u) << name;
            const std::uint8_t* middle =
                thumbnail->row(thumbnail->height / 2) + (thumbnail->width / 2) * 4;
            EXPECT_GT(middle[0], 200) << name;
            EXPECT_LT(middle[1], 60) << name;
            EXPECT_LT(middle[2], 60) << name;
        }
    }
}

TEST(QuickAccessThumbnail, OtherFilesKeepThePlaceholder) {
    platform::testing::ScopedTempDir dir;
    const fs::path video = red_video(dir.path(), "clip.mp4");
    const fs::path renamed = dir.path() / "clip.mkv";
    fs::copy_file(video, renamed);
    dir.write("notes.txt", "not a picture");
    dir.write("broken.mp4", "not a video");
    for (const fs::path& path :
         {renamed, dir.path() / "notes.txt", dir.path() / "broken.mp4", dir.path() / "missing.mp4"})
        EXPECT_FALSE(
            quick_access_load_thumbnail(QuickAccessItem{SavedFile{path}, std::nullopt, false}))
            << path;
}

// A picture's card reads its file as every user image is read: a regular
// file within the input limit, not a link, not anything that could block.
TEST(QuickAccessThumbnail, PicturesAreReadAsImageInputs) {
    platform::testing::ScopedTempDir dir;
    image::Image shot{900, 300, 900 * 4, std::vector<std::uint8_t>(900 * 300 * 4, 90)};
    const auto png = *image::encode_png(image::view_of(shot));
    const fs::path file =
        dir.write("shot.png", std::string(reinterpret_cast<const char*>(png.data()), png.size()));
    fs::create_symlink(file, dir.path() / "link.png");
    const fs::path fifo = dir.path() / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge =
        dir.write("huge.png", std::string(reinterpret_cast<const char*>(png.data()), png.size()));
    fs::resize_file(huge, 300'000'000);  // sparse: past the input limit
    const auto card = [](const fs::path& path) {
        return quick_access_load_thumbnail(QuickAccessItem{SavedFile{path}, std::nullopt, true});
    };
    auto thumbnail = card(file);
    ASSERT_TRUE(thumbnail);
    // 900 x 300 scaled by min(448/900, 264/300).
    EXPECT_EQ(thumbnail->width, 448u);
    EXPECT_EQ(thumbnail->height, 149u);
    for (const fs::path& refused : {dir.path() / "link.png", fifo, huge, dir.path()})
        EXPECT_FALSE(card(refused)) << refused;
}

// A saved PDF shows the page image kept with its history entry; without an
// entry, or without a kept image, its card keeps the placeholder.
TEST(QuickAccessThumbnail, DocumentsShowTheImageKeptForTheirEntry) {
    platform::testing::ScopedTempDir dir;
    image::Image page{600, 800, 600 * 4, std::vector<std::uint8_t>(600 * 800 * 4, 255)};
    const auto png = *image::encode_png(image::view_of(page));
    const fs::path kept =
        dir.write("entry.png", std::string(reinterpret_cast<const char*>(png.data()), png.size()));
    const fs::path pdf = dir.write("Scan.PDF", "%PDF-1.7");
    const QuickAccessItem with_entry{SavedFile{pdf}, std::string("0a1b"), true};
    auto thumbnail = quick_access_load_thumbnail(with_entry, kept);
    ASSERT_TRUE(thumbnail);
    // 600 x 800 scaled by min(448/600, 264/800).
    EXPECT_EQ(thumbnail->width, 198u);
    EXPECT_EQ(thumbnail->height, 264u);
    EXPECT_FALSE(quick_access_load_thumbnail(with_entry));
    EXPECT_FALSE(quick_access_load_thumbnail(with_entry, dir.path() / "missing.png"));
    EXPECT_FALSE(quick_access_load_thumbnail(with_entry, dir.path()));
    EXPECT_FALSE(
        quick_access_load_thumbnail(QuickAccessItem{SavedFile{pdf}, std::nullopt, true}, kept));
}

}  // namespace
}  // namespace quillex::quick_access
