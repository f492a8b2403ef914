// The FFmpeg child against stand-in scripts: what it is started with, its
// log, the progress counter, the graceful stop and the forced one, and the
// first-data check's outcomes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/encoding/fake_ffmpeg_test_support.hpp"
#include "app/encoding/ffmpeg_child.hpp"
#include "app/encoding/start_checks.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::encoding {
namespace {

using namespace std::chrono_literals;
using platform::testing::ScopedTempDir;

using FfmpegChildTest = testing::FakeFfmpegTest;

// The two reads in the script act as gates. The first holds the valid times back until the test
// has looked at the start state, and the second takes the stop request: the line "q" gives exit
// code 3, while any other line or a closed input gives 9.
TEST_F(FfmpegChildTest, ProgressLogAndGracefulStop) {
    const auto fake = script("ffmpeg",
                             "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                             "echo 'to the log' >&2\n"
                             "echo out_time_us=N/A\n"
                             "read first\n"
                             "echo out_time_us=1000000\necho out_time_us=+20\n"
                             "read line; [ \"$line\" = q ] && exit 3; exit 9\n");
    auto child = ffmpeg_launch({"-i", "x"}, dir / "out.mp4", dir / "out.log", fake);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(platform::testing::wait_until([&] { return !dir.read("args").empty(); }));
    EXPECT_EQ(dir.read("args"),
              "-i\nx\n-progress\npipe:1\n-stats_period\n0.2\n" + (dir / "out.mp4").string() + "\n");
    // The script is still held at its first read, so the count is 0 whether or not the reader has
    // got to the N/A line yet.
    EXPECT_EQ((*child)->progress(), 0u) << "N/A is no progress";
    ASSERT_TRUE(platform::write_all((*child)->process().stdin_pipe().get(), "go\n"));
    ASSERT_TRUE(platform::testing::wait_until([&] { return (*child)->progress() == 1000000; }));
    EXPECT_EQ(ffmpeg_stop_gracefully(**child, 5s), 3) << "it was asked to quit with q";
    EXPECT_TRUE(platform::testing::wait_until([&] { return (*child)->reader_finished(); }));
    // The reader has ended, so it has also read the later value 20, and the counter still holds
    // 1000000.
    EXPECT_EQ((*child)->progress(), 1000000u) << "a smaller value never lowers it";
    EXPECT_EQ(dir.read("out.log"), "to the log\n");
}

TEST_F(FfmpegChildTest, ForcedStopAndLaunchFailures) {
    // This script ignores INT and TERM and never reads its input, so the "q" goes unheard and only
    // a SIGKILL after the 1 second limit ends it.
    const auto stubborn = script("stubborn", "trap '' INT TERM\nwhile :; do sleep 0.05; done\n");
    auto child = ffmpeg_launch({}, dir / "o.mp4", dir / "o.log", stubborn);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(ffmpeg_stop_gracefully(**child, 1s),
              std::unexpected(
                  std::string("FFmpeg did not close within 1 seconds; the process was ended by "
                              "force. The recording file may be incomplete or damaged.")));

    // The log's folder does not exist. This error is the bare system reason, while a program that
    // cannot be started, below, gets a prefix.
    auto no_folder = ffmpeg_launch({}, dir / "o.mp4", dir / "missing/o.log", stubborn);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");

    auto no_program = ffmpeg_launch({}, dir / "o.mp4", dir / "p.log", dir / "none");
    ASSERT_FALSE(no_program);
    EXPECT_TRUE(no_program.error().starts_with("Could not start FFmpeg: ")) << no_program.error();
}

TEST_F(FfmpegChildTest, FirstDataCheckOutcomes) {
    // The process ends without any progress, so the check reports its exit code together with its
    // log, and that log text is what makes it count as a capture failure.
    const auto fails = script("fails", "echo '[Parsed_ddagrab_0] failed to start' >&2\nexit 1\n");
    auto failed = ffmpeg_launch({}, dir / "a.mp4", dir / "a.log", fails);
    ASSERT_TRUE(failed);
    auto first = recording_first_data_check(**failed);
    ASSERT_FALSE(first);
    EXPECT_EQ(start_failure_message(first.error()),
              "Could not start the recording (exit code: 1). [Parsed_ddagrab_0] failed to start\n");
    EXPECT_TRUE(ffmpeg_capture_error_kind(first.error()));
    EXPECT_TRUE(is_capture_backend_failure(first.error()));

    const auto silent = script("silent", "read line\n");
    auto quiet = ffmpeg_launch({}, dir / "b.mp4", dir / "b.log", silent);
    ASSERT_TRUE(quiet);
    // The script blocks in its read and prints nothing, so the process is still alive when the 300
    // ms run out: the outcome is no data, not a failed exit.
    auto none = recording_first_data_check(**quiet, 300ms);
    ASSERT_FALSE(none);
    EXPECT_TRUE(std::holds_alternative<StartNoData>(none.error()));
    EXPECT_FALSE(ffmpeg_capture_error_kind(none.error()));

    const auto works = script("works", "echo out_time_us=250000\nread line\n");
    auto ok = ffmpeg_launch({}, dir / "c.mp4", dir / "c.log", works);
    ASSERT_TRUE(ok);
    (*ok)->pointer_start = std::make_shared<SharedStartTime>();
    // These two instants bracket the check, so the moment it sees the report lies between them,
    // and both bounds move back by the same 250 ms.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(recording_first_data_check(**ok));
    const auto after = std::chrono::steady_clock::now();
    // The start lies the reported 250 ms before the moment it was seen.
    EXPECT_GE((*ok)->start_instant, before - 250ms);
    EXPECT_LE((*ok)->start_instant, after - 250ms);
    // The pointer recorder must share the recording's corrected start exactly, hence equality and
    // not a range.
    EXPECT_EQ((*ok)->pointer_start->at, (*ok)->start_instant);
}

}  // namespace
}  // namespace quillex::encoding
