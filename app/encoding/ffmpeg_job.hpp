// Every FFmpeg run of the app goes through here: the child in its own
// process group that dies with the app (the platform's child registry), its
// deadline and cancel, the tail of its standard error, its "-progress"
// lines, and the check that each input it reads is a regular file, so a FIFO
// in a file's place is refused at once instead of holding FFmpeg in its open.
//
// Failures are typed: callers tell a cancel or a deadline from a failure by
// the kind, never by comparing messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/process.hpp"

namespace quillex::encoding {

enum class FfmpegFailure {
    not_started,        // FFmpeg could not be started (`cause`: the system's reason)
    input_not_regular,  // an input is no regular file (`cause` says why); nothing started
    timed_out,          // the deadline passed; the group was killed and reaped
    cancelled,          // the caller's stop; the group was killed and reaped
    wait_failed,        // waiting for the child failed (`cause`); killed and reaped
};

struct FfmpegError {
    FfmpegFailure kind = FfmpegFailure::not_started;
    platform::IoError cause;
    // A captured run's standard error up to its end (timed out), else empty.
    std::string err;
    std::string text() const { return cause.text(); }
};

struct FfmpegCommand {
    std::filesystem::path program;  // FFmpeg's absolute path
    std::vector<std::string> arguments;
    // Files FFmpeg reads: each must be a regular file (links followed)
    // before anything starts.
    std::vector<std::filesystem::path> inputs;
    // A piped standard input makes the program ignore SIGPIPE: a write
    // after FFmpeg has gone fails with EPIPE instead.
    platform::StdioMode stdin_mode = platform::StdioMode::null;
    platform::StdioMode stdout_mode = platform::StdioMode::null;
    platform::StdioMode stderr_mode = platform::StdioMode::null;
    int stderr_descriptor = -1;  // for StdioMode::descriptor (a log file)
    // See platform::SpawnOptions: a recorder the app's exit path stops.
    bool spare_on_handled_signal = false;
    // What FFmpeg may take while it reads a file it was handed.
    platform::ResourceLimits limits;
    // With stderr_mode pipe: standard error is read on a thread of the
    // run's own into its tail, each line also handed here (on that thread).
    bool read_stderr = false;
    std::function<void(std::string_view)> on_stderr_line;
    std::function<void()> on_stderr_end;  // after the last line, on that thread
};

// The bounds of a short look into a media file that a user may have handed
// over (its duration, one frame): what FFmpeg takes there grows with the
// frame size and its decoding threads (1.6 GB of address space for one 4K
// H.264 frame on 16 threads), not with how long the file is, so a file that
// needs more is no media the app can show. Exports are left unbounded: their
// encoders' address space grows with the machine's cores (5.8 GB for a 4K
// H.264 export on 15), and they read what a look has already accepted.
inline constexpr platform::ResourceLimits kMediaLookLimits{std::uint64_t(4) << 30, 60};

// Fails with input_not_regular at once, without waiting on a FIFO or device.
std::expected<void, FfmpegError> check_regular_input(const std::filesystem::path& path);

// Calls on(line) for every line of FFmpeg's log on `fd` until it ends: the
// text up to each "\n" without its trailing "\r" and "\n" characters,
// ill-formed UTF-8 replaced.
void read_log_lines(int fd, const std::function<void(std::string_view)>& on);

// The system's reason for a failed write that FFmpeg's log names (its
// messages end in the system's error text: "Error writing trailer: No space
// left on device"), in the form of platform::IoError::text ("No space left
// on device (os error 28)"); the one named last, or empty when none is.
std::string system_reason_in_log(std::string_view log);

// Keeps FFmpeg's last non-empty standard-error lines (24 unless told).
class StderrTail {
  public:
    static constexpr std::size_t kDefaultLines = 24;
    explicit StderrTail(std::size_t lines = kDefaultLines) : limit_(lines) {}
    void add(std::string_view line);
    // The kept lines joined by "\n".
    std::string text() const;

  private:
    std::size_t limit_;
    mutable std::mutex lock_;
    std::deque<std::string> lines_;
};

// Reads FFmpeg's "-progress" output from `fd` until it ends: lines split at
// "\n", one trailing "\r" dropped, at most 4096 bytes of a line kept (no
// progress line is longer), a last unended line handed over too.
void read_progress_lines(int fd, const std::function<void(std::string_view)>& on_line);
// The frame number of one progress line ("frame=  12"), if it is one.
std::optional<std::int32_t> parse_progress_frame(std::string_view line);
// The microseconds of one "out_time_us=" line, if valid ("N/A" is not).
std::optional<std::uint64_t> parse_progress_out_time(std::string_view line);

struct FfmpegWait {
    // Past it the run's group is killed and the wait fails with timed_out.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Asked before each `poll`-long wait; true kills the group and the wait
    // fails with cancelled.
    std::function<bool()> stop;
    std::chrono::milliseconds poll{20};
};

// A started FFmpeg. Dropping it kills the group, reaps the child and joins
// its standard-error reader.
class FfmpegProcess {
  public:
    static std::expected<FfmpegProcess, FfmpegError> start(FfmpegCommand command);
    FfmpegProcess(FfmpegProcess&&) noexcept;
    FfmpegProcess& operator=(FfmpegProcess&&) noexcept;
    ~FfmpegProcess();

    platform::Child& child();
    // Until it ends (any exit), or the deadline or stop of `how`.
    std::expected<platform::ChildExit, FfmpegError> wait(const FfmpegWait& how = {});
    // Kills the group now (a no-op once reaped); any thread may call it.
    void kill();
    // Joins the standard-error reader: the tail is then complete. Call it
    // once the child has ended or been killed.
    void finish_stderr();
    const std::shared_ptr<StderrTail>& tail() const;

  private:
    struct State;
    explicit FfmpegProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct FfmpegCapture {
    platform::ChildExit exit;  // never timed_out: that is an error
    std::string out;           // standard output and error, each at most 16 MiB
    std::string err;
};

// Runs `command` to its end with both outputs collected (whatever its modes
// say) and no standard input; at `limit` the group is killed and the error
// is timed_out, carrying what standard error said so far.
std::expected<FfmpegCapture, FfmpegError> run_ffmpeg_captured(const FfmpegCommand& command,
                                                              std::chrono::milliseconds limit);

}  // namespace quillex::encoding
