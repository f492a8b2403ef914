// What an FFmpeg executable can do: its capture inputs, and which encoder
// of each preference list passes a three-frame test encode. Kept per
// executable (path, size, modification time) for the life of the process;
// a hardware encoder that failed is tried again after 300 s.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/encoding/encoder_args.hpp"
#include "app/encoding/ffmpeg_job.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::encoding {

struct FfmpegCapabilities {
    // A window is recorded as its rectangle of the X display, so it can be
    // recorded exactly when FFmpeg has the x11grab input.
    bool window_capture = false;
    bool desktop_duplication = false;  // the "ddagrab" filter
    EncoderChoice h264_encoder{VideoEncoder::libx264, false};
    std::optional<EncoderChoice> hevc_encoder;
    std::optional<EncoderChoice> hevc_software_encoder;
    friend bool operator==(const FfmpegCapabilities&, const FfmpegCapabilities&) = default;
};

// The record callers use when no FFmpeg is found: the default value.
inline FfmpegCapabilities capabilities_without_ffmpeg() { return {}; }

inline constexpr std::array<EncoderChoice, 4> kHardwareH264Candidates = {{
    {VideoEncoder::h264_nvenc, false},
    {VideoEncoder::h264_qsv, false},
    {VideoEncoder::h264_amf, false},
    {VideoEncoder::h264_mf, true},
}};
inline constexpr std::array<EncoderChoice, 4> kHardwareHevcCandidates = {{
    {VideoEncoder::hevc_nvenc, false},
    {VideoEncoder::hevc_qsv, false},
    {VideoEncoder::hevc_amf, false},
    {VideoEncoder::hevc_mf, true},
}};
inline constexpr std::array<EncoderChoice, 2> kSoftwareHevcCandidates = {{
    {VideoEncoder::libx265, false},
    {VideoEncoder::hevc_mf, false},
}};

struct ListingOutcome {
    enum class Kind { output, failed, timed_out };
    Kind kind = Kind::failed;
    std::string text;
};

// Whether FFmpeg's device listing (`-devices`) has the x11grab input.
bool lists_x11grab(std::string_view devices);

// Runs `ffmpeg -hide_banner <flag>` ("-filters", "-encoders" or "-devices") for at most
// 3 s and gives its output when it exited 0 with valid UTF-8.
ListingOutcome run_ffmpeg_listing(const std::filesystem::path& ffmpeg, std::string_view flag);

class FfmpegProber {
  public:
    // Starts `work` on a thread of its own, or throws std::system_error as
    // std::thread does when none can start.
    using ThreadStart = std::function<std::thread(std::function<void()>)>;
    explicit FfmpegProber(const platform::Clock& clock, ThreadStart start_thread = {});
    // Blocks while it lists and tests, or while another caller probes the
    // same executable; never fails.
    FfmpegCapabilities probe(const std::filesystem::path& ffmpeg);
    // Ends the work under way at once: running test encodes are killed,
    // nothing more is listed or tested, and what is found is not kept.
    // Probes from then on answer the record of a machine without FFmpeg.
    void cancel();

    static constexpr std::chrono::seconds kRetryInterval{300};

    enum class TestKind { passed, failed_forever, failed_at };
    struct TestResult {
        TestKind kind = TestKind::passed;
        platform::MonotonicTime at{};
    };
    using TestKey = std::pair<VideoEncoder, bool>;
    using Tests = std::map<TestKey, TestResult>;

  private:
    struct Key {
        std::string path;
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        auto operator<=>(const Key&) const = default;
    };
    struct Filters {
        bool window_capture = false;
        bool desktop_duplication = false;
    };
    struct Record {
        Tests tests;
        std::set<std::string, std::less<>> encoders;
        std::optional<Filters> filters;
    };
    struct InFlight {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        std::optional<FfmpegCapabilities> result;
    };

    ListingOutcome listing(const std::filesystem::path& ffmpeg, std::string_view flag);
    enum class TestOutcome { passed, killed, failed };
    TestOutcome test_encode(const std::filesystem::path& ffmpeg, EncoderChoice choice);
    std::optional<EncoderChoice> quality_test(const std::set<std::string, std::less<>>& encoders,
                                              Tests& tests, const std::filesystem::path& ffmpeg,
                                              std::span<const EncoderChoice> list);

    const platform::Clock& clock_;
    ThreadStart start_thread_;
    std::mutex mutex_;
    std::map<Key, Record> finished_;
    std::map<std::optional<Key>, std::shared_ptr<InFlight>> in_flight_;
    bool cancelled_ = false;
    std::set<FfmpegProcess*> running_;  // test encodes, for cancel()
};

// Finds FFmpeg and probes it on the thread "quillex-ffmpeg-probe", so that
// the answer is usually there before anyone asks. Dropping it cancels the
// prober's work and joins the thread: nothing the thread uses goes first.
class FfmpegBackgroundProbe {
  public:
    FfmpegBackgroundProbe(FfmpegProber& prober,
                          std::function<std::optional<std::filesystem::path>()> find);
    ~FfmpegBackgroundProbe();
    FfmpegBackgroundProbe(const FfmpegBackgroundProbe&) = delete;
    FfmpegBackgroundProbe& operator=(const FfmpegBackgroundProbe&) = delete;

  private:
    FfmpegProber& prober_;
    std::thread thread_;
};

// The process-wide probe.
FfmpegCapabilities ffmpeg_probe_capabilities(const std::filesystem::path& ffmpeg);
// Starts the background probe of the process-wide prober once per process;
// it is ended and joined at exit.
void ffmpeg_probe_thread_start();

// The error lines of an FFmpeg log, lower-cased, in order.
std::vector<std::string> ffmpeg_error_lines(std::string_view log);
// Whether one lower-cased line counts as an error line.
bool classify_ffmpeg_log_line(std::string_view lowered);

}  // namespace quillex::encoding
