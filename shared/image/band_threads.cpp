#include "shared/image/band_threads.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quillex::image::detail {
namespace {

void drain(std::atomic<std::size_t>& next, std::size_t count, BandTask task, void* context) {
    for (std::size_t i = next++; i < count; i = next++) task(context, i);
}

// Threads made for one call and joined before it returns.
void run_on_new_threads(std::size_t count, unsigned threads, BandTask task, void* context) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back([&] { drain(next, count, task, context); });
        } catch (const std::system_error&) {
            break;
        }
    }
    drain(next, count, task, context);
    for (auto& helper : helpers) helper.join();
}

class KeptThreads {
  public:
    KeptThreads() {
        // fork() waits for the state to be free, so that a child gets it
        // whole and not locked by one of the threads it does not have: no
        // work running on the threads and every thread started. A thread
        // still starting may hold a lock of the runtime's (a sanitizer's
        // allocator has no fork handling), which the child would never get.
        instance_ = this;
        ::pthread_atfork(
            [] {
                if (instance_) instance_->hold_for_fork();
            },
            [] {
                if (instance_) instance_->release_after_fork();
            },
            [] {
                if (instance_) instance_->release_after_fork();
            });
    }

    // False when another caller's work holds the threads.
    bool run(std::size_t count, unsigned threads, BandTask task, void* context) {
        std::unique_lock one_job(job_mutex_, std::try_to_lock);
        if (!one_job.owns_lock()) return false;
        std::unique_lock lock(mutex_);
        if (!ours()) return false;
        start_threads(threads - 1);
        task_ = task;
        context_ = context;
        count_ = count;
        next_ = 0;
        const unsigned helpers = unsigned(std::min<std::size_t>(threads - 1, threads_.size()));
        joinable_ = helpers;
        ++job_;
        lock.unlock();
        for (unsigned i = 0; i < helpers; ++i) wake_.notify_one();
        drain(next_, count, task, context);
        lock.lock();
        // A thread that has not woken by now finds nothing left to take:
        // the call waits only for those that took part.
        joinable_ = 0;
        done_.wait(lock, [&] { return working_ == 0; });
        return true;
    }

    void stop() {
        {
            // In a forked child the caller that held the threads may never
            // let go of them: it is not there.
            std::lock_guard lock(mutex_);
            if (!ours()) return;
        }
        std::lock_guard one_job(job_mutex_);
        std::vector<std::thread> ending;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            ending.swap(threads_);
        }
        wake_.notify_all();
        for (auto& thread : ending) thread.join();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

    std::size_t kept() {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

  private:
    void hold_for_fork() {
        job_mutex_.lock();
        std::unique_lock lock(mutex_);
        started_changed_.wait(lock, [&] { return started_ == threads_.size(); });
        lock.release();  // held until release_after_fork
    }
    void release_after_fork() {
        mutex_.unlock();
        job_mutex_.unlock();
    }

    // A child forked after the threads started has none of them: it keeps
    // their handles untouched (joining or destroying them would never end)
    // and makes threads per call.
    bool ours() {
        const pid_t self = ::getpid();
        if (owner_ == 0) owner_ = self;
        if (owner_ == self) return true;
        if (!threads_.empty() && !parents_) {
            parents_ = new std::vector<std::thread>(std::move(threads_));
            threads_.clear();
            started_ = 0;
        }
        return false;
    }

    // Called with mutex_ held.
    void start_threads(unsigned wanted) {
        while (threads_.size() < wanted) {
            try {
                threads_.emplace_back([this, seen = job_] { loop(seen); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }

    void loop(std::uint64_t seen) {
        std::unique_lock lock(mutex_);
        ++started_;
        started_changed_.notify_all();
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (job_ != seen && joinable_ > 0); });
            if (stopping_) {
                --started_;
                return;
            }
            seen = job_;
            --joinable_;
            ++working_;
            const BandTask task = task_;
            void* const context = context_;
            const std::size_t count = count_;
            lock.unlock();
            drain(next_, count, task, context);
            lock.lock();
            if (--working_ == 0) done_.notify_one();
        }
    }

    static inline KeptThreads* instance_ = nullptr;
    std::mutex job_mutex_;  // one caller's work at a time
    std::mutex mutex_;      // everything below
    std::condition_variable wake_;
    std::condition_variable done_;
    std::condition_variable started_changed_;
    std::vector<std::thread> threads_;
    std::size_t started_ = 0;                      // threads of threads_ that run their loop
    std::vector<std::thread>* parents_ = nullptr;  // in a forked child: never joined nor freed
    pid_t owner_ = 0;
    bool stopping_ = false;
    std::uint64_t job_ = 0;
    BandTask task_ = nullptr;
    void* context_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    unsigned joinable_ = 0;  // threads that may still join the current job
    unsigned working_ = 0;   // threads inside it
};

// Never destroyed: in a forked child the condition variables still count
// the parent's waiting threads, and destroying them would wait for ever.
// The threads are ended at exit all the same.
KeptThreads& kept_threads() {
    static KeptThreads& threads = []() -> KeptThreads& {
        auto* kept = new KeptThreads;
        std::atexit([] { kept_threads().stop(); });
        return *kept;
    }();
    return threads;
}

}  // namespace

void run_on_band_threads(std::size_t count, unsigned threads, BandTask task, void* context) {
    if (count == 0) return;
    if (threads <= 1 || count == 1) {
        for (std::size_t i = 0; i < count; ++i) task(context, i);
        return;
    }
    if (!kept_threads().run(count, threads, task, context))
        run_on_new_threads(count, threads, task, context);
}

unsigned band_thread_limit() {
    static const unsigned limit = std::max(1u, std::thread::hardware_concurrency());
    return limit;
}

void stop_band_threads() { kept_threads().stop(); }

std::size_t kept_band_threads() { return kept_threads().kept(); }

}  // namespace quillex::image::detail
