// The real app and quillex-cli with their own folders: `media gif`,
// `media frame` and `media clip` of a short FFmpeg test video, checked
// against the written files, FFmpeg's own frame and report, and the refusals
// that leave nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/test_video.hpp"
#include "shared/image/limits.hpp"
#include "tests/flow_support/cli_flow.hpp"

namespace quillex {
namespace {

namespace fs = std::filesystem;

// Runs each media command against a real app and compares three things: the JSON reply, the exit
// status with its error text, and the files on disk. SetUp leaves every test an FFmpeg path and a
// short silent-by-request or plain test video, and the tests' expected numbers come from that
// video's size, rate and length. Successful commands go through answer, which hands back parsed
// JSON; refusals go through the run_cli calls, whose status and err are read instead. Refusal
// tests also look at the output path or its folder, since a refused export must not leave a file
// there.
class MediaFlow : public testing::CliFlow {
  protected:
    void SetUp() override {
        testing::CliFlow::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before the rest of the setup goes on.
        if (IsSkipped()) return;
        auto found = encoding::find_ffmpeg();
        // A fatal failure in SetUp keeps the test body from running, so no test sees an empty
        // ffmpeg_ path.
        ASSERT_TRUE(found) << "FFmpeg is part of the build's dependencies";
        ffmpeg_ = *found;
        video_ = dir.path() / "take.mp4";
        // 320x240 at 30 frames a second for 3 seconds gives 90 frames; the sizes, frame counts and
        // out-of-range times below depend on these values.
        ASSERT_TRUE(media_review::testing::make_test_video(ffmpeg_, video_,
                                                           "size=320x240:rate=30:duration=3"));
    }
    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, not
    // an error, so callers check the size before they index.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path ffmpeg_;
    fs::path video_;
};

TEST_F(MediaFlow, AGifOfTheFirstSecondIsWrittenAsPlannedAndNeverOverAFile) {
    const fs::path out = dir.path() / "loop.gif";
    const json::Value gif = answer(
        {"media", "gif", video_.string(), "--output", out.string(), "--fps", "10", "--end", "1"});
    ASSERT_TRUE(gif.is_object()) << json::write_compact(gif);
    EXPECT_EQ(gif.find("path")->as_string(), out.string());
    EXPECT_EQ(gif.find("width")->as_u64(), 320u);
    EXPECT_EQ(gif.find("height")->as_u64(), 240u);
    // One second at 10 frames a second is 10 frames, although the source has 30 in that second.
    EXPECT_EQ(gif.find("frames")->as_u64(), 10u);
    EXPECT_EQ(gif.find("bytes")->as_u64(), fs::file_size(out));
    const std::string bytes = read(out);
    // Fatal, because bytes 6 to 9 are indexed below.
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    // The GIF header stores width and then height as 16-bit little-endian numbers: 320 is 0x40,
    // 0x01, so 64 | (1 << 8). The casts matter where char is signed: the 0xF0 of height 240 would
    // otherwise widen to -16 and spoil the OR.
    EXPECT_EQ(std::uint8_t(bytes[6]) | (std::uint8_t(bytes[7]) << 8), 320);
    EXPECT_EQ(std::uint8_t(bytes[8]) | (std::uint8_t(bytes[9]) << 8), 240);

    // Asked again for the same file: refused, the first GIF untouched.
    const auto again = run_cli(
        {"media", "gif", video_.string(), "--output", out.string(), "--fps", "10", "--end", "1"});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(read(out), bytes);

    // A clip past the limits is the request's fault and leaves no file.
    const fs::path big = dir.path() / "big.gif";
    // Without --end the whole 3 seconds are asked for, well under the 15 in the message, so it is
    // the size and frame count that go too far: 72 frames of 1280x4096.
    const auto refused = run_cli({"media", "gif", video_.string(), "--output", big.string(),
                                  "--fps", "24", "--width", "1280", "--height", "4096"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("GIF export exceeds maximum duration (15s) or pixel/frame limits."),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(big));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quillex-export-"))
            << entry.path();
}

// An export that does not fit (a full disk; here a file-size limit on the
// app and the FFmpeg it starts) says the system's reason in its own words,
// without an internal code, and leaves nothing behind; the app serves on.
TEST_F(MediaFlow, ExportsThatDoNotFitSayWhyAndLeaveNothing) {
    const fs::path out = dir.path() / "out";
    // The second argument is the command's verb, which labels the failure messages.
    struct Case {
        std::vector<std::string> args;
        std::string said;
        fs::path file;
    };
    // The raw strings need the x delimiter because the expected text itself contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    const Case cases[] = {
        {{"media", "gif", video_.string(), "--output", (out / "loop.gif").string(), "--fps", "10",
          "--end", "1"},
         R"x("error":"File too large (os error 27)")x",
         out / "loop.gif"},
        {{"media", "clip", video_.string(), "--output", (out / "cut.mp4").string()},
         R"x("error":"File too large (os error 27)")x",
         out / "cut.mp4"},
    };
    for (const Case& c : cases) {
        // Both exports must outgrow this limit of 4096; a smaller result would succeed and fail
        // the status check.
        const auto refused = run_cli_limited(4096, c.args);
        EXPECT_EQ(refused.status, 1) << c.args[1] << ": " << refused.out << refused.err;
        EXPECT_NE(refused.err.find(c.said), std::string::npos) << c.args[1] << ": " << refused.err;
        EXPECT_FALSE(fs::exists(c.file)) << c.file;
        // Both cases share this folder and it must be empty after each, so any entry counts as a
        // leftover, whatever its name.
        for (const auto& entry : fs::directory_iterator(out))
            ADD_FAILURE() << "left " << entry.path();
        EXPECT_TRUE(app_pid().has_value()) << "the app ended";
    }
}

// A FIFO as the source is refused at once by every media command, and the
// one GIF slot stays free for the next export.
TEST_F(MediaFlow, AFifoSourceIsRefusedAtOnceAndHoldsNoSlot) {
    const fs::path fifo = dir.path() / "pipe.mp4";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a command that simply opened its source would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string refusal = "pipe.mp4' is not a regular file.";
    const std::vector<std::string> commands[] = {
        {"media", "gif", fifo.string(), "--output", (dir.path() / "pipe.gif").string()},
        {"media", "clip", fifo.string(), "--output", (dir.path() / "pipe-clip.mp4").string()},
        {"media", "frame", fifo.string(), "--at", "0", "--output",
         (dir.path() / "pipe.png").string()},
    };
    for (const auto& args : commands) {
        // Well inside the tool's own wait for the app.
        const auto refused = app.run_cli(args, std::chrono::seconds(20));
        EXPECT_NE(refused.status, 0) << args[1];
        EXPECT_NE(refused.err.find(refusal), std::string::npos) << args[1] << ": " << refused.err;
    }
    // Nothing waits on the FIFO: a writer finds no reader.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A non-blocking open for writing fails on a FIFO that no process has open for reading; a
    // valid descriptor would mean a reader was left behind.
    EXPECT_LT(writer, 0);
    if (writer >= 0) ::close(writer);

    const fs::path out = dir.path() / "after.gif";
    const json::Value gif = answer(
        {"media", "gif", video_.string(), "--output", out.string(), "--fps", "10", "--end", "1"});
    ASSERT_TRUE(gif.is_object()) << json::write_compact(gif);
    EXPECT_TRUE(fs::is_regular_file(out));
}

TEST_F(MediaFlow, AFrameIsFfmpegsOwnFrameOfThatTime) {
    const fs::path png = dir.path() / "frame.png";
    const json::Value frame =
        answer({"media", "frame", video_.string(), "--at", "1.5", "--output", png.string()});
    ASSERT_TRUE(frame.is_object()) << json::write_compact(frame);
    EXPECT_EQ(frame.find("width")->as_u64(), 320u);
    EXPECT_EQ(frame.find("height")->as_u64(), 240u);
    EXPECT_EQ(frame.find("format")->as_string(), "png");
    auto written = image::read_image_input_file(png);
    ASSERT_TRUE(written) << written.error();

    const fs::path own = dir.path() / "own.png";
    // Takes the reference frame straight from FFmpeg, with -ss before -i so that the seek applies
    // to the input. At 30 frames a second, 1.5 seconds is frame 45 counted from zero.
    auto ran = media_review::run_review_ffmpeg(
        {.program = ffmpeg_,
         .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-ss", "1.500000", "-i",
                       video_.string(), "-frames:v", "1", own.string()},
         .stdin_mode = platform::StdioMode::null},
        std::chrono::seconds(120));
    ASSERT_TRUE(ran && ran->status == 0);
    auto expected = image::read_image_input_file(own);
    ASSERT_TRUE(expected) << expected.error();
    // Decoded pixels are compared, not file bytes, since two PNG files can hold the same picture
    // in different encodings.
    EXPECT_EQ(written->pixels, expected->pixels);

    // 60 seconds is far past the end of the 3-second video.
    const auto late = run_cli({"media", "frame", video_.string(), "--at", "60", "--output",
                               (dir.path() / "x.png").string()});
    EXPECT_NE(late.status, 0);
    EXPECT_NE(late.err.find("Could not extract a video frame at that timestamp."),
              std::string::npos)
        << late.err;
    EXPECT_FALSE(fs::exists(dir.path() / "x.png"));
}

TEST_F(MediaFlow, AClipKeepsTheRecordingsSoundForTheKeptTime) {
    const fs::path take = dir.path() / "talk.mp4";
    // The last argument asks for a sound track, which the stream check below needs.
    ASSERT_TRUE(media_review::testing::make_test_video(ffmpeg_, take,
                                                       "size=320x240:rate=30:duration=3", true));
    const fs::path out = dir.path() / "cut.mp4";
    const json::Value clip = answer({"media", "clip", take.string(), "--start", "0.5", "--end",
                                     "2.5", "--output", out.string()});
    ASSERT_TRUE(clip.is_object()) << json::write_compact(clip);
    EXPECT_TRUE(clip.find("id")->is_null());
    EXPECT_EQ(clip.find("path")->as_string(), out.string());
    EXPECT_DOUBLE_EQ(clip.find("duration")->as_double(), 2.0);
    EXPECT_EQ(clip.find("width")->as_u64(), 320u);
    EXPECT_FALSE(clip.find("audioOnly")->as_bool());
    auto [kinds, duration] = media_review::testing::probe_streams(ffmpeg_, out);
    EXPECT_EQ(kinds, "video+audio");
    // The slack is just over two frames at 30 a second (0.067 s), as a cut need not end exactly on
    // the requested time.
    EXPECT_NEAR(duration, 2.0, 0.07);

    // Nothing kept after the last second: refused, no file, no staging left.
    const fs::path none = dir.path() / "none.mp4";
    // The start equals the recording's length, so the range up to the end is empty.
    const auto refused =
        run_cli({"media", "clip", take.string(), "--start", "3", "--output", none.string()});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("Invalid clip range or crop parameters for this media."),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(none));
    // This prefix is wider than the one in the GIF test, so hidden leftovers with other endings
    // are caught too.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quillex-")) << entry.path();
}

}  // namespace
}  // namespace quillex
