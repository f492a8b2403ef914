// `quillex-cli studio` against the real app: capabilities, load, auto-zoom,
// save and export of a short real recording, with the refusals that come
// before any work and the recording left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/input_tracks/track_files.hpp"
#include "tests/flow_support/cli_flow.hpp"

namespace quillex {
namespace {

namespace fs = std::filesystem;

// Sets up a recording without recording anything: a three-second film made by FFmpeg, a pointer
// track and a history entry, all written into the test's own folders. The tests then run `studio`
// commands on the id rec-1, which is both the history entry's id and the name of its
// recording-data folder. The long test is one sequence: load before a project exists, auto-zoom,
// save, load again, export, and then refusals checked against the exported clip. The other test
// limits the file size and expects the failed export to leave the output folder empty.
class StudioCliFlow : public testing::CliFlow {
  protected:
    void SetUp() override {
        testing::CliFlow::SetUp();
        // A skip in the base SetUp returns only from that function; without this check FFmpeg
        // would still be run.
        if (IsSkipped()) return;
        video_ = dir.path() / "home/rec.mp4";
        platform::SpawnOptions options;
        options.program = "/usr/bin/ffmpeg";
        // The size, rate and length chosen here come back in the source object that load reports:
        // 320 by 240, 30 fps, 3 seconds.
        options.arguments = {"-hide_banner",
                             "-loglevel",
                             "error",
                             "-f",
                             "lavfi",
                             "-i",
                             "color=c=0x2040c0:size=320x240:rate=30",
                             "-t",
                             "3",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:v",
                             "libx264",
                             "-preset",
                             "ultrafast",
                             video_.string()};
        options.stdin_mode = platform::StdioMode::null;
        options.stdout_mode = platform::StdioMode::pipe;
        options.stderr_mode = platform::StdioMode::pipe;
        auto made = platform::run_captured(options, std::chrono::minutes(3));
        ASSERT_TRUE(made && made->exit.success());

        const fs::path data = data_folder() / "recording-data" / "rec-1";
        fs::create_directories(data);
        input_tracks::pointer_track::Track track;
        track.duration_ms = 3000;
        track.width = 320;
        track.height = 240;
        track.moves = {{0, 0.25, 0.25}, {1400, 0.25, 0.25}};
        // A press at 1500 ms and its release at 1600 ms, told apart by the last field. Load must
        // report them as one click, with the time in seconds: [1.5,0.25,0.25,0].
        track.clicks = {{1500, 0.25, 0.25, 0, 1}, {1600, 0.25, 0.25, 0, 0}};
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a command makes the app read it.
        std::ofstream(data / "pointer.json")
            << input_tracks::pointer_track::write_pointer_track(track);
        json::Writer history;
        history.begin_array().begin_object();
        history.field("id", "rec-1").field("createdAt", "2026-01-01T10:11:12Z");
        history.field("kind", "save").field("location", video_.string());
        history.end_object().end_array();
        std::ofstream(data_folder() / "history.json") << history.take();
    }

    fs::path video_;
};

// An export that does not fit (a full disk; here a file-size limit on the
// app and the FFmpeg it starts) keeps its code, says the system's reason
// and leaves nothing behind.
TEST_F(StudioCliFlow, AnExportThatDoesNotFitSaysWhy) {
    const fs::path out = dir.path() / "out";
    const cli_testing::Outcome refused = run_cli_limited(
        1024, {"studio", "export", "rec-1", "--plain", "--output", (out / "x.mp4").string()});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    // Error 27 is EFBIG on Linux, the result of writing past the file-size limit. The message must
    // carry the studio error code as well as the system's reason.
    EXPECT_NE(refused.err.find("studio_export_failed: File too large (os error 27)"),
              std::string::npos)
        << refused.err;
    for (const auto& entry : fs::directory_iterator(out)) ADD_FAILURE() << "left " << entry.path();
}

TEST_F(StudioCliFlow, LoadZoomSaveAndExportARecording) {
    EXPECT_EQ(json::write_compact(answer({"studio", "capabilities"})), R"({"export":true})");
    const json::Value loaded = answer({"studio", "load", "rec-1"});
    ASSERT_TRUE(loaded.is_object()) << json::write_compact(loaded);
    // Nothing has been saved for this recording yet; the load after the save must find a project
    // here.
    EXPECT_TRUE(loaded.find("project")->is_null());
    EXPECT_EQ(json::write_compact(*loaded.find("source")),
              R"({"duration":3,"fps":30,"height":240,"width":320})");
    EXPECT_EQ(json::write_compact(*loaded.find("pointer")->find("clicks")), "[[1.5,0.25,0.25,0]]");

    const json::Value zoom = answer({"studio", "auto-zoom", "rec-1", "--strength", "2.0"});
    // The click at 1.5 s gives a zoom from 0.9 to 2.7, that is from 0.6 s before it to 1.2 s after
    // it, at the strength passed in.
    EXPECT_EQ(
        json::write_compact(zoom),
        R"({"id":"rec-1","zoom":[{"auto":true,"end":2.7,"focus":null,"scale":2.0,"start":0.9}]})");

    const fs::path project = dir.write("out/project.json", R"({"note":"mine"})");
    EXPECT_EQ(
        json::write_compact(answer({"studio", "save", "rec-1", "--project", project.string()})),
        R"({"id":"rec-1","saved":true})");
    const json::Value saved = answer({"studio", "load", "rec-1"});
    EXPECT_EQ(*saved.find("project")->find("note"), json::Value("mine"));

    const fs::path output = dir.path() / "out/clip.mp4";
    const json::Value exported = answer({"studio", "export", "rec-1", "--auto-zoom", "2.0",
                                         "--start", "1", "--output", output.string()});
    ASSERT_TRUE(exported.is_object());
    EXPECT_EQ(exported.find("path")->as_string(), output.string());
    EXPECT_TRUE(fs::is_regular_file(output));
    EXPECT_EQ(*exported.find("fps"), json::Value(30));
    // With no --end the clip runs to the end of the recording: 3 s less the start at 1 s leaves 2
    // s.
    EXPECT_NEAR(exported.find("duration")->as_double(), 2.0, 1e-6);
    // The saved project has no plate: the recording's own size.
    EXPECT_EQ(*exported.find("width"), json::Value(320));
    EXPECT_EQ(*exported.find("height"), json::Value(240));
    // The codec asked for is the codec written.
    const fs::path hevc = dir.path() / "out/hevc.mp4";
    const json::Value coded = answer({"studio", "export", "rec-1", "--codec", "hevc",
                                      "--resolution", "720p", "--output", hevc.string()});
    ASSERT_TRUE(coded.is_object()) << json::write_compact(coded);
    platform::SpawnOptions probe;
    probe.program = "/usr/bin/ffprobe";
    probe.arguments = {"-v",
                       "error",
                       "-select_streams",
                       "v:0",
                       "-show_entries",
                       "stream=codec_name,codec_tag_string",
                       "-of",
                       "default=noprint_wrappers=1",
                       hevc.string()};
    probe.stdin_mode = platform::StdioMode::null;
    probe.stdout_mode = platform::StdioMode::pipe;
    probe.stderr_mode = platform::StdioMode::pipe;
    auto probed = platform::run_captured(probe, std::chrono::minutes(1));
    ASSERT_TRUE(probed && probed->exit.success());
    EXPECT_NE(probed->out.find("codec_name=hevc"), std::string::npos) << probed->out;
    // HEVC in an MP4 file can be tagged hvc1 or hev1, and some players accept only hvc1, so the
    // tag is checked apart from the codec name.
    EXPECT_NE(probed->out.find("codec_tag_string=hvc1"), std::string::npos) << probed->out;
    fs::remove(hevc);

    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out"))
        if (entry.path().filename().string().starts_with(".")) hidden.push_back(entry.path());
    EXPECT_TRUE(hidden.empty());

    // Refusals before any work; nothing is written over.
    const std::string before = dir.read("out/clip.mp4");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The case from 5 to 5 also lies past the end of the three-second recording, yet the expected
    // message is about the order, so that check has to answer first. A start of 9 with no end
    // falls outside the recording and gets the range message.
    const Case cases[] = {
        {{"--output", output.string()}, output.string() + " already exists. Choose a new file."},
        {{"--output", (dir.path() / "nowhere/x.mp4").string()}, "does not exist."},
        {{"--plain", "--auto-zoom", "1.5", "--output", (dir.path() / "out/b.mp4").string()},
         "cannot be used with '--plain'"},
        {{"--start", "5", "--end", "5", "--output", (dir.path() / "out/b.mp4").string()},
         "Clip end must be greater than start."},
        {{"--start", "9", "--output", (dir.path() / "out/b.mp4").string()},
         "Invalid studio clip range or crop parameters."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"studio", "export", "rec-1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const cli_testing::Outcome refused = run_cli(args);
        // The status only has to be non-zero; the message shows that the refusal came from the
        // intended check, and it may be on either stream.
        EXPECT_NE(refused.status, 0) << c.message;
        EXPECT_NE((refused.out + refused.err).find(c.message), std::string::npos)
            << refused.out << refused.err;
    }
    EXPECT_EQ(dir.read("out/clip.mp4"), before);
    // Three of the cases share this output path, so one check shows that none of them left a file
    // there.
    EXPECT_FALSE(fs::exists(dir.path() / "out/b.mp4"));
    const cli_testing::Outcome not_ours = run_cli({"studio", "load", "nobody"});
    EXPECT_NE(not_ours.status, 0);
    EXPECT_NE((not_ours.out + not_ours.err).find("studio_not_a_recording"), std::string::npos);
}

}  // namespace
}  // namespace quillex
