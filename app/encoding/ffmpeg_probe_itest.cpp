// The probe against a stand-in FFmpeg: a shell script that prints the lists
// it is given, passes the test encodes of the encoders it is told to pass
// and logs every run, so the tests see which runs the caches saved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/encoding/ffmpeg_probe.hpp"
#include "platform/testing/fake_clock.hpp"
#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::encoding {
namespace {

using platform::testing::FakeClock;
using platform::testing::ScopedTempDir;

// The one filter list the script serves; its ddagrab line goes with the tests' expectation that
// desktop_duplication is true.
constexpr const char* kFilters =
    "Filters:\n"
    "  T.. = Timeline support\n"
    " ... amix              N->A       Audio mixing.\n"
    " ... ddagrab           |->V       Grab Windows Desktop images using Desktop Duplication API\n";

// x11grab is marked D without E, so it is an input only, which is enough for window_capture; pulse
// is both input and output.
constexpr const char* kDevices =
    "Devices:\n"
    " D. = Demuxing supported\n"
    " .E = Muxing supported\n"
    " --\n"
    " DE pulse           Pulse audio output\n"
    " D  x11grab         X11 screen capture, using XCB\n";

// Each test writes a script, probes it through a prober on the fake clock, then compares the
// logged runs. The script is a real process, while cache ages move only when a test advances the
// clock.
class FakeFfmpeg : public ::testing::Test {
  protected:
    ScopedTempDir dir;
    FakeClock clock;
    // Built from dir, so it must stay declared after it: members are initialized in declaration
    // order.
    std::filesystem::path exe = dir / "ffmpeg";

    // Both lists hold names separated by spaces, and a passing name may carry ":hw" to pass only
    // with "-hw_encoding 1". The prefix is shell text put right before the cat that prints the
    // encoders, so it has to end its own command, as "sleep 5; " does. Calling this again replaces
    // the script and its lists but leaves runs.log alone.
    void write_script(std::string_view encoders, std::string_view passing,
                      std::string_view encoder_listing_prefix = "") {
        dir.write("filters.txt", kFilters);
        dir.write("devices.txt", kDevices);
        std::string list = "Encoders:\n V..... = Video\n ------\n";
        std::istringstream names{std::string(encoders)};
        for (std::string n; names >> n;) list += " V....D " + n + "   some encoder\n";
        list += " A....D aac   AAC\n";
        dir.write("encoders.txt", list);
        const std::string d = dir.path().string();
        // Logging comes before any exit, so a run that fails or is ended later is still recorded,
        // one line per run.
        std::string script = "#!/bin/sh\necho \"$*\" >> '" + d + "/runs.log'\n";
        // The listing option is looked for in the second argument only; other command lines fall
        // through to the test-encode part below.
        script += "case \"$2\" in\n  -filters) cat '" + d + "/filters.txt'; exit 0;;\n";
        script += "  -devices) cat '" + d + "/devices.txt'; exit 0;;\n";
        script += "  -encoders) " + std::string(encoder_listing_prefix) + "cat '" + d +
                  "/encoders.txt'; exit 0;;\nesac\n";
        // Walks the arguments remembering the previous one: "-c:v hevc_mf -hw_encoding 1" leaves
        // enc=hevc_mf and hw=:hw, while without the last pair hw stays empty.
        script +=
            "prev=; enc=; hw=; for a; do [ \"$prev\" = -c:v ] && enc=$a; "
            "[ \"$prev $a\" = '-hw_encoding 1' ] && hw=:hw; prev=$a; done\n";
        // The spaces around both sides make whole names match: with "h264_qsv libx265" passing,
        // libx265 exits 0, but hevc_mf:hw would not match a plain hevc_mf and exits 1.
        script +=
            "case ' " + std::string(passing) + " ' in *\" $enc$hw \"*) exit 0;; esac\nexit 1\n";
        dir.write("ffmpeg", script);
        ::chmod(exe.c_str(), 0755);
    }
    // Returns the runs since the previous call, in log order: a listing by its kind, a test encode
    // by its encoder's name without the hardware flag. With no log the stream fails to open and
    // the result is empty.
    std::vector<std::string> runs() {
        std::vector<std::string> out;
        std::ifstream in(dir / "runs.log");
        for (std::string line; std::getline(in, line);) {
            if (line.find("-filters") != std::string::npos)
                out.push_back("filters");
            else if (line.find("-devices") != std::string::npos)
                out.push_back("devices");
            else if (line.find("-encoders") != std::string::npos)
                out.push_back("encoders");
            else {
                // Skips the five characters of "-c:v " and takes the text up to the next space.
                const auto at = line.find("-c:v ");
                out.push_back(line.substr(at + 5, line.find(' ', at + 5) - at - 5));
            }
        }
        // Clearing the log is what lets a test check that a later probe started nothing.
        std::filesystem::remove(dir / "runs.log");
        return out;
    }
};

TEST_F(FakeFfmpeg, HardwareFailureIsRetriedAfter300Seconds) {
    write_script("h264_nvenc h264_qsv libx264 libx265", "h264_qsv libx265");
    FfmpegProber prober(clock);
    const FfmpegCapabilities caps = prober.probe(exe);
    EXPECT_TRUE(caps.desktop_duplication);
    EXPECT_TRUE(caps.window_capture) << "the x11grab input records a window's rectangle";
    EXPECT_EQ(caps.h264_encoder, (EncoderChoice{VideoEncoder::h264_qsv}));
    EXPECT_EQ(caps.hevc_encoder, (EncoderChoice{VideoEncoder::libx265}));
    EXPECT_EQ(caps.hevc_software_encoder, (EncoderChoice{VideoEncoder::libx265}));
    auto first = runs();
    // The three listings may be logged in any order, so only they are sorted; the order of the
    // test encodes after them is part of the check.
    std::sort(first.begin(), first.begin() + 3);
    EXPECT_EQ(first, (std::vector<std::string>{"devices", "encoders", "filters", "h264_nvenc",
                                               "h264_qsv", "libx265"}));

    // 299 seconds and then one more put the two probes on either side of the 300 second limit.
    clock.advance(std::chrono::seconds(299));
    EXPECT_EQ(prober.probe(exe), caps);
    EXPECT_TRUE(runs().empty()) << "within 300 s the answer comes from the cache";

    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(prober.probe(exe), caps);
    // Only the failed h264_nvenc runs again; the lists and the encoders that passed are still
    // answered from the cache.
    EXPECT_EQ(runs(), (std::vector<std::string>{"h264_nvenc"}));
}

TEST_F(FakeFfmpeg, BrokenSoftwareEncoderIsNeverTriedAgain) {
    write_script("libx264 libx265 hevc_mf", "hevc_mf");
    FfmpegProber prober(clock);
    const FfmpegCapabilities caps = prober.probe(exe);
    EXPECT_EQ(caps.h264_encoder, (EncoderChoice{VideoEncoder::libx264}));
    // The plain "hevc_mf" in the passing list matches only the run without "-hw_encoding 1", hence
    // the choice with false.
    EXPECT_EQ(caps.hevc_encoder, (EncoderChoice{VideoEncoder::hevc_mf, false}));
    auto first = runs();
    // The hardware Media Foundation encoder fails first, then libx265;
    // libx264 is never test-encoded.
    EXPECT_EQ(std::vector<std::string>(first.begin() + 3, first.end()),
              (std::vector<std::string>{"hevc_mf", "libx265", "hevc_mf"}));
    // Far beyond the 300 seconds, so a libx265 failure that could expire would show up as another
    // run.
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(prober.probe(exe), caps);
    EXPECT_EQ(runs(), (std::vector<std::string>{"hevc_mf"})) << "only the hardware one again";
}

TEST_F(FakeFfmpeg, NothingUsableAndIncompleteListsAreListedAgain) {
    // The encoder list is held back for five real seconds, and the expectations below treat it as
    // never received: libx264 is answered untested and no HEVC encoder is found.
    write_script("h264_nvenc", "", "sleep 5; ");
    FfmpegProber prober(clock);
    const FfmpegCapabilities caps = prober.probe(exe);
    EXPECT_EQ(caps.h264_encoder, (EncoderChoice{VideoEncoder::libx264}));
    EXPECT_FALSE(caps.hevc_encoder);
    EXPECT_TRUE(caps.desktop_duplication) << "the filter list still counts for this probe";
    auto first = runs();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"devices", "encoders", "filters"}))
        << "nothing was tested";

    write_script("h264_nvenc", "h264_nvenc");
    // The clock has not moved since the first probe, so this new listing does not depend on the
    // 300 second retry.
    EXPECT_EQ(prober.probe(exe).h264_encoder, (EncoderChoice{VideoEncoder::h264_nvenc}));
    EXPECT_EQ(runs().size(), 4u) << "the three lists again, then the test";
}

TEST_F(FakeFfmpeg, ReplacedExecutableAndConcurrentCallers) {
    write_script("libx264", "");
    FfmpegProber prober(clock);
    FfmpegCapabilities a, b;
    std::thread other([&] { a = prober.probe(exe); });
    b = prober.probe(exe);
    // The join must come before a is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(runs().size(), 3u) << "two callers share one probe";
    EXPECT_EQ(prober.probe(exe), a);
    EXPECT_TRUE(runs().empty());

    write_script("libx264 libx265", "libx265");  // another size at the same path
    EXPECT_EQ(prober.probe(exe).hevc_encoder, (EncoderChoice{VideoEncoder::libx265}));
    // Three listings and the libx265 test encode; libx264 is again taken without a test.
    EXPECT_EQ(runs().size(), 4u);

    EXPECT_EQ(prober.probe(dir / "missing"), capabilities_without_ffmpeg());
}

// A listing whose thread cannot start runs on the probing thread: the probe
// still answers in full, and so does the next caller.
TEST_F(FakeFfmpeg, ListingWhoseThreadCannotStartRunsOnTheProbingThread) {
    write_script("h264_nvenc libx265", "libx265");
    // This launcher throws on every call, as std::thread does when the system has no thread to
    // give.
    FfmpegProber prober(clock, [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const FfmpegCapabilities caps = prober.probe(exe);
    EXPECT_TRUE(caps.window_capture);
    EXPECT_TRUE(caps.desktop_duplication);
    EXPECT_EQ(caps.hevc_encoder, (EncoderChoice{VideoEncoder::libx265}));
    // The second caller gets its own thread so the test can check that it answers within 30
    // seconds.
    auto later = std::async(std::launch::async, [&] { return prober.probe(exe); });
    ASSERT_EQ(later.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(later.get(), caps);
}

// The app's exit drops the background probe while it test-encodes: the
// encode is ended and the thread joined before the drop returns, so nothing
// the thread uses (the prober, its clock) can go while it still runs.
TEST_F(FakeFfmpeg, DroppingTheBackgroundProbeEndsItsThreadFirst) {
    write_script("h264_nvenc h264_qsv libx265", "libx265");
    // The first test encode stays running, as a slow encoder would.
    const std::string d = dir.path().string();
    auto script = *platform::read_file(exe);
    // Inserted after the listing cases, so the lists still answer at once. exec keeps the process
    // id that $$ wrote, so encode.pid names the sleeping process itself and not a parent shell.
    script.insert(script.find("prev=;"), "case \"$*\" in *h264_nvenc*) echo $$ > '" + d +
                                             "/encode.pid'; exec sleep 60;; esac\n");
    dir.write("ffmpeg", script);
    ::chmod(exe.c_str(), 0755);

    FfmpegProber prober(clock);
    pid_t encode = 0;
    {
        // The inner scope ends the probe's life: its destructor runs at the closing brace, before
        // the checks below.
        FfmpegBackgroundProbe probe(prober, [&] { return std::optional(exe); });
        ASSERT_TRUE(platform::testing::wait_until(
            [&] {
                auto text = platform::read_file(dir / "encode.pid");
                // The file can be seen while still empty or half written; the final newline shows
                // that the whole number is there.
                if (!text || text->empty() || text->back() != '\n') return false;
                encode = std::stoi(*text);
                return true;
            },
            std::chrono::seconds(30)));
    }
    EXPECT_FALSE(platform::testing::process_running(encode)) << "the running encode was ended";
    auto ran = runs();
    EXPECT_EQ(ran.back(), "h264_nvenc") << "nothing was tested after it";
    // The executable is still in place, so this answer comes from the prober's state after the
    // drop.
    EXPECT_EQ(prober.probe(exe), capabilities_without_ffmpeg())
        << "a cancelled prober lists nothing";
}

}  // namespace
}  // namespace quillex::encoding
