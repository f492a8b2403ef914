/*
 * Runs FFmpeg as a child process, follows its progress and ends it so that the output file is
 * closed properly. ffmpeg_launch starts the process with its errors going to a log and hands its
 * stdout to a reader thread. That thread raises a shared time counter and records frame counts
 * with their arrival times, from which the timing functions derive frame length, first-frame
 * instant and file length. Stopping sends `q` first and kills the process group only after a time
 * limit; the destructor takes the same path.
 */
#include "app/encoding/ffmpeg_child.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <string_view>

#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::encoding {
namespace {

constexpr i18n::TextId kFfmpegNotStartedText = 219;
constexpr i18n::TextId kProgressUnreadableText = 220;
constexpr i18n::TextId kFfmpegEndedByForceText = 221;

// Follows the shell convention for signals: a child ended by signal 9 gives 137.
int exit_code_of(const platform::ChildExit& exit) {
    return exit.kind == platform::ChildExit::Kind::signaled ? 128 + exit.code : exit.code;
}

// Raises `counter` to the value of one "out_time_us=" line, when valid.
void apply_progress_line(std::string_view line, std::atomic<std::uint64_t>& counter) {
    const auto value = parse_progress_out_time(line);
    if (!value) return;
    std::uint64_t seen = counter.load();
    // A failed exchange reloads `seen`, so the loop ends once the value is stored or the counter
    // is already as high. The counter never goes backwards here.
    while (*value > seen && !counter.compare_exchange_weak(seen, *value)) {
    }
}

void note_frame_line(std::string_view line, FrameReports& reports) {
    const auto frame = parse_progress_frame(line);
    if (!frame || *frame < 1) return;
    // The time is taken before locking, so waiting for the mutex does not make the report look
    // later.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(reports.mutex);
    reports.frames = std::uint64_t(*frame);
    // Only the first kKept reports keep their times; `frames` goes on following the newest count.
    if (reports.first.size() < FrameReports::kKept) reports.first.emplace_back(now, *frame);
}

}  // namespace

namespace {

// The caller must hold reports.mutex. The output time is taken as the span from first to last
// frame, which holds one interval fewer than there are frames: 31 frames over 1000000 microseconds
// give about 33333.3 each. With fewer than two frames there is no interval to divide by.
std::optional<double> frame_micros_locked(const FrameReports& reports,
                                          std::uint64_t out_time_micros) {
    if (reports.frames < 2 || out_time_micros == 0) return std::nullopt;
    return double(out_time_micros) / double(reports.frames - 1);
}

}  // namespace

// Estimates when the first frame was taken by counting back from each kept report. With frames of
// 33333.3 microseconds, a report of 31 frames arriving at 5.0 s points to 4.0 s.
std::optional<platform::MonotonicTime> first_frame_instant(const FrameReports& reports,
                                                           std::uint64_t out_time_micros) {
    std::lock_guard lock(reports.mutex);
    // The file's own frame length: its probed rate need not be the one asked.
    const auto frame = frame_micros_locked(reports, out_time_micros);
    if (!frame || reports.first.empty()) return std::nullopt;
    std::optional<platform::MonotonicTime> earliest;
    for (const auto& [at, count] : reports.first) {
        const auto before = std::chrono::microseconds(std::llround(double(count - 1) * *frame));
        // Skips a report whose count reaches back past the clock's epoch, where the subtraction
        // would give a negative time.
        if (at.time_since_epoch() < before) continue;
        const platform::MonotonicTime candidate =
            at - std::chrono::duration_cast<platform::MonotonicTime::duration>(before);
        // Delay in encoding or in the pipe only makes a report late, so the earliest candidate is
        // the closest one.
        if (!earliest || candidate < *earliest) earliest = candidate;
    }
    return earliest;
}

std::optional<std::chrono::nanoseconds> frame_length(const FrameReports& reports,
                                                     std::uint64_t out_time_micros) {
    std::lock_guard lock(reports.mutex);
    const auto frame = frame_micros_locked(reports, out_time_micros);
    if (!frame) return std::nullopt;
    return std::chrono::nanoseconds(std::llround(*frame * 1000.0));
}

// Adds the last frame's own duration to the output time: 31 frames over 1000000 microseconds give
// 1033333. Without a known frame length the output time is returned unchanged.
std::uint64_t file_micros(const FrameReports& reports, std::uint64_t out_time_micros) {
    std::lock_guard lock(reports.mutex);
    const auto frame = frame_micros_locked(reports, out_time_micros);
    return frame ? std::uint64_t(std::llround(*frame * double(reports.frames))) : out_time_micros;
}

// Owns the pipe and closes it on return. Each line is offered to both parsers, and one that a
// parser rejects changes nothing. A null `frames` means only the counter is kept.
void read_ffmpeg_progress(platform::UniqueFd pipe, std::atomic<std::uint64_t>& counter,
                          FrameReports* frames) {
    read_progress_lines(pipe.get(), [&](std::string_view line) {
        apply_progress_line(line, counter);
        if (frames) note_frame_line(line, *frames);
    });
}

FfmpegChild::FfmpegChild(FfmpegProcess process, std::filesystem::path output_path,
                         std::filesystem::path log_path)
    : process_(std::move(process)),
      output_path_(std::move(output_path)),
      log_path_(std::move(log_path)),
      progress_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      reader_done_(std::make_shared<std::atomic<bool>>(false)),
      frames_(std::make_shared<FrameReports>()) {}

// The thread captures the shared pointers and not `this`, because the destructor may detach it and
// the state must then outlive the object. `done` is set only after the last line has been applied.
void FfmpegChild::start_reader(platform::UniqueFd stdout_pipe) {
    reader_ = std::thread([pipe = std::move(stdout_pipe), progress = progress_, done = reader_done_,
                           frames = frames_]() mutable {
        read_ffmpeg_progress(std::move(pipe), *progress, frames.get());
        done->store(true);
    });
}

// May block for about 20 seconds while FFmpeg finishes. The order matters: stdin stays open until
// after the stop, which writes `q` through it, and the audio and camera parts are released only
// after that attempt.
FfmpegChild::~FfmpegChild() {
    const auto stopped = ffmpeg_stop_gracefully(*this, std::chrono::seconds(20));
    if (reader_.joinable()) {
        // After a forced end FFmpeg's helpers may still hold its output
        // open; the reader then finishes on its own.
        if (stopped)
            reader_.join();
        else
            reader_.detach();
    }
    process_.child().stdin_pipe() = platform::UniqueFd();
    camera_part.reset();
    if (audio) audio->stop();
    audio.reset();
    pointer_recorder.reset();
}

std::expected<std::unique_ptr<FfmpegChild>, std::string> ffmpeg_launch(
    std::vector<std::string> args, const std::filesystem::path& output_path,
    const std::filesystem::path& log_path, std::optional<std::filesystem::path> ffmpeg) {
    auto log = platform::open_no_follow(log_path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!log) return std::unexpected(log.error().text());
    // The command below holds only the descriptor's number, so this owner must live until the
    // process has started.
    platform::UniqueFd log_fd(*log);

    const auto failed_start = [](const std::string& error) {
        return i18n::interface_message(kFfmpegNotStartedText, {{"{error}", error}});
    };
    if (!ffmpeg) ffmpeg = find_ffmpeg();
    // Only an absolute, checked path runs; with none there is nothing to
    // start (a bare name would be looked up in the working folder too).
    if (!ffmpeg) return std::unexpected(failed_start(platform::IoError::from_errno(ENOENT).text()));

    FfmpegCommand command;
    command.program = *ffmpeg;
    command.arguments = std::move(args);
    // Progress goes to stdout five times a second for the reader thread. The output path comes
    // last because FFmpeg applies options to the file that follows them.
    command.arguments.insert(command.arguments.end(),
                             {"-progress", "pipe:1", "-stats_period", "0.2", output_path.string()});
    command.stdin_mode = platform::StdioMode::pipe;
    command.stdout_mode = platform::StdioMode::pipe;
    command.stderr_mode = platform::StdioMode::descriptor;
    command.stderr_descriptor = log_fd.get();
    // On SIGTERM the app's exit path sends `q` so FFmpeg closes the file;
    // killing it first would leave a short take without its index.
    command.spare_on_handled_signal = true;
    auto child = FfmpegProcess::start(std::move(command));
    if (!child) return std::unexpected(failed_start(child.error().text()));
    // Moves the pipe out of the child, so that the reader thread becomes its only owner.
    platform::UniqueFd out = std::move(child->child().stdout_pipe());
    if (!out) return std::unexpected(i18n::interface_text(kProgressUnreadableText));
    auto record = std::make_unique<FfmpegChild>(std::move(*child), output_path, log_path);
    record->start_reader(std::move(out));
    record->start_instant = std::chrono::steady_clock::now();
    return record;
}

// Returns the exit code, even a non-zero one, when FFmpeg ends by itself. An error means that
// waiting failed or that the process had to be killed.
std::expected<int, std::string> ffmpeg_stop_gracefully(FfmpegChild& child,
                                                       std::chrono::seconds limit) {
    platform::Child& process = child.process();
    // A zero timeout only polls, so a child that has already ended returns at once and no `q` is
    // written.
    auto now = process.wait_for(std::chrono::milliseconds(0));
    if (!now) return std::unexpected(now.error().text());
    if (now->kind != platform::ChildExit::Kind::timed_out) return exit_code_of(*now);
    // With stdin already closed, `q` cannot be sent and the loop below just waits for the end. A
    // failed write is ignored for the same reason: the loop still finds out whether FFmpeg has
    // ended.
    if (process.stdin_pipe()) {
        constexpr std::string_view kQuit = "q\n";
        (void)platform::write_all(process.stdin_pipe().get(), kQuit);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The exit is checked before the deadline, so a child that ends during the last sleep still
    // counts as a normal stop. The 50 ms steps can overrun the limit slightly.
    while (true) {
        auto exit = process.wait_for(std::chrono::milliseconds(0));
        if (!exit) return std::unexpected(exit.error().text());
        if (exit->kind != platform::ChildExit::Kind::timed_out) return exit_code_of(*exit);
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    (void)process.kill_group();
    (void)process.wait();
    // A forced end is an error even though the child has been waited for; the destructor relies on
    // this to detach the reader instead of joining it.
    return std::unexpected(i18n::interface_message(kFfmpegEndedByForceText,
                                                   {{"{seconds}", std::to_string(limit.count())}}));
}

}  // namespace quillex::encoding
