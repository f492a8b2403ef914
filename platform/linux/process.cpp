/*
 * Starts child processes, waits for them, collects their output and kills them when the program
 * ends. make_plan checks the options and lays out argv and environment; make_pipes adds pipe ends;
 * the child then starts through posix_spawn, or through fork when it needs a death signal, bounds
 * or a detached life. spawn records the child's process group in a fixed table that the exit hook
 * and the signal handler walk, so a slot must be reserved before the child exists and released
 * before its number is freed. Child then owns the process.
 */
#include "quillex/platform/process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "quillex/platform/sigpipe.hpp"

extern char** environ;

namespace quillex::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The registry of live children: process-group ids in lock-free slots, so
// that a signal handler can walk it. 0 is a free slot, -1 a reserved one.
constexpr std::size_t kSlots = 1024;
std::array<std::atomic<pid_t>, kSlots> g_slots{};
// The signal handler reads these slots; an atomic built on a lock could deadlock if the signal hit
// the thread holding it.
static_assert(std::atomic<pid_t>::is_always_lock_free);
// Set beside a slot whose child the first handled termination signal spares.
std::array<std::atomic<bool>, kSlots> g_spared{};
static_assert(std::atomic<bool>::is_always_lock_free);

// Takes the first free slot by swapping 0 for -1, so two threads cannot get the same one.
// kill_children passes over -1, as no group id is known yet. Returns -1 when all 1024 slots are in
// use.
int reserve_slot() {
    for (std::size_t i = 0; i < kSlots; ++i) {
        pid_t expected = 0;
        if (g_slots[i].compare_exchange_strong(expected, -1)) return static_cast<int>(i);
    }
    return -1;
}

// Clears the spared flag first, while the slot is still taken, so the next owner starts without
// it. A negative slot is ignored, which lets finish call this again after reap.
void release_slot(int slot) {
    if (slot < 0) return;
    g_spared[static_cast<std::size_t>(slot)].store(false);
    g_slots[static_cast<std::size_t>(slot)].store(0);
}

constexpr std::array<int, 3> kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};

// Holds off termination signals while a child starts and is registered, so
// that none can end the program with the child not yet on the list.
class TerminationSignalsBlocked {
  public:
    TerminationSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kTerminationSignals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~TerminationSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

  private:
    sigset_t old_;
};

std::unexpected<IoError> errno_error(int err) { return std::unexpected(IoError::from_errno(err)); }

// Everything the child needs, built before it starts: after fork only
// async-signal-safe calls are allowed, so nothing may allocate there.
struct Plan {
    std::string program;
    std::vector<std::string> argument_storage;
    // argv and envp point into the two storage vectors. Moving a Plan keeps those strings where
    // they are; a copy would still point into the original.
    std::vector<char*> argv;
    std::vector<std::string> environment_storage;
    std::vector<char*> envp;
    bool inherit_environment = true;
    std::string working_directory;
    std::array<StdioMode, 3> modes{};
    std::array<int, 3> child_fds{-1, -1, -1};  // pipe ends for the child
    int death_signal = 0;
    ResourceLimits limits;
    pid_t parent = 0;

    char* const* environment() const {
        return inherit_environment ? environ : const_cast<char* const*>(envp.data());
    }
};

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

IoResult<Plan> make_plan(const SpawnOptions& options) {
    Plan plan;
    if (!options.program.is_absolute()) {
        return std::unexpected(IoError::custom(
            fmt::format("not an absolute program path: {}", options.program.string())));
    }
    plan.program = options.program.string();
    plan.argument_storage.push_back(plan.program);
    for (const std::string& argument : options.arguments) plan.argument_storage.push_back(argument);
    for (const std::string& argument : plan.argument_storage) {
        if (has_nul(argument))
            return std::unexpected(IoError::custom("a program argument contains a NUL character"));
    }
    // Pointers are taken once the vector has stopped growing; a reallocation would move short
    // strings stored inside the string objects.
    for (std::string& argument : plan.argument_storage) plan.argv.push_back(argument.data());
    plan.argv.push_back(nullptr);

    plan.inherit_environment = options.environment_mode == EnvironmentMode::inherit;
    if (!plan.inherit_environment) {
        // For the name PATH, the entry "PATH=/bin" matches, while "PATHEXT=x" does not, since its
        // character after the name is E and not =.
        auto is_set_here = [&](std::string_view entry) {
            for (const auto& [name, value] : options.environment) {
                if (entry.size() > name.size() && entry.starts_with(name) &&
                    entry[name.size()] == '=')
                    return true;
            }
            return false;
        };
        // In add mode the caller's value replaces an inherited one of the same name; a mode that
        // is neither inherit nor add starts from an empty environment.
        if (options.environment_mode == EnvironmentMode::add) {
            for (char** entry = environ; entry && *entry; ++entry) {
                if (!is_set_here(*entry)) plan.environment_storage.emplace_back(*entry);
            }
        }
        for (const auto& [name, value] : options.environment) {
            if (name.empty() || name.find('=') != std::string::npos || has_nul(name) ||
                has_nul(value)) {
                return std::unexpected(IoError::custom(
                    fmt::format("invalid environment variable name or value: {}", name)));
            }
            plan.environment_storage.push_back(name + "=" + value);
        }
        for (std::string& entry : plan.environment_storage) plan.envp.push_back(entry.data());
        plan.envp.push_back(nullptr);
    }
    plan.working_directory = options.working_directory.string();
    plan.modes = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
    for (std::size_t i = 0; i < 3; ++i) {
        if (plan.modes[i] != StdioMode::descriptor) continue;
        if (options.descriptors[i] < 0)
            return std::unexpected(IoError::custom("no descriptor given for a standard stream"));
        plan.child_fds[i] = options.descriptors[i];
    }
    plan.death_signal = options.death_signal;
    plan.limits = options.limits;
    plan.parent = ::getpid();
    return plan;
}

// A pipe whose child end is 3 or above, so that moving it onto 0-2 in the
// child is always a real dup2 (which drops close-on-exec).
IoResult<void> make_pipe(bool child_reads, UniqueFd& parent_end, UniqueFd& child_end) {
    int fds[2];
    // Close-on-exec is set as the pipe is created, so a program that another thread starts at the
    // same moment does not keep an end open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno_error(errno);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    UniqueFd& mine = child_reads ? read_end : write_end;
    // If descriptor 0 was closed, pipe2 can return 0 and 3; a child end of 0 is then duplicated to
    // the lowest free number from 3 up, here 4.
    if (mine.get() < 3) {
        int moved = ::fcntl(mine.get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return errno_error(errno);
        mine = UniqueFd(moved);
    }
    parent_end = std::move(child_reads ? write_end : read_end);
    child_end = std::move(mine);
    return {};
}

struct Pipes {
    std::array<UniqueFd, 3> parent;
    std::array<UniqueFd, 3> child;
};

// Leaves unpiped streams untouched. The caller must hold the result until the child has started,
// because plan gets bare numbers of the child ends. Dropping them afterwards matters too, since a
// write end left open here would keep the reader from seeing end of file.
IoResult<Pipes> make_pipes(Plan& plan) {
    Pipes pipes;
    for (int i = 0; i < 3; ++i) {
        if (plan.modes[static_cast<std::size_t>(i)] != StdioMode::pipe) continue;
        if (auto made = make_pipe(i == 0, pipes.parent[static_cast<std::size_t>(i)],
                                  pipes.child[static_cast<std::size_t>(i)]);
            !made) {
            return std::unexpected(made.error());
        }
        plan.child_fds[static_cast<std::size_t>(i)] =
            pipes.child[static_cast<std::size_t>(i)].get();
    }
    return pipes;
}

// The common way to start a child. The file actions run in the order they are added, so the
// closing of everything from 3 up has to come last, after the pipe ends have been moved onto 0 to
// 2.
IoResult<pid_t> spawn_with_posix_spawn(const Plan& plan) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int i = 0; i < 3; ++i) {
        const StdioMode mode = plan.modes[static_cast<std::size_t>(i)];
        if (mode == StdioMode::pipe || mode == StdioMode::descriptor)
            posix_spawn_file_actions_adddup2(&actions, plan.child_fds[static_cast<std::size_t>(i)],
                                             i);
        if (mode == StdioMode::null)
            posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY,
                                             0);
    }
    if (!plan.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, plan.working_directory.c_str());
    // Descriptors other libraries opened without close-on-exec stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Both the blocked mask and ignored signals survive exec. spawn blocks the termination signals
    // around this call, so without the empty mask the child would start deaf to SIGTERM.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An ignored SIGXFSZ stays ignored (see ignore_file_size_signal).
    sigdelset(&all, SIGXFSZ);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child lead a group whose id is its own process id; kill_group and the
    // registry rely on that.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, plan.program.c_str(), &actions, &attributes, plan.argv.data(),
                           const_cast<char**>(plan.environment()));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return errno_error(rc);
    return pid;
}

// Reports from a forked child over its close-on-exec pipe: end of file
// means the program is running.
struct Report {
    int tag;  // 'P': the detached process's id; 'E': an errno value
    int value;
};

// A record this small goes into a pipe in one piece, so reports from the middle process and the
// grandchild cannot mix.
void report(int fd, int tag, int value) {
    Report r{tag, value};
    while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

// Lowers `resource` to `soft` (and `hard`), never above what this process
// already has. In the forked child: async-signal-safe.
bool lower_limit(int resource, std::uint64_t soft, std::uint64_t hard) {
    struct rlimit now {};
    if (::getrlimit(resource, &now) != 0) return false;
    // Raising a hard limit needs privilege, so both values are cut to the present hard limit:
    // asking for 10 and 15 under a hard limit of 12 sets 10 and 12.
    const auto held = [&](std::uint64_t value) {
        return now.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(value)
                                             : std::min(static_cast<rlim_t>(value), now.rlim_max);
    };
    struct rlimit bound {
        held(soft), held(hard)
    };
    return ::setrlimit(resource, &bound) == 0;
}

// Zero means no bound. For 10 CPU seconds the soft limit is 10 and the hard one 15: the kernel
// sends SIGXCPU at the first and SIGKILL at the second.
bool apply_limits(const ResourceLimits& limits) {
    if (limits.address_space_bytes != 0 &&
        !lower_limit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes))
        return false;
    if (limits.cpu_seconds != 0 &&
        !lower_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 5))
        return false;
    return true;
}

bool has_limits(const ResourceLimits& limits) {
    return limits.address_space_bytes != 0 || limits.cpu_seconds != 0;
}

// In the forked child: async-signal-safe calls only.
[[noreturn]] void exec_child(const Plan& plan, int report_fd, bool detached) {
    // The copied handlers must go before the mask is opened further down: on_termination_signal
    // running in the child would kill the children listed in the copied registry.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    // An ignored SIGXFSZ stays ignored (see ignore_file_size_signal).
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP && sig != SIGXFSZ)
            ::sigaction(sig, &default_action, nullptr);
    }
    // A detached program gets its own session and is forked once more, so it is no session leader
    // and cannot take a controlling terminal by opening one. The middle process reports the new id
    // and exits; the grandchild goes on below.
    if (detached) {
        if (::setsid() < 0) {
            report(report_fd, 'E', errno);
            ::_exit(127);
        }
        pid_t grandchild = ::fork();
        if (grandchild < 0) report(report_fd, 'E', errno);
        if (grandchild != 0) {
            if (grandchild > 0) report(report_fd, 'P', grandchild);
            ::_exit(0);
        }
    } else {
        ::setpgid(0, 0);
        if (plan.death_signal != 0) {
            ::prctl(PR_SET_PDEATHSIG, plan.death_signal);
            // The spawning thread may have ended before the call above.
            if (::getppid() != plan.parent) ::_exit(127);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const StdioMode mode = plan.modes[static_cast<std::size_t>(i)];
        int fd = mode == StdioMode::pipe || mode == StdioMode::descriptor
                     ? plan.child_fds[static_cast<std::size_t>(i)]
                     : -1;
        if (mode == StdioMode::null)
            fd = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        // dup2 onto itself would keep close-on-exec, so clear it instead.
        const bool placed = fd == i ? ::fcntl(fd, F_SETFD, 0) == 0 : fd >= 0 && ::dup2(fd, i) >= 0;
        if (mode != StdioMode::inherit && !placed) {
            report(report_fd, 'E', errno);
            ::_exit(127);
        }
    }
    if (!plan.working_directory.empty() && ::chdir(plan.working_directory.c_str()) != 0) {
        report(report_fd, 'E', errno);
        ::_exit(127);
    }
    if (!apply_limits(plan.limits)) {
        report(report_fd, 'E', errno);
        ::_exit(127);
    }
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program.c_str(), plan.argv.data(), const_cast<char**>(plan.environment()));
    // Reached just when execve fails. The report pipe was marked close-on-exec rather than closed,
    // so it can still carry the error; a successful exec closes it.
    report(report_fd, 'E', errno);
    ::_exit(127);
}

void reap_now(pid_t pid) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Forks for what posix_spawn cannot do: a death signal, bounds, or a
// detached grandchild. Returns the started program's process id.
IoResult<pid_t> spawn_with_fork(const Plan& plan, bool detached) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno_error(errno);
    UniqueFd report_read(fds[0]), report_write(fds[1]);
    pid_t pid = ::fork();
    if (pid < 0) return errno_error(errno);
    if (pid == 0) exec_child(plan, report_write.get(), detached);
    // The parent must give up its write end, or the read loop would wait forever for end of file.
    report_write = UniqueFd();

    std::optional<pid_t> program_pid;
    if (!detached) program_pid = pid;
    int failure = 0;
    Report r{};
    // Collects reports until the last write end closes, either by a successful exec or by exit. A
    // detached start that fails in execve may yield P with an id and E with 2; their order does
    // not matter because a failure wins.
    for (;;) {
        ssize_t n = ::read(report_read.get(), &r, sizeof r);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof r)) break;
        if (r.tag == 'P') program_pid = r.value;
        if (r.tag == 'E') failure = r.value;
    }
    if (detached) reap_now(pid);  // the short-lived middle process
    if (failure != 0) {
        if (!detached) reap_now(pid);
        return errno_error(failure);
    }
    if (!program_pid) return std::unexpected(IoError::custom("the detached process did not start"));
    return *program_pid;
}

// PR_SET_PDEATHSIG fires when the thread that forked ends, not the
// process. Children with a death signal are therefore forked here, on one
// thread that is never ended or destroyed: they die exactly when the
// program does, however it ends (kill -9 included), and never with the
// short-lived thread that asked for them.
class Forker {
  public:
    // The forker of this process. A forked copy of the program (tests do
    // that) has none of its parent's threads, so it makes its own; the
    // copied one, whose locks may be held by threads that are gone, is
    // left alone. Never destroyed: in use until the process ends.
    static Forker& instance() {
        static std::atomic<Forker*> current{nullptr};
        const pid_t self = ::getpid();
        Forker* forker = current.load();
        while (forker == nullptr || forker->owner_ != self) {
            auto* fresh = new Forker(self);
            if (current.compare_exchange_strong(forker, fresh)) return *fresh;
            delete fresh;
        }
        return *forker;
    }

    // Queues the plan for the forker thread and blocks until the answer is there. The thread
    // starts with the first call; if that fails, started_ stays false and a later call tries
    // again.
    IoResult<pid_t> fork_child(const Plan& plan) {
        std::unique_lock lock(mutex_);
        if (!started_) {
            try {
                std::thread([this] { run(); }).detach();
                started_ = true;
            } catch (const std::system_error& e) {
                return errno_error(e.code().value());
            }
        }
        // The request lives on this stack and the queue holds its address, so this function may
        // not return before result is set.
        Request request{&plan, std::nullopt};
        queue_.push_back(&request);
        wake_.notify_all();
        done_.wait(lock, [&] { return request.result.has_value(); });
        return std::move(*request.result);
    }

  private:
    explicit Forker(pid_t owner) : owner_(owner) {}

    struct Request {
        const Plan* plan;
        std::optional<IoResult<pid_t>> result;
    };

    void run() {
        // Signals go to the program's other threads; this one only forks.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        pthread_setname_np(pthread_self(), "quillex-forker");
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Request* request = queue_.front();
            queue_.erase(queue_.begin());
            // The lock is dropped while forking, since spawn_with_fork waits until the program has
            // started or failed; other callers can queue meanwhile.
            lock.unlock();
            auto pid = spawn_with_fork(*request->plan, false);
            lock.lock();
            request->result = std::move(pid);
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<Request*> queue_;
    bool started_ = false;
    const pid_t owner_;
};

ChildExit exit_from_status(int status) {
    if (WIFSIGNALED(status)) return {ChildExit::Kind::signaled, WTERMSIG(status)};
    return {ChildExit::Kind::exited, WEXITSTATUS(status)};
}

}  // namespace

// One child's bookkeeping. pid stays reserved for this child until it is reaped, as a zombie keeps
// its number; mutex guards reaped and exit, so that no signal is sent to a number already freed.
struct Child::State {
    pid_t pid = -1;
    int slot = -1;
    UniqueFd pidfd;
    std::array<UniqueFd, 3> pipes;
    std::mutex mutex;
    bool reaped = false;
    ChildExit exit;

    // Called once the child has ended: it leaves the registry before its
    // number is freed for reuse.
    IoResult<ChildExit> reap() {
        std::lock_guard lock(mutex);
        if (reaped) return exit;
        release_slot(slot);
        slot = -1;
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        if (done < 0) return errno_error(errno);
        reaped = true;
        exit = exit_from_status(status);
        return exit;
    }

    // Waits without reaping, so that kill_group stays safe meanwhile.
    IoResult<bool> ended_by(std::optional<Clock::time_point> deadline) {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (reaped) return true;
            }
            int wait_ms = -1;
            if (deadline) {
                // Rounding up turns 0.4 ms into 1; rounding down would give 0 and make the loop
                // spin. A deadline in the past gives 0, which still makes one check before timing
                // out.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
            }
            if (pidfd) {
                pollfd p{pidfd.get(), POLLIN, 0};
                int rc = ::poll(&p, 1, wait_ms);
                if (rc < 0 && errno != EINTR) return errno_error(errno);
                if (rc > 0) return true;
            } else {
                // WNOWAIT leaves the child unreaped. With WNOHANG the call also returns 0 when
                // nothing has ended, and si_pid, zeroed beforehand, tells the two apart.
                siginfo_t info{};
                if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) !=
                    0) {
                    if (errno != EINTR) return errno_error(errno);
                } else if (info.si_pid != 0) {
                    return true;
                }
                if (wait_ms != 0)
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(wait_ms < 0 ? 5 : std::min(wait_ms, 5)));
            }
            if (deadline && Clock::now() >= *deadline) return false;
        }
    }

    IoResult<ChildExit> wait(std::optional<Clock::time_point> deadline) {
        auto ended = ended_by(deadline);
        if (!ended) return std::unexpected(ended.error());
        if (!*ended) return ChildExit{ChildExit::Kind::timed_out, 0};
        return reap();
    }

    // The negative id addresses the whole group. Holding the mutex keeps reap from freeing the
    // number between the check and the kill; ESRCH, no such group, counts as done.
    IoResult<void> kill_group(int signal) {
        std::lock_guard lock(mutex);
        if (reaped) return {};
        if (::kill(-pid, signal) != 0 && errno != ESRCH) return errno_error(errno);
        return {};
    }

    // Ends the child for good: dropping or overwriting a Child that still runs kills its group and
    // reaps it. The lock is released before kill_group, which takes the same non-recursive mutex.
    void finish() {
        bool running;
        {
            std::lock_guard lock(mutex);
            running = !reaped;
        }
        if (running) {
            (void)kill_group(SIGKILL);
            (void)wait(std::nullopt);
        }
        release_slot(slot);
    }
};

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        if (state_) state_->finish();
        state_ = std::move(other.state_);
    }
    return *this;
}

Child::~Child() {
    if (state_) state_->finish();
}

int Child::pid() const { return state_->pid; }
UniqueFd& Child::stdin_pipe() { return state_->pipes[0]; }
UniqueFd& Child::stdout_pipe() { return state_->pipes[1]; }
UniqueFd& Child::stderr_pipe() { return state_->pipes[2]; }

IoResult<ChildExit> Child::wait() { return state_->wait(std::nullopt); }
IoResult<ChildExit> Child::wait_until(Clock::time_point deadline) { return state_->wait(deadline); }
IoResult<ChildExit> Child::wait_for(std::chrono::milliseconds timeout) {
    return state_->wait(Clock::now() + timeout);
}
IoResult<void> Child::kill_group(int signal) { return state_->kill_group(signal); }

// Starts a child and hands it over with the parent's pipe ends. A failure returns before a Child
// exists, so the slot is given back by hand.
IoResult<Child> spawn(const SpawnOptions& options) {
    auto plan = make_plan(options);
    if (!plan) return std::unexpected(plan.error());
    auto pipes = make_pipes(*plan);
    if (!pipes) return std::unexpected(pipes.error());

    auto state = std::make_unique<Child::State>();
    TerminationSignalsBlocked blocked;
    state->slot = reserve_slot();
    if (state->slot < 0)
        return std::unexpected(IoError::custom("too many child processes", EAGAIN));
    auto pid = plan->death_signal != 0 || has_limits(plan->limits)
                   ? Forker::instance().fork_child(*plan)
                   : spawn_with_posix_spawn(*plan);
    if (!pid) {
        release_slot(state->slot);
        return std::unexpected(pid.error());
    }
    state->pid = *pid;
    // The flag goes in before the id, because a handler on another thread may read the slot as
    // soon as the id is there.
    g_spared[static_cast<std::size_t>(state->slot)].store(options.spare_on_handled_signal);
    g_slots[static_cast<std::size_t>(state->slot)].store(*pid);
    // Without a pidfd (old kernels) waits fall back to polling.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    if (pidfd >= 0) state->pidfd = UniqueFd(pidfd);
    state->pipes = std::move(pipes->parent);
    return Child(std::move(state));
}

// The process is not put in the registry, so neither program exit nor kill_all_children touches
// it. Limits still apply, as exec_child sets them.
IoResult<int> spawn_detached(const SpawnOptions& options) {
    if (options.stdin_mode == StdioMode::pipe || options.stdout_mode == StdioMode::pipe ||
        options.stderr_mode == StdioMode::pipe) {
        return std::unexpected(IoError::custom("a detached process cannot have pipes"));
    }
    auto plan = make_plan(options);
    if (!plan) return std::unexpected(plan.error());
    plan->death_signal = 0;
    return spawn_with_fork(*plan, true);
}

namespace {

// One read into `sink` (kept up to `limit` bytes); false at the end.
bool drain(UniqueFd& fd, std::string& sink, std::size_t limit) {
    char buffer[65536];
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        fd = UniqueFd();
        return false;
    }
    // Bytes past the limit are read and dropped so the child does not stall on a full pipe. With
    // limit 100 and 90 held, a read of 50 keeps 10; the inner min stops the subtraction from
    // wrapping.
    const std::size_t keep =
        std::min(static_cast<std::size_t>(n), limit - std::min(limit, sink.size()));
    sink.append(buffer, keep);
    return true;
}

}  // namespace

// Runs a program to its end, feeding input and reading both outputs in one poll loop. A timeout is
// reported in run.exit with the output so far; the deadline is fixed before the start, so starting
// counts too.
IoResult<CapturedRun> run_captured(SpawnOptions options, std::chrono::milliseconds timeout,
                                   std::string_view input, std::size_t max_output) {
    const auto deadline = Clock::now() + timeout;
    options.stdin_mode = input.empty() ? StdioMode::null : StdioMode::pipe;
    options.stdout_mode = StdioMode::pipe;
    options.stderr_mode = StdioMode::pipe;
    auto child = spawn(options);
    if (!child) return std::unexpected(child.error());

    SigpipeBlocked sigpipe_blocked;
    CapturedRun run;
    UniqueFd& in = child->stdin_pipe();
    UniqueFd& out = child->stdout_pipe();
    UniqueFd& err = child->stderr_pipe();
    // A blocking write could wait on a child that is itself stuck writing output, which nobody
    // would then read.
    if (in) ::fcntl(in.get(), F_SETFL, O_NONBLOCK);
    bool timed_out = false;
    while (out || err) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        std::array<pollfd, 3> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0},
                                  pollfd{in.get(), POLLOUT, 0}};
        int rc = ::poll(fds.data(), fds.size(),
                        static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (fds[0].revents) drain(out, run.out, max_output);
        if (fds[1].revents) drain(err, run.err, max_output);
        if (fds[2].revents) {
            ssize_t n = ::write(in.get(), input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            // Dropping the pipe once all input is written lets the child see end of file; a hard
            // error such as EPIPE ends the feeding without failing the run.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) in = UniqueFd();
        }
    }
    in = UniqueFd();
    if (!timed_out) {
        auto exit = child->wait_until(deadline);
        if (!exit) return std::unexpected(exit.error());
        timed_out = exit->kind == ChildExit::Kind::timed_out;
        run.exit = *exit;
    }
    if (timed_out) {
        (void)child->kill_group(SIGKILL);
        (void)child->wait();
        run.exit = ChildExit{ChildExit::Kind::timed_out, 0};
    }
    return run;
}

namespace {

void kill_children(bool spare) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        pid_t group = g_slots[i].load();
        // Just ids above 0 are used: for a free slot, kill(0) would hit this program's own group,
        // and a reserved -1 would turn into process 1.
        if (group > 0 && !(spare && g_spared[i].load())) ::kill(-group, SIGKILL);
    }
}

}  // namespace

void kill_all_children() { kill_children(false); }

namespace {

std::array<struct sigaction, kTerminationSignals.size()> g_previous{};
std::atomic<bool> g_signal_seen{false};

// Kills the registered groups, then does what the signal would have done before. If the program
// had its own handler, the first signal leaves spared children alone and a second one kills them
// too; without one, they die at once.
void on_termination_signal(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        if (kTerminationSignals[i] != sig) continue;
        const struct sigaction& previous = g_previous[i];
        // Only a program that goes on to its own exit path can still stop
        // the spared children; and only once.
        const bool handled = (previous.sa_flags & SA_SIGINFO) ||
                             (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN);
        kill_children(handled && !g_signal_seen.exchange(true));
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(sig, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(sig);
        } else {
            // End the way the signal would have without us: it is blocked
            // until this handler returns, then delivered by default.
            ::signal(sig, SIG_DFL);
            ::raise(sig);
        }
    }
    errno = saved_errno;
}

}  // namespace

// Chains to the handlers in place at the time of the call, so the program has to install its own
// before; one set later would replace this one.
void install_child_reaper() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
            const int sig = kTerminationSignals[i];
            struct sigaction previous {};
            ::sigaction(sig, nullptr, &previous);
            if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
            // Stored before the handler goes in, because a signal may arrive right after.
            g_previous[i] = previous;
            struct sigaction action {};
            action.sa_sigaction = &on_termination_signal;
            action.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&action.sa_mask);
            for (int other : kTerminationSignals) sigaddset(&action.sa_mask, other);
            ::sigaction(sig, &action, nullptr);
        }
        std::atexit(&kill_all_children);
    });
}

// AddressSanitizer reserves a huge range of address space, so a program built with it could not
// run under a normal bound; 0 makes apply_limits set none.
std::uint64_t own_program_address_space(std::uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    return 0;
#else
    return bytes;
#endif
}

// A write past the file size limit then fails with EFBIG instead of killing the process. The
// ignored state also passes through exec to children.
void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

// Replaces this program with one from the same directory, so it returns only on failure, with the
// reason as text. argv borrows the strings in args and does not copy them.
std::string exec_sibling(std::string_view name, std::span<const std::string> args) {
    auto self = current_executable();
    if (!self) return "the program's own path is unknown";
    const std::string program = (self->parent_path() / name).string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return fmt::format("{}: {}", program, std::strerror(errno));
}

IoResult<fs::path> current_executable() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return errno_error(errno);
        // readlink neither ends the text with NUL nor reports truncation, so a completely filled
        // buffer counts as too small. A path of 300 bytes fills 256, then fits into 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace quillex::platform
