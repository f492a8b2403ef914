/*
 * Runs claim_single_instance against real sockets, locks and processes, in a fresh private folder
 * for each test. The test thread holds the first instance's listener and turns the main loop
 * through spin_until, so that forwarded starts reach `received`. Later starts come from a separate
 * probe process or from a worker thread. Other tests prepare what a start may meet on disk, such
 * as a dead socket, a plain file, an open folder or a held lock, and check whether the claim takes
 * over, forwards or refuses.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "platform/linux/gui/single_instance_wire.hpp"
#include "quillex/platform/single_instance.hpp"

namespace quillex::platform {
namespace {

using namespace std::chrono_literals;
using testing::run_probe;
using testing::spin_until;

using Listener = std::unique_ptr<InstanceListener>;

class SingleInstanceTest : public ::testing::Test {
  protected:
    // The process id keeps parallel test runs apart and the counter keeps tests within one run
    // apart: the third test of process 4242 gets quillex-instance-4242-2.
    void SetUp() override {
        static std::atomic<int> counter{0};
        folder = std::filesystem::temp_directory_path() /
                 fmt::format("quillex-instance-{}-{}", getpid(), counter++);
        std::filesystem::create_directory(folder);
        // The claim refuses a folder that others may enter, and a new folder's mode depends on the
        // umask, so the mode is set to 0700 explicitly.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        socket = folder / "quillex.sock";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Reads `socket` at the time of the call, so a test that reassigns it steers the next claim.
    // The callback captures the fixture, so a listener must be gone before the fixture is; the
    // tests keep theirs in local variables.
    SingleInstanceOptions options(std::vector<std::string> arguments = {"quillex"}) {
        return SingleInstanceOptions{
            .socket_path = socket,
            .start = {.arguments = std::move(arguments), .working_directory = "/srv/work"},
            .on_start =
                [this](ForwardedStart start) {
                    // The flag is only ever raised, so a single call on another thread is still
                    // visible at the end of a test.
                    if (!is_main_thread()) off_main = true;
                    received.push_back(std::move(start));
                },
            .forward_timeout = 3000ms,
        };
    }

    // Uses EXPECT and ADD_FAILURE because the ASSERT macros need a function that returns void. On
    // failure it gives nullptr, so callers assert on the result before going on.
    Listener claim_first() {
        auto outcome = claim_single_instance(options());
        EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
        if (!outcome || !std::holds_alternative<Listener>(*outcome)) {
            ADD_FAILURE() << "not the first instance";
            return nullptr;
        }
        // Ownership passes to the test, and dropping the listener is how a test ends the first
        // instance.
        return std::move(std::get<Listener>(*outcome));
    }

    // A later start made from a worker thread while the main loop turns.
    IoResult<std::variant<Listener, Forwarded>> later_start(std::vector<std::string> arguments) {
        // `arguments` is copied into the task, while this thread stays free to turn the main loop
        // during the claim.
        auto later = std::async(std::launch::async, [&, arguments] {
            return claim_single_instance(options(arguments));
        });
        // A zero wait only polls. If spin_until gives up first, get() still blocks until the
        // worker has finished.
        spin_until([&] { return later.wait_for(0s) == std::future_status::ready; });
        return later.get();
    }

    std::filesystem::path folder;
    std::filesystem::path socket;
    // Starts in the order on_start delivered them.
    std::vector<ForwardedStart> received;
    bool off_main = false;
};

TEST_F(SingleInstanceTest, SecondProcessForwardsArgumentsAndFolder) {
    testing::require_gui();
    Listener first = claim_first();
    ASSERT_TRUE(first);
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    // The mask strips the file type bits. Mode 0600 keeps other users from connecting.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The probe consumes "forward" and the socket path itself; everything after them is sent, so
    // the received list begins with "/usr/bin/quillex".
    auto out = run_probe(
        {"forward", socket.string(), "/usr/bin/quillex", "--background", "--cli-request", "req"});
    EXPECT_EQ(out, "forwarded\n");
    // The probe's output does not show that on_start has already run here, so the delivery is
    // awaited separately.
    ASSERT_TRUE(spin_until([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"/usr/bin/quillex", "--background",
                                                               "--cli-request", "req"}));
    // The probe sends its own current folder, so this comparison relies on it running in the same
    // folder as the test.
    EXPECT_EQ(received[0].working_directory, std::filesystem::current_path().string());
    EXPECT_FALSE(off_main);
}

TEST_F(SingleInstanceTest, LaterStartsArriveOneByOneInOrder) {
    Listener first = claim_first();
    ASSERT_TRUE(first);
    // Each start has its outcome before the next begins, so the expected order does not depend on
    // thread scheduling.
    for (const char* flag : {"--one", "--two", "--three"}) {
        auto outcome = later_start({"quillex", flag});
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_TRUE(std::holds_alternative<Forwarded>(*outcome));
    }
    ASSERT_TRUE(spin_until([&] { return received.size() == 3; }));
    EXPECT_EQ(received[0].arguments[1], "--one");
    EXPECT_EQ(received[2].arguments[1], "--three");
    // The folder is the one given in the options, not the test process's current one.
    EXPECT_EQ(received[1].working_directory, "/srv/work");
}

// Two starts whose environments put the socket in different folders still
// meet in their data folder: the later one hands its start over, and after
// the first ends a new start serves the folder itself.
TEST_F(SingleInstanceTest, OneDataFolderIsOneInstanceWhereverItsSocketLies) {
    // The test creates neither folder, so the claims must make the ones they need.
    const auto data = folder / "data";
    const auto other_run = folder / "other-run";
    auto first_options = options();
    first_options.data_folder = data;
    auto first = claim_single_instance(std::move(first_options));
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(std::holds_alternative<Listener>(*first));

    // Not later_start, because this start needs its own socket path and data folder. The captured
    // references stay valid since get() is called in the same scope.
    auto later = std::async(std::launch::async, [&] {
        auto opts = options({"quillex", "--cli-request", "req"});
        opts.socket_path = other_run / "quillex.sock";
        opts.data_folder = data;
        return claim_single_instance(std::move(opts));
    });
    spin_until([&] { return later.wait_for(0s) == std::future_status::ready; });
    auto outcome = later.get();
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(std::holds_alternative<Forwarded>(*outcome));
    ASSERT_TRUE(spin_until([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].arguments[1], "--cli-request");
    // The later start reached the first one through the data folder, so it must not have made a
    // socket of its own.
    EXPECT_FALSE(std::filesystem::exists(other_run / "quillex.sock"));

    // Once the first has ended, a start from the other environment serves
    // the folder and records its own socket there.
    std::get<Listener>(*first).reset();
    // The record goes away with the listener; otherwise it would still name a socket that nobody
    // serves.
    EXPECT_FALSE(std::filesystem::exists(data / kInstanceSocketRecordName));
    auto next_options = options();
    next_options.socket_path = other_run / "quillex.sock";
    next_options.data_folder = data;
    auto next = claim_single_instance(std::move(next_options));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_TRUE(std::holds_alternative<Listener>(*next));
    // The file is compared as a whole, so the record must be the bare path without a trailing
    // newline.
    std::ifstream record(data / kInstanceSocketRecordName);
    const std::string recorded((std::istreambuf_iterator<char>(record)), {});
    EXPECT_EQ(recorded, (other_run / "quillex.sock").string());
}

TEST_F(SingleInstanceTest, StaleSocketIsReplaced) {
    {
        // What a crashed instance leaves: a socket file nobody listens on.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        // bind creates the socket file and closing the descriptor does not remove it, so the path
        // stays while connections to it are refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // Confirms the setup: without a leftover socket the claim below would have nothing to replace.
    ASSERT_TRUE(std::filesystem::is_socket(socket));
    Listener first = claim_first();
    ASSERT_TRUE(first);
    // A successful claim alone would not show that the new socket accepts connections, so a start
    // is sent through it.
    auto outcome = later_start({"quillex"});
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(std::holds_alternative<Forwarded>(*outcome));
    EXPECT_TRUE(spin_until([&] { return received.size() == 1; }));
}

TEST_F(SingleInstanceTest, ClosedListenerLetsTheNextStartBeFirst) {
    Listener first = claim_first();
    ASSERT_TRUE(first);
    first.reset();
    // Checked without turning the main loop, so the socket file must be removed by the time
    // reset() returns.
    EXPECT_FALSE(std::filesystem::exists(socket));
    Listener again = claim_first();
    EXPECT_TRUE(again);
}

TEST_F(SingleInstanceTest, MalformedMessagesAreDroppedAndTheListenerGoesOn) {
    Listener first = claim_first();
    ASSERT_TRUE(first);
    // A hand-written client is needed because encode_start cannot produce a damaged body.
    auto answer = std::async(std::launch::async, [&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        std::string reply;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // The outer length is true, so the message arrives whole: 3, 0, 0, 0, 'a', 'b', 'c'.
            // Its three-byte body is shorter than the four-byte length that decode_start needs
            // first, so decoding fails.
            std::string frame = detail::encode_length(3) + "abc";
            if (::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size())) {
                char buffer[16];
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                // read gives 0 at the end of the stream and -1 on an error. The max turns both
                // into an empty reply and keeps -1 from becoming a huge size.
                reply.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(0, n)));
            }
        }
        ::close(fd);
        return reply;
    });
    EXPECT_EQ(answer.get(), "");  // closed without "ok"
    auto outcome = later_start({"quillex", "--after"});
    ASSERT_TRUE(outcome) << outcome.error().message;
    // Exactly one start: the malformed message must not have added an entry.
    ASSERT_TRUE(spin_until([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"quillex", "--after"}));
}

TEST_F(SingleInstanceTest, RefusesWhatItMustNotTouch) {
    // A plain file at the socket path is refused, unlike a stale socket, which is replaced.
    std::ofstream(socket) << "not a socket";
    auto outcome = claim_single_instance(options());
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message.find("is not a socket"), std::string::npos)
        << outcome.error().message;
    // Read back to show that the refused claim neither removed nor truncated the file.
    std::ifstream kept(socket);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a socket");

    // `prepare` also repoints `socket`, which options() reads, so it must run before the claim.
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    auto open_folder = folder / "open";
    auto link = folder / "link";
    const Case cases[] = {
        {"folder others may enter",
         [&] {
             std::filesystem::create_directory(open_folder);
             // Owned by the same user, but group and others may list and enter it, which is enough
             // for a refusal.
             std::filesystem::permissions(open_folder, std::filesystem::perms(0755));
             socket = open_folder / "quillex.sock";
         }},
        {"folder behind a link",
         [&] {
             auto real = folder / "real";
             std::filesystem::create_directory(real);
             std::filesystem::permissions(real, std::filesystem::perms::owner_all);
             // The target is itself private, so the link is the only reason left to refuse.
             std::filesystem::create_directory_symlink(real, link);
             socket = link / "quillex.sock";
         }},
    };
    for (const auto& c : cases) {
        c.prepare();
        auto refused = claim_single_instance(options());
        ASSERT_FALSE(refused) << c.what;
        EXPECT_NE(refused.error().message.find("not a private folder"), std::string::npos)
            << c.what;
        // The refusal has to come before a socket is created in the folder.
        EXPECT_FALSE(std::filesystem::exists(socket)) << c.what;
    }
}

// What a crash in progress leaves: a process that has exited (a zombie, its
// program no longer readable) while its socket and lock live on in a child
// until that child answers the next connection. With `as_uid` the listener's
// credentials are another user's. Gives the exited process's pid.
pid_t spawn_exited_holder(const std::filesystem::path& lock_path,
                          const std::filesystem::path& socket_path, uid_t as_uid) {
    // Filled in before the fork, because the child is limited to system calls.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Only system calls from here on: the test process has other threads.
        int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // A flock belongs to the open file description, which a forked child shares. The lock
        // therefore outlives the holder and ends only when the inner child exits too.
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 || fd < 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        // Linux records a listener's credentials at listen(), so the switch has to come before
        // that call. The group ids go first, since the process could no longer change them after
        // giving up root.
        if (as_uid != ::getuid() &&
            (::setresgid(as_uid, as_uid, as_uid) != 0 || ::setresuid(as_uid, as_uid, as_uid) != 0))
            ::_exit(3);
        if (::listen(fd, 4) != 0) ::_exit(4);
        // The inner child inherits the lock and the listening socket and blocks in accept. The
        // first connection ends it, and both are released.
        if (::fork() == 0) {
            ::alarm(60);  // never outlives a test that does not connect
            ::close(::accept(fd, nullptr, nullptr));
            ::_exit(0);
        }
        ::_exit(0);
    }
    // Exited, but left unreaped, as a process is while the kernel closes its files.
    siginfo_t info{};
    // waitid returns only after the holder has exited, when the socket already listens and the
    // inner child exists. si_status is the exit code from above: 2 for lock or bind, 3 for the
    // user switch, 4 for listen.
    if (holder < 0 || ::waitid(P_PID, holder, &info, WEXITED | WNOWAIT) != 0 ||
        info.si_status != 0) {
        ADD_FAILURE() << "the holder did not start (" << info.si_status << ")";
        return -1;
    }
    // The caller has to reap this process with waitpid.
    return holder;
}

// A start right after a crash waits for the dying app to let go and becomes
// the first, whichever of its locks it finds held; a listener of another
// user stays refused even while it exits.
TEST_F(SingleInstanceTest, AStartAfterACrashTakesOverFromTheDyingApp) {
    const auto data = folder / "data";
    std::filesystem::create_directory(data);
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    std::filesystem::path socket_lock = socket;
    // Appends to the file name without a separator, giving quillex.sock.lock beside the socket.
    socket_lock += ".lock";
    struct Case {
        const char* what;
        bool with_data_folder;  // the app's own way: the data folder's lock first
        bool other_user;
    };
    const Case cases[] = {
        {"socket lock", false, false},
        {"data folder lock", true, false},
        {"another user's listener", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.other_user && ::getuid() != 0) continue;  // only root can make one
        // Clears the record of an earlier case; a missing file is not an error here.
        std::filesystem::remove(data / kInstanceSocketRecordName);
        if (c.with_data_folder) {
            // The helper takes only a lock and a socket, so the record that leads from the data
            // folder to the socket is written here.
            std::ofstream(data / kInstanceSocketRecordName) << socket.native();
        }
        const pid_t holder =
            spawn_exited_holder(c.with_data_folder ? data / kInstanceLockName : socket_lock, socket,
                                c.other_user ? 65534 : ::getuid());
        ASSERT_GT(holder, 0);
        auto opts = options();
        if (c.with_data_folder) opts.data_folder = data;
        opts.forward_timeout = 30000ms;
        // The claim's own connection makes the helper's child exit and drop the lock. On success
        // the listener lives until the end of this pass; its destruction removes the socket file,
        // so the next holder can bind the same path.
        auto outcome = claim_single_instance(std::move(opts));
        ::waitpid(holder, nullptr, 0);
        if (c.other_user) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().code, EPERM);
            EXPECT_EQ(outcome.error().message, "The instance socket belongs to another user.");
            continue;
        }
        ASSERT_TRUE(outcome) << outcome.error().message;
        ASSERT_TRUE(std::holds_alternative<Listener>(*outcome));
        // It serves: a later start reaches it.
        auto later = later_start({"quillex", "--after-crash"});
        ASSERT_TRUE(later) << later.error().message;
        EXPECT_TRUE(std::holds_alternative<Forwarded>(*later));
        ASSERT_TRUE(spin_until([&] { return !received.empty(); }));
        EXPECT_EQ(received.back().arguments[1], "--after-crash");
        // Otherwise the next case's wait would be met by this case's start.
        received.clear();
    }
}

TEST_F(SingleInstanceTest, GivesUpWhenTheHolderNeverListens) {
    std::filesystem::path lock_path = socket;
    lock_path += ".lock";
    // The lock is held with no socket behind it, so the start can neither become the first nor
    // reach a listener. `held` must stay in scope until the claim returns.
    auto held = FileLock::try_acquire(lock_path);
    ASSERT_TRUE(held);
    auto opts = options();
    opts.forward_timeout = 200ms;
    auto outcome = claim_single_instance(std::move(opts));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "The running instance did not answer.");
}

}  // namespace
}  // namespace quillex::platform
