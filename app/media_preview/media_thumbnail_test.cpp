#include "app/media_preview/media_thumbnail.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"

namespace quillex::media_preview {
namespace {

namespace fs = std::filesystem;

class MediaThumbnailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = encoding::find_ffmpeg();
        ASSERT_TRUE(found) << "FFmpeg is part of the build's dependencies";
        ffmpeg_ = *found;
    }

    // A one-second test-pattern video of the given size.
    fs::path make_video(int width, int height, const std::string& name,
                        std::vector<std::string> output_options = {}) {
        const fs::path out = folder_.path() / name;
        platform::SpawnOptions spawn;
        spawn.program = ffmpeg_;
        spawn.arguments = {"-hide_banner",
                           "-nostdin",
                           "-loglevel",
                           "error",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                               ":rate=5:duration=1",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:v",
                           "mpeg4",
                           "-g",
                           "5"};
        spawn.arguments.insert(spawn.arguments.end(), output_options.begin(), output_options.end());
        spawn.arguments.push_back(out.string());
        spawn.stdin_mode = platform::StdioMode::null;
        spawn.stdout_mode = platform::StdioMode::null;
        spawn.stderr_mode = platform::StdioMode::pipe;
        auto run = platform::run_captured(spawn, std::chrono::seconds(60));
        EXPECT_TRUE(run && run->exit.success()) << (run ? run->err : "spawn failed");
        return out;
    }

    fs::path ffmpeg_;
    platform::testing::ScopedTempDir folder_;
};

// One size rule for the gallery, share-page posters and quick access cards.
TEST_F(MediaThumbnailTest, FitsThe560BoxKeepingTheAspect) {
    struct Case {
        int width, height;
        std::uint32_t expected_width, expected_height;
    };
    const Case cases[] = {
        {1120, 560, 560, 280},   // wide: the width reaches the box
        {400, 800, 280, 560},    // portrait: the height does
        {1920, 1080, 560, 315},  // an odd side is kept, not rounded to even
        {320, 240, 560, 420},    // smaller than the box: enlarged
        {100, 400, 140, 560},    // small portrait
        {301, 201, 560, 374},    // odd source: rounded to the nearest pixel
        {99, 333, 166, 560},
    };
    // Odd sizes need a codec without 4:2:0 chroma.
    const std::vector<std::string> any_size = {"-pix_fmt", "yuv444p", "-c:v", "ffv1"};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".mkv";
        auto jpeg = media_thumbnail_with(ffmpeg_, make_video(c.width, c.height, name, any_size),
                                         std::chrono::seconds(60));
        ASSERT_TRUE(jpeg) << name << ": " << jpeg.error();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(jpeg->data());
        auto info = image::read_image_info({bytes, jpeg->size()}, image::Format::Jpeg);
        ASSERT_TRUE(info) << name;
        EXPECT_EQ(info->width, c.expected_width) << name;
        EXPECT_EQ(info->height, c.expected_height) << name;
    }
}

// Recordings are written in fragments with their header first; exports and
// files from elsewhere have one index, at the front or the end.
TEST_F(MediaThumbnailTest, TellsFragmentedRecordingsFromOtherLayouts) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool fragmented;
    };
    const Case cases[] = {
        {"recorded.mp4",
         {"-movflags", "+frag_keyframe+empty_moov", "-frag_duration", "1000000"},
         true},
        {"faststart.mp4", {"-movflags", "+faststart"}, false},
        {"plain.mp4", {}, false},
        {"plain.mov", {}, false},
    };
    for (const Case& c : cases) {
        const fs::path video = make_video(320, 240, c.name, c.options);
        EXPECT_EQ(mp4_fragmented_from_start(video), c.fragmented) << c.name;
        auto jpeg = media_thumbnail_with(ffmpeg_, video, std::chrono::seconds(60));
        ASSERT_TRUE(jpeg) << c.name << ": " << jpeg.error();
    }
    const fs::path text = folder_.path() / "moov.mp4";
    std::ofstream(text) << "not a video at all, only text";
    EXPECT_FALSE(mp4_fragmented_from_start(text));
    EXPECT_FALSE(mp4_fragmented_from_start(folder_.path() / "missing.mp4"));

    // A recording cut short (as a crash leaves it) is read as a stream too
    // and still gives its first frame.
    const fs::path cut = folder_.path() / "recorded.mp4";
    fs::resize_file(cut, fs::file_size(cut) * 2 / 3);
    EXPECT_TRUE(mp4_fragmented_from_start(cut));
    auto jpeg = media_thumbnail_with(ffmpeg_, cut, std::chrono::seconds(60));
    ASSERT_TRUE(jpeg) << jpeg.error();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(jpeg->data());
    auto info = image::read_image_info({bytes, jpeg->size()}, image::Format::Jpeg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 560u);
    EXPECT_EQ(info->height, 420u);
}

TEST_F(MediaThumbnailTest, RefusesWhatHasNoFrame) {
    const fs::path text = folder_.path() / "notes.mp4";
    std::ofstream(text) << "not a video";
    for (const fs::path& path : {text, folder_.path() / "missing.mp4"}) {
        auto jpeg = media_thumbnail_with(ffmpeg_, path, std::chrono::seconds(60));
        ASSERT_FALSE(jpeg) << path;
        EXPECT_EQ(jpeg.error(), "A video frame could not be decoded.") << path;
    }
    auto no_ffmpeg =
        media_thumbnail_with(folder_.path() / "no-ffmpeg", text, std::chrono::seconds(5));
    ASSERT_FALSE(no_ffmpeg);
    EXPECT_EQ(no_ffmpeg.error(), "FFmpeg is unavailable.");
}

// A FIFO where a video was expected is no video, and the thumbnail thread
// must not wait for a writer that never comes.
TEST(Mp4FragmentedFromStart, AFifoAtThePathIsAnsweredAtOnce) {
    platform::testing::ScopedTempDir folder;
    const fs::path fifo = folder.path() / "recorded.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] { return mp4_fragmented_from_start(fifo); });
    const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!answered) {
        // Let a reader stuck in its open go, so that the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(answered) << "the FIFO's open waited for a writer";
    EXPECT_FALSE(answer.get());
}

// The frame is decoded under the bounds of a look into a file: a stand-in
// that gives a JPEG only under them.
TEST(MediaThumbnailBounds, TheFrameIsDecodedUnderItsBounds) {
    platform::testing::ScopedTempDir temp;
    const fs::path video = temp.write("clip.mp4", "x");
    const fs::path ffmpeg =
        temp.write("ffmpeg",
                   "#!/bin/sh\n[ \"$(ulimit -v)\" = 4194304 ] && "
                   "[ \"$(ulimit -t)\" = 60 ] && printf '\\377\\330\\377\\331'\n");
    ::chmod(ffmpeg.c_str(), 0755);
    const auto jpeg = media_thumbnail_with(ffmpeg, video, std::chrono::seconds(30));
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(*jpeg, "\xFF\xD8\xFF\xD9");
}

}  // namespace
}  // namespace quillex::media_preview
