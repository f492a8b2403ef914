#include "app/media_review/clip_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "app/media_review/test_video.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

ReviewEdit edit_of(std::vector<Range> ranges, double rate = 1, double volume = 1) {
    ReviewEdit edit;
    edit.ranges = std::move(ranges);
    edit.rate = rate;
    edit.volume = volume;
    return edit;
}

bool has(const std::vector<std::string>& a, std::string_view word) {
    return std::find(a.begin(), a.end(), word) != a.end();
}

std::string after(const std::vector<std::string>& a, std::string_view word) {
    auto it = std::find(a.begin(), a.end(), word);
    return it == a.end() || it + 1 == a.end() ? std::string() : *(it + 1);
}

TEST(ClipAudioChainTest, WorkedExampleAndTempoSteps) {
    ReviewEdit edit = edit_of({{2, 5}, {8, 10}}, 1.5, 0.8);
    EXPECT_EQ(review_audio_chain(0, edit, 0),
              "[0:a:0]aresample=async=1:first_pts=0,apad,asplit=2[a0][a1];[a0]atrim=start=2."
              "000000:end=5.000000,asetpts=PTS-STARTPTS,afade=t=out:st=2.995500:d=0.004500["
              "piece0];[a1]atrim=start=8.000000:end=10.000000,asetpts=PTS-STARTPTS,afade=t=in:"
              "d=0.004500[piece1];[piece0][piece1]concat=n=2:v=0:a=1,atempo=1.5,volume=0.8,"
              "apad=whole_dur=3.333333,atrim=duration=3.333333[audio]");
    struct Case {
        double rate;
        std::string_view tempo;
    } cases[] = {{0.25, ",atempo=0.5,atempo=0.5,"},
                 {0.5, ",atempo=0.5,volume"},
                 {2, ",atempo=2,"},
                 {1, "PTS-STARTPTS,volume=1,"}};
    for (const Case& c : cases) {
        const std::string chain = review_audio_chain(1, edit_of({{1, 3}}, c.rate), 0.5);
        EXPECT_NE(chain.find(c.tempo), std::string::npos) << c.rate << ": " << chain;
        EXPECT_TRUE(
            chain.starts_with("[1:a:0]aresample=async=1:first_pts=0,apad,atrim=start="
                              "0.500000:end=2.500000"))
            << chain;
    }
}

TEST(ClipReportTest, ReadsStreamsAndDurationBeforeTheMapping) {
    const std::string report =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:a.mp4':\n"
        "  Duration: 00:01:02.50, start: 0.000000, bitrate: 120 kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 320x240\n"
        "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono\n"
        "Stream mapping:\n"
        "  Stream #0:2: Audio: mp3\n";
    EXPECT_EQ(parse_clip_report(report), (ClipReportFacts{true, true, true, true, 62.5}));
    const std::string webm =
        "  Duration: N/A, bitrate: N/A\n"
        "  Stream #0:0: Video: vp9, yuv420p\n"
        "  Stream #0:1: Audio: opus, 48000 Hz\n";
    EXPECT_EQ(parse_clip_report(webm), (ClipReportFacts{true, false, true, false, std::nullopt}));
    EXPECT_EQ(parse_clip_report("Stream mapping:\n  Stream #0:0: Video: h264\n"),
              ClipReportFacts{});
}

TEST(ClipKeyframeTest, StartWithinAFrameOfAKeyFrame) {
    // 30 fps in a 1/3000 timescale, key frames every 0.02 s past 12.48 or at 12.3.
    auto tables = [](std::uint32_t key_sample) {
        VideoTrackTables t;
        t.timescale = 3000;
        t.time_to_sample = {{1000, 100}};
        t.sync_samples = std::vector<std::uint32_t>{1, key_sample};
        return std::optional<VideoTrackTables>(t);
    };
    // Sample 375 is at 374 × 1/30 = 12.4666 s; sample 370 at 12.3 s.
    EXPECT_TRUE(clip_starts_on_keyframe(tables(375), 12.5));
    EXPECT_FALSE(clip_starts_on_keyframe(tables(370), 12.5));
    EXPECT_TRUE(clip_starts_on_keyframe(tables(370), 0));
    auto ctts = tables(375);
    ctts->composition_offsets = true;
    EXPECT_FALSE(clip_starts_on_keyframe(ctts, 0));
    auto every = tables(375);
    every->sync_samples.reset();
    EXPECT_TRUE(clip_starts_on_keyframe(every, 7.3));
    EXPECT_FALSE(clip_starts_on_keyframe(std::nullopt, 0));
}

TEST(ClipArgumentsTest, CopiesWhenTheEditAllowsElseReencodes) {
    const fs::path source = "/r/rec.mp4", output = "/r/.stage/clip.mp4", wav = "/r/mix.wav";
    const ReplacementAudio replacement{wav, 0.25};
    const ClipReportFacts h264_aac{true, true, true, true, 10.0};
    const ClipReportFacts vp9{true, false, true, false, 10.0};
    struct Case {
        std::string_view name;
        ReviewEdit edit;
        ClipReportFacts facts;
        bool audio_only, on_key, replace;
        std::vector<std::string_view> present, absent;
    } cases[] = {
        {"from 0, sound kept",
         edit_of({{0, 2}}),
         h264_aac,
         false,
         true,
         false,
         {"-map", "0:a:0", "copy", "make_zero"},
         {"-ss", "-filter_complex", "-an"}},
        {"later start on a key frame",
         edit_of({{12.5, 14}}),
         h264_aac,
         false,
         true,
         false,
         {"-ss", "12.500000", "0:a:0"},
         {"-filter_complex"}},
        {"volume 0: copy without sound",
         edit_of({{0, 2}}, 1, 0),
         h264_aac,
         false,
         true,
         false,
         {"-an", "copy"},
         {"0:a:0", "-filter_complex"}},
        {"volume half: re-encode",
         edit_of({{0, 2}}, 1, 0.5),
         h264_aac,
         false,
         true,
         false,
         {"libx264", "[audio]", "aac"},
         {"-an"}},
        {"two ranges: re-encode with sound",
         edit_of({{0, 1}, {2, 3}}),
         h264_aac,
         false,
         true,
         false,
         {"libx264", "[audio]"},
         {"-an", "copy"}},
        {"not on a key frame",
         edit_of({{3, 4}}),
         h264_aac,
         false,
         false,
         false,
         {"libx264"},
         {"copy"}},
        {"vp9", edit_of({{0, 2}}), vp9, false, true, false, {"libx264", "[audio]"}, {"copy"}},
        {"audio only copies the sound",
         edit_of({{0, 2}}),
         h264_aac,
         true,
         true,
         false,
         {"-vn", "copy", "0:a:0"},
         {"libx264", "-filter_complex"}},
        {"audio only re-encodes a silenced sound",
         edit_of({{0, 2}}, 1, 0),
         h264_aac,
         true,
         true,
         false,
         {"[audio]", "aac"},
         {"libx264", "-movflags"}},
        {"no sound in the source",
         edit_of({{0, 1}, {2, 3}}),
         {true, true, false, false, 10.0},
         false,
         true,
         false,
         {"-an", "libx264"},
         {"[audio]"}},
        {"replacement, video copied",
         edit_of({{0, 2}}),
         h264_aac,
         false,
         true,
         true,
         {"file:/r/mix.wav", "-vn", "copy", "[audio]"},
         {"libx264"}},
        {"replacement, re-encoded",
         edit_of({{0, 2}}, 1.5),
         h264_aac,
         false,
         true,
         true,
         {"file:/r/mix.wav", "libx264", "[audio]"},
         {"-an"}},
        {"replacement ignored at volume 0",
         edit_of({{0, 2}}, 1, 0),
         h264_aac,
         false,
         true,
         true,
         {"-an"},
         {"file:/r/mix.wav"}},
    };
    for (const Case& c : cases) {
        ClipCommand command{.source = &source,
                            .output = &output,
                            .edit = &c.edit,
                            .replacement = c.replace ? &replacement : nullptr,
                            .facts = c.facts,
                            .audio_only = c.audio_only,
                            .starts_on_keyframe = c.on_key};
        const auto a = review_clip_arguments(command);
        EXPECT_EQ(a.back(), "file:/r/.stage/clip.mp4") << c.name;
        for (auto word : c.present) EXPECT_TRUE(has(a, word)) << c.name << ": " << word;
        for (auto word : c.absent) EXPECT_FALSE(has(a, word)) << c.name << ": " << word;
        if (c.replace && c.edit.volume > 0) {
            EXPECT_NE(after(a, "-filter_complex").find("[1:a:0]"), std::string::npos) << c.name;
        }
    }
}

class ClipRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = encoding::find_ffmpeg();
        ASSERT_TRUE(found) << "FFmpeg is part of the build's dependencies";
        ffmpeg_ = *found;
        source_ = temp_.path() / "source.mp4";
        ASSERT_TRUE(
            testing::make_test_video(ffmpeg_, source_, "size=320x240:rate=30:duration=4", true));
    }
    platform::testing::ScopedTempDir temp_;
    fs::path ffmpeg_;
    fs::path source_;
};

TEST_F(ClipRenderTest, KeepsTheRecordingsSoundAndTheKeptLength) {
    struct Case {
        std::string_view name;
        ReviewEdit edit;
        bool audio_only;
        std::string_view file, kinds;
        double duration;
    } cases[] = {
        {"copied from the start", edit_of({{0, 2}}), false, "copy.mp4", "video+audio", 2.0},
        {"two ranges re-encoded", edit_of({{0.6, 1.6}, {2.4, 3.4}}), false, "two.mp4",
         "video+audio", 2.0},
        {"double speed", edit_of({{1, 3}}, 2), false, "fast.mp4", "video+audio", 1.0},
        {"sound only", edit_of({{1, 3}}), true, "sound.m4a", "audio", 2.0},
    };
    for (const Case& c : cases) {
        const fs::path out = temp_.path() / c.file;
        auto done = render_review_clip_with(ffmpeg_, source_, std::nullopt, out, c.edit,
                                            c.audio_only, nullptr);
        ASSERT_TRUE(done) << c.name << ": " << done.error().message();
        auto [kinds, duration] = testing::probe_streams(ffmpeg_, out);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        // Within a frame of the kept time (AAC frames may add a little more).
        EXPECT_NEAR(duration, c.duration, 0.07) << c.name;
    }
}

TEST_F(ClipRenderTest, RefusesBeforeWritingAnything) {
    const fs::path out = temp_.path() / "never.mp4";
    auto past = render_review_clip_with(ffmpeg_, source_, std::nullopt, out, edit_of({{1, 4.1}}),
                                        false, nullptr);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().error, kInvalidEdit);
    auto none =
        render_review_clip_with(ffmpeg_, source_, std::nullopt, out, edit_of({}), false, nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().error, kInvalidEdit);
    std::atomic<bool> cancel{true};
    auto cancelled = render_review_clip_with(ffmpeg_, source_, std::nullopt, out, edit_of({{0, 1}}),
                                             false, &cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().error, kClipCancelled);
    auto missing =
        render_review_clip_with("", source_, std::nullopt, out, edit_of({{0, 1}}), false, nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error, kClipFfmpeg);
    // A crop outside the picture makes FFmpeg fail.
    ReviewEdit crop = edit_of({{0, 1}});
    crop.crop = Crop{300, 0, 100, 100};
    auto outside =
        render_review_clip_with(ffmpeg_, source_, std::nullopt, out, crop, false, nullptr);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().error, kClipFailed);
    // A silent video has no sound to export alone.
    const fs::path silent = temp_.path() / "silent.mp4";
    ASSERT_TRUE(testing::make_test_video(ffmpeg_, silent, "size=160x120:rate=30:duration=1"));
    auto mute = render_review_clip_with(ffmpeg_, silent, std::nullopt, temp_.path() / "s.m4a",
                                        edit_of({{0, 1}}), true, nullptr);
    ASSERT_FALSE(mute);
    EXPECT_EQ(mute.error().error, kClipFailed);
    EXPECT_FALSE(fs::exists(temp_.path() / "s.m4a"));
}

// A stand-in FFmpeg: it reports an H.264 + AAC source, then writes the
// output's first bytes and hangs until killed.
TEST(ClipRenderCancelTest, ACancelWhileFfmpegRunsKillsItAndRemovesTheOutput) {
    platform::testing::ScopedTempDir temp;
    const fs::path fake = temp.write("ffmpeg", R"(#!/bin/sh
for last; do :; done
if [ "$last" = "-" ]; then
  echo "  Duration: 00:00:10.00, start: 0.000000, bitrate: 1 kb/s" >&2
  echo "  Stream #0:0: Video: h264 (High), yuv420p, 320x240" >&2
  echo "  Stream #0:1: Audio: aac (LC), 48000 Hz" >&2
  exit 0
fi
echo partial > "${last#file:}"
exec sleep 60
)");
    fs::permissions(fake, fs::perms::owner_all);
    const fs::path source = temp.write("rec.mp4", "not read by the stand-in");
    const fs::path out = temp.path() / "clip.mp4";
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        platform::testing::wait_until([&] { return fs::exists(out); }, std::chrono::seconds(30));
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    auto done = render_review_clip_with(fake, source, std::nullopt, out, edit_of({{1, 3}, {4, 5}}),
                                        false, &cancel);
    canceller.join();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error, kClipCancelled);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
}

}  // namespace
}  // namespace quillex::media_review
