// A thread that calls a function at a fixed period until it is dropped.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace quillex::runtime {

// Calls `tick` every `period` (the first call one period after the start) on
// a thread of its own, named `name` when given, until the object is dropped:
// the destructor wakes the thread at once and joins it.
class PeriodicThread {
  public:
    PeriodicThread(const char* name, std::chrono::milliseconds period, std::function<void()> tick)
        : tick_(std::move(tick)), period_(period), thread_([this, name] { run(name); }) {}
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;
    ~PeriodicThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    void run(const char* name) {
        if (name != nullptr) pthread_setname_np(pthread_self(), name);
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, period_, [this] { return stop_; })) {
            lock.unlock();
            tick_();
            lock.lock();
        }
    }

    std::function<void()> tick_;
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace quillex::runtime
