// One running FFmpeg of a recording segment: started in its own process
// group (killed with the app by the platform's child registry), standard
// error into the segment's log, progress reports on standard output read by
// a thread of its own. Releasing it asks FFmpeg to quit with "q", waits,
// then stops the segment's audio.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/encoding/ffmpeg_job.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::encoding {

class AudioCaptureSession;

// Each progress report's frame count with the instant it was read: frame n
// was grabbed by then. The first reports are kept (enough for the grab to
// settle), and the latest count.
struct FrameReports {
    static constexpr std::size_t kKept = 256;
    mutable std::mutex mutex;
    std::vector<std::pair<platform::MonotonicTime, std::uint64_t>> first;
    std::uint64_t frames = 0;
};

// FFmpeg's encoded time ("out_time_us") is where its last frame starts, so
// with n frames reported a frame lasts that time over n - 1, and the file
// holds one frame more than that time.
//
// When the file's first frame was grabbed: the earliest instant the reports
// allow, counting each frame as that length. None without frame reports (a
// take of sound alone) or encoded time.
std::optional<platform::MonotonicTime> first_frame_instant(const FrameReports& reports,
                                                           std::uint64_t out_time_micros);
// The length of one frame of the file; none before two frames are reported.
std::optional<std::chrono::nanoseconds> frame_length(const FrameReports& reports,
                                                     std::uint64_t out_time_micros);
// How long the file runs (its last frame's end); the encoded time itself
// without frame reports.
std::uint64_t file_micros(const FrameReports& reports, std::uint64_t out_time_micros);

// The pointer recorder's start time, which the first-data check corrects.
struct SharedStartTime {
    std::mutex mutex;
    std::optional<platform::MonotonicTime> at;
};

class FfmpegChild {
  public:
    FfmpegChild(FfmpegProcess process, std::filesystem::path output_path,
                std::filesystem::path log_path);
    FfmpegChild(const FfmpegChild&) = delete;
    FfmpegChild& operator=(const FfmpegChild&) = delete;
    // Releases: graceful stop (20 s), then the reader, the parts.
    ~FfmpegChild();

    platform::Child& process() { return process_.child(); }
    const std::filesystem::path& output_path() const { return output_path_; }
    const std::filesystem::path& log_path() const { return log_path_; }

    // The largest "out_time_us" FFmpeg has reported, in microseconds.
    std::uint64_t progress() const { return progress_->load(); }
    // When the first frame of the file was grabbed, from the reports so far.
    std::optional<platform::MonotonicTime> first_frame_instant() const {
        return encoding::first_frame_instant(*frames_, progress());
    }
    std::optional<std::chrono::nanoseconds> frame_length() const {
        return encoding::frame_length(*frames_, progress());
    }
    std::uint64_t file_micros() const { return encoding::file_micros(*frames_, progress()); }
    // True once FFmpeg's standard output has closed (it has ended).
    bool reader_finished() const { return reader_done_->load(); }

    platform::MonotonicTime start_instant{};
    std::unique_ptr<AudioCaptureSession> audio;
    // Parts other subsystems attach after a successful launch; released
    // after the audio part, in this order: camera, then pointer recorder.
    std::shared_ptr<void> camera_part;
    std::shared_ptr<void> pointer_recorder;
    std::shared_ptr<SharedStartTime> pointer_start;

    // Used by ffmpeg_launch.
    void start_reader(platform::UniqueFd stdout_pipe);

  private:
    FfmpegProcess process_;
    std::filesystem::path output_path_;
    std::filesystem::path log_path_;
    std::shared_ptr<std::atomic<std::uint64_t>> progress_;
    std::shared_ptr<std::atomic<bool>> reader_done_;
    std::shared_ptr<FrameReports> frames_;
    std::thread reader_;
};

// Starts FFmpeg with `args`, then "-progress pipe:1 -stats_period 0.2" and
// the output path. `ffmpeg` empty: the lookup's answer.
std::expected<std::unique_ptr<FfmpegChild>, std::string> ffmpeg_launch(
    std::vector<std::string> args, const std::filesystem::path& output_path,
    const std::filesystem::path& log_path, std::optional<std::filesystem::path> ffmpeg);

// Writes "q\n", polls every 50 ms until FFmpeg ends (its exit code) or the
// limit passes (then it is killed and the error names the limit).
std::expected<int, std::string> ffmpeg_stop_gracefully(FfmpegChild& child,
                                                       std::chrono::seconds limit);

// Reads "out_time_us=" lines from `pipe` and raises `counter` to each valid
// value, and notes "frame=" lines in `frames` when given; ends at end of
// output.
void read_ffmpeg_progress(platform::UniqueFd pipe, std::atomic<std::uint64_t>& counter,
                          FrameReports* frames = nullptr);

}  // namespace quillex::encoding
