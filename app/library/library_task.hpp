// The library's background task: the start-up job once, then a retention
// run on a fixed grid of ticks. A tick missed while the process was held up
// fires once, late, and the grid goes on; missed ticks are never made up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillex::library {

inline constexpr std::chrono::seconds kRetentionPeriod{600};

using SteadyTime = std::chrono::steady_clock::time_point;

// The first grid point (`first` + k * period) later than `now`.
SteadyTime next_grid_tick(SteadyTime first, std::chrono::steady_clock::duration period,
                          SteadyTime now);

class RetentionTimer {
  public:
    RetentionTimer() = default;
    // Stops the thread, letting a running job finish.
    ~RetentionTimer();
    RetentionTimer(const RetentionTimer&) = delete;
    RetentionTimer& operator=(const RetentionTimer&) = delete;

    // On the thread "gallery-task": `startup`, then `tick` every `period`,
    // the first one `period` after the start-up job ended.
    void start(std::function<void()> startup, std::function<void()> tick,
               std::chrono::steady_clock::duration period);

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace quillex::library
