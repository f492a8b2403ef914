#include "app/library/library_task.hpp"

#include <pthread.h>

namespace quillex::library {

SteadyTime next_grid_tick(SteadyTime first, std::chrono::steady_clock::duration period,
                          SteadyTime now) {
    if (now < first) return first;
    const auto passed = (now - first) / period + 1;
    return first + passed * period;
}

RetentionTimer::~RetentionTimer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RetentionTimer::start(std::function<void()> startup, std::function<void()> tick,
                           std::chrono::steady_clock::duration period) {
    thread_ = std::thread([this, startup = std::move(startup), tick = std::move(tick), period] {
        pthread_setname_np(pthread_self(), "gallery-task");
        startup();
        SteadyTime next = std::chrono::steady_clock::now() + period;
        const SteadyTime first = next;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
            }
            // Set as this tick fires: a run that outlasts the next grid point
            // is followed by one tick at once, then the grid goes on.
            next = next_grid_tick(first, period, std::chrono::steady_clock::now());
            tick();
        }
    });
}

}  // namespace quillex::library
