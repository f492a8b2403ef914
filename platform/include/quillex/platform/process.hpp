// Child processes, started from an argument vector and never through a
// shell. Each child leads its own process group, and the group is what gets
// killed, so helpers the child starts go with it.
//
// Children die with the app: each gets a death signal (see SpawnOptions),
// and every live child (not the detached ones) is kept in a registry. `install_child_reaper` makes
// the program kill their groups when it exits and when it gets SIGTERM, SIGINT or SIGHUP; a Child
// that is dropped while its process still runs kills it first.
//
// Writing to a pipe whose reader has ended raises SIGPIPE; programs that
// feed a child's standard input ignore SIGPIPE and handle EPIPE instead.
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillex/platform/files.hpp"

namespace quillex::platform {

// `descriptor`: the stream is a copy of the caller's open descriptor in
// SpawnOptions::descriptors (a log file, say); the caller keeps its own.
enum class StdioMode { inherit, null, pipe, descriptor };

enum class EnvironmentMode {
    inherit,  // this process's environment as it is
    add,      // this process's environment with `environment` set over it
    replace,  // only `environment`
};

// 0 leaves a bound as this program has it; a bound above the one this
// program has is held to that one.
struct ResourceLimits {
    // RLIMIT_AS: an allocation past it fails, which the child sees as
    // memory running out.
    std::uint64_t address_space_bytes = 0;
    // RLIMIT_CPU: SIGXCPU at the bound, SIGKILL five seconds of CPU later.
    std::uint64_t cpu_seconds = 0;
};

// `bytes`, or 0 in a sanitized build: AddressSanitizer reserves terabytes of
// address space when a program starts, so an address-space bound on one of
// our own programs would stop it before it began. Programs that are not
// ours (FFmpeg) are bound in every build.
std::uint64_t own_program_address_space(std::uint64_t bytes);

struct SpawnOptions {
    std::filesystem::path program;       // absolute; no search along PATH
    std::vector<std::string> arguments;  // after the program (argv[0] is `program`)
    EnvironmentMode environment_mode = EnvironmentMode::inherit;
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path working_directory;  // empty: this process's
    StdioMode stdin_mode = StdioMode::inherit;
    StdioMode stdout_mode = StdioMode::inherit;
    StdioMode stderr_mode = StdioMode::inherit;
    std::array<int, 3> descriptors{-1, -1, -1};  // for StdioMode::descriptor
    // The signal the child gets when this program ends, however it ends
    // (kill -9 included; PR_SET_PDEATHSIG, set from a thread of the
    // platform's that lives as long as the program, so the thread that
    // calls spawn may end first). 0: none, the child may outlive us.
    int death_signal = SIGKILL;
    // A child the program stops by itself on its way out, such as a
    // recorder that must close its file: a termination signal that the
    // program handles (see install_child_reaper) leaves it running so the
    // exit path can end it cleanly. A second signal, a signal the program
    // does not handle, and the exit hook still kill it.
    bool spare_on_handled_signal = false;
    // Bounds the child starts under, set in it before exec (its own
    // children inherit them): what a hostile input can make it take.
    ResourceLimits limits;
};

struct ChildExit {
    enum class Kind { exited, signaled, timed_out };
    Kind kind = Kind::exited;
    int code = 0;  // exit status, or the signal number when signaled
    bool success() const { return kind == Kind::exited && code == 0; }
    friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

class Child {
  public:
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills the group and reaps the child if it still runs.
    ~Child();

    int pid() const;
    // The parent's ends of the pipes asked for (empty otherwise); take them
    // with std::move or close them with reset() to send end-of-input.
    UniqueFd& stdin_pipe();
    UniqueFd& stdout_pipe();
    UniqueFd& stderr_pipe();

    // Waits until the child ends; after that every call gives the same exit.
    IoResult<ChildExit> wait();
    // Waits until the child ends or `deadline` passes; on time-out the result
    // is Kind::timed_out and the child runs on.
    IoResult<ChildExit> wait_until(std::chrono::steady_clock::time_point deadline);
    IoResult<ChildExit> wait_for(std::chrono::milliseconds timeout);

    // Sends `signal` to the child's process group. Once the child has been
    // reaped this does nothing (its number may belong to another process).
    // May run on another thread while one thread waits.
    IoResult<void> kill_group(int signal = SIGKILL);

    struct State;
    explicit Child(std::unique_ptr<State> state);

  private:
    std::unique_ptr<State> state_;
};

IoResult<Child> spawn(const SpawnOptions& options);

// Starts a process that is no child of this one: it runs in its own session,
// outlives this process and is never killed by it (a started app, an opener).
// Pipes are refused. Returns its process id.
IoResult<int> spawn_detached(const SpawnOptions& options);

struct CapturedRun {
    ChildExit exit;  // Kind::timed_out when the child was killed at the deadline
    std::string out;
    std::string err;
};

// Runs `options` with `input` on its standard input and collects standard
// output and error (each up to `max_output` bytes; the rest is read and
// dropped). At `timeout` the child's group is killed.
IoResult<CapturedRun> run_captured(SpawnOptions options, std::chrono::milliseconds timeout,
                                   std::string_view input = {},
                                   std::size_t max_output = std::size_t(16) << 20);

// Kills the groups of all registered children (SIGKILL); safe in a signal
// handler.
void kill_all_children();

// Kills all children at exit and on SIGTERM, SIGINT and SIGHUP (the first
// handled signal spares the children started with spare_on_handled_signal).
// A handler the program had before runs afterwards; without one the signal then ends
// the process as usual. Signals the program ignores stay ignored. Call it
// once at start, after the program has set up its own signal handling (a
// handler installed later replaces this one); later calls do nothing.
void install_child_reaper();

// Makes a write past the file-size limit (RLIMIT_FSIZE, `ulimit -f`) fail
// with EFBIG, which the writer reports and cleans up after like any other
// failed write, instead of SIGXFSZ ending the program with a partial file
// left behind. Children started by spawn keep it. Every program calls it
// first thing.
void ignore_file_size_signal();

// The running program's own executable (/proc/self/exe).
IoResult<std::filesystem::path> current_executable();

// Becomes the program `name` in the running program's own folder, with
// `args` after its path: exec keeps the process, its id and its pipes.
// Returns only when that program cannot be started, with the reason.
std::string exec_sibling(std::string_view name, std::span<const std::string> args);

}  // namespace quillex::platform
