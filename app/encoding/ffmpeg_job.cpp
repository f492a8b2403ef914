/*
 * Runs FFmpeg either as a live process that the caller waits on or as a captured run to its end,
 * and parses what it prints. Both ways check the inputs before anything is spawned and build their
 * spawn options from the same command. A live run keeps its child, its standard-error tail and the
 * thread that fills the tail in one heap state. A wait that fails kills and reaps the child before
 * it returns, and the destructor does the same before it joins the thread. The log and progress
 * readers block on a descriptor until it ends, so they belong on a thread that may wait.
 */
#include "app/encoding/ffmpeg_job.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <mutex>
#include <thread>

#include "quillex/platform/files.hpp"
#include "shared/text/text.hpp"

namespace quillex::encoding {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes of a line past this length are dropped, so output without a newline cannot grow the buffer
// without end.
constexpr std::size_t kLongestProgressLine = 4096;

platform::SpawnOptions spawn_options(const FfmpegCommand& c) {
    platform::SpawnOptions spawn;
    spawn.program = c.program;
    spawn.arguments = c.arguments;
    spawn.stdin_mode = c.stdin_mode;
    spawn.stdout_mode = c.stdout_mode;
    spawn.stderr_mode = c.stderr_mode;
    // Slot 2 is standard error's descriptor number; the value stays -1 unless the command sets
    // one.
    spawn.descriptors[2] = c.stderr_descriptor;
    spawn.spare_on_handled_signal = c.spare_on_handled_signal;
    spawn.limits = c.limits;
    return spawn;
}

std::expected<void, FfmpegError> check_inputs(const FfmpegCommand& c) {
    // The first refused input ends the check, so the error is about that one and later inputs are
    // not looked at.
    for (const auto& input : c.inputs)
        if (auto checked = check_regular_input(input); !checked) return checked;
    return {};
}

// Writes into FFmpeg's standard input after it has gone must fail with
// EPIPE, not end the app.
void ignore_sigpipe() {
    // The signal's disposition belongs to the whole process, so it is set once and not again at
    // each start.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

std::unexpected<FfmpegError> failure(FfmpegFailure kind, platform::IoError cause = {}) {
    return std::unexpected(FfmpegError{kind, std::move(cause), {}});
}

}  // namespace

std::expected<void, FfmpegError> check_regular_input(const std::filesystem::path& path) {
    auto opened = platform::open_regular_file(path);
    if (!opened) return failure(FfmpegFailure::input_not_regular, std::move(opened.error()));
    return {};
}

// Looks for the system's text of each listed error and keeps the one that stands furthest back in
// the log. With "Permission denied" early and "No space left on device" later, the answer is the
// latter, whatever the order of the list.
std::string system_reason_in_log(std::string_view log) {
    std::string reason;
    std::size_t last = 0;
    for (const int error : {ENOSPC, EDQUOT, EFBIG, EROFS, EIO, EACCES, EPERM}) {
        const platform::IoError named = platform::IoError::from_errno(error);
        const std::size_t at = log.rfind(named.message);
        // A match at offset 0 is not greater than the starting value of last, so the empty reason
        // is what lets the first match in.
        if (at != std::string_view::npos && (reason.empty() || at > last)) {
            reason = named.text();
            last = at;
        }
    }
    return reason;
}

void read_log_lines(int fd, const std::function<void(std::string_view)>& on) {
    const auto emit = [&](std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        // The repair works on a whole line, so a character split between two reads is joined again
        // first. The view holds only during the call: a callback that keeps the line must copy it.
        on(text::to_valid_utf8(line));
    };
    // Holds the unended rest of a line between reads: "ab\ncd" followed by "e\n" gives "ab" and
    // then "cde".
    std::string pending;
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // End of output and a read error both end the loop; only an interrupted read is tried
        // again.
        if (n <= 0) break;
        pending.append(buffer.data(), std::size_t(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            emit(std::string_view(pending).substr(start, nl - start));
        // Handed-on lines are removed once per read, not once per line, which saves moving the
        // rest each time.
        pending.erase(0, start);
    }
    if (!pending.empty()) emit(pending);
}

void StderrTail::add(std::string_view line) {
    if (line.empty()) return;
    std::lock_guard lock(lock_);
    lines_.emplace_back(line);
    // One line is added at a time, so dropping one is enough to keep the limit.
    if (lines_.size() > limit_) lines_.pop_front();
}

std::string StderrTail::text() const {
    std::lock_guard lock(lock_);
    std::string out;
    for (const std::string& line : lines_) {
        // An empty result can stand for "no line yet" because add never stores an empty line.
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

void read_progress_lines(int fd, const std::function<void(std::string_view)>& on_line) {
    const auto emit = [&](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        on_line(line);
    };
    char buffer[8192];
    std::string line;
    // Tells an unended last line from output that ended in a newline, which must not yield an
    // extra empty line.
    bool pending = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                pending = true;
                // The excess is skipped up to the next newline and does not become a line of its
                // own: 5008 bytes arrive as one line of 4096.
                if (line.size() < kLongestProgressLine) line.push_back(buffer[i]);
                continue;
            }
            emit(line);
            line.clear();
            pending = false;
        }
    }
    if (pending) emit(line);
}

// Takes the whole rest of the line as one signed number: "frame=  12" gives 12 and "frame=-5"
// gives -5.
std::optional<std::int32_t> parse_progress_frame(std::string_view line) {
    if (line.size() < 6 || !line.starts_with("frame=")) return std::nullopt;
    std::string_view rest = line.substr(6);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && space(rest.back())) rest.remove_suffix(1);
    // from_chars takes no leading "+", so it is dropped here first; a sign
    // after it is no number.
    const bool plus = rest.starts_with('+');
    if (plus) rest.remove_prefix(1);
    // Without the last test "+-5" would pass as -5, since the plus is already gone when from_chars
    // sees the text.
    if (rest.empty() || rest == "-" || rest.starts_with('+') || (plus && rest.starts_with('-')))
        return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Text left after the number, as in "12x", and a value outside 32 bits are both refused.
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_progress_out_time(std::string_view line) {
    constexpr std::string_view kKey = "out_time_us=";
    if (!line.starts_with(kKey) || line.size() == kKey.size()) return std::nullopt;
    // The length check above leaves at least one character here, which front() needs; a lone "+"
    // is caught after it is removed.
    std::string_view digits = line.substr(kKey.size());
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as the product could wrap. For a value of 1844674407370955161
        // a next digit 5 just fits and gives UINT64_MAX, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// Lives on the heap so that moving the process object moves only a pointer and references to the
// child stay valid. The reader thread must be joined before this is destroyed, since destroying a
// joinable std::thread ends the program.
struct FfmpegProcess::State {
    platform::Child child;
    std::shared_ptr<StderrTail> tail = std::make_shared<StderrTail>();
    std::thread stderr_reader;

    // Killed and reaped: nothing of the run is left but its reader's end.
    void end() {
        (void)child.kill_group(SIGKILL);
        (void)child.wait();
    }
};

FfmpegProcess::FfmpegProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
FfmpegProcess::FfmpegProcess(FfmpegProcess&&) noexcept = default;
FfmpegProcess& FfmpegProcess::operator=(FfmpegProcess&&) noexcept = default;

FfmpegProcess::~FfmpegProcess() {
    // A moved-from object has no state and nothing to release.
    if (!state_) return;
    // The kill comes before the join: the reader returns only when its pipe ends, so joining it
    // with FFmpeg still running could block for as long as the run lasts.
    state_->end();
    finish_stderr();
}

std::expected<FfmpegProcess, FfmpegError> FfmpegProcess::start(FfmpegCommand command) {
    if (auto checked = check_inputs(command); !checked) return std::unexpected(checked.error());
    if (command.stdin_mode == platform::StdioMode::pipe) ignore_sigpipe();
    auto child = platform::spawn(spawn_options(command));
    if (!child) return failure(FfmpegFailure::not_started, std::move(child.error()));
    auto state = std::unique_ptr<State>(new State{std::move(*child)});
    if (command.read_stderr && state->child.stderr_pipe()) {
        // The thread owns the pipe's descriptor and shares the tail, and takes the callbacks out
        // of the command; it holds no pointer to the state.
        state->stderr_reader = std::thread(
            [fd = std::move(state->child.stderr_pipe()), tail = state->tail,
             on = std::move(command.on_stderr_line), end = std::move(command.on_stderr_end)] {
                read_log_lines(fd.get(), [&](std::string_view line) {
                    tail->add(line);
                    if (on) on(line);
                });
                if (end) end();
            });
    }
    return FfmpegProcess(std::move(state));
}

platform::Child& FfmpegProcess::child() { return state_->child; }

std::expected<platform::ChildExit, FfmpegError> FfmpegProcess::wait(const FfmpegWait& how) {
    platform::Child& child = state_->child;
    const auto wait_failed = [&](platform::IoError cause) {
        state_->end();
        return failure(FfmpegFailure::wait_failed, std::move(cause));
    };
    // With nothing to watch for, one blocking wait is enough.
    if (!how.deadline && !how.stop) {
        auto exit = child.wait();
        if (!exit) return wait_failed(std::move(exit.error()));
        return *exit;
    }
    for (;;) {
        // Asked before the child is looked at, so a stop that is already true cancels even a run
        // that has just ended.
        if (how.stop && how.stop()) {
            state_->end();
            return failure(FfmpegFailure::cancelled);
        }
        // With a stop the wait is cut into slices, the last one shortened to the deadline: a poll
        // of 20 ms and a deadline in 50 ms wake at 20, 40 and 50 ms. Without a stop it is one wait
        // up to the deadline.
        auto until = how.stop ? Clock::now() + how.poll : Clock::time_point::max();
        if (how.deadline && *how.deadline < until) until = *how.deadline;
        auto exit = child.wait_until(until);
        if (!exit) return wait_failed(std::move(exit.error()));
        if (exit->kind != platform::ChildExit::Kind::timed_out) return *exit;
        // A slice that ran out is not yet a timeout; the loop goes on until the deadline itself
        // has passed.
        if (how.deadline && Clock::now() >= *how.deadline) {
            state_->end();
            return failure(FfmpegFailure::timed_out);
        }
    }
}

// Only sends the signal; reaping is left to wait or the destructor.
void FfmpegProcess::kill() { (void)state_->child.kill_group(SIGKILL); }

void FfmpegProcess::finish_stderr() {
    // False when no reader was started or it was joined before, so the destructor may call this
    // after the caller did.
    if (state_->stderr_reader.joinable()) state_->stderr_reader.join();
}

const std::shared_ptr<StderrTail>& FfmpegProcess::tail() const { return state_->tail; }

std::expected<FfmpegCapture, FfmpegError> run_ffmpeg_captured(const FfmpegCommand& command,
                                                              std::chrono::milliseconds limit) {
    if (auto checked = check_inputs(command); !checked) return std::unexpected(checked.error());
    // run_captured drains both pipes while the child runs and kills the
    // child's whole group at the limit, so nothing outlives the run.
    auto run = platform::run_captured(spawn_options(command), limit);
    if (!run) return failure(FfmpegFailure::not_started, std::move(run.error()));
    // The timeout arrives as a kind of exit and is turned into an error here, which is why a
    // returned capture never carries it.
    if (run->exit.kind == platform::ChildExit::Kind::timed_out)
        return std::unexpected(FfmpegError{FfmpegFailure::timed_out, {}, std::move(run->err)});
    return FfmpegCapture{run->exit, std::move(run->out), std::move(run->err)};
}

}  // namespace quillex::encoding
