#include "shared/image/band_threads.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace quillex::image::detail {
namespace {

using namespace std::chrono_literals;

std::size_t threads_in_process() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Waits up to 10 s for the process to have `expected` threads: a joined
// thread can stay listed for a moment after it has ended.
bool threads_come_to(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (threads_in_process() != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

struct Hits {
    explicit Hits(std::size_t count) : counts(count) {}
    std::vector<std::atomic<int>> counts;
    static void task(void* context, std::size_t i) { ++static_cast<Hits*>(context)->counts[i]; }
    bool each_once() const {
        for (const auto& c : counts)
            if (c.load() != 1) return false;
        return true;
    }
};

TEST(BandThreads, EveryIndexRunsOnceWhateverTheCountAndThreads) {
    struct Case {
        std::size_t count;
        unsigned threads;
    };
    for (Case c : {Case{0, 4}, Case{1, 1}, Case{1, 8}, Case{5, 1}, Case{3, 8}, Case{17, 4},
                   Case{1000, 16}, Case{64, 2}}) {
        SCOPED_TRACE(testing::Message() << c.count << " on " << c.threads);
        for (int round = 0; round < 3; ++round) {
            Hits hits(c.count);
            run_on_band_threads(c.count, c.threads, &Hits::task, &hits);
            EXPECT_TRUE(hits.each_once());
        }
    }
}

// The threads are made once and kept; stopping ends every one of them, and
// the next call starts them again.
TEST(BandThreads, ThreadsAreKeptBetweenCallsAndEndWhenStopped) {
    stop_band_threads();
    EXPECT_EQ(kept_band_threads(), 0u);
    const std::size_t before = threads_in_process();
    {
        Hits hits(40);
        run_on_band_threads(40, 6, &Hits::task, &hits);
        ASSERT_TRUE(hits.each_once());
    }
    EXPECT_EQ(kept_band_threads(), 5u);
    EXPECT_TRUE(threads_come_to(before + 5));
    for (int round = 0; round < 20; ++round) {
        Hits hits(40);
        run_on_band_threads(40, 6, &Hits::task, &hits);
        ASSERT_TRUE(hits.each_once());
    }
    EXPECT_EQ(kept_band_threads(), 5u) << "no thread made per call";
    EXPECT_EQ(threads_in_process(), before + 5);

    stop_band_threads();
    EXPECT_EQ(kept_band_threads(), 0u);
    EXPECT_TRUE(threads_come_to(before))
        << threads_in_process() << " threads, " << before << " before";
    Hits again(30);
    run_on_band_threads(30, 4, &Hits::task, &again);
    EXPECT_TRUE(again.each_once());
    EXPECT_EQ(kept_band_threads(), 3u);
    stop_band_threads();
}

// While one caller's work holds the kept threads, another caller (and work
// started from inside a task) still runs to its end on threads of its own.
TEST(BandThreads, ASecondCallerDoesNotWaitForTheFirst) {
    std::atomic<bool> second_done{false};
    std::atomic<bool> waited_too_long{false};
    Hits second(200);
    Hits nested(50);
    struct First {
        std::atomic<bool>* second_done;
        std::atomic<bool>* waited_too_long;
        Hits* nested;
        Hits hits{8};
    } first{&second_done, &waited_too_long, &nested};
    auto first_task = [](void* context, std::size_t i) {
        auto* f = static_cast<First*>(context);
        if (i == 0) {
            run_on_band_threads(50, 4, &Hits::task, f->nested);
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!f->second_done->load()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    *f->waited_too_long = true;
                    break;
                }
                std::this_thread::yield();
            }
        }
        ++f->hits.counts[i];
    };
    std::thread first_caller([&] { run_on_band_threads(8, 4, first_task, &first); });
    // The second caller starts once the first is inside its work.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (nested.counts.back().load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    run_on_band_threads(200, 4, &Hits::task, &second);
    second_done = true;
    first_caller.join();
    EXPECT_FALSE(waited_too_long.load()) << "the second caller waited for the first";
    EXPECT_TRUE(second.each_once());
    EXPECT_TRUE(nested.each_once());
    EXPECT_TRUE(first.hits.each_once());
}

// The exit status of `child`, or nothing when it did not end within 20 s
// (it is killed then).
std::optional<int> wait_for_child(pid_t child) {
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    if (ended != 0) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

// A child forked while the threads are kept has none of them: its work
// still runs, and its exit (which stops the kept threads) ends. The fork
// comes right after the threads were started, while some may still be
// starting (under a sanitizer its allocator's locks with them); so does a
// grandchild's.
TEST(BandThreads, AForkedChildWorksAndExits) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        stop_band_threads();
        Hits hits(20);
        run_on_band_threads(20, 4, &Hits::task, &hits);
        ASSERT_GT(kept_band_threads(), 0u);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Hits in_child(100);
            run_on_band_threads(100, 4, &Hits::task, &in_child);
            if (!in_child.each_once()) std::_Exit(3);
            const pid_t grandchild = ::fork();
            if (grandchild == 0) {
                Hits in_grandchild(100);
                run_on_band_threads(100, 4, &Hits::task, &in_grandchild);
                std::exit(in_grandchild.each_once() ? 0 : 3);
            }
            const auto ended = grandchild > 0 ? wait_for_child(grandchild) : std::optional(5);
            std::exit(ended ? *ended : 4);
        }
        const auto ended = wait_for_child(child);
        ASSERT_TRUE(ended) << "the forked child did not end";
        ASSERT_EQ(*ended, 0) << "3: its work was wrong; 4: the grandchild did not end";
    }
}

}  // namespace
}  // namespace quillex::image::detail
