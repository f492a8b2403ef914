// Card thumbnails of recordings: the still the gallery shows of the same
// video, fitted into the card's box; files that are neither images nor
// videos keep the placeholder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/quick_access/overlay.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"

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

}  // namespace
}  // namespace quillex::quick_access
