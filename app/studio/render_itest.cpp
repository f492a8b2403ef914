// Exports of a short real video through the real FFmpeg: the output's
// size, rate, length and pixels, and cancellation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/encoding/wav_file.hpp"
#include "app/studio/export_job.hpp"
#include "app/studio/ffmpeg_test_support.hpp"
#include "app/studio/render.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::studio {
namespace {

namespace fs = std::filesystem;

using testing::child_pids;
using testing::run;

// Each test gets its own folder holding a 2 s, 320 by 240 H.264 recording of a single blue, so a
// test knows the pixel values and frame count to expect (60 frames at 30 fps). The tests build a
// plan from that recording, run the real export and read the result back with ffprobe or by taking
// one frame out of it.
class StudioRender : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart. The folder is emptied first
        // because a crashed run that had the same id may have left files in it.
        folder_ = fs::temp_directory_path() /
                  ("studio-render-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "data");
        source_ = folder_ / "source.mp4";
        // The lavfi colour source has no end of its own, so the -t 2 after the input is what stops
        // the encode. The 30 fps and 2 s set here are behind the frame totals asserted below.
        const auto made =
            run("/usr/bin/ffmpeg",
                {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                 "color=c=0x2040c0:size=320x240:rate=30", "-t", "2", "-pix_fmt", "yuv420p", "-c:v",
                 "libx264", "-preset", "ultrafast", source_.string()});
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing source; TearDown still removes the folder.
        ASSERT_TRUE(made.exit.success()) << made.err;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Builds the plan most tests share: a solid green plate with no shadow, the whole 2 s kept,
    // and a zoom over the second half. At scale 2 around the centre about 224 by 184 of the 448 by
    // 368 frame stays in view. That is less than the 320 by 240 recording, so no green is left at
    // the edges once the zoom is fully in.
    StudioExportPlan plan() {
        StudioProject project;
        project.look.kind = LookKind::solid;
        project.look.color = "#00ff00";
        project.look.shadow = 0;
        ZoomSegment zoom;
        zoom.start = 1;
        zoom.end = 2;
        zoom.scale = 2;
        zoom.focus = std::pair{0.5, 0.5};
        project.zoom = {zoom};
        StudioEdit edit;
        edit.ranges = {{0, 2}};
        auto built = build_studio_render_plan(source_, folder_ / "data", folder_, project, edit);
        EXPECT_TRUE(built) << built.error();
        return *built;
    }

    // Has FFmpeg write the frame at t as bare RGB bytes, three per pixel with no header or row
    // padding, and picks one pixel by offset. The row length is fixed at 448, so it only fits
    // videos of that width: pixel (4, 4) starts at byte (4 * 448 + 4) * 3 = 5388.
    std::array<int, 3> pixel_at(const fs::path& video, double t, int x, int y) {
        const fs::path png = folder_ / "frame.rgb";
        const auto grabbed =
            run("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss",
                                    std::to_string(t), "-i", video.string(), "-frames:v", "1", "-f",
                                    "rawvideo", "-pix_fmt", "rgb24", png.string()});
        EXPECT_TRUE(grabbed.exit.success()) << grabbed.err;
        std::ifstream in(png, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::size_t at = (std::size_t(y) * 448 + x) * 3;
        // An empty or short grab gives -1 in each channel. That is more than 12 away from at least
        // one channel of both colours the tests expect, so a missing frame cannot pass as a match.
        if (bytes.size() < at + 3) return {-1, -1, -1};
        return {std::uint8_t(bytes[at]), std::uint8_t(bytes[at + 1]), std::uint8_t(bytes[at + 2])};
    }

    fs::path folder_, source_;
};

// H.264 in yuv420p does not give back the exact RGB that went in, so each channel may be off by up
// to 12. Plate green and recording blue differ by far more than that and cannot be confused.
bool near(std::array<int, 3> got, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 12) return false;
    return true;
}

TEST_F(StudioRender, ExportsThePlateAndTheZoomAtTheSourceRate) {
    const StudioExportPlan p = plan();
    // The output is 128 pixels larger than the 320 by 240 source both ways. These are assertions
    // because pixel_at relies on the width of 448.
    ASSERT_EQ(p.output_width, 448u);
    ASSERT_EQ(p.output_height, 368u);
    const fs::path out = folder_ / "video.mp4";
    std::uint64_t done = 0, total = 0;
    RenderJob job;
    job.ffmpeg = "/usr/bin/ffmpeg";
    job.output = out;
    job.plan = &p;
    // Keeps just the latest report, so after the render both values must be 60: 2 s at 30 fps,
    // with the last frame counted as done.
    job.progress = [&](std::uint64_t d, std::uint64_t t) {
        done = d;
        total = t;
    };
    auto rendered = studio_render_export(job);
    ASSERT_TRUE(rendered) << rendered.error().message();
    EXPECT_EQ(done, 60u);
    EXPECT_EQ(total, 60u);

    const auto probe =
        run("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=width,height,r_frame_rate:format=duration", "-of",
                                 "default=noprint_wrappers=1", out.string()});
    EXPECT_NE(probe.out.find("width=448"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("height=368"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("r_frame_rate=30/1"), std::string::npos) << probe.out;
    // The 9 is the length of "duration=", and stod stops at the line end after the number. Only
    // the container's duration is asked for, so the first match is the right one.
    const auto at = probe.out.find("duration=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(probe.out.substr(at + 9)), 2.0, 0.05);

    // Before the zoom the border is the plate; deep in the zoom the whole
    // frame is the recording.
    const std::array<int, 3> blue{0x20, 0x40, 0xc0};
    // At 0.2 s the zoom has not begun: the corner is plate and the centre (224, 184) is recording.
    // At 1.9 s the same corner has to have turned blue.
    EXPECT_TRUE(near(pixel_at(out, 0.2, 4, 4), {0, 255, 0}));
    EXPECT_TRUE(near(pixel_at(out, 0.2, 224, 184), blue));
    EXPECT_TRUE(near(pixel_at(out, 1.9, 4, 4), blue));
    // No child process may outlive the call, so the FFmpeg processes must have ended and been
    // waited for by the time the render returns.
    EXPECT_TRUE(child_pids().empty());
}

// A kept range that runs past the video's last frame, reached by playing on
// or by a jump of more than 3 s, or lying wholly past it (where a
// recording's sound outlasts its picture), shows that last frame until the
// end.
TEST_F(StudioRender, AVideoThatEndsEarlyRepeatsItsLastFrame) {
    // The source has pictures for 2 s only, and the expected count is the kept length times 30.
    // The range 0 to 6 gives 180 frames, of which 120 lie past the end. The pair keeps 1 s on each
    // side of a 4.5 s jump, so 60. The range 3 to 4 starts after the last picture and still gives
    // 30.
    const struct {
        std::vector<std::pair<double, double>> ranges;
        std::uint64_t frames;
    } cases[] = {{{{0, 6}}, 180}, {{{0, 1}, {5.5, 6.5}}, 60}, {{{3, 4}}, 30}};
    for (const auto& c : cases) {
        StudioEdit edit;
        edit.ranges = c.ranges;
        auto p = build_studio_render_plan(source_, folder_ / "data", folder_, {}, edit);
        ASSERT_TRUE(p) << p.error();
        const fs::path out = folder_ / "video.mp4";
        std::uint64_t done = 0;
        RenderJob job;
        job.ffmpeg = "/usr/bin/ffmpeg";
        job.output = out;
        job.plan = &*p;
        job.progress = [&](std::uint64_t d, std::uint64_t) { done = d; };
        auto rendered = studio_render_export(job);
        // The frame count is printed because it tells which of the cases failed.
        ASSERT_TRUE(rendered) << c.frames << ": " << rendered.error().message();
        EXPECT_EQ(done, c.frames);
        EXPECT_TRUE(fs::exists(out));
        // Every case writes to the same path, so the file is removed to keep the next existence
        // check from being met by this one.
        fs::remove(out);
    }
    EXPECT_TRUE(child_pids().empty());
}

TEST_F(StudioRender, TheCodecAskedForIsTheCodecWritten) {
    const StudioExportPlan p = plan();
    // MP4 can mark HEVC as hev1 or hvc1. FFmpeg's muxer picks hev1 unless told otherwise, and
    // Apple's players want hvc1, so the tag is checked as well as the codec.
    const struct {
        bool hevc;
        const char* codec;
        const char* tag;
    } cases[] = {{false, "h264", "avc1"}, {true, "hevc", "hvc1"}};
    for (const auto& c : cases) {
        const fs::path out = folder_ / (std::string(c.codec) + ".mp4");
        RenderJob job;
        job.ffmpeg = "/usr/bin/ffmpeg";
        job.output = out;
        job.plan = &p;
        job.codec = c.hevc ? encoding::VideoCodec::hevc : encoding::VideoCodec::h264;
        auto rendered = studio_render_export(job);
        ASSERT_TRUE(rendered) << rendered.error().message();
        const auto probe =
            run("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "stream=codec_name,codec_tag_string", "-of",
                                     "default=noprint_wrappers=1", out.string()});
        EXPECT_NE(probe.out.find(std::string("codec_name=") + c.codec), std::string::npos)
            << probe.out;
        EXPECT_NE(probe.out.find(std::string("codec_tag_string=") + c.tag), std::string::npos)
            << probe.out;
    }
    EXPECT_TRUE(child_pids().empty());
}

TEST_F(StudioRender, CancelLeavesNoFileAndNoChild) {
    const StudioExportPlan p = plan();
    const fs::path out = folder_ / "video.mp4";
    std::atomic<bool> cancel{false};
    RenderJob job;
    job.ffmpeg = "/usr/bin/ffmpeg";
    job.output = out;
    job.plan = &p;
    job.cancel = &cancel;
    // Raising the flag from the progress call stops the render part way, at 5 of 60 frames,
    // without depending on timing. A render whose reports skipped 5 would run to its end and fail
    // the test.
    job.progress = [&](std::uint64_t d, std::uint64_t) {
        if (d == 5) cancel = true;
    };
    auto rendered = studio_render_export(job);
    ASSERT_FALSE(rendered);
    // The code is spelled out instead of using kExportCancelled, so a change to the constant's
    // text shows up here.
    EXPECT_EQ(rendered.error().error, "studio_export_cancelled");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(child_pids().empty());
}

TEST_F(StudioRender, MissingFfmpegOrATruncatedSourceFails) {
    std::ifstream in(source_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const fs::path cut = folder_ / "cut.mp4";
    // FFmpeg writes an MP4's index after the media data by default, so the first third of the file
    // has frames but no index. The refusal comes from building the plan, before any render.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    auto refused = build_studio_render_plan(cut, folder_ / "data", folder_, {}, {{{0, 1}}});
    // A file cut before its index is not a source the studio reads.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "studio_unsupported_source");

    const StudioExportPlan p = plan();
    RenderJob job;
    // The plan is good here, so the failure can only come from the program that does not exist.
    job.ffmpeg = folder_ / "no-ffmpeg";
    job.output = folder_ / "video.mp4";
    job.plan = &p;
    EXPECT_FALSE(studio_render_export(job));
    EXPECT_FALSE(fs::exists(job.output));
}

// A recording without side files keeps the sound of its own file (unless
// the volume is 0), encoded in the same run as the picture.
TEST_F(StudioRender, WithoutSideFilesTheRecordingsOwnSoundIsExported) {
    // Adds a 440 Hz tone to the blue picture as an AAC track. Both generated inputs are endless
    // and -t 2 bounds the result.
    const fs::path voiced = folder_ / "voiced.mp4";
    const auto made = run("/usr/bin/ffmpeg", {"-hide_banner",
                                              "-loglevel",
                                              "error",
                                              "-f",
                                              "lavfi",
                                              "-i",
                                              "color=c=0x2040c0:size=320x240:rate=30",
                                              "-f",
                                              "lavfi",
                                              "-i",
                                              "sine=frequency=440:sample_rate=48000",
                                              "-t",
                                              "2",
                                              "-pix_fmt",
                                              "yuv420p",
                                              "-c:v",
                                              "libx264",
                                              "-preset",
                                              "ultrafast",
                                              "-c:a",
                                              "aac",
                                              "-shortest",
                                              voiced.string()});
    ASSERT_TRUE(made.exit.success()) << made.err;
    StudioEdit edit;
    edit.ranges = {{0.5, 1.5}};
    auto p = build_studio_render_plan(voiced, folder_ / "data", folder_, {}, edit);
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE(p->facts.has_audio);
    // Each volume gets its own stage folder, stage-1 and stage-0, so neither run sees the other's
    // files. No microphone file is set on the job, which leaves the recording's own track as the
    // sound.
    for (const double volume : {1.0, 0.0}) {
        const fs::path stage = folder_ / ("stage-" + std::to_string(int(volume)));
        fs::create_directories(stage);
        ExportJob job;
        job.ffmpeg = "/usr/bin/ffmpeg";
        job.stage = stage;
        job.plan = &*p;
        job.volume = volume;
        auto exported = studio_export_job(job);
        ASSERT_TRUE(exported) << exported.error().message();
        EXPECT_FALSE(fs::exists(stage / "video.mp4"));
        EXPECT_FALSE(fs::exists(stage / "mix.wav"));
        const auto probe =
            run("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,duration",
                                     "-of", "default=noprint_wrappers=1", exported->string()});
        // Compares two truths: an audio stream must be present at volume 1 and absent at volume 0.
        // All streams are listed, since the probe selects none.
        EXPECT_EQ(probe.out.find("codec_type=audio") != std::string::npos, volume > 0)
            << volume << ": " << probe.out;
        EXPECT_NE(probe.out.find("codec_type=video"), std::string::npos) << probe.out;
    }
    EXPECT_TRUE(child_pids().empty());
}

TEST_F(StudioRender, MixedExportJoinsTheDenoisedMicrophoneAndCleansUp) {
    // Writes 2 s of a stereo tone, 88200 frames at 44100 Hz. A step of 0.05 radians per frame
    // makes it about 351 Hz. The block ends the writer's life before the export opens the file.
    const fs::path mic = folder_ / "mic.wav";
    {
        auto writer = encoding::WavWriter::create(mic, 44100);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 44100 * 2; ++i) {
            const float v = 0.3f * std::sin(float(i) * 0.05f);
            ASSERT_TRUE(writer->write_frame(v, v));
        }
        ASSERT_TRUE(writer->finish());
    }
    StudioExportPlan p = plan();
    // The plan holds its compose input as a pointer to const, so the audio settings are changed on
    // a copy that then takes the old one's place.
    auto project = std::make_shared<ComposeInput>(*p.render.compose);
    project->project.audio.denoise = true;
    project->project.audio.mic_gain = 6;
    p.render.compose = project;
    const fs::path stage = folder_ / "stage";
    fs::create_directories(stage);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    ExportJob job;
    job.ffmpeg = "/usr/bin/ffmpeg";
    job.stage = stage;
    job.plan = &p;
    job.mic = mic;
    job.progress = [&](std::uint64_t d, std::uint64_t t) { reports.emplace_back(d, t); };
    auto exported = studio_export_job(job);
    ASSERT_TRUE(exported) << exported.error().message();
    EXPECT_EQ(*exported, stage / "studio.mp4");
    EXPECT_FALSE(fs::exists(stage / "video.mp4"));
    EXPECT_FALSE(fs::exists(stage / "mix.wav"));
    ASSERT_FALSE(reports.empty());
    // This job reports in thousandths, not frames. 1000 may appear only as the last report, so a
    // caller can take it to mean the export is finished; earlier ones stop at 999.
    EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>{1000, 1000}));
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_LE(reports[i].first, 999u);

    const auto probe =
        run("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                 "stream=codec_type,codec_name,width,height:format=duration", "-of",
                                 "default=noprint_wrappers=1", exported->string()});
    EXPECT_NE(probe.out.find("codec_type=audio"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=aac"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=448"), std::string::npos) << probe.out;
    const auto at = probe.out.find("duration=");
    ASSERT_NE(at, std::string::npos);
    // The tolerance is wider than for video alone because AAC is coded in blocks of 1024 samples,
    // which can make the file slightly longer than the picture.
    EXPECT_NEAR(std::stod(probe.out.substr(at + 9)), 2.0, 0.1);
    EXPECT_TRUE(child_pids().empty());
}

// The sound of a mixed export that cannot be mixed: the export fails with
// its own code, the mix's detail is one log line, and nothing is left.
TEST_F(StudioRender, AMixThatFailsFailsTheExportAndSaysWhyInTheLog) {
    // The sink captures nothing, so what it writes to has to be static. The mutex allows lines to
    // arrive from another thread while the test reads or clears them.
    static std::mutex lines_mutex;
    static std::vector<std::string> lines;
    platform::set_diagnostic_sink([](std::string_view line) {
        std::lock_guard lock(lines_mutex);
        lines.emplace_back(line);
    });
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    };
    // Each entry breaks the microphone path in another way. The first begins with RIFF but names
    // AVI where a WAV file has WAVE. Opening a FIFO that has no writer normally blocks, so a mix
    // that opened it plainly would hang instead of failing.
    const Case cases[] = {
        {"not a WAV file", [](const fs::path& p) { std::ofstream(p) << "RIFF0000AVI LIST"; }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"missing", [](const fs::path&) {}},
    };
    StudioExportPlan p = plan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Cleared for each case, so a line logged by an earlier one cannot satisfy the check
            // at the end.
            std::lock_guard lock(lines_mutex);
            lines.clear();
        }
        const fs::path stage = folder_ / "stage";
        fs::remove_all(stage);
        fs::create_directories(stage);
        const fs::path mic = folder_ / "mic.wav";
        // remove_all copes with whatever the previous case left at this path: a file, a folder, a
        // FIFO or nothing.
        fs::remove_all(mic);
        c.make(mic);
        ExportJob job;
        job.ffmpeg = "/usr/bin/ffmpeg";
        job.stage = stage;
        job.plan = &p;
        job.mic = mic;
        auto exported = studio_export_job(job);
        ASSERT_FALSE(exported);
        EXPECT_EQ(exported.error().message(), "studio_export_failed");
        EXPECT_FALSE(fs::exists(stage / "studio.mp4"));
        EXPECT_TRUE(child_pids().empty());
        std::lock_guard lock(lines_mutex);
        // The prefix is 18 characters long, so a longer line must carry some detail after it.
        const bool told = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Studio audio mix: ") && line.size() > 18;
        });
        EXPECT_TRUE(told) << ::testing::PrintToString(lines);
    }
    // Takes the sink away so that later tests do not log into these lists.
    platform::set_diagnostic_sink(nullptr);
}

}  // namespace
}  // namespace quillex::studio
