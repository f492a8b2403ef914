/*
 * Tests the clip export end to end with the real FFmpeg on a short generated video. The fixture
 * builds that source and an empty output folder, and its job helper fills in a request that single
 * tests then alter. Besides the returned path or error, the tests list the output folder, which
 * shows whether a cancelled or failed export left a clip or staging directory behind.
 */
#include "app/media_review/clip_export.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "app/media_review/test_video.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory. The output folder sits beside the source and not
// around it, so names() sees just what an export or the test itself put there.
class ClipExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = encoding::find_ffmpeg();
        // A missing FFmpeg fails the test here and does not skip it; the fatal assertion also
        // keeps the dereference below from running on an empty result.
        ASSERT_TRUE(found) << "FFmpeg is part of the build's dependencies";
        ffmpeg_ = *found;
        fs::create_directories(out());
        source_ = temp_.path() / "take.mp4";
        // Three seconds of 320x240 video at 30 frames per second. The ranges in the tests are
        // chosen against that length.
        ASSERT_TRUE(
            testing::make_test_video(ffmpeg_, source_, "size=320x240:rate=30:duration=3", true));
    }
    fs::path out() const { return temp_.path() / "out"; }
    ClipExportJob job(std::vector<Range> ranges) {
        ClipExportJob j;
        j.ffmpeg = ffmpeg_;
        j.source = source_;
        j.edit.ranges = std::move(ranges);
        j.naming.name_template = "clip";
        j.naming.fallback = "fallback";
        j.naming.extension = "mp4";
        j.naming.type = "recording";
        // A fixed time, so the outcome does not depend on when the tests run.
        j.now = platform::SystemTime(std::chrono::seconds(1'800'000'000));
        j.data_folder = temp_.path() / "data";
        j.output_directory = out();
        return j;
    }
    // Directories are listed as well as files, so a staging directory left behind would show up
    // and break the comparison.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(out()))
            found.insert(entry.path().filename());
        return found;
    }
    bool has_audio(const fs::path& file) {
        return testing::probe_streams(ffmpeg_, file).kinds == "video+audio";
    }
    platform::testing::ScopedTempDir temp_;
    fs::path ffmpeg_;
    fs::path source_;
};

TEST_F(ClipExportTest, PlacesTheClipUnderTheTemplateNeverOverAFile) {
    // Takes the name the template would give, which forces the export on to the next one,
    // clip-1.mp4.
    temp_.write("out/clip.mp4", "mine");
    auto placed = run_clip_export(job({{0.5, 1.5}, {2, 2.8}}));
    // The outer test catches an error and the inner one a cancelled export; the message tells them
    // apart.
    ASSERT_TRUE(placed && *placed) << (placed ? "cancelled" : placed.error());
    EXPECT_EQ(**placed, out() / "clip-1.mp4");
    EXPECT_TRUE(has_audio(**placed));
    EXPECT_EQ(temp_.read("out/clip.mp4"), "mine");
    EXPECT_EQ(names(), (std::set<std::string>{"clip.mp4", "clip-1.mp4"}));
}

// Runs one successful mix and then a table of endings that must leave the output folder empty.
TEST_F(ClipExportTest, TheSidecarMixReplacesTheSoundAndItsEndsLeaveNothing) {
    // A mix that writes a real WAV: the clip carries it.
    auto wav_mix =
        [&](const fs::path& stage) -> std::expected<std::optional<ReplacementAudio>, std::string> {
        // Three seconds of a stereo sine tone, longer than the two seconds of video kept below.
        const fs::path wav = stage / "mix.wav";
        auto made = run_review_ffmpeg(
            {.program = ffmpeg_,
             .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                           "sine=frequency=220:duration=3:sample_rate=48000", "-ac", "2",
                           wav.string()},
             .stdin_mode = platform::StdioMode::null},
            std::chrono::seconds(60));
        if (!made || made->status != 0) return std::unexpected("no wav");
        return std::optional(ReplacementAudio{wav, 0});
    };
    ClipExportJob mixed = job({{0, 2}});
    mixed.mix = wav_mix;
    auto placed = run_clip_export(mixed);
    ASSERT_TRUE(placed && *placed) << (placed ? "cancelled" : placed.error());
    EXPECT_TRUE(has_audio(**placed));
    // Clears the successful clip away; otherwise the empty-folder check in the loop would fail on
    // it.
    fs::remove(**placed);

    // Lives outside the loop because the jobs keep a pointer to it; it is lowered again before
    // each case.
    std::atomic<bool> cancel{false};
    struct Case {
        std::string_view name;
        SidecarMix mix;
        bool cancel_after;
        std::optional<std::string> error;  // nothing: a cancelled (null) result
    } cases[] = {
        {"cancelled in the mix", [](const fs::path&) { return std::optional<ReplacementAudio>(); },
         false, std::nullopt},
        {"mix failed",
         [](const fs::path&) -> std::expected<std::optional<ReplacementAudio>, std::string> {
             return std::unexpected("bad sidecar");
         },
         false, std::string(kClipFailed)},
        {"cancelled while rendering", wav_mix, true, std::nullopt},
        // A render that fails by itself is no cancel.
        {"render failed after the mix",
         [](const fs::path& stage) -> std::expected<std::optional<ReplacementAudio>, std::string> {
             // The mix claims a file that does not exist, so the failure comes from the render
             // while the cancel flag is still down.
             return std::optional(ReplacementAudio{stage / "never-written.wav", 0});
         },
         false, std::string(kClipFailed)},
    };
    for (const Case& c : cases) {
        ClipExportJob j = job({{0, 2}});
        cancel = false;
        j.cancel = &cancel;
        j.mix = [&, mix = c.mix](const fs::path& stage) {
            auto made = mix(stage);
            // Raised after the mix has returned its sound, so the export passes the mix step and
            // meets the cancel at the render.
            if (c.cancel_after) cancel = true;
            return made;
        };
        auto result = run_clip_export(j);
        if (c.error) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.error) << c.name;
        } else {
            // A cancel is a success that holds no path, hence a true outer result and a false
            // inner one.
            ASSERT_TRUE(result) << c.name << ": " << result.error();
            EXPECT_FALSE(*result) << c.name;
        }
        EXPECT_TRUE(names().empty()) << c.name;
    }
}

TEST_F(ClipExportTest, AGoneRecordingOrNoKeptTimeIsRefused) {
    // The source lasts 3 seconds, so this range ends 6 seconds past it. export_clip does not
    // compare ranges with the media itself; the refusal comes up from a call it makes.
    auto past = run_clip_export(job({{2.5, 9}}));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), kInvalidEdit);
    fs::remove(source_);
    auto gone = run_clip_export(job({{0, 1}}));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), kRecordingGone);
    // Checked once at the end, which covers both refused exports.
    EXPECT_TRUE(names().empty());
}

// A renderer that reports success without leaving the clip: the export
// fails with the system's words for what is missing, never a bare text
// without its code, and leaves nothing in the folder.
TEST_F(ClipExportTest, AClipTheRendererNeverWroteFailsInTheSystemsWords) {
    const fs::path fake = temp_.write("ffmpeg", "#!/bin/sh\nexit 0\n");
    // The script has to be executable, or starting it would fail and the missing clip would never
    // be reached.
    fs::permissions(fake, fs::perms::owner_all);
    ClipExportJob j = job({{0, 1}});
    j.ffmpeg = fake;
    auto placed = run_clip_export(j);
    ASSERT_FALSE(placed);
    // Error 2 is ENOENT, set by the size query on the clip that was not written.
    EXPECT_EQ(placed.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace quillex::media_review
