#include "app/runtime/task_pool.hpp"

#include <fmt/format.h>

#include <exception>
#include <thread>

#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/system.hpp"

namespace quillex::runtime {

TaskPool::TaskPool(std::string thread_name, std::size_t max_threads,
                   std::chrono::milliseconds idle_timeout)
    : name_(std::move(thread_name)),
      max_threads_(max_threads == 0 ? 1 : max_threads),
      idle_timeout_(idle_timeout) {}

TaskPool::~TaskPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    all_gone_.wait(lock, [&] { return threads_ == 0; });
}

void TaskPool::spawn(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // An idle worker counts as idle until it has woken, so it covers only
    // one queued item; a burst beyond the idle workers needs new threads.
    if (queue_.size() <= idle_) {
        wake_.notify_one();
        return;
    }
    if (threads_ < max_threads_) {
        ++threads_;
        std::thread([this] { worker(); }).detach();
    }
    // Otherwise a busy worker takes it when it is done.
}

std::size_t TaskPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

bool TaskPool::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, timeout, [&] { return queue_.empty() && idle_ == threads_; });
}

void TaskPool::worker() {
    (void)platform::set_current_thread_name(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            settled_.notify_all();
            const bool woke =
                wake_.wait_for(lock, idle_timeout_, [&] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woke) break;  // idle too long
            continue;
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            work();
        } catch (const std::exception& e) {
            // A task that throws is a broken invariant; the app cannot go on safely.
            platform::diagnostic("Quillex runtime: ", fmt::format("task failed: {}", e.what()));
            std::abort();
        }
        lock.lock();
    }
    --threads_;
    if (threads_ == 0) all_gone_.notify_all();
    settled_.notify_all();
}

}  // namespace quillex::runtime
